#include "httpserver.h"

#include <QMetaObject>
#include <QTcpSocket>

namespace sandbox {

QByteArray HttpRequest::header(const QByteArray &lowerCaseName) const
{
    for (const auto &[name, value] : headers) {
        if (name == lowerCaseName)
            return value;
    }
    return {};
}

QByteArray HttpServer::reasonPhrase(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "Status";
    }
}

namespace {

HttpResponse plainError(int status, const QString &text)
{
    HttpResponse r;
    r.status = status;
    r.contentType = "text/plain; charset=utf-8";
    r.body = text.toUtf8();
    r.close = true;
    return r;
}

} // namespace

RequestHead parseRequestHead(const QByteArray &head, qint64 maxBodyBytes)
{
    RequestHead r;
    const auto reject = [&r](int status, const QString &text) {
        r.errorStatus = status;
        r.errorText = text;
        return r;
    };
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1."))
        return reject(400, QStringLiteral("Неверная строка запроса."));
    r.request.method = requestLine[0];
    const QByteArray &target = requestLine[1];
    const qsizetype q = target.indexOf('?');
    r.request.path = q < 0 ? target : target.left(q);
    r.request.query = q < 0 ? QByteArray() : target.mid(q + 1);
    r.request.version = requestLine[2];
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return reject(400, QStringLiteral("Неверный заголовок запроса."));
        r.request.headers.append({line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
    }
    const QByteArray connection = r.request.header("connection").toLower();
    r.keepAlive =
        r.request.version == "HTTP/1.1" ? !connection.contains("close") : connection.contains("keep-alive");
    if (!r.request.header("transfer-encoding").isEmpty())
        return reject(501, QStringLiteral("Передача тела запроса частями не поддерживается."));
    const QByteArray length = r.request.header("content-length");
    bool ok = true;
    r.contentLength = length.isEmpty() ? 0 : length.toLongLong(&ok);
    if (!ok || r.contentLength < 0)
        return reject(400, QStringLiteral("Неверная длина тела запроса."));
    if (r.contentLength > maxBodyBytes)
        return reject(413, QStringLiteral("Тело запроса больше %1 байт.").arg(maxBodyBytes));
    r.expectContinue = r.request.header("expect").toLower() == "100-continue";
    return r;
}

// One client connection: reads requests, hands them to the server's handler one at a time,
// writes the answers.
class HttpServer::Connection {
public:
    Connection(HttpServer &server, quint64 id, QTcpSocket *socket)
        : m_server(server), m_id(id), m_socket(socket)
    {
        QObject::connect(m_socket, &QTcpSocket::readyRead, &m_server.m_context, [this] { readMore(); });
        QObject::connect(m_socket, &QTcpSocket::disconnected, &m_server.m_context, [this] { finish(); });
    }

    void answer(const HttpResponse &response)
    {
        m_busy = false;
        if (response.drop) {
            m_socket->abort();
            return;
        }
        QByteArray out =
            "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
        if (!response.contentType.isEmpty())
            out += "Content-Type: " + response.contentType + "\r\n";
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        for (const auto &[name, value] : response.extraHeaders)
            out += name + ": " + value + "\r\n";
        const bool close = response.close || !m_keepAlive;
        out += close ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
        out += "\r\n";
        out += response.body;
        m_socket->write(out);
        if (close) {
            m_closing = true;
            m_socket->disconnectFromHost();
            return;
        }
        processBuffer();
    }

private:
    // The peer has gone: forget the connection; an answer still being prepared is dropped.
    void finish()
    {
        m_server.m_connections.remove(m_id);
        QObject::disconnect(m_socket, nullptr, &m_server.m_context, nullptr);
        m_socket->deleteLater();
        QMetaObject::invokeMethod(
            &m_server.m_context, [this] { delete this; }, Qt::QueuedConnection);
    }

    void readMore()
    {
        m_buffer += m_socket->readAll();
        processBuffer();
    }

    void reject(int status, const QString &text)
    {
        m_busy = true;
        m_keepAlive = false;
        answer(plainError(status, text));
    }

    void processBuffer()
    {
        if (m_busy || m_closing)
            return;
        const qsizetype headEnd = m_buffer.indexOf("\r\n\r\n");
        if (headEnd < 0) {
            if (m_buffer.size() > kMaxHeaderBytes)
                reject(431, QStringLiteral("Слишком длинные заголовки запроса."));
            return;
        }
        if (headEnd > kMaxHeaderBytes) {
            reject(431, QStringLiteral("Слишком длинные заголовки запроса."));
            return;
        }
        if (!m_headParsed && !parseHead(m_buffer.left(headEnd)))
            return;
        const qint64 available = m_buffer.size() - (headEnd + 4);
        if (available < m_contentLength) {
            if (m_expectContinue && !m_continueSent) {
                m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
                m_continueSent = true;
            }
            return;
        }
        m_request.body = m_buffer.mid(headEnd + 4, m_contentLength);
        m_buffer.remove(0, headEnd + 4 + m_contentLength);
        m_headParsed = false;
        m_continueSent = false;
        m_busy = true;
        HttpRequest request = std::move(m_request);
        m_request = {};
        HttpServer *server = &m_server;
        const quint64 id = m_id;
        m_server.m_handler(std::move(request), [server, id](HttpResponse response) {
            QMetaObject::invokeMethod(
                &server->m_context, [server, id, response] { server->deliver(id, response); },
                Qt::QueuedConnection);
        });
    }

    bool parseHead(const QByteArray &head)
    {
        RequestHead parsed = parseRequestHead(head, m_server.m_maxBodyBytes);
        if (parsed.errorStatus > 0) {
            reject(parsed.errorStatus, parsed.errorText);
            return false;
        }
        m_request = std::move(parsed.request);
        m_contentLength = parsed.contentLength;
        m_keepAlive = parsed.keepAlive;
        m_expectContinue = parsed.expectContinue;
        m_headParsed = true;
        return true;
    }

    HttpServer &m_server;
    const quint64 m_id;
    QTcpSocket *m_socket;
    QByteArray m_buffer;
    HttpRequest m_request;
    qint64 m_contentLength = 0;
    bool m_headParsed = false;
    bool m_expectContinue = false;
    bool m_continueSent = false;
    bool m_keepAlive = true;
    bool m_busy = false;
    bool m_closing = false;
};

HttpServer::HttpServer(Handler handler) : m_handler(std::move(handler))
{
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_context, [this] { accept(); });
}

HttpServer::~HttpServer()
{
    m_server.close();
    const auto connections = m_connections;
    m_connections.clear();
    for (Connection *c : connections)
        delete c; // the sockets are children of m_server and go with it
}

bool HttpServer::listen(const QHostAddress &address, quint16 port)
{
    return m_server.listen(address, port);
}

void HttpServer::accept()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        const quint64 id = m_nextId++;
        m_connections.insert(id, new Connection(*this, id, socket));
    }
}

void HttpServer::deliver(quint64 connectionId, HttpResponse response)
{
    if (Connection *c = m_connections.value(connectionId))
        c->answer(response);
}

} // namespace sandbox
