#include "journal.h"

#include "database.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>

namespace sandbox {

namespace {

bool isIntegerType(const soap::QName &type)
{
    static const QStringList names{QStringLiteral("int"),           QStringLiteral("long"),
                                   QStringLiteral("short"),         QStringLiteral("byte"),
                                   QStringLiteral("integer"),       QStringLiteral("unsignedInt"),
                                   QStringLiteral("unsignedShort"), QStringLiteral("unsignedByte")};
    return type.ns == soap::kXsdNs && names.contains(type.name);
}

// Passwords, and the digests sent in their place, never reach the journal.
bool isSecret(const QString &name)
{
    return name.contains(QLatin1String("password"), Qt::CaseInsensitive);
}

QJsonValue masked(const soap::Value &value)
{
    return value.isNil() ? QJsonValue(QJsonValue::Null) : QJsonValue(kMaskedSecret);
}

} // namespace

QJsonValue toJson(const soap::Value &value)
{
    switch (value.kind()) {
    case soap::Value::Kind::Nil:
        return QJsonValue::Null;
    case soap::Value::Kind::Scalar: {
        const soap::QName type = value.type();
        if (isIntegerType(type)) {
            bool ok = false;
            const qint64 n = value.toInt(&ok);
            if (ok)
                return QJsonValue(n);
        } else if (type.ns == soap::kXsdNs && type.name == u"boolean") {
            return QJsonValue(value.toBool());
        }
        return QJsonValue(value.toString());
    }
    case soap::Value::Kind::Bytes:
        return QJsonValue(QString::fromLatin1(value.toBytes().toBase64()));
    case soap::Value::Kind::Struct: {
        QJsonObject object;
        for (const auto &[name, field] : value.fields())
            object.insert(name, isSecret(name) ? masked(field) : toJson(field));
        return object;
    }
    case soap::Value::Kind::Array: {
        QJsonArray array;
        for (const soap::Value &item : value.items())
            array.append(toJson(item));
        return array;
    }
    }
    return QJsonValue::Null;
}

QString parametersJson(const QList<soap::Parameter> &parameters)
{
    QJsonObject object;
    for (const soap::Parameter &p : parameters)
        object.insert(p.name, isSecret(p.name) ? masked(p.value) : toJson(p.value));
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

void recordCall(QSqlDatabase &db, const QString &interfaceName, const QString &operation,
                const QList<soap::Parameter> &parameters)
{
    QSqlQuery query(db);
    query.prepare(
        QStringLiteral("INSERT INTO calls (time, interface, operation, parameters) VALUES (?, ?, ?, ?)"));
    query.addBindValue(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
    // A null text would be bound as NULL; an unreadable request has no operation.
    query.addBindValue(interfaceName.isNull() ? QStringLiteral("") : interfaceName);
    query.addBindValue(operation.isNull() ? QStringLiteral("") : operation);
    query.addBindValue(parametersJson(parameters));
    if (!query.exec())
        throw SandboxError(
            QStringLiteral("Не удалось записать журнал вызовов: %1").arg(query.lastError().text()));
}

} // namespace sandbox
