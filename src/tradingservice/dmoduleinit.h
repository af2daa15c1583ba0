#pragma once

#include "appserver.h"
#include "clientdataset.h"
#include "loader_offerts_intf.h"

#include "soap/transport.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

namespace tradingservice {

// What the owner-data builders read from the main window, so that the module needs no
// window of its own.
class IMainWindowState {
public:
    virtual ~IMainWindowState() = default;
    virtual int activeTabIndex() const = 0;
    // Value of the new-bid direction lookup ("1", "2" or empty).
    virtual QString newBidDirection() const = 0;
    // id_naprav of the current own bid ("покупка" or "продажа").
    virtual QString currentOwnBidNaprav() const = 0;
};

// Short codes of the bid lists: delivery period from Delivery_Day_From and Delivery_Days,
// payment terms from Prepay_Percent, Prepay_Days and Remain_Days.
QString DeliveryPeriodShortCode(int dayFrom, int days);
QString PaymentTermsShortCode(int prepayPercent, int prepayDays, int remainDays);

// The data module: the trading-service proxy, the dataset connection and every remote
// dataset, with the parameter fields their owner data is built from just before each fetch.
class TDModuleInitF : public QObject {
    Q_OBJECT
public:
    explicit TDModuleInitF(QObject *parent = nullptr);
    ~TDModuleInitF() override;

    // Start-up chain: where the services are and how to reach them.
    void setBasePath(const QUrl &basePath);
    void setProxy(const soap::ProxySettings &proxy);

    // Where the datasets fetch from: the dataset connection unless replaced (tests).
    void setPacketSource(IPacketSource *source);
    void setMainWindowState(const IMainWindowState *state) { m_mainWindow = state; }

    // Provider switches of the new-bid form: a financing source with pr_finance 1 chosen
    // or not.
    void setOKRBFinanceProvider(bool finance);
    void setUslPostFinanceProvider(bool finance);

    // Every remote dataset, in the order of the declarations below.
    const QList<ClientDataSet *> &dataSets() const { return m_dataSets; }

    // Parameter fields (texts unless noted).
    QString wsIdSubGroup;
    QString wsIdgood;
    QString id_session;
    QString id_session1;
    QString id_firm;
    QString id_trader;
    QString id_firm_client;
    QString ID_COUNTRY;
    QString code_group;
    QString date1;
    QString ID_GOOD;
    QString DATE_SES;
    QString id_session_type;
    QString TYPE_SESSION;
    bool bNotUseIdUspPost = false;
    QString P_id_type_market;
    QString P_id_naprav;
    QString P_id_rezident;
    QString P_id_session_type;
    QString P_ID_FINANCE;
    int pr_fin = 0;

    // Connections. The transport comes first: the clients keep a reference to it.
    soap::Transport transport;
    ILOADER_OFFERTS HTTPRIO1;
    AppServerClient SoapConnectionTS;

    // Remote datasets (owned by the module).
    ClientDataSet *ClientDataSetSesTobe;
    ClientDataSet *ClientDataSetSesTobe1;
    ClientDataSet *ClientDataSetSesTobe2;
    ClientDataSet *ClientDataSetSubGroups;
    ClientDataSet *ClientDataSetNmGood;
    ClientDataSet *ClientDataSetSizeGood;
    ClientDataSet *ClientDataSetMarka;
    ClientDataSet *ClientDataSet_Stan;
    ClientDataSet *ClientDataSet_tnved;
    ClientDataSet *ClientDataSetEdIzm;
    ClientDataSet *ClientDataSetOKRB;
    ClientDataSet *ClientDataSetCountries;
    ClientDataSet *ClientDataSetMade;
    ClientDataSet *ClientDataSetCode_val;
    ClientDataSet *ClientDataSetClient;
    ClientDataSet *ClientDataSetDog;
    ClientDataSet *ClientDataSetBranch;
    ClientDataSet *ClientDataSetUsl_post;
    ClientDataSet *ClientDataSetPLACE;
    ClientDataSet *ClientDataSetLocation;
    ClientDataSet *ClientDataSetFinance;
    ClientDataSet *clntdtSroki;
    ClientDataSet *ClDtStIdNaprav;
    ClientDataSet *ClientDataSessionOff;
    ClientDataSet *ClientDataSetSubGroupOff;
    ClientDataSet *ClientDataSetGoodOff;
    ClientDataSet *ClientDataSetSubGroupTobe;
    ClientDataSet *ClientDataSetGoodTobe;
    ClientDataSet *ClientDataSetSubgroupReestr1;
    ClientDataSet *ClientDataSetSubgroupReestr2;
    ClientDataSet *ClientDataSetGoodReestr1;
    ClientDataSet *ClientDataSetGoodReestr2;
    ClientDataSet *ClientDataSetOLDZAJAV;
    ClientDataSet *ClientDataSetMIZajav_doff;
    ClientDataSet *ClientDataSetMIZajav;
    ClientDataSet *ClientDataSetNaprav1;
    ClientDataSet *ClientDataSetIdNaprav2;
    ClientDataSet *ClientDataSetGoodsOff;
    ClientDataSet *ClientDataSetSpec;

private:
    ClientDataSet *define(const char *name, const char *provider,
                          ClientDataSet::OwnerDataBuilder builder = {});
    QString sesTobe(const char *field) const;
    bool armatureSession() const;
    QString sizeGoodDirection() const;
    std::optional<QString> uslPostOwnerData() const;
    static QString joined(std::initializer_list<QString> parts);

    const IMainWindowState *m_mainWindow = nullptr;
    QList<ClientDataSet *> m_dataSets;
};

} // namespace tradingservice
