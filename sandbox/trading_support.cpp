#include "trading_support.h"

#include "soap/errors.h"

#include <QLocale>
#include <QSqlError>

#include <cmath>
#include <limits>

namespace sandbox::trading {

void fail(const QString &text)
{
    throw soap::Fault(QStringLiteral("SOAP-ENV:Server"), text);
}

bool CallArgs::has(const QString &name) const
{
    return m_request.has(name) || !m_request.part(name).isNil();
}

soap::Value CallArgs::scalar(const QString &name) const
{
    if (!has(name))
        fail(QStringLiteral("Не передан параметр «%1» операции %2").arg(name, m_request.operation));
    const soap::Value v = m_request.part(name);
    if (v.kind() != soap::Value::Kind::Scalar && v.kind() != soap::Value::Kind::Nil)
        fail(QStringLiteral("Параметр «%1» операции %2 должен быть простым значением")
                 .arg(name, m_request.operation));
    return v;
}

QString CallArgs::text(const QString &name) const
{
    return scalar(name).toString();
}

qint64 CallArgs::integer(const QString &name) const
{
    const soap::Value v = scalar(name);
    bool ok = false;
    const qint64 n = v.toString().trimmed().toLongLong(&ok);
    if (!ok || n < std::numeric_limits<qint32>::min() || n > std::numeric_limits<qint32>::max())
        fail(QStringLiteral("Параметр «%1» операции %2 должен быть целым числом, получено «%3»")
                 .arg(name, m_request.operation, v.toString().left(40)));
    return n;
}

qint64 CallArgs::id(const QString &name) const
{
    const QString t = text(name);
    const std::optional<qint64> n = parseId(t);
    if (!n)
        fail(QStringLiteral("Параметр «%1» операции %2 должен быть номером, получено «%3»")
                 .arg(name, m_request.operation, t.left(40)));
    return *n;
}

qint64 CallArgs::optionalId(const QString &name) const
{
    if (text(name).trimmed().isEmpty())
        return 0;
    return id(name);
}

QDateTime CallArgs::dateTime(const QString &name) const
{
    const soap::Value v = scalar(name);
    const QDateTime dt = v.toDateTime();
    if (!dt.isValid() && !v.toString().trimmed().isEmpty())
        fail(QStringLiteral("Параметр «%1» операции %2 должен быть датой, получено «%3»")
                 .arg(name, m_request.operation, v.toString().left(40)));
    return dt;
}

QStringList CallArgs::record(const QString &name, int expectedSize) const
{
    if (!has(name))
        fail(QStringLiteral("Не передан параметр «%1» операции %2").arg(name, m_request.operation));
    const soap::Value v = m_request.part(name);
    if (v.kind() != soap::Value::Kind::Array)
        fail(QStringLiteral("Параметр «%1» операции %2 должен быть массивом строк")
                 .arg(name, m_request.operation));
    for (const soap::Value &item : v.items()) {
        if (item.kind() != soap::Value::Kind::Scalar && item.kind() != soap::Value::Kind::Nil)
            fail(QStringLiteral("Параметр «%1» операции %2 должен быть массивом строк")
                     .arg(name, m_request.operation));
    }
    if (v.items().size() != expectedSize)
        fail(QStringLiteral("Запись «%1» операции %2 должна содержать %3 элементов, получено %4")
                 .arg(name, m_request.operation)
                 .arg(expectedSize)
                 .arg(v.items().size()));
    return v.toStringList();
}

std::optional<double> parseNumber(const QString &text)
{
    QString t = text.trimmed();
    t.remove(QLatin1Char(' '));
    t.remove(QChar(0x00A0));
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    if (t.isEmpty() || t.size() > 40)
        return std::nullopt;
    bool ok = false;
    const double d = QLocale::c().toDouble(t, &ok);
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return d;
}

std::optional<qint64> parseId(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty() || t.size() > 18)
        return std::nullopt;
    for (const QChar c : t) {
        if (!c.isDigit() || c.unicode() > 0x7F)
            return std::nullopt;
    }
    return t.toLongLong();
}

QString groupDigits(qint64 value)
{
    const QString digits = QString::number(value < 0 ? -value : value);
    QString out;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += QLatin1Char(' ');
        out += digits[i];
    }
    return value < 0 ? QLatin1Char('-') + out : out;
}

QString formatMoney(double value)
{
    const qint64 cents = std::llround(value * 100.0);
    const qint64 whole = cents / 100;
    const int rest = int(std::llabs(cents % 100));
    QString sign = cents < 0 && whole == 0 ? QStringLiteral("-") : QString();
    return sign + groupDigits(whole) + QLatin1Char(',') +
           QStringLiteral("%1").arg(rest, 2, 10, QLatin1Char('0'));
}

QSqlQuery run(QSqlDatabase &db, const QString &sql, std::initializer_list<QVariant> binds)
{
    return run(db, sql, QVariantList(binds));
}

QSqlQuery run(QSqlDatabase &db, const QString &sql, const QVariantList &binds)
{
    QSqlQuery q(db);
    if (!q.prepare(sql))
        fail(QStringLiteral("Ошибка базы данных торговой системы: %1").arg(q.lastError().text()));
    for (const QVariant &b : binds)
        q.addBindValue(b);
    if (!q.exec())
        fail(QStringLiteral("Ошибка базы данных торговой системы: %1").arg(q.lastError().text()));
    return q;
}

std::optional<QVariant> value(QSqlDatabase &db, const QString &sql, std::initializer_list<QVariant> binds)
{
    QSqlQuery q = run(db, sql, binds);
    if (!q.next())
        return std::nullopt;
    return q.value(0);
}

bool exists(QSqlDatabase &db, const QString &sql, std::initializer_list<QVariant> binds)
{
    return value(db, sql, binds).has_value();
}

// A savepoint: inside the transaction the server runs a call in it nests, alone it is one.
Transaction::Transaction(QSqlDatabase &db) : m_db(db)
{
    m_open = QSqlQuery(m_db).exec(QStringLiteral("SAVEPOINT trading_change"));
}

Transaction::~Transaction()
{
    if (m_open) {
        QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK TO trading_change"));
        QSqlQuery(m_db).exec(QStringLiteral("RELEASE trading_change"));
    }
}

void Transaction::commit()
{
    if (m_open) {
        QSqlQuery q(m_db);
        if (!q.exec(QStringLiteral("RELEASE trading_change")))
            fail(QStringLiteral("Ошибка базы данных торговой системы: %1").arg(q.lastError().text()));
    }
    m_open = false;
}

} // namespace sandbox::trading
