#pragma once

#include "loginclasses.h"

#include "soap/transport.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

// The sign-in service's SOAP interfaces. Each proxy is a small value (its address) whose
// calls borrow a transport, so a worker thread can call with a transport of its own. One
// blocking call per method; var parameters go out with their value and come back from the
// answer (left as they are when the answer omits them). A fault of the service arrives as
// ELoginException (a soap::Fault with the service's text); otherwise soap::TransportError
// or soap::DecodeError.
namespace signin {

// How an interface is registered with the SOAP layer.
struct InterfaceInfo {
    QString name;
    QUuid iid;
    QString ns;
    QString soapActionTemplate; // "%operationName%" stands for the operation
    QString encoding;           // empty: the SOAP layer's default
    QString faultClass;         // empty: none registered
    QStringList operations;     // in declaration order

    QString soapAction(const QString &operation) const;
};

// The operations, each under the name and with the parameters the service declares; the
// interfaces below publish those of theirs.
class LoginServiceProxy {
public:
    const InterfaceInfo &info() const { return *m_info; }
    const QUrl &url() const { return m_url; }
    void setUrl(const QUrl &url) { m_url = url; }

protected:
    LoginServiceProxy(const InterfaceInfo &info, QUrl url) : m_info(&info), m_url(std::move(url)) {}

    QDateTime GetServerDateTime(const soap::Transport &transport) const;
    void LoginByPassword(const soap::Transport &transport, const TAuthorisationData &AuthorisationData,
                         TAuthorizedUserData &AuthorizedUserData) const;
    void GetTempKey(const soap::Transport &transport, QString &TempKey) const;
    void GetServerUTCDateTime(const soap::Transport &transport, QDateTime &ServerDateTime) const;
    void GetTempCode(const soap::Transport &transport, const QString &ALogin, const QString &APasswordHash,
                     qint32 &AIDTrader) const;
    void LogInBySMSCode(const soap::Transport &transport, const TAuthorisationDataPhone &AuthorisationData,
                        TAuthorizedUserData &AuthorizedUserData) const;
    // TempKey and TempKeySignature are 8-bit texts on the server's side: ASCII in practice.
    void LogInTrader(const soap::Transport &transport, const QString &TempKey,
                     const QString &TempKeySignature, TTraderData &TraderData,
                     TUserTraderData &UserTraderData) const;
    void LogInByEDS(const soap::Transport &transport, const QString &TempKey, const QString &TempKeySignature,
                    TTraderData &TraderData, TUserTraderData &UserTraderData,
                    TUserCertificateInfo &UserCertificateInfo) const;
    void LogInByTelephone(const soap::Transport &transport, qint32 AIDTrader, const QString &ASmsCode,
                          TTraderData &ATraderData, TUserTraderData &AUserTraderData) const;
    bool GetLoginTicket(const soap::Transport &transport, const QString &Request, QString &Response) const;
    void LoginByElectronicSignature(const soap::Transport &transport,
                                    const TAuthorisationDataEDS &AuthorisationData,
                                    TAuthorizedUserData &AuthorizedUserData,
                                    cryptoclasses::TSignerCertificateData &SignerCertificateData) const;

private:
    soap::Message invoke(const soap::Transport &transport, const QString &operation,
                         const QList<soap::Parameter> &params) const;

    const InterfaceInfo *m_info;
    QUrl m_url;
};

// The interface the client signs in through.
class ILogin : public LoginServiceProxy {
public:
    static const InterfaceInfo &interfaceInfo();
    // The sign-in address without its surrounding blanks, then "/soap/ILoginSRV".
    static QUrl urlFor(const QString &signInAddress);

    explicit ILogin(QUrl url = {}) : LoginServiceProxy(interfaceInfo(), std::move(url)) {}

    using LoginServiceProxy::GetServerDateTime;
    using LoginServiceProxy::GetServerUTCDateTime;
    using LoginServiceProxy::GetTempCode;
    using LoginServiceProxy::GetTempKey;
    using LoginServiceProxy::LoginByElectronicSignature;
    using LoginServiceProxy::LoginByPassword;
    using LoginServiceProxy::LogInBySMSCode;
};

// Registered by the client, never called.
class ILoginDS : public LoginServiceProxy {
public:
    static const InterfaceInfo &interfaceInfo();

    explicit ILoginDS(QUrl url = {}) : LoginServiceProxy(interfaceInfo(), std::move(url)) {}

    using LoginServiceProxy::GetServerUTCDateTime;
    using LoginServiceProxy::GetTempCode;
    using LoginServiceProxy::GetTempKey;
    using LoginServiceProxy::LogInByEDS;
    using LoginServiceProxy::LoginByElectronicSignature;
    using LoginServiceProxy::LogInBySMSCode;
    using LoginServiceProxy::LogInByTelephone;
    using LoginServiceProxy::LogInTrader;
};

// Registered by the client, never called.
class ILoginSRV : public LoginServiceProxy {
public:
    static const InterfaceInfo &interfaceInfo();

    explicit ILoginSRV(QUrl url = {}) : LoginServiceProxy(interfaceInfo(), std::move(url)) {}

    using LoginServiceProxy::GetLoginTicket;
    using LoginServiceProxy::GetServerDateTime;
    using LoginServiceProxy::LoginByPassword;
};

} // namespace signin
