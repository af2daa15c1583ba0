// The sandbox's journal of calls, read by the tests that check what the client sent.
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QUuid>

// The parameters of every call of `operation`, oldest first (after call number `after`).
inline QList<QJsonObject> journalledCalls(const QString &databasePath, const QString &operation,
                                          qint64 after = 0)
{
    QList<QJsonObject> calls;
    const QString connection = QStringLiteral("journal-") + QUuid::createUuid().toString(QUuid::Id128);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(databasePath);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(db);
            q.prepare(
                QStringLiteral("SELECT parameters FROM calls WHERE operation = ? AND id > ? ORDER BY id"));
            q.addBindValue(operation);
            q.addBindValue(after);
            q.exec();
            while (q.next())
                calls << QJsonDocument::fromJson(q.value(0).toString().toUtf8()).object();
        }
    }
    QSqlDatabase::removeDatabase(connection);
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

// The number of the journal's last call, to read only what a test step sends.
inline qint64 lastJournalledCall(const QString &databasePath)
{
    qint64 last = 0;
    const QString connection = QStringLiteral("journal-") + QUuid::createUuid().toString(QUuid::Id128);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(databasePath);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT COALESCE(MAX(id), 0) FROM calls")) && q.next())
                last = q.value(0).toLongLong();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return last;
}
