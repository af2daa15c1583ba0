#pragma once

#include "faultrules.h"
#include "httpserver.h"
#include "updatepackage.h"

#include "soap/envelope.h"

#include <QHash>
#include <QHostAddress>
#include <QMutex>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <optional>

namespace sandbox {

// The sandbox's own address as the caller reached it ("http://HOST:PORT", "https://HOST:PORT"
// when the sandbox speaks TLS; HOST:PORT from the Host header, else the listening address): for
// answers that point back at the sandbox. Valid inside a service handler.
QString currentBaseUrl();

// Adds the tables of the locator and of the fault rules to a prepared database where they are
// missing (databases of earlier versions included). Run once, before serving.
void prepareServerTables(const QString &dataDir);

// A SOAP interface served on one path.
struct SoapService {
    QString interfaceName; // name in the journal: "ILOADER_OFFERTS", "IAppServerSOAP"
    QString ns;            // namespace of its operations
    // Answers one call: the response parts ("return" first), or throws soap::Fault.
    std::function<QList<soap::Parameter>(QSqlDatabase &db, const soap::Message &request)> handler;
    // Whether an operation only reads. Others run inside the transaction that journals them,
    // one at a time; none given: every operation may change data.
    std::function<bool(const QString &operation)> onlyReads{};
};

// The operator's servers on loopback: routes POSTed SOAP envelopes by path to their
// services, each call on a worker thread with that thread's own database connection; every
// call is written to the journal before it is answered. Writes go one at a time: a call that
// changes data is journalled and carried out in one transaction (its changes undone, its
// journal row kept, when it fails); a call that only reads commits its journal row alone and
// is answered outside any lock.
class Server {
public:
    // dataDir: a folder prepared with prepareDatabase(). The trading service and the
    // dataset connection are routed from the start. Runs prepareServerTables(); throws
    // SandboxError when that fails.
    explicit Server(QString dataDir, int workerThreads = 8);
    ~Server(); // waits for the calls in progress, however long they take
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // Adds or replaces the service of a path; call before listen(), since workers read the
    // routes without a lock.
    void addService(const QString &path, SoapService service);

    // Answers a path with an HTTP status instead of serving it, or spoils its calls by one of
    // the kinds of faultrules.h (0 closes the connection without an answer; kDropAfterCall
    // reads the call, journals it and then closes the connection without an answer, without
    // carrying the call out). The key is a path, or a path with "#" and an operation or a data
    // provider (faultKeys). Call before listen(). The table http_faults holds rules of the
    // same kind that may change while the sandbox runs, and comes first.
    static constexpr int kDropAfterCall = fault::kDropAfterCall;
    void addFault(const QString &key, int status);

    // Strict (the default): a call whose owner data or parameters differ in form from what
    // the client sends (checkCallForm) is answered with a fault naming what is wrong. Lenient:
    // such calls are answered as far as their values can be read. Call before listen().
    void setStrict(bool strict) { m_strict = strict; }
    bool isStrict() const { return m_strict; }
    // For tests of stopping: a call to this path is written to the journal and then held on
    // its worker, unanswered, for as long as the process lives. Call before listen().
    void addHold(const QString &path);

    // Offers the package as the latest version of the program softwareId: the update service
    // names its version and its link, and the package (with its signature, when there is one,
    // at the link and ".p7s"; 404 otherwise) is answered to GET at package.path. The rules of
    // addFault and http_faults apply to those paths too. Call before listen().
    void setUpdatePackage(const QString &softwareId, const UpdatePackage &package);

    // See HttpServer. Call before listen().
    void setIdleTimeout(int msecs) { m_http.setIdleTimeout(msecs); }
    void setMaxConnections(int count) { m_http.setMaxConnections(count); }
    int maxConnections() const { return m_http.maxConnections(); }
    // Serve over TLS with this certificate and key (see HttpServer). Call before listen().
    void setTlsConfiguration(const QSslConfiguration &configuration)
    {
        m_http.setTlsConfiguration(configuration);
    }
    bool usesTls() const { return m_http.usesTls(); }

    bool listen(const QHostAddress &address, quint16 port);

    // Drops the calls still waiting for a worker and waits up to msecs for those in progress;
    // false when some are still running: the server is then still in use and must not be
    // destroyed (the program ends without it). Call once the event loop has stopped, so that
    // no new calls come in.
    bool stop(int msecs);
    quint16 port() const { return m_http.port(); }
    QString errorString() const { return m_http.errorString(); }

    // Answers one HTTP request (on the calling thread); nothing when the request is to go
    // unanswered (the kSilence rule): the connection then stays open until the client leaves.
    std::optional<HttpResponse> handle(const HttpRequest &request);

private:
    QSqlDatabase threadConnection();

    std::optional<int> faultFor(QSqlDatabase &db, const QStringList &keys);
    // Journals one call in a transaction of its own.
    void journal(QSqlDatabase &db, const QString &interfaceName, const QString &operation,
                 const QList<soap::Parameter> &parameters);

    QString m_dataDir;
    QHash<QString, SoapService> m_routes;
    // Files answered to GET, by request path; nothing: a file that does not exist (404).
    QHash<QByteArray, std::optional<QByteArray>> m_files;
    QHash<QString, int> m_faults;
    bool m_strict = true;
    QSet<QString> m_holds;
    QHostAddress m_address;
    quint16 m_listenPort = 0;
    QMutex m_writeLock; // the workers write one at a time
    QThreadPool m_pool;
    HttpServer m_http;
};

} // namespace sandbox
