/*
 * Sends one POST over a socket of its own and decodes the answer by hand. post() builds an
 * Attempt, whose run() waits in a local event loop while socket signals drive it from connecting,
 * through an optional proxy tunnel and TLS handshake, to the exchange itself. Received bytes go
 * into a ResponseReader, a state machine that is fed pieces of whatever size and reports when the
 * answer is complete. A failure is stored in the Attempt and thrown after the loop has ended. The
 * thread's set of proxies that wanted credentials is the state shared between calls.
 */
#include "httpexchange.h"

#include "errors.h"
#include "tlserrortext.h"
#include "transport.h"

#include <QEventLoop>
#include <QNetworkProxy>
#include <QSet>
#include <QSslError>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace soap::http {

namespace {

// The wording that HTTPErrorText recognises (errors.h).
const char *const kNoConnection = "Невозможно установить соединение с сервером %1";
const char *const kNoProxyConnection = "Невозможно установить соединение с прокси-сервером %1";
const char *const kReset = "Соединение с сервером %1 было сброшено";
const char *const kTimeout = "Соединение с сервером %1 прервано по таймауту";
const char *const kProxyRefused = "Прокси-сервер отказал в авторизации";

QString hostText(const QString &host)
{
    // QUrl hands out an IPv6 host without brackets, so they are put back before a port may follow:
    // "::1" becomes "[::1]", while "example.org" stays as it is.
    return host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
}

QString serverName(const QUrl &url)
{
    return url.port() > 0 ? QStringLiteral("%1:%2").arg(hostText(url.host())).arg(url.port())
                          : hostText(url.host());
}

QString proxyName(const platform::ProxyAddress &proxy)
{
    return QStringLiteral("%1:%2").arg(hostText(proxy.host)).arg(proxy.port);
}

bool isHttps(const QUrl &url)
{
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

quint16 portOf(const QUrl &url)
{
    // A port written in the address wins; the scheme decides only when there is none.
    return quint16(url.port(isHttps(url) ? 443 : 80));
}

// host[:port] as the Host header and the CONNECT line name it.
QByteArray authority(const QUrl &url, bool alwaysWithPort)
{
    QByteArray text = hostText(url.host(QUrl::FullyEncoded)).toUtf8();
    if (alwaysWithPort || url.port() != -1)
        text += ':' + QByteArray::number(portOf(url));
    return text;
}

QByteArray basicCredentials(const platform::ProxyAddress &proxy)
{
    // Base64 is taken over the UTF-8 bytes of "user:password", so a name outside Latin-1 is kept
    // intact.
    return "Basic " + (proxy.user + QLatin1Char(':') + proxy.password).toUtf8().toBase64();
}

bool viaHttpProxy(const Exchange &exchange)
{
    // False both without a proxy and with a proxy of another kind; connectSocket() hands the
    // latter to Qt as SOCKS5. Only when this is true does the code here write proxy headers
    // itself.
    return exchange.proxy && exchange.proxy->kind == platform::ProxyAddress::Kind::Http;
}

// HTTP proxies that have asked this thread for Basic credentials: later requests through
// them carry the credentials from the start instead of being refused once each.
QString proxyKey(const platform::ProxyAddress &proxy)
{
    // The line feed keeps the address and the user apart, so two users of one proxy are remembered
    // separately. The password is not part of the key.
    return proxyName(proxy) + QLatin1Char('\n') + proxy.user;
}
thread_local QSet<QString> t_basicProxies;

// One attempt: one connection, one request, one answer or one failure.
class Attempt {
public:
    // The exchange is kept by reference and must outlive the attempt. m_finished is not reset
    // anywhere, so an Attempt serves a single run().
    Attempt(const Exchange &exchange, bool withCredentials)
        : m_exchange(exchange), m_withCredentials(withCredentials), m_tls(isHttps(exchange.url)),
          m_reader(exchange.maxResponseBytes)
    {
    }

    // The answer (a refusal of the proxy included); throws TransportError.
    HttpAnswer run()
    {
        // Checked before any socket exists, so a missing TLS library is reported in its own words
        // and not as a failed connection.
        if (m_tls && !QSslSocket::supportsSsl())
            throw TransportError(0, QStringLiteral("Защищённое соединение с сервером %1 невозможно: "
                                                   "нет библиотеки TLS")
                                        .arg(serverName(m_exchange.url)));
        // The local pointer owns the socket; m_socket and m_ssl merely borrow it and are valid
        // until run() returns or throws.
        std::unique_ptr<QTcpSocket> socket =
            m_tls ? std::make_unique<QSslSocket>() : std::make_unique<QTcpSocket>();
        m_socket = socket.get();
        m_ssl = m_tls ? static_cast<QSslSocket *>(m_socket) : nullptr;

        m_watchdog.setSingleShot(true);
        // m_loop is the context object of each connection made here, which lets a single
        // disconnect call below drop all the socket's handlers.
        QObject::connect(&m_watchdog, &QTimer::timeout, &m_loop,
                         [this] { fail(TransportError(0, QString::fromUtf8(kTimeout).arg(server()))); });
        QObject::connect(m_socket, &QTcpSocket::connected, &m_loop, [this] { onConnected(); });
        QObject::connect(m_socket, &QTcpSocket::readyRead, &m_loop, [this] { onReadyRead(); });
        QObject::connect(m_socket, &QTcpSocket::bytesWritten, &m_loop, [this] { onBytesWritten(); });
        QObject::connect(m_socket, &QTcpSocket::errorOccurred, &m_loop,
                         [this](QAbstractSocket::SocketError e) { onError(e); });
        QObject::connect(m_socket, &QTcpSocket::disconnected, &m_loop, [this] { onClosed(); });
        if (m_ssl) {
            // Both https routes meet here: a direct connection and one through a tunnel each send
            // the request once encryption is up.
            QObject::connect(m_ssl, &QSslSocket::encrypted, &m_loop, [this] { sendRequest(); });
            // The errors are noted, not ignored, so Qt goes on to fail the handshake, and
            // onError() then reports the collected texts. Several certificate errors can map to
            // one text, hence the check for repeats.
            QObject::connect(m_ssl, &QSslSocket::sslErrors, &m_loop, [this](const QList<QSslError> &errors) {
                for (const QSslError &e : errors)
                    if (!m_tlsProblems.contains(tlsProblemText(e)))
                        m_tlsProblems << tlsProblemText(e);
            });
        }

        // This one period spans the TCP connection, the CONNECT exchange and the TLS handshake
        // together: the timer is not started again until sendRequest().
        arm(m_exchange.connectTimeoutMs);
        // Connecting may fail at once and call fail() before the loop runs. A quit() issued before
        // exec() has no effect, so entering the loop then would leave nothing to end it; hence the
        // m_finished test that follows.
        connectSocket();
        if (!m_finished)
            m_loop.exec(QEventLoop::ExcludeUserInputEvents);
        m_watchdog.stop();
        // The handlers go first, because abort() can itself emit disconnected().
        QObject::disconnect(m_socket, nullptr, &m_loop, nullptr);
        m_socket->abort();
        // The failure is thrown here, outside the event loop, since Qt does not support exceptions
        // passing out of a slot through its event dispatch.
        if (m_failure)
            throw *m_failure;

        HttpAnswer answer;
        answer.status = m_reader.status();
        answer.reason = m_reader.reason();
        answer.contentType = m_reader.header("Content-Type");
        answer.body = m_reader.body();
        return answer;
    }

private:
    // Plain http goes from Connecting straight to Exchange. Direct https passes through Handshake,
    // and https over an HTTP proxy through Tunnel and then Handshake. The handlers use the phase
    // to tell whose bytes have arrived and what a closed connection means.
    enum class Phase { Connecting, Tunnel, Handshake, Exchange };

    QString server() const { return serverName(m_exchange.url); }

    void connectSocket()
    {
        const QUrl &url = m_exchange.url;
        const std::optional<platform::ProxyAddress> &proxy = m_exchange.proxy;
        if (viaHttpProxy(m_exchange)) {
            // Our own requests to the proxy: the absolute form for http, a tunnel for https.
            m_socket->setProxy(QNetworkProxy::NoProxy);
            // The socket connects to the proxy as if it were the server, so the connected signal
            // here means that the proxy was reached, not the server.
            m_socket->connectToHost(proxy->host, proxy->port);
            return;
        }
        if (proxy) {
            // Qt conducts the SOCKS5 negotiation itself, so the rest of the attempt proceeds as on
            // a direct connection.
            m_socket->setProxy(QNetworkProxy(QNetworkProxy::Socks5Proxy, proxy->host, proxy->port,
                                             proxy->user, proxy->password));
        } else {
            // Set explicitly, because a Qt socket otherwise follows the application-wide proxy.
            m_socket->setProxy(QNetworkProxy::NoProxy);
        }
        if (m_ssl)
            m_ssl->connectToHostEncrypted(url.host(), portOf(url));
        else
            m_socket->connectToHost(url.host(), portOf(url));
    }

    void arm(int ms)
    {
        // Zero or a negative period means no limit; it also cancels the period set by the previous
        // stage.
        if (ms > 0)
            m_watchdog.start(ms);
        else
            m_watchdog.stop();
    }

    void onConnected()
    {
        if (m_finished)
            return;
        // A tunnel is needed only for https; plain http through the proxy falls to sendRequest(),
        // where requestBytes() writes the absolute address.
        if (viaHttpProxy(m_exchange) && m_tls) {
            m_phase = Phase::Tunnel;
            QByteArray head = "CONNECT " + authority(m_exchange.url, true) + " HTTP/1.1\r\n";
            head += "Host: " + authority(m_exchange.url, true) + "\r\n";
            if (m_withCredentials)
                head += "Proxy-Authorization: " + basicCredentials(*m_exchange.proxy) + "\r\n";
            head += "\r\n";
            // The flag makes a 2xx answer end with its headers, since the bytes after them belong
            // to the tunnel. A refusal may have a body, limited here to kMaxHeadBytes.
            m_tunnelReader = std::make_unique<ResponseReader>(ResponseReader::kMaxHeadBytes, true);
            m_socket->write(head);
            return;
        }
        if (m_ssl) {
            m_phase = Phase::Handshake; // connectToHostEncrypted goes on by itself
            return;
        }
        sendRequest();
    }

    void sendRequest()
    {
        if (m_finished)
            return;
        m_phase = Phase::Exchange;
        // write() only queues the bytes; the event loop sends them, and bytesWritten then reports
        // the progress.
        m_socket->write(requestBytes(m_exchange, m_withCredentials));
        arm(m_exchange.sendTimeoutMs);
    }

    void onBytesWritten()
    {
        // The bytes of a CONNECT request end up here too; ignoring them leaves the connection
        // period running.
        if (m_finished || m_phase != Phase::Exchange)
            return;
        // Each portion sent renews the send period, so it limits a stall and not the whole upload.
        // Once nothing is queued, the wait for the answer begins.
        arm(m_socket->bytesToWrite() > 0 ? m_exchange.sendTimeoutMs : m_exchange.receiveTimeoutMs);
    }

    void onReadyRead()
    {
        if (m_finished)
            return;
        const QByteArray data = m_socket->readAll();
        if (m_phase == Phase::Tunnel) {
            readTunnelAnswer(data);
            return;
        }
        if (m_phase != Phase::Exchange)
            return;
        // Renewed with each arrival: receiveTimeoutMs limits the silence between portions, so a
        // long answer that keeps coming is not cut off.
        arm(m_exchange.receiveTimeoutMs);
        readAnswer([&] { m_reader.feed(data); });
    }

    void readTunnelAnswer(const QByteArray &data)
    {
        try {
            m_tunnelReader->feed(data);
        } catch (const ResponseReader::ReadError &e) {
            fail(readFailure(e));
            return;
        }
        // The head may come in several pieces, and a refusal may still owe its body; the next
        // readyRead continues from here.
        if (!m_tunnelReader->isDone())
            return;
        // Integer division keeps the class of the status: 200 / 100 is 2 and opens the tunnel, 407
        // / 100 is 4 and does not.
        if (m_tunnelReader->status() / 100 != 2) {
            // The proxy's refusal is the answer: its status tells what went wrong.
            m_reader = std::move(*m_tunnelReader);
            succeed();
            return;
        }
        m_phase = Phase::Handshake;
        // The socket was connected to the proxy's host, so the name to check the certificate
        // against must be given; otherwise the proxy's name would be used. It has to be set before
        // encryption starts.
        m_ssl->setPeerVerifyName(m_exchange.url.host());
        m_ssl->startClientEncryption();
    }

    template <typename F> void readAnswer(F &&step)
    {
        // Runs one reading step and turns its ReadError into a stored failure, so nothing is
        // thrown out of a socket handler. Both onReadyRead() and onClosed() use it, so an answer
        // completes in the same way on either path.
        try {
            step();
        } catch (const ResponseReader::ReadError &e) {
            fail(readFailure(e));
            return;
        }
        if (m_reader.isDone())
            succeed();
    }

    TransportError readFailure(const ResponseReader::ReadError &e) const
    {
        // Truncated gets the same wording as a reset connection, because to the user both mean
        // that the server stopped answering. Malformed leaves the switch for the general text,
        // which quotes the reader's detail.
        switch (e.problem) {
        case ResponseReader::Problem::TooLarge:
            return TransportError(0, QStringLiteral("Ответ сервера %1 слишком велик (более %2 байт)")
                                         .arg(server())
                                         .arg(m_exchange.maxResponseBytes));
        case ResponseReader::Problem::Truncated:
            return TransportError(0, QString::fromUtf8(kReset).arg(server()));
        case ResponseReader::Problem::Malformed:
            break;
        }
        return TransportError(
            0, QStringLiteral("Ошибка обмена с сервером %1: неверный ответ (%2)").arg(server(), e.detail));
    }

    // The peer has closed: what has arrived may complete an answer that runs to the end.
    void onClosed()
    {
        // A remote close can arrive twice, as an error and as disconnected(); the second call
        // stops here.
        if (m_finished)
            return;
        const QByteArray rest = m_socket->readAll();
        if (m_phase == Phase::Tunnel) {
            // The last bytes may hold the proxy's full refusal, so they are read before the close
            // is called a reset.
            readTunnelAnswer(rest);
            if (!m_finished)
                fail(TransportError(0, QString::fromUtf8(kReset).arg(server())));
            return;
        }
        // A close before the request was sent cannot be the end of an answer.
        if (m_phase != Phase::Exchange) {
            fail(TransportError(0, QString::fromUtf8(kReset).arg(server())));
            return;
        }
        readAnswer([&] {
            // The order matters: finish() judges the state that the last bytes leave. If feed()
            // completes the answer, finish() does nothing; if a Content-Length body is still
            // short, it throws Truncated.
            m_reader.feed(rest);
            m_reader.finish();
        });
    }

    void onError(QAbstractSocket::SocketError error)
    {
        if (m_finished)
            return;
        // While connecting through an HTTP proxy the socket's peer is the proxy, so a failure
        // names the proxy; in later phases it names the server.
        const bool connecting = m_phase == Phase::Connecting;
        const QString target =
            viaHttpProxy(m_exchange) && connecting ? proxyName(*m_exchange.proxy) : server();
        switch (error) {
        // Qt reports the peer's orderly close as an error, yet it is the normal end of a body
        // without a length, so onClosed() decides.
        case QAbstractSocket::RemoteHostClosedError:
            onClosed();
            return;
        case QAbstractSocket::ConnectionRefusedError:
        case QAbstractSocket::HostNotFoundError:
            fail(TransportError(
                0, QString::fromUtf8(viaHttpProxy(m_exchange) ? kNoProxyConnection : kNoConnection)
                       .arg(target)));
            return;
        case QAbstractSocket::NetworkError:
            if (connecting) {
                fail(TransportError(0, QString::fromUtf8(kNoConnection).arg(target)));
                return;
            }
            fail(TransportError(0, QString::fromUtf8(kReset).arg(server())));
            return;
        case QAbstractSocket::ProxyConnectionRefusedError:
        case QAbstractSocket::ProxyNotFoundError:
            fail(TransportError(0, QString::fromUtf8(kNoProxyConnection).arg(proxyName(*m_exchange.proxy))));
            return;
        case QAbstractSocket::ProxyConnectionClosedError:
            fail(TransportError(0, QString::fromUtf8(kReset).arg(server())));
            return;
        case QAbstractSocket::SocketTimeoutError:
        case QAbstractSocket::ProxyConnectionTimeoutError:
            fail(TransportError(0, QString::fromUtf8(kTimeout).arg(server())));
            return;
        // Raised when Qt's own proxy negotiation is refused. An HTTP proxy's refusal arrives
        // instead as a 407 answer and is handled in post().
        case QAbstractSocket::ProxyAuthenticationRequiredError:
            fail(TransportError(407, QString::fromUtf8(kProxyRefused)));
            return;
        // The certificate problems noted from sslErrors explain more than the socket's text, which
        // serves when the handshake failed for some other reason.
        case QAbstractSocket::SslHandshakeFailedError:
            fail(TransportError(0, QStringLiteral("Ошибка защищённого соединения с сервером %1: %2")
                                       .arg(server(), m_tlsProblems.isEmpty()
                                                          ? m_socket->errorString()
                                                          : m_tlsProblems.join(QStringLiteral("; ")))));
            return;
        default:
            fail(TransportError(
                0, QStringLiteral("Ошибка обмена с сервером %1: %2").arg(server(), m_socket->errorString())));
            return;
        }
    }

    void fail(TransportError error)
    {
        // The first outcome stands: later signals cannot replace a failure or turn a finished
        // answer into one.
        if (m_finished)
            return;
        m_failure = std::move(error);
        finish();
    }

    void succeed()
    {
        if (!m_finished)
            finish();
    }

    void finish()
    {
        // Set before the loop is told to quit, so handlers still called afterwards return at once,
        // and run() can see an end that came before exec().
        m_finished = true;
        m_watchdog.stop();
        m_loop.quit();
    }

    const Exchange &m_exchange;
    const bool m_withCredentials;
    const bool m_tls;
    QEventLoop m_loop;
    QTimer m_watchdog;
    QTcpSocket *m_socket = nullptr;
    QSslSocket *m_ssl = nullptr;
    Phase m_phase = Phase::Connecting;
    ResponseReader m_reader;
    std::unique_ptr<ResponseReader> m_tunnelReader;
    QStringList m_tlsProblems;
    std::optional<TransportError> m_failure;
    bool m_finished = false;
};

} // namespace

// ---- ResponseReader ----

QByteArray ResponseReader::header(const QByteArray &name) const
{
    for (const auto &[key, value] : m_headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

void ResponseReader::feed(const QByteArray &data)
{
    // Bytes after a complete answer are dropped. An empty array is no progress and does not count
    // as a started answer.
    if (data.isEmpty() || m_state == State::Done)
        return;
    m_started = true;
    m_buffer += data;
    parse();
}

void ResponseReader::finish()
{
    if (m_state == State::Done)
        return;
    // Only a body without a length may be ended by the close. In any other unfinished state,
    // including no bytes at all, the answer is cut short.
    if (m_state == State::Body && m_bodyKind == BodyKind::UntilClose) {
        m_state = State::Done;
        return;
    }
    throw ReadError{Problem::Truncated, QStringLiteral("соединение закрыто до конца ответа")};
}

void ResponseReader::append(const QByteArray &bytes)
{
    // Tested before the bytes are added, so m_body does not grow past the limit. This covers
    // bodies whose total is not known beforehand: chunked ones and those running to the close.
    if (m_maxBody > 0 && m_body.size() + bytes.size() > m_maxBody)
        throw ReadError{Problem::TooLarge, {}};
    m_body += bytes;
}

void ResponseReader::parse()
{
    // Each pass handles one state and goes on while the buffer can move the reader further; a
    // return means waiting for more bytes or being done. After an interim answer the state is
    // still Head, so the next pass looks for the real one.
    for (;;) {
        switch (m_state) {
        case State::Head:
            if (!parseHead())
                return;
            break;
        case State::Body:
            if (m_bodyKind == BodyKind::UntilClose) {
                append(m_buffer);
                m_buffer.clear();
                return;
            } else {
                // Takes no more than the body still lacks: with 10 bytes remaining and 14
                // buffered, 10 are appended, 4 stay unused and the state becomes Done.
                const qsizetype n = qsizetype(qMin<qint64>(m_remaining, m_buffer.size()));
                append(m_buffer.left(n));
                m_buffer.remove(0, n);
                m_remaining -= n;
                if (m_remaining > 0)
                    return;
                m_state = State::Done;
            }
            break;
        case State::Chunked:
            if (!parseChunks())
                return;
            break;
        case State::Done:
            return;
        }
    }
}

bool ResponseReader::parseHead()
{
    // Leading empty lines before a status line are tolerated.
    while (m_buffer.startsWith("\r\n"))
        m_buffer.remove(0, 2);
    qsizetype end = m_buffer.indexOf("\r\n\r\n");
    qsizetype separator = 4;
    // Bare line feeds are accepted as well as CR LF, and whichever blank line comes first ends the
    // head. Without the comparison a "\r\n\r\n" inside the body could be taken for the end of a
    // head written with bare line feeds.
    if (const qsizetype lf = m_buffer.indexOf("\n\n"); lf >= 0 && (end < 0 || lf < end)) {
        end = lf;
        separator = 2;
    }
    if (end < 0) {
        // Without this test a peer that sends no blank line would make the buffer grow without
        // end.
        if (m_buffer.size() > kMaxHeadBytes)
            throw ReadError{Problem::TooLarge, {}};
        return false;
    }
    if (end > kMaxHeadBytes)
        throw ReadError{Problem::TooLarge, {}};
    // Splitting at the line feed serves both styles, as trimmed() removes the carriage return left
    // at the end of a line.
    const QList<QByteArray> lines = m_buffer.left(end).split('\n');
    m_buffer.remove(0, end + separator);

    const QByteArray statusLine = lines.value(0).trimmed();
    const qsizetype firstSpace = statusLine.indexOf(' ');
    if (!statusLine.startsWith("HTTP/1.") || firstSpace < 0)
        throw ReadError{Problem::Malformed, QString::fromLatin1(statusLine.left(80))};
    const QByteArray rest = statusLine.mid(firstSpace + 1).trimmed();
    bool ok = false;
    // For "HTTP/1.1 200 OK" rest is "200 OK": the status is 200, the fourth character is a space
    // and the reason is "OK". A bare "200" is accepted with an empty reason, while "2000" is
    // malformed.
    const int status = rest.left(3).toInt(&ok);
    if (!ok || status < 100 || status > 999 || (rest.size() > 3 && rest[3] != ' '))
        throw ReadError{Problem::Malformed, QString::fromLatin1(statusLine.left(80))};

    QList<std::pair<QByteArray, QByteArray>> headers;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(':');
        // A line without a colon, or with nothing before it, makes the whole answer malformed.
        if (colon <= 0)
            throw ReadError{Problem::Malformed, QString::fromLatin1(line.left(80))};
        headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    // Returns before any member is set, so the headers of an interim answer do not leak into the
    // final one.
    if (status < 200)
        return true; // an interim answer: the real one follows

    m_status = status;
    m_reason = rest.mid(4).trimmed();
    m_headers = std::move(headers);

    // How the body ends is decided in order: statuses without a body, then Transfer-Encoding, then
    // Content-Length, and failing these the close of the connection. The last coding counts:
    // "gzip, chunked" is read in chunks, "gzip" up to the close.
    const QByteArray transferEncoding = header("Transfer-Encoding").toLower();
    const bool bodiless = status == 204 || status == 304 || (m_forConnect && status / 100 == 2);
    if (bodiless) {
        m_bodyKind = BodyKind::None;
    } else if (!transferEncoding.isEmpty()) {
        const QList<QByteArray> codings = transferEncoding.split(',');
        m_bodyKind = codings.last().trimmed() == "chunked" ? BodyKind::Chunked : BodyKind::UntilClose;
    } else {
        qint64 length = -1;
        for (const auto &[key, value] : std::as_const(m_headers)) {
            if (key.compare("Content-Length", Qt::CaseInsensitive) != 0)
                continue;
            bool valid = false;
            const qint64 v = value.toLongLong(&valid);
            // Repeated headers must agree: 12 and 12 pass, 12 and 13 are malformed, since the end
            // of the body would be in doubt.
            if (!valid || v < 0 || (length >= 0 && v != length))
                throw ReadError{Problem::Malformed,
                                QStringLiteral("Content-Length: %1").arg(QString::fromLatin1(value))};
            length = v;
        }
        if (length < 0) {
            m_bodyKind = BodyKind::UntilClose;
        } else if (length == 0) {
            m_bodyKind = BodyKind::None;
        } else {
            if (m_maxBody > 0 && length > m_maxBody)
                throw ReadError{Problem::TooLarge, {}};
            m_bodyKind = BodyKind::Length;
            m_remaining = length;
            // The body goes into one buffer as it arrives rather than into one regrown and
            // copied again and again; its length is within the limit just checked.
            if (m_maxBody > 0)
                m_body.reserve(qsizetype(length));
        }
    }
    switch (m_bodyKind) {
    case BodyKind::None:
        m_state = State::Done;
        break;
    case BodyKind::Chunked:
        m_state = State::Chunked;
        break;
    case BodyKind::Length:
    case BodyKind::UntilClose:
        m_state = State::Body;
        break;
    }
    return true;
}

bool ResponseReader::parseChunks()
{
    // Returns false when more bytes are needed and true when the answer is done.
    // "5\r\nhello\r\n0\r\n\r\n" goes as follows: size 5, five bytes appended, their line break
    // removed, size 0 switches to the trailers, and the empty line ends the answer. Progress lives
    // in the members, so the input may break off at any point.
    for (;;) {
        if (m_inChunkData) {
            const qsizetype n = qsizetype(qMin<qint64>(m_remaining, m_buffer.size()));
            append(m_buffer.left(n));
            m_buffer.remove(0, n);
            m_remaining -= n;
            if (m_remaining > 0)
                return false;
            // m_remaining is already 0 here, so the next call appends nothing and comes back to
            // this test.
            if (m_buffer.size() < 2)
                return false; // the data's line break has not arrived yet
            if (!m_buffer.startsWith("\r\n"))
                throw ReadError{Problem::Malformed,
                                QStringLiteral("часть ответа не кончается переводом строки")};
            m_buffer.remove(0, 2);
            m_inChunkData = false;
            continue;
        }
        const qsizetype eol = m_buffer.indexOf("\r\n");
        if (eol < 0) {
            if (m_buffer.size() > kMaxHeadBytes)
                throw ReadError{Problem::Malformed, QStringLiteral("слишком длинная строка размера части")};
            return false;
        }
        const QByteArray line = m_buffer.left(eol);
        m_buffer.remove(0, eol + 2);
        // Trailer lines are read and dropped; the empty one ends the answer.
        if (m_inTrailers) {
            if (line.isEmpty()) {
                m_state = State::Done;
                return true;
            }
            continue;
        }
        QByteArray sizeText = line;
        // Extensions after the semicolon are ignored: "1a;x=y" is read as hexadecimal 1a, 26
        // bytes.
        if (const qsizetype semicolon = sizeText.indexOf(';'); semicolon >= 0)
            sizeText.truncate(semicolon);
        sizeText = sizeText.trimmed();
        bool ok = false;
        const qint64 size = sizeText.toLongLong(&ok, 16);
        if (!ok || size < 0 || sizeText.isEmpty())
            throw ReadError{
                Problem::Malformed,
                QStringLiteral("неверный размер части «%1»").arg(QString::fromLatin1(line.left(40)))};
        // A single chunk over the limit is refused before its data arrives; append() watches the
        // sum of the chunks.
        if (m_maxBody > 0 && size > m_maxBody)
            throw ReadError{Problem::TooLarge, {}};
        if (size == 0) {
            m_inTrailers = true;
            continue;
        }
        m_remaining = size;
        m_inChunkData = true;
    }
}

// ---- The request ----

QByteArray requestBytes(const Exchange &exchange, bool withProxyCredentials)
{
    const QUrl &url = exchange.url;
    const bool absolute = viaHttpProxy(exchange) && !isHttps(url);
    QByteArray target;
    if (absolute) {
        // User information is removed from the address, so it does not reach the proxy in the
        // request line.
        target = url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveFragment).toEncoded();
    } else {
        target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
        if (!target.startsWith('/'))
            target.prepend('/');
    }
    QByteArray head = "POST " + target + " HTTP/1.1\r\n";
    head += "Host: " + authority(url, false) + "\r\n";
    if (exchange.contentType.isEmpty()) {
        head += "Content-Type: text/xml; charset=\"utf-8\"\r\n";
        head += "SOAPAction: \"" + exchange.soapAction + "\"\r\n";
    } else {
        head += "Content-Type: " + exchange.contentType + "\r\n";
    }
    head += "Content-Length: " + QByteArray::number(exchange.body.size()) + "\r\n";
    // One request a connection: a connection that breaks can then only mean this request failed.
    head += "Connection: close\r\n";
    // For https the credentials go into the CONNECT request instead; here they would travel
    // through the tunnel to the server.
    if (absolute && withProxyCredentials)
        head += "Proxy-Authorization: " + basicCredentials(*exchange.proxy) + "\r\n";
    head += "\r\n";
    return head + exchange.body;
}

HttpAnswer post(const Exchange &exchange)
{
    // Without a user name there is nothing to offer, so a 407 then fails at once.
    const bool canAuthenticate = viaHttpProxy(exchange) && !exchange.proxy->user.isEmpty();
    bool withCredentials = canAuthenticate && t_basicProxies.contains(proxyKey(*exchange.proxy));
    // Runs at most twice. A first 407 without credentials sets withCredentials and repeats; a
    // second one, or one where the credentials were sent from the start, ends in the exception.
    for (;;) {
        HttpAnswer answer = Attempt(exchange, withCredentials).run();
        if (viaHttpProxy(exchange) && answer.status == 407) {
            // The proxy refused the request before passing it on, so sending it again with
            // the credentials cannot reach the server twice.
            if (canAuthenticate && !withCredentials) {
                withCredentials = true;
                continue;
            }
            // The refused credentials are forgotten, so the next request starts without them and
            // offers them again only when asked.
            if (canAuthenticate)
                t_basicProxies.remove(proxyKey(*exchange.proxy));
            throw TransportError(407, QString::fromUtf8(kProxyRefused));
        }
        // Remembered once the proxy has let a request through with them, whatever status the
        // server gave.
        if (withCredentials)
            t_basicProxies.insert(proxyKey(*exchange.proxy));
        return answer;
    }
}

} // namespace soap::http
