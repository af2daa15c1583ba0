#include "locatorservice.h"

#include "database.h"
#include "excerpt.h"
#include "server.h"

#include "soap/errors.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

namespace sandbox {

namespace {

QSqlQuery run(QSqlDatabase &db, const QString &sql, const QVariantList &values)
{
    QSqlQuery query(db);
    query.prepare(sql);
    // An empty text is a text, not NULL ('' is the menu of a client that names none).
    for (const QVariant &v : values)
        query.addBindValue(
            v.userType() == QMetaType::QString && v.toString().isNull() ? QVariant(QStringLiteral("")) : v);
    if (!query.exec())
        throw SandboxError(QStringLiteral("Ошибка базы данных: %1").arg(query.lastError().text()));
    return query;
}

QList<soap::Parameter> answer(bool result, const QString &menu, const QString &paths, const QString &msg)
{
    return {{QStringLiteral("return"), soap::Value::boolean(result)},
            {QStringLiteral("Menu"), soap::Value::string(menu)},
            {QStringLiteral("Paths"), soap::Value::string(paths)},
            {QStringLiteral("Msg"), soap::Value::string(msg)}};
}

QString pointedBack(QString paths)
{
    const QString base = currentBaseUrl();
    const int port = QUrl(base).port();
    paths.replace(QLatin1String("{base}"), base);
    paths.replace(QLatin1String("{port}"), QString::number(port));
    return paths;
}

} // namespace

void ensureLocatorTables(QSqlDatabase &db)
{
    QFile file(QStringLiteral(":/sandbox/locator.sql"));
    if (!file.open(QIODevice::ReadOnly))
        throw SandboxError(QStringLiteral("Не найден встроенный файл locator.sql."));
    runScript(db, QString::fromUtf8(file.readAll()));
}

QList<soap::Parameter> handleLocatorCall(QSqlDatabase &db, const soap::Message &request)
{
    if (request.operation != QLatin1String("GetDllPathAndMenu"))
        throw soap::Fault(QStringLiteral("SOAP-ENV:Client"),
                          QStringLiteral("Операция «%1» не поддерживается службой IPathLoaderSrv.")
                              .arg(excerpt(request.operation)));
    const QString softwareId = request.part(QStringLiteral("SoftwareID")).toString().trimmed();
    const QString menuId = request.part(QStringLiteral("MenuID")).toString().trimmed();

    QSqlQuery refusal =
        run(db, QStringLiteral("SELECT msg FROM locator_refusals WHERE software_id = ? AND menu_id = ?"),
            {softwareId, menuId});
    if (refusal.next())
        return answer(false, {}, {}, refusal.value(0).toString());

    QSqlQuery rows = run(db,
                         QStringLiteral("SELECT caption, paths FROM locator_connections "
                                        "WHERE software_id = ? AND menu_id = ? ORDER BY position"),
                         {softwareId, menuId});
    QStringList menu;
    QStringList paths;
    while (rows.next()) {
        menu.append(rows.value(0).toString());
        paths.append(pointedBack(rows.value(1).toString()));
    }
    if (!menu.isEmpty())
        return answer(true, menu.join(QLatin1Char('\n')), paths.join(QLatin1Char('\n')), {});

    QSqlQuery known = run(
        db, QStringLiteral("SELECT 1 FROM locator_connections WHERE software_id = ? LIMIT 1"), {softwareId});
    if (!known.next())
        return answer(false, {}, {},
                      QStringLiteral("Программа с идентификатором %1 не зарегистрирована в службе ОРВУ.")
                          .arg(excerpt(softwareId)));
    return answer(false, {}, {}, QStringLiteral("Меню подключений «%1» не найдено.").arg(excerpt(menuId)));
}

} // namespace sandbox
