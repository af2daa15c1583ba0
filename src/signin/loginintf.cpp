#include "loginintf.h"

namespace signin {

using soap::Message;
using soap::Parameter;
using soap::Value;

namespace {

const QString kOperationPlaceholder = QStringLiteral("%operationName%");

Parameter text(const char *name, const QString &value)
{
    return {QString::fromLatin1(name), Value::string(value)};
}

Parameter integer(const char *name, qint32 value)
{
    return {QString::fromLatin1(name), Value::integer(value)};
}

Parameter param(const char *name, const Value &value)
{
    return {QString::fromLatin1(name), value};
}

// A var parameter as an error names it: the operation (without the answer's "Response"), a
// point, the parameter.
QString partName(const Message &answer, const QString &part)
{
    QString operation = answer.operation;
    if (operation.endsWith(QLatin1String("Response")))
        operation.chop(8);
    return operation + QLatin1Char('.') + part;
}

// Var parameters come back under their own names; one the answer omits keeps its value.
template <typename Record> void readBack(const Message &answer, const char *name, Record &var)
{
    const QString part = QString::fromLatin1(name);
    if (answer.has(part))
        var = Record::fromSoap(answer.part(part));
}

void readBack(const Message &answer, const char *name, QString &var)
{
    const QString part = QString::fromLatin1(name);
    if (answer.has(part))
        var = toText(answer.part(part), partName(answer, part));
}

void readBack(const Message &answer, const char *name, qint32 &var)
{
    const QString part = QString::fromLatin1(name);
    if (answer.has(part))
        var = toInt32(answer.part(part), partName(answer, part));
}

void readBack(const Message &answer, const char *name, QDateTime &var)
{
    const QString part = QString::fromLatin1(name);
    if (answer.has(part))
        var = toDateTime(answer.part(part), partName(answer, part));
}

const QString kReturn = QStringLiteral("return");

} // namespace

QString InterfaceInfo::soapAction(const QString &operation) const
{
    QString action = soapActionTemplate;
    return action.replace(kOperationPlaceholder, operation);
}

const InterfaceInfo &ILogin::interfaceInfo()
{
    static const InterfaceInfo info{QStringLiteral("ILogin"),
                                    QUuid(QStringLiteral("{FCCA2873-D2AA-4E45-893D-9EE9364D3DE0}")),
                                    QStringLiteral("urn:LoginIntf-ILogin"),
                                    QStringLiteral("urn:LoginIntf-ILogin#%operationName%"),
                                    {},
                                    {},
                                    {QStringLiteral("GetServerDateTime"), QStringLiteral("LoginByPassword"),
                                     QStringLiteral("GetTempKey"), QStringLiteral("GetServerUTCDateTime"),
                                     QStringLiteral("LoginByElectronicSignature"),
                                     QStringLiteral("GetTempCode"), QStringLiteral("LogInBySMSCode")}};
    return info;
}

QUrl ILogin::urlFor(const QString &signInAddress)
{
    return QUrl(signInAddress.trimmed() + QStringLiteral("/soap/ILoginSRV"));
}

const InterfaceInfo &ILoginDS::interfaceInfo()
{
    static const InterfaceInfo info{QStringLiteral("ILoginDS"),
                                    QUuid(QStringLiteral("{77F7E435-53A5-444A-B103-5CF30CB7FD5B}")),
                                    QStringLiteral("urn:orvDSLServerIntf-IDSLogin"),
                                    QStringLiteral("urn:orvDSLServerIntf-IDSLogin#%operationName%"),
                                    QStringLiteral("utf-8"),
                                    QStringLiteral("ELoginException"),
                                    {QStringLiteral("GetTempKey"), QStringLiteral("GetServerUTCDateTime"),
                                     QStringLiteral("LogInTrader"), QStringLiteral("LogInByEDS"),
                                     QStringLiteral("LoginByElectronicSignature"),
                                     QStringLiteral("GetTempCode"), QStringLiteral("LogInByTelephone"),
                                     QStringLiteral("LogInBySMSCode")}};
    return info;
}

const InterfaceInfo &ILoginSRV::interfaceInfo()
{
    static const InterfaceInfo info{QStringLiteral("ILoginSRV"),
                                    QUuid(QStringLiteral("{1982F65E-3110-4039-9E8A-74B072BDE32D}")),
                                    QStringLiteral("urn:uLoginSrvIntf-ILoginSrv"),
                                    QStringLiteral("urn:uLoginSrvIntf-ILoginSrv#%operationName%"),
                                    QStringLiteral("utf-8"),
                                    QStringLiteral("ELoginException"),
                                    {QStringLiteral("GetServerDateTime"), QStringLiteral("GetLoginTicket"),
                                     QStringLiteral("LoginByPassword")}};
    return info;
}

Message LoginServiceProxy::invoke(const soap::Transport &transport, const QString &operation,
                                  const QList<Parameter> &params) const
{
    try {
        return soap::call(transport, soap::Endpoint{m_url, m_info->ns, m_info->soapAction(operation)},
                          operation, params);
    } catch (const soap::Fault &fault) {
        throw ELoginException(fault);
    }
}

QDateTime LoginServiceProxy::GetServerDateTime(const soap::Transport &transport) const
{
    const Message answer = invoke(transport, QStringLiteral("GetServerDateTime"), {});
    return toDateTime(answer.result(), QStringLiteral("GetServerDateTime"));
}

void LoginServiceProxy::LoginByPassword(const soap::Transport &transport,
                                        const TAuthorisationData &AuthorisationData,
                                        TAuthorizedUserData &AuthorizedUserData) const
{
    const Message answer = invoke(transport, QStringLiteral("LoginByPassword"),
                                  {param("AuthorisationData", AuthorisationData.toSoap()),
                                   param("AuthorizedUserData", AuthorizedUserData.toSoap())});
    readBack(answer, "AuthorizedUserData", AuthorizedUserData);
}

void LoginServiceProxy::GetTempKey(const soap::Transport &transport, QString &TempKey) const
{
    readBack(invoke(transport, QStringLiteral("GetTempKey"), {text("TempKey", TempKey)}), "TempKey", TempKey);
}

void LoginServiceProxy::GetServerUTCDateTime(const soap::Transport &transport,
                                             QDateTime &ServerDateTime) const
{
    const Value sent = ServerDateTime.isValid() ? Value::dateTime(ServerDateTime) : Value::nil();
    readBack(invoke(transport, QStringLiteral("GetServerUTCDateTime"), {param("ServerDateTime", sent)}),
             "ServerDateTime", ServerDateTime);
}

void LoginServiceProxy::GetTempCode(const soap::Transport &transport, const QString &ALogin,
                                    const QString &APasswordHash, qint32 &AIDTrader) const
{
    const Message answer = invoke(
        transport, QStringLiteral("GetTempCode"),
        {text("ALogin", ALogin), text("APasswordHash", APasswordHash), integer("AIDTrader", AIDTrader)});
    readBack(answer, "AIDTrader", AIDTrader);
}

void LoginServiceProxy::LogInBySMSCode(const soap::Transport &transport,
                                       const TAuthorisationDataPhone &AuthorisationData,
                                       TAuthorizedUserData &AuthorizedUserData) const
{
    const Message answer = invoke(transport, QStringLiteral("LogInBySMSCode"),
                                  {param("AuthorisationData", AuthorisationData.toSoap()),
                                   param("AuthorizedUserData", AuthorizedUserData.toSoap())});
    readBack(answer, "AuthorizedUserData", AuthorizedUserData);
}

void LoginServiceProxy::LogInTrader(const soap::Transport &transport, const QString &TempKey,
                                    const QString &TempKeySignature, TTraderData &TraderData,
                                    TUserTraderData &UserTraderData) const
{
    const Message answer =
        invoke(transport, QStringLiteral("LogInTrader"),
               {text("TempKey", TempKey), text("TempKeySignature", TempKeySignature),
                param("TraderData", TraderData.toSoap()), param("UserTraderData", UserTraderData.toSoap())});
    readBack(answer, "TraderData", TraderData);
    readBack(answer, "UserTraderData", UserTraderData);
}

void LoginServiceProxy::LoginByElectronicSignature(
    const soap::Transport &transport, const TAuthorisationDataEDS &AuthorisationData,
    TAuthorizedUserData &AuthorizedUserData,
    cryptoclasses::TSignerCertificateData &SignerCertificateData) const
{
    const Message answer = invoke(transport, QStringLiteral("LoginByElectronicSignature"),
                                  {param("AuthorisationData", AuthorisationData.toSoap()),
                                   param("AuthorizedUserData", AuthorizedUserData.toSoap()),
                                   param("SignerCertificateData", SignerCertificateData.toSoap())});
    readBack(answer, "AuthorizedUserData", AuthorizedUserData);
    readBack(answer, "SignerCertificateData", SignerCertificateData);
}

void LoginServiceProxy::LogInByEDS(const soap::Transport &transport, const QString &TempKey,
                                   const QString &TempKeySignature, TTraderData &TraderData,
                                   TUserTraderData &UserTraderData,
                                   TUserCertificateInfo &UserCertificateInfo) const
{
    const Message answer =
        invoke(transport, QStringLiteral("LogInByEDS"),
               {text("TempKey", TempKey), text("TempKeySignature", TempKeySignature),
                param("TraderData", TraderData.toSoap()), param("UserTraderData", UserTraderData.toSoap()),
                param("UserCertificateInfo", UserCertificateInfo.toSoap())});
    readBack(answer, "TraderData", TraderData);
    readBack(answer, "UserTraderData", UserTraderData);
    readBack(answer, "UserCertificateInfo", UserCertificateInfo);
}

void LoginServiceProxy::LogInByTelephone(const soap::Transport &transport, qint32 AIDTrader,
                                         const QString &ASmsCode, TTraderData &ATraderData,
                                         TUserTraderData &AUserTraderData) const
{
    const Message answer = invoke(transport, QStringLiteral("LogInByTelephone"),
                                  {integer("AIDTrader", AIDTrader), text("ASmsCode", ASmsCode),
                                   param("ATraderData", ATraderData.toSoap()),
                                   param("AUserTraderData", AUserTraderData.toSoap())});
    readBack(answer, "ATraderData", ATraderData);
    readBack(answer, "AUserTraderData", AUserTraderData);
}

bool LoginServiceProxy::GetLoginTicket(const soap::Transport &transport, const QString &Request,
                                       QString &Response) const
{
    const Message answer = invoke(transport, QStringLiteral("GetLoginTicket"),
                                  {text("Request", Request), text("Response", Response)});
    readBack(answer, "Response", Response);
    return answer.has(kReturn) && answer.part(kReturn).toBool();
}

} // namespace signin
