/*
 * Turns the parameters of a SOAP call into size-bounded JSON text and appends it, with time,
 * interface and operation, as one row of the table `calls`. One renderer serves a whole parameter
 * list, so all its values draw on the same budget, and a large early parameter leaves less for
 * later ones. Once a value does not fit, a flag stays set and stops the loops at every nesting
 * level. Secrets are recognised by name before their value is rendered.
 */
#include "journal.h"

#include "database.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace sandbox {

namespace {

// Other xsd types, such as unsignedLong or decimal, are not in the list and are journaled as text.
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

// Nil stays null, so the journal still tells an absent password from one that was sent. The mask
// is constant and does not give away the length.
QJsonValue masked(const soap::Value &value)
{
    return value.isNil() ? QJsonValue(QJsonValue::Null) : QJsonValue(kMaskedSecret);
}

} // namespace

namespace {

// Renders values while the budget lasts; each node costs at least one character of it, so
// the work is bounded by the budget, however many times shared values are reached.
class Renderer {
public:
    explicit Renderer(qint64 budget) : m_left(budget) {}

    bool isCut() const { return m_cut; }

    QJsonValue value(const soap::Value &value)
    {
        // Names and brackets are charged without a check, so the budget can be below zero here.
        if (m_left <= 0) {
            m_cut = true;
            return kJournalCut;
        }
        switch (value.kind()) {
        case soap::Value::Kind::Nil:
            m_left -= 4;
            return QJsonValue::Null;
        case soap::Value::Kind::Scalar: {
            const soap::QName type = value.type();
            if (isIntegerType(type)) {
                bool ok = false;
                const qint64 n = value.toInt(&ok);
                // When the conversion fails, control leaves the branch and the value is kept as
                // text.
                if (ok) {
                    m_left -= std::max<qint64>(1, value.toString().size());
                    return QJsonValue(n);
                }
            } else if (type.ns == soap::kXsdNs && type.name == u"boolean") {
                m_left -= 5;
                return QJsonValue(value.toBool());
            }
            return text(value.toString());
        }
        case soap::Value::Kind::Bytes: {
            // Only as much Base64 as may be kept is made.
            const QByteArray bytes = value.toBytes();
            // Three bytes make four Base64 characters; the extra 3 cover the division's remainder,
            // so text() has enough to fill the budget. With 10 left, room is 8 / 4 * 3 + 3 = 9
            // bytes, giving 12 characters, of which text() keeps 8. The full length passed along,
            // not that of the part, decides whether a cut is marked.
            const qint64 room = std::max<qint64>(0, m_left - 2) / 4 * 3 + 3;
            return text(
                QString::fromLatin1(bytes.left(qsizetype(std::min<qint64>(room, bytes.size()))).toBase64()),
                (bytes.size() + 2) / 3 * 4);
        }
        case soap::Value::Kind::Struct: {
            m_left -= 2;
            QJsonObject object;
            for (const auto &[name, field] : value.fields()) {
                if (m_cut)
                    break;
                // The 4 stands for two quotes, a colon and a comma.
                m_left -= name.size() + 4;
                // A secret field is masked whole, even if it is a record or array. `this->` is
                // needed because the parameter `value` hides the method.
                object.insert(name, isSecret(name) ? masked(field) : this->value(field));
            }
            return object;
        }
        case soap::Value::Kind::Array: {
            m_left -= 2;
            QJsonArray array;
            for (const soap::Value &item : value.items()) {
                if (m_cut)
                    break;
                // Charged per item, so even a long array of cheap items runs the budget down.
                m_left -= 1;
                array.append(this->value(item));
            }
            return array;
        }
        }
        return QJsonValue::Null;
    }

private:
    // whole: the length of the full text, when only a part of it was made.
    QJsonValue text(const QString &s, qint64 whole = -1)
    {
        const qint64 length = whole < 0 ? s.size() : whole;
        if (length + 2 <= m_left) {
            m_left -= length + 2;
            return s;
        }
        // With 10 left and a text of 20, 8 characters are kept and the marker is added on top,
        // uncharged. Zeroing the budget makes the cut final.
        const qint64 keep = std::max<qint64>(0, m_left - 2);
        m_left = 0;
        m_cut = true;
        return s.left(qsizetype(keep)) + kJournalCut;
    }

    qint64 m_left;
    bool m_cut = false;
};

} // namespace

// A bare value has no name to test, so masking applies only to record fields inside it.
QJsonValue toJson(const soap::Value &value, qint64 budget)
{
    return Renderer(budget).value(value);
}

QString parametersJson(const QList<soap::Parameter> &parameters, qint64 budget)
{
    Renderer renderer(budget);
    QJsonObject object;
    for (const soap::Parameter &p : parameters) {
        // After a cut each remaining parameter still appears by name, secret ones with the cut
        // marker instead of the mask.
        if (renderer.isCut())
            object.insert(p.name, kJournalCut);
        else
            object.insert(p.name, isSecret(p.name) ? masked(p.value) : renderer.value(p.value));
    }
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The time is local, without a zone offset, and is taken before the parameters are rendered, not
// when the row is written.
JournalEntry journalEntry(const QString &interfaceName, const QString &operation,
                          const QList<soap::Parameter> &parameters)
{
    // A null text would be bound as NULL; an unreadable request has no operation.
    return {QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")),
            interfaceName.isNull() ? QStringLiteral("") : interfaceName,
            operation.isNull() ? QStringLiteral("") : operation, parametersJson(parameters)};
}

// Values are bound by position, so their order must match the column list. No transaction is begun
// or committed here; the row belongs to whichever one the caller has open on `db`.
void recordCall(QSqlDatabase &db, const JournalEntry &entry)
{
    QSqlQuery query(db);
    query.prepare(
        QStringLiteral("INSERT INTO calls (time, interface, operation, parameters) VALUES (?, ?, ?, ?)"));
    query.addBindValue(entry.time);
    query.addBindValue(entry.interfaceName);
    query.addBindValue(entry.operation);
    query.addBindValue(entry.parameters);
    if (!query.exec())
        throw SandboxError(
            QStringLiteral("Не удалось записать журнал вызовов: %1").arg(query.lastError().text()));
}

void recordCall(QSqlDatabase &db, const QString &interfaceName, const QString &operation,
                const QList<soap::Parameter> &parameters)
{
    recordCall(db, journalEntry(interfaceName, operation, parameters));
}

} // namespace sandbox
