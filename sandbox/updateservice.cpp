/*
 * Answers two SOAP operations: whether a client's version is current, and where to download the
 * latest one. Both look the program up through software(), which lays the optional offer over the
 * database row, so the announced version and the link agree. An unknown program or missing link is
 * reported by code and text in the reply, while an unsupported operation or a failed statement
 * throws.
 */
#include "updateservice.h"

#include "database.h"
#include "loginservice.h"
#include "server.h"

#include "soap/errors.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVersionNumber>

namespace sandbox {

namespace {

// With code 2 the message carries the latest version number, not an error text.
struct Verdict {
    int code = 0;
    QString message;
};

QList<soap::Parameter> checkAnswer(const Verdict &v)
{
    return {{QStringLiteral("return"), soap::Value::integer(v.code)},
            {QStringLiteral("strErrMsg"), soap::Value::string(v.message)},
            {QStringLiteral("iErrCode"), soap::Value::integer(v.code)}};
}

// "1.0.0.0" and the like; anything else (letters, blanks, an empty text) is no version.
std::optional<QVersionNumber> parseVersion(const QString &text)
{
    // fromString stops at the first character it cannot use and reports its index: "1.2b" parses
    // as 1.2 with suffix 3, short of the size 4, and is rejected.
    qsizetype suffix = 0;
    const QVersionNumber v = QVersionNumber::fromString(text, &suffix);
    if (v.isNull() || suffix != text.size())
        return std::nullopt;
    return v;
}

// The program's row, with the offer in place of its latest version and link.
std::optional<RegisteredSoftware> software(QSqlDatabase &db, const QString &softwareId,
                                           const UpdateOffer *offer)
{
    auto row = findSoftware(db, softwareId);
    // An offer only overrides a registered program; without a row it has no effect, and the id
    // must match the row's exactly.
    if (row && offer && row->id == offer->softwareId) {
        row->latestVersion = offer->version;
        row->downloadLink = offer->path;
    }
    return row;
}

Verdict checkVersion(QSqlDatabase &db, const QString &softwareId, const QString &version,
                     const UpdateOffer *offer)
{
    // The qualified name is needed because the new variable already hides the function inside its
    // own initializer.
    const auto software = sandbox::software(db, softwareId, offer);
    if (!software)
        return {1, kUnknownSoftwareText};

    QSqlQuery own(db);
    own.prepare(QStringLiteral(
        "SELECT err_code, err_msg FROM software_versions WHERE software_id = ? AND version = ?"));
    own.addBindValue(software->id);
    own.addBindValue(version);
    if (!own.exec())
        throw SandboxError(
            QStringLiteral("Ошибка базы данных службы обновлений: %1").arg(own.lastError().text()));
    // A stored verdict for this exact version text wins over the comparison below, even for text
    // that is no valid version. For code 2 the stored message is ignored, so an offered version
    // still shows.
    if (own.next()) {
        const int code = own.value(0).toInt();
        return {code, code == 2 ? software->latestVersion : own.value(1).toString()};
    }

    const auto current = parseVersion(version);
    if (!current)
        return {1, QStringLiteral("Не удалось определить версию программы «%1».").arg(version.left(100))};
    // Segments compare as numbers, so 1.0.9 is older than 1.0.10. When the latest version cannot
    // be parsed, the client counts as up to date.
    const auto latest = parseVersion(software->latestVersion);
    if (latest && *current < *latest)
        return {2, software->latestVersion};
    return {0, {}};
}

QList<soap::Parameter> downloadLink(QSqlDatabase &db, const QString &softwareId, const UpdateOffer *offer)
{
    const auto software = sandbox::software(db, softwareId, offer);
    // A registered program with an empty link also ends with code 1, but with its own text.
    const bool known = software && !software->downloadLink.isEmpty();
    QString link = known ? software->downloadLink : QString();
    // A path alone points back at the sandbox, whatever port it listens on.
    if (link.startsWith(u'/'))
        link.prepend(currentBaseUrl());
    return {{QStringLiteral("return"), soap::Value::string(link)},
            {QStringLiteral("strErrMsg"),
             soap::Value::string(known ? QString()
                                 : software ? QStringLiteral("Ссылка для загрузки программы не задана.")
                                            : kUnknownSoftwareText)},
            {QStringLiteral("iErrCode"), soap::Value::integer(known ? 0 : 1)}};
}

} // namespace

QList<soap::Parameter> handleUpdateCall(QSqlDatabase &db, const soap::Message &request,
                                        const UpdateOffer *offer)
{
    const QString softwareId = request.part(QStringLiteral("strSoftwareID")).toString().trimmed();
    if (request.operation == u"CheckVersionNew")
        return checkAnswer(checkVersion(
            db, softwareId, request.part(QStringLiteral("strVersion")).toString().trimmed(), offer));
    if (request.operation == u"GetDownloadLinkNew")
        return downloadLink(db, softwareId, offer);
    throw soap::Fault(QStringLiteral("SOAP-ENV:Server"),
                      QStringLiteral("Операция «%1» не поддерживается службой обновлений.")
                          .arg(request.operation.left(100)));
}

} // namespace sandbox
