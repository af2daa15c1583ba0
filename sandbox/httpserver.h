#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTcpServer>

#include <functional>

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
// connection (pipelined requests wait), any number of connections. The handler runs on the
// server's thread and answers through the responder, from any thread, exactly once; answers
// for connections that have gone are dropped.
class HttpServer {
public:
    using Responder = std::function<void(HttpResponse)>;
    using Handler = std::function<void(HttpRequest request, Responder respond)>;

    static constexpr qint64 kMaxHeaderBytes = 64 * 1024;

    explicit HttpServer(Handler handler);
    ~HttpServer();
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    void setMaxBodyBytes(qint64 bytes) { m_maxBodyBytes = bytes; }
    qint64 maxBodyBytes() const { return m_maxBodyBytes; }

    bool listen(const QHostAddress &address, quint16 port);
    quint16 port() const { return m_server.serverPort(); }
    QString errorString() const { return m_server.errorString(); }

    static QByteArray reasonPhrase(int status);

private:
    class Connection;
    friend class Connection;

    void accept();
    void deliver(quint64 connectionId, HttpResponse response);

    Handler m_handler;
    QTcpServer m_server;
    QObject m_context; // receives answers from other threads
    QHash<quint64, Connection *> m_connections;
    quint64 m_nextId = 1;
    qint64 m_maxBodyBytes = 64LL * 1024 * 1024;
};

} // namespace sandbox
