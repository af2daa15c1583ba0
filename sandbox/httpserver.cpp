#include "httpserver.h"

#include <QMetaObject>
#include <QSocketNotifier>
#include <QSslSocket>
#include <QTcpSocket>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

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
    case 408:
        return "Request Timeout";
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

// Descriptors kept for everything but connections: the database of every worker (with its
// journal files), the runtime's own, the listening socket, standard streams.
constexpr int kReservedDescriptors = 128;
// Connections that have arrived while accepting is paused wait in the kernel's queue.
constexpr int kListenBacklog = 1024;
// After running out of descriptors, accepting is tried again this often.
constexpr int kAcceptRetryMs = 1000;

// A line on the standard error output, as the program's other messages.
void say(const QString &text)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

HttpResponse plainError(int status, const QString &text)
{
    HttpResponse r;
    r.status = status;
    r.contentType = "text/plain; charset=utf-8";
    r.body = text.toUtf8();
    r.close = true;
    return r;
}

struct HeadError {
    int status;
    QString text;
};

bool isTokenChar(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool isToken(const QByteArray &text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), isTokenChar);
}

// One Content-Length value: plain decimal digits. Nothing when it is not; a value too long to
// hold reads as the largest one (refused as too large).
std::optional<qint64> lengthValue(const QByteArray &text)
{
    if (text.isEmpty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    if (text.size() > 18)
        return std::numeric_limits<qint64>::max();
    return text.toLongLong();
}

// The request line and header fields of a head whose lines end with CRLF (the head's final
// empty line excluded), as the server's framing rules allow them.
std::optional<HeadError> parseHead(const QByteArray &head, qint64 maxBodyBytes, HttpRequest &request,
                                   qint64 &contentLength)
{
    QList<QByteArray> lines;
    for (qsizetype from = 0;;) {
        const qsizetype end = head.indexOf("\r\n", from);
        lines.append(head.mid(from, end < 0 ? -1 : end - from));
        if (end < 0)
            break;
        from = end + 2;
    }
    const QList<QByteArray> requestLine = lines.value(0).split(' ');
    if (requestLine.size() != 3 || !isToken(requestLine[0]) || requestLine[1].isEmpty() ||
        (requestLine[2] != "HTTP/1.1" && requestLine[2] != "HTTP/1.0"))
        return HeadError{400, QStringLiteral("Неверная строка запроса.")};
    request.method = requestLine[0];
    const QByteArray &target = requestLine[1];
    const qsizetype q = target.indexOf('?');
    request.path = q < 0 ? target : target.left(q);
    request.query = q < 0 ? QByteArray() : target.mid(q + 1);
    request.version = requestLine[2];

    std::optional<qint64> length;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        const qsizetype colon = line.indexOf(':');
        // No folded lines, no blank before the colon.
        if (colon <= 0 || !isToken(line.left(colon)))
            return HeadError{400, QStringLiteral("Неверный заголовок запроса.")};
        const QByteArray name = line.left(colon).toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name != "content-length")
            continue;
        // Repeated (or listed) lengths must all be the same number.
        for (const QByteArray &item : value.split(',')) {
            const std::optional<qint64> n = lengthValue(item.trimmed());
            if (!n || (length && *length != *n))
                return HeadError{400, QStringLiteral("Неверная или противоречивая длина тела запроса.")};
            length = n;
        }
    }
    if (!request.header("transfer-encoding").isEmpty()) {
        if (length)
            return HeadError{
                400, QStringLiteral("Запрос указывает и длину тела, и его кодирование при передаче.")};
        return HeadError{501, QStringLiteral("Передача тела запроса частями не поддерживается.")};
    }
    if (!length && (request.method == "POST" || request.method == "PUT"))
        return HeadError{411, QStringLiteral("В запросе %1 не указана длина тела (Content-Length).")
                                  .arg(QString::fromLatin1(request.method))};
    contentLength = length.value_or(0);
    if (contentLength > maxBodyBytes)
        return HeadError{413, QStringLiteral("Тело запроса больше %1 байт.").arg(maxBodyBytes)};
    return std::nullopt;
}

} // namespace

RequestHead parseRequestHead(const QByteArray &head, qint64 maxBodyBytes)
{
    RequestHead r;
    if (const auto error = parseHead(head, maxBodyBytes, r.request, r.contentLength)) {
        r.errorStatus = error->status;
        r.errorText = error->text;
        return r;
    }
    const QByteArray connection = r.request.header("connection").toLower();
    r.keepAlive =
        r.request.version == "HTTP/1.1" ? !connection.contains("close") : connection.contains("keep-alive");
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
        // Qt reads no further from the kernel while this much waits unread: a peer that sends
        // ahead of its answers is held back by TCP itself.
        m_socket->setReadBufferSize(kReadChunkBytes);
        QObject::connect(m_socket, &QTcpSocket::readyRead, &m_server.m_context, [this] { readMore(); });
        QObject::connect(m_socket, &QTcpSocket::disconnected, &m_server.m_context, [this] { finish(); });
        // A peer that takes its answer slowly is not idle.
        QObject::connect(m_socket, &QTcpSocket::bytesWritten, &m_server.m_context, [this] {
            if (m_streaming) {
                restartIdle();
                sendMore();
            } else if (!m_busy) {
                restartIdle();
            }
        });
        m_idle.setSingleShot(true);
        QObject::connect(&m_idle, &QTimer::timeout, &m_server.m_context, [this] { idleTimedOut(); });
        restartIdle();
    }

    QTcpSocket *socket() const { return m_socket; }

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
        if (response.body.size() <= kWriteChunkBytes) {
            out += response.body;
            m_socket->write(out);
            answered(close);
            return;
        }
        // A long body goes out piece by piece as the peer takes it: it is neither copied whole
        // nor held whole in the socket's buffer (a file that many download shares its bytes).
        m_socket->write(out);
        m_busy = true;
        m_streaming = true;
        m_sending = response.body;
        m_sent = 0;
        m_closeAfterSending = close;
        restartIdle();
        sendMore();
    }

private:
    // The answer is written (or queued whole in the socket): the connection takes its next
    // request, or closes.
    void answered(bool close)
    {
        m_busy = false;
        if (close) {
            m_closing = true;
            m_idle.stop();
            m_socket->disconnectFromHost();
            return;
        }
        restartIdle();
        // What the peer sent meanwhile is still in the socket.
        readMore();
    }

    void sendMore()
    {
        if (!m_streaming || m_finished || m_closing)
            return;
        while (m_sent < m_sending.size() && m_socket->bytesToWrite() < kWriteAheadBytes) {
            const qint64 piece = std::min<qint64>(kWriteChunkBytes, m_sending.size() - m_sent);
            if (m_socket->write(m_sending.constData() + m_sent, piece) != piece) {
                closeAtOnce();
                return;
            }
            m_sent += piece;
        }
        if (m_sent < m_sending.size())
            return;
        m_streaming = false;
        m_sending = {};
        m_sent = 0;
        answered(m_closeAfterSending);
    }

    void restartIdle()
    {
        if (m_server.m_idleTimeoutMs > 0 && !m_finished && !m_closing)
            m_idle.start(m_server.m_idleTimeoutMs);
    }

    // The peer has gone: forget the connection; an answer still being prepared is dropped.
    void finish()
    {
        if (m_finished)
            return;
        m_finished = true;
        m_idle.stop();
        m_server.m_connections.remove(m_id);
        QObject::disconnect(m_socket, nullptr, &m_server.m_context, nullptr);
        m_socket->deleteLater();
        // Deleted once this signal's emission is over (or with the server).
        m_server.m_closed.append(this);
        HttpServer *server = &m_server;
        QMetaObject::invokeMethod(
            &m_server.m_context, [server] { qDeleteAll(std::exchange(server->m_closed, {})); },
            Qt::QueuedConnection);
        server->connectionClosed(m_id);
    }

    // No complete request within the time-out: an idle connection is closed, a half-sent
    // request is answered 408, an answer the peer does not take is abandoned.
    void idleTimedOut()
    {
        if (m_streaming && !m_finished) {
            // The peer has taken nothing of its answer for the whole time-out: the connection
            // is reset, so that the kernel drops what it still holds for the peer instead of
            // keeping it until the peer reads.
            const linger reset = {1, 0};
            ::setsockopt(int(m_socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            closeAtOnce();
            return;
        }
        if (m_busy || m_closing || m_finished)
            return;
        // A TLS handshake not finished in time: there is no channel to answer on yet (a 408
        // would wait for the handshake, and keep the connection open with it). A handshake that
        // fails is closed by the socket itself.
        if (const auto *tls = qobject_cast<const QSslSocket *>(m_socket); tls && !tls->isEncrypted()) {
            closeAtOnce();
            return;
        }
        if (m_socket->bytesToWrite() > 0) {
            m_socket->abort();
            return;
        }
        // Bytes still in the kernel count as a request begun.
        char next = 0;
        const bool pending = ::recv(int(m_socket->socketDescriptor()), &next, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
        if (m_buffer.isEmpty() && m_socket->bytesAvailable() == 0 && !pending) {
            m_closing = true;
            m_socket->disconnectFromHost();
            return;
        }
        reject(408, QStringLiteral("Запрос не получен полностью за %1 мс.").arg(m_server.m_idleTimeoutMs));
    }

    void closeAtOnce()
    {
        if (m_finished)
            return;
        m_closing = true;
        m_idle.stop();
        m_socket->abort();
        finish(); // when the socket has not said so itself
    }

    void readMore()
    {
        if (m_busy || m_closing || m_finished)
            return;
        if (m_socket->bytesAvailable() > 0)
            m_buffer += m_socket->readAll(); // at most the socket's read buffer
        processBuffer();
    }

    void reject(int status, const QString &text)
    {
        m_busy = true;
        m_keepAlive = false;
        answer(plainError(status, text));
    }

    // Scans the head received so far: the offset of its final CRLFCRLF, -1 while it is
    // incomplete, -2 at a bare LF or CR.
    qsizetype scanHead()
    {
        const qsizetype limit = std::min<qsizetype>(m_buffer.size(), kMaxHeaderBytes + 4);
        const char *data = m_buffer.constData();
        for (qsizetype i = m_scanned; i < limit; ++i) {
            if (data[i] == '\r') {
                if (i + 1 == m_buffer.size()) {
                    m_scanned = i; // its LF has not arrived yet
                    return -1;
                }
                if (data[i + 1] != '\n')
                    return -2;
            } else if (data[i] == '\n') {
                if (i == 0 || data[i - 1] != '\r')
                    return -2;
                if (i >= 3 && data[i - 2] == '\n' && data[i - 3] == '\r')
                    return i - 3;
            }
        }
        m_scanned = limit;
        return -1;
    }

    void processBuffer()
    {
        if (m_busy || m_closing || m_finished)
            return;
        if (!m_headParsed) {
            const qsizetype headEnd = scanHead();
            if (headEnd == -2) {
                reject(400, QStringLiteral("Строки запроса должны оканчиваться парой символов CR LF."));
                return;
            }
            if (headEnd > kMaxHeaderBytes || (headEnd < 0 && m_scanned >= kMaxHeaderBytes + 4)) {
                reject(431, QStringLiteral("Слишком длинные заголовки запроса."));
                return;
            }
            if (headEnd < 0)
                return;
            RequestHead parsed = parseRequestHead(m_buffer.left(headEnd), m_server.m_maxBodyBytes);
            if (parsed.errorStatus > 0) {
                reject(parsed.errorStatus, parsed.errorText);
                return;
            }
            m_request = std::move(parsed.request);
            m_contentLength = parsed.contentLength;
            m_keepAlive = parsed.keepAlive;
            m_expectContinue = parsed.expectContinue;
            m_headEnd = headEnd;
            m_headParsed = true;
        }
        const qint64 available = m_buffer.size() - (m_headEnd + 4);
        if (available < m_contentLength) {
            if (m_expectContinue && !m_continueSent) {
                m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
                m_continueSent = true;
            }
            return;
        }
        m_request.body = m_buffer.mid(m_headEnd + 4, m_contentLength);
        m_buffer.remove(0, m_headEnd + 4 + m_contentLength);
        m_headParsed = false;
        m_scanned = 0;
        m_continueSent = false;
        m_busy = true;
        m_idle.stop();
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

    HttpServer &m_server;
    const quint64 m_id;
    QTcpSocket *m_socket;
    QTimer m_idle;
    QByteArray m_buffer;
    qsizetype m_scanned = 0; // bytes of the head checked for line ends
    qsizetype m_headEnd = 0;
    HttpRequest m_request;
    qint64 m_contentLength = 0;
    bool m_headParsed = false;
    bool m_expectContinue = false;
    bool m_continueSent = false;
    bool m_keepAlive = true;
    bool m_busy = false;
    bool m_closing = false;
    bool m_finished = false;
    // A long answer's body being sent (sendMore): what of it has gone to the socket.
    bool m_streaming = false;
    bool m_closeAfterSending = false;
    QByteArray m_sending;
    qint64 m_sent = 0;
};

HttpServer::HttpServer(Handler handler) : m_handler(std::move(handler))
{
    m_acceptRetry.setSingleShot(true);
    m_acceptRetry.setInterval(kAcceptRetryMs);
    QObject::connect(&m_acceptRetry, &QTimer::timeout, &m_context, [this] { acceptPending(); });
}

HttpServer::~HttpServer()
{
    m_acceptNotifier.reset();
    m_server.close();
    const auto connections = m_connections;
    m_connections.clear();
    for (Connection *c : connections) {
        QObject::disconnect(c->socket(), nullptr, &m_context, nullptr);
        delete c->socket();
        delete c;
    }
    qDeleteAll(std::exchange(m_closed, {}));
}

int HttpServer::defaultMaxConnections()
{
    rlimit limit = {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 1000;
    return int(std::clamp<qint64>(qint64(limit.rlim_cur) - kReservedDescriptors, 8, 1000));
}

int HttpServer::maxConnections() const
{
    return m_maxConnections > 0 ? m_maxConnections : defaultMaxConnections();
}

void HttpServer::setTlsConfiguration(const QSslConfiguration &configuration)
{
    m_tls = true;
    m_tlsConfiguration = configuration;
    // Clients are not asked for certificates of their own.
    m_tlsConfiguration.setPeerVerifyMode(QSslSocket::VerifyNone);
}

bool HttpServer::listen(const QHostAddress &address, quint16 port)
{
    m_server.setListenBacklogSize(kListenBacklog);
    if (!m_server.listen(address, port))
        return false;
    // Connections are taken by acceptPending(), which knows the bound and what an accept error
    // means; QTcpServer itself would retry a failing accept for ever.
    m_server.pauseAccepting();
    m_acceptNotifier = std::make_unique<QSocketNotifier>(m_server.socketDescriptor(), QSocketNotifier::Read);
    QObject::connect(m_acceptNotifier.get(), &QSocketNotifier::activated, &m_context,
                     [this] { acceptPending(); });
    return true;
}

void HttpServer::acceptPending()
{
    if (!m_acceptNotifier)
        return;
    const int listening = int(m_server.socketDescriptor());
    const int bound = maxConnections();
    while (m_connections.size() < bound) {
        const int descriptor = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (descriptor < 0) {
            const int error = errno;
            switch (error) {
            case EINTR:
            case ECONNABORTED:
                continue;
            case EAGAIN:
#if EWOULDBLOCK != EAGAIN
            case EWOULDBLOCK:
#endif
                m_acceptNotifier->setEnabled(true);
                return;
            default:
                // Out of descriptors or memory (or anything unforeseen): waiting, not retrying at
                // once, lets the program breathe until something closes.
                outOfDescriptors(error);
                return;
            }
        }
        if (m_outOfDescriptors) {
            m_outOfDescriptors = false;
            say(QStringLiteral("orvu-sandbox: прием соединений возобновлен."));
        }
        QSslSocket *tls = m_tls ? new QSslSocket(&m_context) : nullptr;
        QTcpSocket *socket = tls ? tls : new QTcpSocket(&m_context);
        if (!socket->setSocketDescriptor(descriptor)) {
            ::close(descriptor);
            delete socket;
            continue;
        }
        const quint64 id = m_nextId++;
        m_connections.insert(id, new Connection(*this, id, socket));
        if (tls) {
            // The connection watches the handshake (and its time-out) from here on.
            tls->setSslConfiguration(m_tlsConfiguration);
            tls->startServerEncryption();
        }
    }
    // At the bound: further connections wait in the listen queue until one of these closes.
    m_acceptNotifier->setEnabled(false);
}

void HttpServer::outOfDescriptors(int error)
{
    m_acceptNotifier->setEnabled(false);
    if (!m_outOfDescriptors) {
        m_outOfDescriptors = true;
        say(QStringLiteral("orvu-sandbox: прием соединений приостановлен: %1 (открыто соединений: %2); он "
                           "возобновится, когда одно из них закроется.")
                .arg(QString::fromLocal8Bit(std::strerror(error)))
                .arg(m_connections.size()));
    }
    m_acceptRetry.start();
}

void HttpServer::connectionClosed(quint64)
{
    if (m_acceptNotifier && !m_acceptNotifier->isEnabled())
        QMetaObject::invokeMethod(
            &m_context, [this] { acceptPending(); }, Qt::QueuedConnection);
}

void HttpServer::deliver(quint64 connectionId, HttpResponse response)
{
    if (Connection *c = m_connections.value(connectionId))
        c->answer(response);
}

} // namespace sandbox
