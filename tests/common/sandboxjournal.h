// The sandbox's journal of calls, read by the tests that check what the client sent.
#pragma once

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
