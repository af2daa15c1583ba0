/*
 * Parses requests from loopback connections, records them and lets a handler choose each reply,
 * including failures such as a reset or silence. serve() keeps a buffer for each connection,
 * takeRequest() cuts complete requests out of it, and the returned HttpReply decides what is
 * written and whether the connection stays open. A request is recorded before the handler runs, so
 * requests() already includes it during the call.
 */
#pragma once

// A tiny HTTP/1.1 server on 127.0.0.1 for transport and proxy tests. It runs on the thread
// that created it; a blocking call made on that same thread still lets it answer, because
// the call's local event loop delivers its socket events.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <functional>
#include <sys/socket.h>

struct HttpRequest {
    QByteArray method;
    QByteArray target; // as written on the request line (absolute through a proxy)
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // Case is ignored and the first match wins when a name is repeated. An absent header and an
    // empty one both give an empty array.
    QByteArray header(const QByteArray &name) const
    {
        for (const auto &[key, value] : headers)
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        return {};
    }
};

// The bytes are sent exactly as given, so a handler can also produce malformed answers. Close,
// Reset and Hang send none.
struct HttpReply {
    enum class Action { Answer, AnswerThenClose, Close, Reset, Hang };
    Action action = Action::Answer;
    QByteArray bytes;

    static HttpReply answer(int status, const QByteArray &reason, const QByteArray &body,
                            const QList<std::pair<QByteArray, QByteArray>> &extraHeaders = {},
                            const QByteArray &contentType = "text/xml; charset=\"utf-8\"")
    {
        QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
        out += "Content-Type: " + contentType + "\r\n";
        // The size is in bytes, as the protocol requires, and lets the client find the end of the
        // body while the connection stays open.
        out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        for (const auto &[key, value] : extraHeaders)
            out += key + ": " + value + "\r\n";
        return {Action::Answer, out + "\r\n" + body};
    }
    // These bytes as they are, then the end of the connection.
    static HttpReply rawThenClose(const QByteArray &bytes) { return {Action::AnswerThenClose, bytes}; }
    static HttpReply close() { return {Action::Close, {}}; }
    static HttpReply reset() { return {Action::Reset, {}}; }
    static HttpReply hang() { return {Action::Hang, {}}; }
};

class LocalHttpServer {
public:
    using Handler = std::function<HttpReply(const HttpRequest &)>;

    // The handler runs inside the socket's readyRead signal, so a slow one holds up the other
    // connections too.
    explicit LocalHttpServer(Handler handler) : m_handler(std::move(handler))
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            // One signal may stand for several waiting connections, so the queue is emptied.
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }

    bool isListening() const { return m_server.isListening(); }
    quint16 port() const { return m_server.serverPort(); }
    QUrl url(const QString &path = {}) const
    {
        // The path is appended as it stands, so it needs its leading slash. It is filled in last,
        // so percent signs in it are not taken for place markers.
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path));
    }
    const QList<HttpRequest> &requests() const { return m_requests; }

private:
    void serve(QTcpSocket *socket)
    {
        // The handler below shares ownership of the buffer, so a partial request survives between
        // signals and is freed with the connection.
        auto buffer = std::make_shared<QByteArray>();
        // Deletion is deferred because the socket is still emitting when this runs.
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            *buffer += socket->readAll();
            // One read may hold several requests; after an Answer the loop takes the next, so they
            // are answered in order.
            while (auto request = takeRequest(*buffer)) {
                m_requests << *request;
                const HttpReply reply = m_handler(*request);
                switch (reply.action) {
                case HttpReply::Action::Answer:
                    socket->write(reply.bytes);
                    break;
                case HttpReply::Action::AnswerThenClose:
                    socket->write(reply.bytes);
                    // Qt finishes sending the written bytes before closing.
                    socket->disconnectFromHost();
                    return;
                case HttpReply::Action::Close:
                    socket->disconnectFromHost();
                    return;
                case HttpReply::Action::Reset: {
                    // Linger 0 turns the close into a TCP reset.
                    const struct linger hard {
                        1, 0
                    };
                    ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
                    socket->abort();
                    return;
                }
                case HttpReply::Action::Hang:
                    // Nothing is written and the connection stays open, so the client is left to
                    // its own timeout.
                    return;
                }
            }
        });
    }

    // Leaves the buffer untouched until a request is complete, then removes exactly that request,
    // so the caller can simply try again when more data arrives.
    static std::optional<HttpRequest> takeRequest(QByteArray &buffer)
    {
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return std::nullopt;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        HttpRequest request;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            // Lines without a colon are skipped; with no Content-Length the body is empty.
            if (colon < 0)
                continue;
            const QByteArray key = lines[i].left(colon).trimmed();
            const QByteArray value = lines[i].mid(colon + 1).trimmed();
            request.headers.append({key, value});
            if (key.compare("Content-Length", Qt::CaseInsensitive) == 0)
                length = value.toLongLong();
        }
        // With the blank line at offset 60 and a length of 20, 84 bytes are needed. If 100 have
        // arrived, 84 are removed and 16 stay as the start of the next request.
        if (buffer.size() < end + 4 + length)
            return std::nullopt;
        request.body = buffer.mid(end + 4, length);
        buffer.remove(0, end + 4 + length);
        return request;
    }

    Handler m_handler;
    QTcpServer m_server;
    QList<HttpRequest> m_requests;
};
