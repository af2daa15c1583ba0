#pragma once

#include <QSqlDatabase>
#include <QString>

#include <stdexcept>

namespace sandbox {

// The sandbox cannot go on: the database cannot be opened, created or read.
class SandboxError : public std::runtime_error {
public:
    explicit SandboxError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

// DIR/orvu-sandbox.sqlite
QString databaseFile(const QString &dataDir);

// Creates the database in dataDir with its schema and demo data when it does not exist yet
// (one transaction, so a start that fails half-way leaves nothing behind), switches it to
// WAL and lets the trading service add its own tables. Run once, before serving.
void prepareDatabase(const QString &dataDir);

// A connection of the calling thread to the prepared database, under connectionName.
QSqlDatabase openConnection(const QString &dataDir, const QString &connectionName);

// Runs a script of statements separated by ';' (quotes and "--" comments respected).
void runScript(QSqlDatabase &db, const QString &script);

} // namespace sandbox
