#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSslConfiguration>
#include <QString>
#include <QTcpServer>
#include <QTimer>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace sandbox {

struct HttpRequest {
    QByteArray method;
    QByteArray path;                              // target without the query
    QByteArray query;                             // after '?', if any
    QByteArray version;                           // "HTTP/1.1"
    QList<QPair<QByteArray, QByteArray>> headers; // names in lower case
    QByteArray body;

    QByteArray header(const QByteArray &lowerCaseName) const;
};

// What the head of a request (its bytes before the blank line) says. A head that cannot be
// served has errorStatus above 0, with the status and the text to answer with.
struct RequestHead {
    HttpRequest request; // without its body
    qint64 contentLength = 0;
    bool keepAlive = true;
    bool expectContinue = false;
    int errorStatus = 0;
    QString errorText;
};
RequestHead parseRequestHead(const QByteArray &head, qint64 maxBodyBytes);

struct HttpResponse {
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> extraHeaders;
    bool close = false; // close the connection after this answer
    bool drop = false;  // close the connection without answering
};

// A small HTTP/1.1 server: keep-alive, Content-Length bodies, one request at a time per
// connection, a bounded number of connections. The handler runs on the server's thread and
// answers through the responder, from any thread, exactly once; answers for connections that
// have gone are dropped.
//
// Framing is strict: lines end with CRLF (a bare LF or CR is answered 400), a head above
// kMaxHeaderBytes 431, Content-Length values that disagree or are not plain digits 400, a
// POST or PUT without Content-Length 411, a body above the limit 413, Transfer-Encoding 501
// (400 together with Content-Length). An error answer closes the connection.
//
// Bounds: while a request is being answered nothing more is read from its connection (the
// peer's further requests wait in the socket), so a connection holds at most one request and
// one read chunk. A long answer is written as the peer takes it (kWriteChunkBytes at a time),
// its body shared with the handler's, not copied; a peer that takes nothing of it within the
// idle time-out is cut off. A connection that brings no complete request within the idle time-out of
// its start or of its last answer is closed (a half-sent request is answered 408 first). At
// maxConnections open connections accepting pauses until one closes; so does running out of
// descriptors, which also retries after a while when no connection of ours is there to close.
//
// With TLS on (setTlsConfiguration) every connection is a QSslSocket in server mode, and every
// bound above holds from the moment it is accepted: a connection counts against the bound
// while its handshake runs, and one that does not finish its handshake (or never starts it)
// within the idle time-out is closed. A failed handshake closes the connection.
class HttpServer {
public:
    using Responder = std::function<void(HttpResponse)>;
    using Handler = std::function<void(HttpRequest request, Responder respond)>;

    static constexpr qint64 kMaxHeaderBytes = 64 * 1024;
    static constexpr qint64 kReadChunkBytes = 64 * 1024;
    // A body longer than one piece is sent piece by piece, at most kWriteAheadBytes waiting in
    // the socket at a time.
    static constexpr qint64 kWriteChunkBytes = 256 * 1024;
    static constexpr qint64 kWriteAheadBytes = 1024 * 1024;
    static constexpr int kDefaultIdleTimeoutMs = 30000;

    explicit HttpServer(Handler handler);
    ~HttpServer();
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    void setMaxBodyBytes(qint64 bytes) { m_maxBodyBytes = bytes; }
    qint64 maxBodyBytes() const { return m_maxBodyBytes; }
    // Milliseconds; call before listen().
    void setIdleTimeout(int msecs) { m_idleTimeoutMs = msecs; }
    int idleTimeout() const { return m_idleTimeoutMs; }
    // 0: defaultMaxConnections(). Call before listen().
    void setMaxConnections(int count) { m_maxConnections = count; }
    int maxConnections() const;
    // What the process's descriptor limit leaves for connections once the database, the
    // workers and the runtime have theirs: at least 8, at most 1000.
    static int defaultMaxConnections();

    // The server's certificate, key and chain: every connection speaks TLS. Call before listen().
    void setTlsConfiguration(const QSslConfiguration &configuration);
    bool usesTls() const { return m_tls; }

    bool listen(const QHostAddress &address, quint16 port);
    quint16 port() const { return m_server.serverPort(); }
    QString errorString() const { return m_server.errorString(); }
    int connectionCount() const { return int(m_connections.size()); }

    static QByteArray reasonPhrase(int status);

private:
    class Connection;
    friend class Connection;

    void acceptPending();
    void outOfDescriptors(int error);
    void connectionClosed(quint64 connectionId);
    void deliver(quint64 connectionId, HttpResponse response);

    Handler m_handler;
    QTcpServer m_server; // listens; the connections are accepted by acceptPending()
    std::unique_ptr<QSocketNotifier> m_acceptNotifier;
    QTimer m_acceptRetry; // after running out of descriptors with no connection to wait for
    bool m_outOfDescriptors = false;
    QObject m_context; // receives answers from other threads
    QHash<quint64, Connection *> m_connections;
    QList<Connection *> m_closed; // gone, to be deleted from the event loop
    quint64 m_nextId = 1;
    qint64 m_maxBodyBytes = 64LL * 1024 * 1024;
    int m_idleTimeoutMs = kDefaultIdleTimeoutMs;
    int m_maxConnections = 0;
    bool m_tls = false;
    QSslConfiguration m_tlsConfiguration;
};

} // namespace sandbox
