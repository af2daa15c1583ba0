#include "loginservice.h"

#include "database.h"

#include "soap/errors.h"

#include <QDateTime>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace sandbox {

namespace {

const QString kServerFault = QStringLiteral("SOAP-ENV:Server");
const QString kLoginClassesNs = QStringLiteral("urn:LoginClasses");

[[noreturn]] void refuse(const QString &text)
{
    throw soap::Fault(kServerFault, text);
}

QSqlQuery run(QSqlDatabase &db, const QString &sql, const QVariantList &values)
{
    QSqlQuery query(db);
    query.prepare(sql);
    for (const QVariant &v : values)
        query.addBindValue(v);
    if (!query.exec())
        throw SandboxError(
            QStringLiteral("Ошибка базы данных службы входа: %1").arg(query.lastError().text()));
    return query;
}

soap::Value authorizedUserData(const QString &sessionKey, int idTrader, int idFirm, int idRole)
{
    return soap::Value::structure(
        {kLoginClassesNs, QStringLiteral("TAuthorizedUserData")},
        {{QStringLiteral("SessionKey"), soap::Value::string(sessionKey)},
         {QStringLiteral("IDTrader"), soap::Value::integer(idTrader)},
         {QStringLiteral("IDFirm"), soap::Value::integer(idFirm)},
         {QStringLiteral("IDRole"), soap::Value::integer(idRole)},
         {QStringLiteral("ErrorCode"), soap::Value::integer(0)},
         {QStringLiteral("WarningMessage"), soap::Value::string({})},
         {QStringLiteral("IDLanguage"), soap::Value::string(QStringLiteral("ru"))}});
}

QList<soap::Parameter> loginByPassword(QSqlDatabase &db, const soap::Message &request)
{
    const soap::Value data = request.part(QStringLiteral("AuthorisationData"));
    if (data.kind() != soap::Value::Kind::Struct)
        refuse(QStringLiteral("Не переданы данные авторизации (AuthorisationData)."));
    const QString login = data.field(QStringLiteral("Login")).toString().trimmed();
    const QString digest = data.field(QStringLiteral("Password")).toString().trimmed();
    if (!findSoftware(db, data.field(QStringLiteral("IDApplication")).toString().trimmed()))
        refuse(kUnknownSoftwareText);

    QSqlQuery user = run(db,
                         QStringLiteral("SELECT u.password_digest, u.id_trader, t.id_firm, u.id_role "
                                        "FROM signin_users u JOIN traders t ON t.id_trader = u.id_trader "
                                        "WHERE u.login = ?"),
                         {login});
    // The same answer for an unknown user and a wrong password.
    if (!user.next() || digest.compare(user.value(0).toString(), Qt::CaseInsensitive) != 0)
        refuse(QStringLiteral("Неверное имя пользователя или пароль."));
    const QString sessionKey = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    return {{QStringLiteral("AuthorizedUserData"),
             authorizedUserData(sessionKey, user.value(1).toInt(), user.value(2).toInt(),
                                user.value(3).toInt())}};
}

} // namespace

void ensureSignInSchema(QSqlDatabase &db)
{
    QFile file(QStringLiteral(":/sandbox/signin_schema.sql"));
    if (!file.open(QIODevice::ReadOnly))
        throw SandboxError(QStringLiteral("Не найден сценарий signin_schema.sql службы входа."));
    runScript(db, QString::fromUtf8(file.readAll()));
}

std::optional<RegisteredSoftware> findSoftware(QSqlDatabase &db, const QString &softwareId)
{
    QSqlQuery query = run(db,
                          QStringLiteral("SELECT software_id, latest_version, download_link, notices_refusal "
                                         "FROM software WHERE software_id = ?"),
                          {softwareId});
    if (!query.next())
        return std::nullopt;
    return RegisteredSoftware{query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
                              query.value(3).toString()};
}

QList<soap::Parameter> handleLoginCall(QSqlDatabase &db, const soap::Message &request)
{
    if (request.operation == u"LoginByPassword")
        return loginByPassword(db, request);
    if (request.operation == u"GetServerDateTime")
        return {{QStringLiteral("return"), soap::Value::dateTime(QDateTime::currentDateTime())}};
    refuse(QStringLiteral("Операция «%1» не поддерживается службой входа.").arg(request.operation.left(100)));
}

} // namespace sandbox
