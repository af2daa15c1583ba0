#pragma once

#include "soap/envelope.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <initializer_list>
#include <optional>

// Small pieces shared by the trading-service operations: reading the request's parameters
// strictly, reading the numbers of a record, and running bound SQL with faults instead of
// silent failures.
namespace sandbox::trading {

// Namespace of the service's array types (ArrayofWString, ArrayofDeposit).
inline const QString kTypesNs = QStringLiteral("urn:LOADER_OFFERTSIntf");

// Every failure of the service travels to the client as a SOAP fault of the server side.
[[noreturn]] void fail(const QString &text);

// Parameters of one request, read by their declared names. A missing parameter or one of
// the wrong kind is a fault with a Russian text naming the parameter.
class CallArgs {
public:
    explicit CallArgs(const soap::Message &request) : m_request(request) {}

    bool has(const QString &name) const;
    QString text(const QString &name) const;
    qint64 integer(const QString &name) const;
    // A text parameter that carries a decimal identifier.
    qint64 id(const QString &name) const;
    // A text parameter that carries a decimal identifier or "0"/empty for "all".
    qint64 optionalId(const QString &name) const;
    QDateTime dateTime(const QString &name) const;
    // An ArrayofWString of exactly expectedSize items.
    QStringList record(const QString &name, int expectedSize) const;

private:
    soap::Value scalar(const QString &name) const;
    const soap::Message &m_request;
};

// Numbers inside records come as the client's edit controls write them: either decimal
// mark, possibly grouped by blanks.
std::optional<double> parseNumber(const QString &text);
std::optional<qint64> parseId(const QString &text);

// "300 000 000": digits grouped by threes with blanks.
QString groupDigits(qint64 value);
// "1 234,50": grouped, two decimals, decimal comma.
QString formatMoney(double value);

// SQL with bound parameters only. A failing statement is a fault.
QSqlQuery run(QSqlDatabase &db, const QString &sql, const QVariantList &binds);
QSqlQuery run(QSqlDatabase &db, const QString &sql, std::initializer_list<QVariant> binds = {});
// First column of the first row, or nothing when there is no row.
std::optional<QVariant> value(QSqlDatabase &db, const QString &sql,
                              std::initializer_list<QVariant> binds = {});
bool exists(QSqlDatabase &db, const QString &sql, std::initializer_list<QVariant> binds = {});

// Rolls back unless committed; the operations that change several rows run inside one. Nests
// in a transaction already open (as a savepoint).
class Transaction {
public:
    explicit Transaction(QSqlDatabase &db);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    void commit();

private:
    QSqlDatabase &m_db;
    bool m_open = false;
};

} // namespace sandbox::trading
