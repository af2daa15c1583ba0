#include "server.h"

#include "appserverservice.h"
#include "database.h"
#include "excerpt.h"
#include "journal.h"
#include "locatorservice.h"
#include "loginservice.h"
#include "noticeservice.h"
#include "tradingservice.h"
#include "updateservice.h"
#include "wirerules.h"

#include "soap/errors.h"
#include "tradingservice/datapacket.h"

#include <QAtomicInteger>
#include <QMutexLocker>
#include <QSemaphore>
#include <QSqlError>
#include <QSqlQuery>
#include <QThreadStorage>

#include <memory>

namespace sandbox {

namespace {

const QByteArray kSoapContentType = "text/xml; charset=\"utf-8\"";
const QString kTradingServiceNs = QStringLiteral("urn:LOADER_OFFERTSIntf-ILOADER_OFFERTS");

HttpResponse soapAnswer(int status, QByteArray envelope)
{
    HttpResponse r;
    r.status = status;
    r.contentType = kSoapContentType;
    r.body = std::move(envelope);
    return r;
}

// Whatever a fault quotes, its text stays short.
HttpResponse faultAnswer(const QString &code, const QString &text, const QString &detail = {})
{
    return soapAnswer(500,
                      soap::writeFault(code, excerpt(text, kMaxFaultChars), excerpt(detail, kMaxFaultChars)));
}

HttpResponse plainAnswer(int status, const QString &text)
{
    HttpResponse r;
    r.status = status;
    r.contentType = "text/plain; charset=utf-8";
    r.body = excerpt(text, kMaxFaultChars).toUtf8();
    return r;
}

bool always(const QString &)
{
    return true;
}

void execute(QSqlDatabase &db, const QString &statement)
{
    QSqlQuery query(db);
    if (!query.exec(statement))
        throw SandboxError(QStringLiteral("Ошибка базы данных: %1").arg(query.lastError().text()));
}

// The transaction of a call that changes data: its journal row and the call's changes
// together. The write lock is taken at once, so the call reads what no other worker changes
// before it commits. Rolled back unless committed.
class CallTransaction {
public:
    explicit CallTransaction(QSqlDatabase &db) : m_db(db)
    {
        execute(m_db, QStringLiteral("BEGIN IMMEDIATE"));
    }
    ~CallTransaction()
    {
        if (m_open)
            QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
    }
    CallTransaction(const CallTransaction &) = delete;
    CallTransaction &operator=(const CallTransaction &) = delete;

    // The call's own part, undone on its own when the call fails.
    void beginCall() { execute(m_db, QStringLiteral("SAVEPOINT sandbox_call")); }
    void endCall(bool keep)
    {
        if (!keep)
            execute(m_db, QStringLiteral("ROLLBACK TO sandbox_call"));
        execute(m_db, QStringLiteral("RELEASE sandbox_call"));
    }
    void commit()
    {
        execute(m_db, QStringLiteral("COMMIT"));
        m_open = false;
    }

private:
    QSqlDatabase &m_db;
    bool m_open = true;
};

// The database connection of one worker thread, closed when the thread ends (QThreadStorage
// deletes it while the thread still knows itself, which a thread_local would not).
struct ThreadConnection {
    QString name;
    QString dataDir;
    ~ThreadConnection()
    {
        if (name.isEmpty())
            return;
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
};

QAtomicInteger<quint64> connectionSerial;
QThreadStorage<ThreadConnection *> threadConnections;

// The address of the request being answered on this thread.
thread_local QString t_baseUrl;

QString hostText(const QHostAddress &address)
{
    return address.protocol() == QAbstractSocket::IPv6Protocol
               ? QStringLiteral("[%1]").arg(address.toString())
               : address.toString();
}

} // namespace

QString currentBaseUrl()
{
    return t_baseUrl;
}

void prepareServerTables(const QString &dataDir)
{
    const QString name = QStringLiteral("orvu-sandbox-server-tables");
    {
        QSqlDatabase db = openConnection(dataDir, name);
        ensureLocatorTables(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

Server::Server(QString dataDir, int workerThreads)
    : m_dataDir(std::move(dataDir)), m_http([this](HttpRequest request, HttpServer::Responder respond) {
          m_pool.start([this, request = std::move(request), respond = std::move(respond)] {
              if (std::optional<HttpResponse> answer = handle(request))
                  respond(std::move(*answer));
          });
      })
{
    m_pool.setMaxThreadCount(workerThreads);
    // Threads keep their database connections, so they live as long as the server.
    m_pool.setExpiryTimeout(-1);
    addService(QStringLiteral("/soap/ILOADER_OFFERTS"), {QStringLiteral("ILOADER_OFFERTS"), kTradingServiceNs,
                                                         &handleTradingCall, &tradingCallOnlyReads});
    addService(QStringLiteral("/soap"),
               {QStringLiteral("IAppServerSOAP"), kAppServerNs, &handleAppServerCall, &always});
    addService(kLocatorPath, {QStringLiteral("IPathLoaderSrv"), kLocatorNs, &handleLocatorCall, &always});
    // Also here for servers made without the program's start-up (tests); it changes nothing twice.
    prepareServerTables(m_dataDir);
    addService(QStringLiteral("/soap/ILoginSRV"),
               {QStringLiteral("ILogin"), kLoginNs, &handleLoginCall, &loginCallOnlyReads});
    addService(QStringLiteral("/soap/IORVUInfo"),
               {QStringLiteral("IORVUInfo"), kNoticeNs, &handleNoticeCall, &always});
    addService(QStringLiteral("/soap/IUpdateSrv"),
               {QStringLiteral("IUpdateSrv"), kUpdateNs,
                [](QSqlDatabase &db, const soap::Message &request) { return handleUpdateCall(db, request); },
                &always});
}

void Server::setUpdatePackage(const QString &softwareId, const UpdatePackage &package)
{
    m_files.insert(package.path, package.bytes);
    m_files.insert(package.path + ".p7s", package.signature);
    const UpdateOffer offer{softwareId, package.version, QString::fromUtf8(package.path)};
    addService(QStringLiteral("/soap/IUpdateSrv"), {QStringLiteral("IUpdateSrv"), kUpdateNs,
                                                    [offer](QSqlDatabase &db, const soap::Message &request) {
                                                        return handleUpdateCall(db, request, &offer);
                                                    },
                                                    &always});
}

Server::~Server()
{
    m_pool.waitForDone();
}

void Server::addService(const QString &path, SoapService service)
{
    m_routes.insert(path, std::move(service));
}

void Server::addFault(const QString &key, int status)
{
    m_faults.insert(key, status);
}

void Server::addHold(const QString &path)
{
    m_holds.insert(path);
}

bool Server::stop(int msecs)
{
    m_pool.clear();
    return m_pool.waitForDone(msecs);
}

bool Server::listen(const QHostAddress &address, quint16 port)
{
    m_address = address;
    const bool listening = m_http.listen(address, port);
    m_listenPort = m_http.port();
    return listening;
}

std::optional<int> Server::faultFor(QSqlDatabase &db, const QStringList &keys)
{
    for (const QString &key : keys) {
        // A read first: most calls have no rule, and a request writes nothing for them.
        QSqlQuery query(db);
        query.prepare(QStringLiteral("SELECT status, remaining FROM http_faults WHERE path = ?"));
        query.addBindValue(key);
        if (!query.exec())
            throw SandboxError(QStringLiteral("Ошибка базы данных: %1").arg(query.lastError().text()));
        if (query.next()) {
            if (query.value(1).isNull())
                return query.value(0).toInt();
            if (query.value(1).toLongLong() > 0) {
                query.finish();
                // One statement takes a use of a counted rule and says whether there was one left.
                QMutexLocker locker(&m_writeLock);
                query.prepare(QStringLiteral("UPDATE http_faults SET remaining = remaining - 1 "
                                             "WHERE path = ? AND remaining > 0 RETURNING status"));
                query.addBindValue(key);
                if (!query.exec())
                    throw SandboxError(
                        QStringLiteral("Ошибка базы данных: %1").arg(query.lastError().text()));
                if (query.next())
                    return query.value(0).toInt();
            }
        }
        const auto rule = m_faults.constFind(key);
        if (rule != m_faults.constEnd())
            return *rule;
    }
    return std::nullopt;
}

void Server::journal(QSqlDatabase &db, const QString &interfaceName, const QString &operation,
                     const QList<soap::Parameter> &parameters)
{
    const JournalEntry entry = journalEntry(interfaceName, operation, parameters);
    QMutexLocker locker(&m_writeLock);
    recordCall(db, entry);
}

QSqlDatabase Server::threadConnection()
{
    if (!threadConnections.hasLocalData())
        threadConnections.setLocalData(new ThreadConnection);
    ThreadConnection &connection = *threadConnections.localData();
    if (connection.name.isEmpty() || connection.dataDir != m_dataDir) {
        if (!connection.name.isEmpty()) {
            QSqlDatabase::database(connection.name, false).close();
            QSqlDatabase::removeDatabase(connection.name);
        }
        connection.name = QStringLiteral("orvu-sandbox-worker-%1").arg(++connectionSerial);
        connection.dataDir = m_dataDir;
        openConnection(m_dataDir, connection.name);
    }
    return QSqlDatabase::database(connection.name, false);
}

std::optional<HttpResponse> Server::handle(const HttpRequest &request)
{
    const QString path = QString::fromUtf8(request.path);
    const QByteArray host = request.header("host").trimmed();
    t_baseUrl = (m_http.usesTls() ? QStringLiteral("https://") : QStringLiteral("http://")) +
                (host.isEmpty() ? QStringLiteral("%1:%2").arg(hostText(m_address)).arg(m_listenPort)
                                : QString::fromUtf8(host));
    const auto route = m_routes.constFind(path);
    const bool served = route != m_routes.constEnd() && request.method == "POST";

    // The call is read once, before the rules, which may name its operation or provider.
    std::optional<soap::Message> message;
    QString readError;
    if (served) {
        try {
            message = soap::readRequest(request.body);
        } catch (const soap::Error &e) {
            readError = excerpt(e.message(), kMaxFaultChars);
        }
    }

    int rule = 1; // none: an HTTP status would be 100 or more
    try {
        QSqlDatabase db = threadConnection();
        if (const std::optional<int> status = faultFor(db, faultKeys(path, message ? &*message : nullptr))) {
            rule = *status;
            if (rule == fault::kDrop) {
                HttpResponse r;
                r.drop = true;
                return r;
            }
            if (rule > 0) {
                HttpResponse r = plainAnswer(
                    rule,
                    QStringLiteral("Песочница отвечает на %1 ошибкой %2.").arg(excerpt(path)).arg(rule));
                r.close = true;
                return r;
            }
        }
    } catch (const SandboxError &e) {
        return plainAnswer(500, e.message());
    }
    if (const auto file = m_files.constFind(request.path); file != m_files.constEnd()) {
        if (rule == fault::kDropAfterCall) {
            HttpResponse r;
            r.drop = true;
            return r;
        }
        if (rule == fault::kSilence)
            return std::nullopt;
        if (request.method != "GET") {
            HttpResponse r = plainAnswer(
                405, QStringLiteral("Файл %1 отдаётся только по запросу GET.").arg(excerpt(path)));
            r.extraHeaders.append({QByteArray("Allow"), QByteArray("GET")});
            return r;
        }
        if (!*file)
            return plainAnswer(404, QStringLiteral("Файл %1 не найден.").arg(excerpt(path)));
        HttpResponse r;
        r.contentType = "application/octet-stream";
        r.body = **file; // shared, not copied
        return r;
    }
    if (route == m_routes.constEnd())
        return plainAnswer(404, QStringLiteral("Служба %1 не найдена.").arg(excerpt(path)));
    if (request.method != "POST") {
        HttpResponse r =
            plainAnswer(405, QStringLiteral("Служба %1 принимает только запросы POST.").arg(excerpt(path)));
        r.extraHeaders.append({QByteArray("Allow"), QByteArray("POST")});
        return r;
    }
    const SoapService &service = *route;
    try {
        QSqlDatabase db = threadConnection();
        if (!message) {
            journal(db, service.interfaceName, QString(),
                    {{QStringLiteral("error"), soap::Value::string(readError)}});
            return faultAnswer(QStringLiteral("SOAP-ENV:Client"),
                               QStringLiteral("Неверный запрос: %1").arg(readError));
        }
        const bool held = m_holds.contains(path);
        if (held || rule == fault::kDropAfterCall || rule == fault::kSilence || rule == fault::kSoapFault) {
            // Journalled (and committed) before the call is held, dropped or refused.
            journal(db, service.interfaceName, message->operation, message->parts);
            if (held) {
                QSemaphore never;
                never.acquire();
            }
            if (rule == fault::kSilence)
                return std::nullopt;
            if (rule == fault::kSoapFault)
                return faultAnswer(QStringLiteral("SOAP-ENV:Server"), ruleFaultText());
            HttpResponse r;
            r.drop = true;
            return r;
        }
        // Checks of form come first; their faults are the call's own.
        const auto answerCall = [&] {
            if (message->ns != service.ns)
                throw soap::Fault(
                    QStringLiteral("SOAP-ENV:Client"),
                    QStringLiteral("Операция «%1» из пространства имен «%2» не относится к интерфейсу %3.")
                        .arg(excerpt(message->operation), excerpt(message->ns), service.interfaceName));
            if (m_strict)
                checkCallForm(service.interfaceName, *message);
            return service.handler(db, *message);
        };
        QList<soap::Parameter> parts;
        if (service.onlyReads && service.onlyReads(message->operation)) {
            journal(db, service.interfaceName, message->operation, message->parts);
            parts = answerCall();
        } else {
            const JournalEntry entry =
                journalEntry(service.interfaceName, message->operation, message->parts);
            QMutexLocker locker(&m_writeLock);
            CallTransaction transaction(db);
            recordCall(db, entry);
            transaction.beginCall();
            try {
                parts = answerCall();
            } catch (...) {
                // The call's changes go; its journal row stays.
                transaction.endCall(false);
                transaction.commit();
                throw;
            }
            transaction.endCall(true);
            transaction.commit();
        }
        if (fault::spoilsAnswer(rule))
            return soapAnswer(200, spoilAnswer(rule, service.ns, message->operation, parts));
        return soapAnswer(200, soap::writeResponse(service.ns, message->operation, parts));
    } catch (const soap::Fault &f) {
        return faultAnswer(f.faultCode(), f.faultString(), f.detail());
    } catch (const soap::Error &e) {
        return faultAnswer(QStringLiteral("SOAP-ENV:Server"), e.message());
    } catch (const SandboxError &e) {
        return faultAnswer(QStringLiteral("SOAP-ENV:Server"), e.message());
    } catch (const tradingservice::PacketError &e) {
        return faultAnswer(QStringLiteral("SOAP-ENV:Server"), e.message());
    } catch (const std::exception &e) {
        return faultAnswer(QStringLiteral("SOAP-ENV:Server"),
                           QStringLiteral("Внутренняя ошибка сервера: %1").arg(QString::fromUtf8(e.what())));
    }
}

} // namespace sandbox
