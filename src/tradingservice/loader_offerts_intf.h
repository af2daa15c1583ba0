#pragma once

#include "soap/transport.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

namespace tradingservice {

// {6E434209-AEB2-4576-8C78-2D98085264B5}
inline constexpr QUuid IID_ILOADER_OFFERTS{0x6E434209, 0xAEB2, 0x4576, 0x8C, 0x78, 0x2D,
                                           0x98,       0x08,   0x52,   0x64, 0xB5};

// XML names of the service's two array types; the server decides them.
struct TradingTypeNames {
    QString ns = QStringLiteral("urn:LOADER_OFFERTSIntf");
    QString arrayOfWString = QStringLiteral("ArrayofWString");
    QString arrayOfDeposit = QStringLiteral("ArrayofDeposit");
};

// The trading service: one blocking SOAP call per method, parameters in declaration order
// under their declared names; var parameters go out with their value and come back from the
// answer (left as they are when the answer omits them). Failures arrive as soap::Fault (the
// server's text), soap::TransportError or soap::DecodeError.
class ILOADER_OFFERTS {
public:
    static inline const QString kNamespace = QStringLiteral("urn:LOADER_OFFERTSIntf-ILOADER_OFFERTS");

    // The service's endpoint under a base path: base + "/soap/ILOADER_OFFERTS".
    static QUrl urlFor(const QUrl &basePath);

    // The transport is borrowed: its owner (the data module) outlives the proxy.
    explicit ILOADER_OFFERTS(const soap::Transport &transport, QUrl url = {}, TradingTypeNames names = {});

    void setUrl(const QUrl &url) { m_url = url; }
    QUrl url() const { return m_url; }
    const TradingTypeNames &typeNames() const { return m_names; }

    QString echoStr(const QString &value) const;
    QString GetMaxPrice(const QStringList &send, QString &MaxPrice) const;
    QString updateGood(const QStringList &send1) const;
    bool CheckDopusk(const QString &value) const;
    bool Logout() const;
    bool passwordmanual(const QString &password) const;
    QString transfer_manual_good(const QString &id_manual) const;
    bool ConnectToTS(const QString &User, const QString &Password, const QString &IdComp, QString &Version,
                     QString &Resp, QString &ErrorMes) const;
    QString Zajav(const QStringList &send) const;
    QString goodsDoff(const QString &idgood) const;
    QString goodsDoffN(const QString &idgood) const;
    QString transfer_good(const QString &id_good, const QString &id_session) const;
    int code_pref(int id_firm) const;
    int NotInsertTrader(int id_trader, int id_group) const;
    QString transfer_goodAll(const QString &idsessionnew, const QString &idsession, const QString &idtrader,
                             const QString &date1, const QString &CodeSubGroup,
                             const QString &CodeGood) const;
    QString addspecif(const QString &specif, const QString &id_good, const QString &fileName) const;
    QString Deletespecif(const QString &id_good) const;
    QString Limit() const;
    QString inserIsOffAll(const QString &idsessionnew, const QString &idsession, const QString &idtrader,
                          const QString &date1, const QString &CodeSubGroup, const QString &CodeGood) const;
    QString ZajavManual(const QStringList &send) const;
    QString GetDeliveryPeriod(int KindDelivery, int DeliveryDays, int DeliveryDayType, int DeliveryDayFrom,
                              const QDateTime &DeliveryDateFrom, const QDateTime &DeliveryDateTo) const;
    QString GetDayTypeName(int DayType) const;
    QString goodsDoffALL(const QString &idsession, const QString &idtrader, int priznak) const;
    int Reglament(const QStringList &send) const;
    QString GetDayFromName(int DayFrom) const;
    QString RunArchiv(const QString &idsession, const QString &idsaler, const QString &name_good,
                      const QString &size_good, const QString &standart, const QString &marka) const;
    int FirmDoc(int id_firm, int id_trader) const;
    QString inserIsOff(const QString &idgood, const QString &idsession, const QString &idtrader,
                       const QString &idsessionOff) const;
    bool GetFirmRez(int Idfirm, int &TypeRez) const;
    // Deposit is a table stored column by column: Deposit[c][r] is column c, row r.
    int Deposit(int id_session, int id_firm, int id_trader, int DocFirm, QList<QStringList> &Deposit) const;
    int Deposit_type(int id_firm) const;

private:
    soap::Message invoke(const QString &operation, const QList<soap::Parameter> &params) const;
    soap::Value wideStrings(const QStringList &items) const;
    soap::Value depositTable(const QList<QStringList> &columns) const;

    const soap::Transport *m_transport;
    QUrl m_url;
    TradingTypeNames m_names;
};

} // namespace tradingservice
