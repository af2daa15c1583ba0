#include "database.h"

#include "loginservice.h"
#include "tradingservice.h"

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>

namespace sandbox {

namespace {

QString readResource(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw SandboxError(QStringLiteral("Не найден встроенный файл %1.").arg(path));
    return QString::fromUtf8(file.readAll());
}

void exec(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    if (!query.exec(sql))
        throw SandboxError(
            QStringLiteral("Ошибка базы данных: %1\n%2").arg(query.lastError().text(), sql.left(300)));
}

// Statements of a script: split at ';' outside quoted texts and comments.
QStringList splitStatements(const QString &script)
{
    QStringList statements;
    QString current;
    bool inQuote = false;
    for (qsizetype i = 0; i < script.size(); ++i) {
        const QChar c = script[i];
        if (!inQuote && c == u'-' && i + 1 < script.size() && script[i + 1] == u'-') {
            while (i < script.size() && script[i] != u'\n')
                ++i;
            current += u'\n';
            continue;
        }
        if (c == u'\'')
            inQuote = !inQuote; // a doubled quote toggles twice and stays inside
        if (c == u';' && !inQuote) {
            if (!current.trimmed().isEmpty())
                statements.append(current.trimmed());
            current.clear();
            continue;
        }
        current += c;
    }
    if (!current.trimmed().isEmpty())
        statements.append(current.trimmed());
    return statements;
}

bool hasSchema(QSqlDatabase &db)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'sessions'")))
        throw SandboxError(
            QStringLiteral("Не удалось прочитать базу данных: %1").arg(query.lastError().text()));
    return query.next();
}

} // namespace

QString databaseFile(const QString &dataDir)
{
    return QDir(dataDir).filePath(QStringLiteral("orvu-sandbox.sqlite"));
}

QSqlDatabase openConnection(const QString &dataDir, const QString &connectionName)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setDatabaseName(databaseFile(dataDir));
    // Writers of other threads wait for each other instead of failing at once.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=15000"));
    if (!db.open())
        throw SandboxError(QStringLiteral("Не удалось открыть базу данных %1: %2")
                               .arg(databaseFile(dataDir), db.lastError().text()));
    exec(db, QStringLiteral("PRAGMA foreign_keys = ON"));
    // In WAL mode a commit then waits for no disk flush; a crash of the machine (not of the
    // program) may lose the last commits, never the database's consistency.
    exec(db, QStringLiteral("PRAGMA synchronous = NORMAL"));
    return db;
}

void runScript(QSqlDatabase &db, const QString &script)
{
    for (const QString &statement : splitStatements(script))
        exec(db, statement);
}

void prepareDatabase(const QString &dataDir)
{
    if (!QDir().mkpath(dataDir))
        throw SandboxError(QStringLiteral("Не удалось создать папку данных %1.").arg(dataDir));
    const QString name = QStringLiteral("orvu-sandbox-prepare");
    {
        QSqlDatabase db = openConnection(dataDir, name);
        exec(db, QStringLiteral("PRAGMA journal_mode = WAL"));
        if (!hasSchema(db)) {
            // Foreign keys cannot be switched inside a transaction; the seed is checked below.
            exec(db, QStringLiteral("PRAGMA foreign_keys = OFF"));
            if (!db.transaction())
                throw SandboxError(
                    QStringLiteral("Не удалось начать транзакцию: %1").arg(db.lastError().text()));
            try {
                runScript(db, readResource(QStringLiteral(":/sandbox/schema.sql")));
                runScript(db, readResource(QStringLiteral(":/sandbox/seed.sql")));
                QSqlQuery check(db);
                if (!check.exec(QStringLiteral("PRAGMA foreign_key_check")) || check.next())
                    throw SandboxError(
                        QStringLiteral("Демонстрационные данные нарушают ссылочную целостность."));
            } catch (...) {
                db.rollback();
                throw;
            }
            if (!db.commit())
                throw SandboxError(
                    QStringLiteral("Не удалось записать базу данных: %1").arg(db.lastError().text()));
            exec(db, QStringLiteral("PRAGMA foreign_keys = ON"));
        }
        ensureTradingSchema(db);
        ensureSignInSchema(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

} // namespace sandbox
