#include "noticeservice.h"

#include "database.h"
#include "loginservice.h"

#include "soap/errors.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace sandbox {

namespace {

QList<soap::Parameter> answer(bool ok, const QString &response)
{
    return {{QStringLiteral("return"), soap::Value::boolean(ok)},
            {QStringLiteral("Response"), soap::Value::string(response)}};
}

} // namespace

QList<soap::Parameter> handleNoticeCall(QSqlDatabase &db, const soap::Message &request)
{
    if (request.operation != u"GetNotices")
        throw soap::Fault(QStringLiteral("SOAP-ENV:Server"),
                          QStringLiteral("Операция «%1» не поддерживается доской объявлений.")
                              .arg(request.operation.left(100)));
    const QString softwareId = request.part(QStringLiteral("Request")).toString().trimmed();
    const auto software = findSoftware(db, softwareId);
    if (!software)
        return answer(false, kUnknownSoftwareText);
    if (!software->noticesRefusal.isEmpty())
        return answer(false, software->noticesRefusal);

    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT text FROM notices WHERE active <> 0 "
                                 "AND (software_id IS NULL OR software_id = ?) ORDER BY id_notice"));
    query.addBindValue(software->id);
    if (!query.exec())
        throw SandboxError(
            QStringLiteral("Ошибка базы данных доски объявлений: %1").arg(query.lastError().text()));
    QStringList notices;
    while (query.next())
        notices.append(query.value(0).toString());
    return answer(true, notices.join(u'\n'));
}

} // namespace sandbox
