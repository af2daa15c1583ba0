#include "loginservice.h"

#include "database.h"
#include "signedkey.h"

#include "soap/errors.h"

#include <QDateTime>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace sandbox {

namespace {

const QString kServerFault = QStringLiteral("SOAP-ENV:Server");
const QString kLoginClassesNs = QStringLiteral("urn:LoginClasses");
const QString kCryptoClassesNs = QStringLiteral("urn:CryptoClasses");
// How long a temporary key may wait for its signature.
constexpr qint64 kTempKeySeconds = 600;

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

QList<soap::Parameter> getTempKey(QSqlDatabase &db)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Keys nobody signed in time are of no use any more.
    run(db, QStringLiteral("DELETE FROM signin_temp_keys WHERE issued_at < ?"),
        {now.addSecs(-kTempKeySeconds).toString(Qt::ISODate)});
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    const QString key = QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex().toUpper());
    run(db, QStringLiteral("INSERT INTO signin_temp_keys (temp_key, issued_at) VALUES (?, ?)"),
        {key, now.toString(Qt::ISODate)});
    return {{QStringLiteral("TempKey"), soap::Value::string(key)}};
}

soap::Value certificateOIDs(const QList<QPair<QString, QString>> &lines)
{
    QList<soap::Value> items;
    for (const auto &[oid, value] : lines)
        items.append(soap::Value::structure({kCryptoClassesNs, QStringLiteral("TCertificateOIDRec")},
                                            {{QStringLiteral("OIDName"), soap::Value::string(oid)},
                                             {QStringLiteral("OIDValue"), soap::Value::string(value)}}));
    return soap::Value::array({kCryptoClassesNs, QStringLiteral("TArrayOfCertificateOIDs")},
                              {kCryptoClassesNs, QStringLiteral("TCertificateOIDRec")}, items);
}

soap::Value signerCertificateData(const SignerCertificate &signer, int providerType)
{
    return soap::Value::structure({kCryptoClassesNs, QStringLiteral("TSignerCertificateData")},
                                  {{QStringLiteral("SerialNumber"), soap::Value::string(signer.serialNumber)},
                                   {QStringLiteral("PublicKey"), soap::Value::string(signer.publicKey)},
                                   {QStringLiteral("ValidFrom"), soap::Value::dateTime(signer.validFrom)},
                                   {QStringLiteral("ValidTo"), soap::Value::dateTime(signer.validTo)},
                                   {QStringLiteral("ProviderType"), soap::Value::integer(providerType)},
                                   {QStringLiteral("SubjectInfo"), certificateOIDs(signer.subject)},
                                   {QStringLiteral("IssuerInfo"), certificateOIDs(signer.issuer)}});
}

// The temporary key signed: "<provider type>!!!<Base64 of a detached CMS signature over the
// key's bytes>". The key must be one handed out here, unused and not older than ten minutes;
// the signer's certificate one registered for a trader and valid when the key was signed.
QList<soap::Parameter> loginByElectronicSignature(QSqlDatabase &db, const soap::Message &request)
{
    const soap::Value data = request.part(QStringLiteral("AuthorisationData"));
    if (data.kind() != soap::Value::Kind::Struct)
        refuse(QStringLiteral("Не переданы данные авторизации (AuthorisationData)."));
    if (!findSoftware(db, data.field(QStringLiteral("IDApplication")).toString().trimmed()))
        refuse(kUnknownSoftwareText);
    const QString tempKey = data.field(QStringLiteral("TempKey")).toString();
    const QString signedKey = data.field(QStringLiteral("TempKeySignature")).toString();

    static const QRegularExpression form(QStringLiteral("^([0-9]{1,9})!!!([A-Za-z0-9+/=\\r\\n]+)$"));
    const QRegularExpressionMatch m = form.match(signedKey);
    const QByteArray signature =
        m.hasMatch()
            ? QByteArray::fromBase64(m.captured(2).toLatin1(), QByteArray::AbortOnBase64DecodingErrors)
            : QByteArray();
    if (signature.isEmpty())
        refuse(QStringLiteral("Подпись временного ключа передана не в виде «тип!!!подпись в Base64»."));
    const int providerType = m.captured(1).toInt();

    // The key is taken with the sign-in: a refused call changes nothing (its changes are rolled
    // back), so the key may be signed again within its ten minutes.
    QSqlQuery key = run(
        db, QStringLiteral("DELETE FROM signin_temp_keys WHERE temp_key = ? RETURNING issued_at"), {tempKey});
    if (!key.next())
        refuse(QStringLiteral("Временный ключ неизвестен или уже использован. Повторите вход."));
    const QDateTime issued = QDateTime::fromString(key.value(0).toString(), Qt::ISODate);
    key.finish();
    if (!issued.isValid() || issued.secsTo(QDateTime::currentDateTimeUtc()) > kTempKeySeconds)
        refuse(QStringLiteral("Срок действия временного ключа истёк. Повторите вход."));

    const SignedKeyCheck check = checkSignedKey(signature, tempKey.toLatin1());
    if (!check.error.isEmpty())
        refuse(check.error);
    QSqlQuery trader =
        run(db,
            QStringLiteral("SELECT c.id_trader, t.id_firm, c.id_role FROM signin_certificates c "
                           "JOIN traders t ON t.id_trader = c.id_trader WHERE c.sha1 = ?"),
            {check.signer.sha1});
    if (!trader.next())
        refuse(QStringLiteral("Сертификат подписи не зарегистрирован в системе ОРВУ."));
    // The client writes the server's clock as the signing time; without one, now.
    const QDateTime signedAt =
        check.signingTime.isValid() ? check.signingTime : QDateTime::currentDateTimeUtc();
    if (signedAt < check.signer.validFrom || signedAt > check.signer.validTo)
        refuse(QStringLiteral("Сертификат подписи не действовал в момент подписания."));

    const QString sessionKey = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    return {{QStringLiteral("AuthorizedUserData"),
             authorizedUserData(sessionKey, trader.value(0).toInt(), trader.value(1).toInt(),
                                trader.value(2).toInt())},
            {QStringLiteral("SignerCertificateData"), signerCertificateData(check.signer, providerType)}};
}

} // namespace

bool loginCallOnlyReads(const QString &operation)
{
    return operation != u"GetTempKey" && operation != u"LoginByElectronicSignature";
}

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
    if (request.operation == u"GetTempKey")
        return getTempKey(db);
    if (request.operation == u"LoginByElectronicSignature")
        return loginByElectronicSignature(db, request);
    if (request.operation == u"GetServerDateTime")
        return {{QStringLiteral("return"), soap::Value::dateTime(QDateTime::currentDateTime())}};
    refuse(QStringLiteral("Операция «%1» не поддерживается службой входа.").arg(request.operation.left(100)));
}

} // namespace sandbox
