// The sandbox's database as the tests read and change it: its journal of calls (what the client
// sent), its settings and sessions.
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QUuid>

// The sandbox's database, opened for one read or change.
template <typename F> bool withSandboxDatabase(const QString &databasePath, bool readOnly, F use)
{
    const QString connection = QStringLiteral("sandbox-db-") + QUuid::createUuid().toString(QUuid::Id128);
    bool done = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(databasePath);
        if (readOnly)
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open())
            done = use(db);
    }
    QSqlDatabase::removeDatabase(connection);
    return done;
}

// Runs statements against the sandbox's data (a lower limit, a later stage).
inline bool changeSandbox(const QString &databasePath, const QStringList &statements)
{
    return withSandboxDatabase(databasePath, false, [&](QSqlDatabase &db) {
        for (const QString &statement : statements) {
            QSqlQuery q(db);
            if (!q.exec(statement)) {
                qWarning("%s: %s", qPrintable(statement), qPrintable(q.lastError().text()));
                return false;
            }
        }
        return true;
    });
}

// The parameters of every call of `operation`, oldest first (after call number `after`).
inline QList<QJsonObject> journalledCalls(const QString &databasePath, const QString &operation,
                                          qint64 after = 0)
{
    QList<QJsonObject> calls;
    withSandboxDatabase(databasePath, true, [&](QSqlDatabase &db) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT parameters FROM calls WHERE operation = ? AND id > ? ORDER BY id"));
        q.addBindValue(operation);
        q.addBindValue(after);
        if (!q.exec())
            return false;
        while (q.next())
            calls << QJsonDocument::fromJson(q.value(0).toString().toUtf8()).object();
        return true;
    });
    return calls;
}

// One array parameter of every call of `operation` (the records of Zajav's "send", updateGood's
// "send1"), oldest first.
inline QList<QStringList> journalledRecords(const QString &databasePath, const QString &operation,
                                            const QString &parameter, qint64 after = 0)
{
    QList<QStringList> records;
    for (const QJsonObject &call : journalledCalls(databasePath, operation, after)) {
        QStringList record;
        for (const QJsonValue &v : call.value(parameter).toArray())
            record << v.toString();
        records << record;
    }
    return records;
}

// The number of the journal's last call (0 when empty), to read only what a test step sends.
inline qint64 lastJournalledCall(const QString &databasePath)
{
    qint64 last = 0;
    withSandboxDatabase(databasePath, true, [&](QSqlDatabase &db) {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT COALESCE(MAX(id), 0) FROM calls")) || !q.next())
            return false;
        last = q.value(0).toLongLong();
        return true;
    });
    return last;
}
