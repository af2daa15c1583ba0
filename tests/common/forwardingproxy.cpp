/*
 * Accepts loopback connections and relays each to the one upstream port, recording the requests it
 * decides on. accept() wraps a socket in a Session, which gathers bytes until the request is
 * complete, checks the credentials and then opens the upstream connection. From then on bytes are
 * copied both ways unparsed, so a connection yields at most one forwarded record. Sessions write
 * into the proxy's list through a reference and stay in m_sessions until the proxy is destroyed.
 */
#include "forwardingproxy.h"

#include <QPointer>
#include <QTcpSocket>
#include <QUrl>

// One client connection and, once the request is read, its upstream connection.
class ForwardingProxy::Session {
public:
    // The handlers capture this but use the socket as context, so they end with the socket, which
    // the destructor deletes.
    Session(ForwardingProxy &proxy, QTcpSocket *client) : m_proxy(proxy), m_client(client)
    {
        QObject::connect(m_client, &QTcpSocket::readyRead, m_client, [this] { readClient(); });
        QObject::connect(m_client, &QTcpSocket::disconnected, m_client, [this] {
            if (m_upstream)
                m_upstream->disconnectFromHost();
        });
    }
    ~Session()
    {
        for (QTcpSocket *socket : {m_upstream.data(), m_client.data()}) {
            if (socket) {
                // Signals are cut first because deleting an open socket can emit disconnected,
                // which would run a handler on a session being destroyed.
                QObject::disconnect(socket, nullptr, nullptr, nullptr);
                delete socket;
            }
        }
    }

private:
    void readClient()
    {
        const QByteArray data = m_client->readAll();
        if (m_upstream) { // past the request: a tunnel, or the rest of a body
            // Bytes that arrive before the upstream is connected wait in m_pending, which the
            // connected handler sends, so their order is kept.
            if (m_tunnelOpen || m_upstream->state() == QAbstractSocket::ConnectedState)
                m_upstream->write(data);
            else
                m_pending += data;
            return;
        }
        m_buffer += data;
        // Until the blank line arrives the bytes stay in m_buffer, and the next readyRead looks
        // again.
        const qsizetype end = m_buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> lines = m_buffer.left(end).split('\n');
        // trimmed() drops the carriage return left by splitting at the newline; value() gives an
        // empty array for a missing part.
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        Seen seen;
        seen.method = requestLine.value(0);
        seen.target = requestLine.value(1);
        QByteArray head;
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon < 0)
                continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name.compare("Proxy-Authorization", Qt::CaseInsensitive) == 0) {
                seen.authorization = value;
                continue; // not for the server
            }
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                length = value.toLongLong();
            head += line + "\r\n";
        }
        // With the blank line at offset 80 and a length of 10, 94 bytes are needed. Returning here
        // leaves m_buffer whole and records nothing, so the head is parsed again later but listed
        // once. CONNECT goes on at once, as what follows its head belongs to the tunnel.
        if (m_buffer.size() < end + 4 + length && seen.method != "CONNECT")
            return; // the body is still coming
        const QByteArray body = m_buffer.mid(end + 4);
        m_buffer.clear();

        // An empty expectation turns the check off; otherwise the whole header value must match
        // exactly.
        if (!m_proxy.m_expectedAuthorization.isEmpty() &&
            seen.authorization != m_proxy.m_expectedAuthorization) {
            seen.refused = true;
            m_proxy.m_seen << seen;
            m_client->write("HTTP/1.1 407 Proxy Authentication Required\r\n"
                            "Proxy-Authenticate: Basic realm=\"test\"\r\n"
                            "Content-Type: text/plain\r\nContent-Length: 6\r\nConnection: close\r\n\r\n"
                            "denied");
            // Qt sends the written reply before it closes the connection.
            m_client->disconnectFromHost();
            return;
        }
        m_proxy.m_seen << seen;

        m_upstream = new QTcpSocket;
        QObject::connect(m_upstream, &QTcpSocket::readyRead, m_upstream, [this] {
            const QByteArray answer = m_upstream->readAll();
            if (m_client)
                m_client->write(answer);
        });
        // The end of the upstream connection is passed on, which also marks the end of answers
        // that carry no length.
        QObject::connect(m_upstream, &QTcpSocket::disconnected, m_upstream, [this] {
            if (m_client)
                m_client->disconnectFromHost();
        });
        if (seen.method == "CONNECT") {
            QObject::connect(m_upstream, &QTcpSocket::connected, m_upstream, [this] {
                m_tunnelOpen = true;
                // This reply must precede any tunnelled bytes, so the client is told before early
                // data goes upstream.
                m_client->write("HTTP/1.1 200 Connection established\r\n\r\n");
                if (!m_pending.isEmpty())
                    m_upstream->write(m_pending);
                m_pending.clear();
            });
            m_pending = body;
        } else {
            // The absolute address becomes the origin form; the Host header stays as it was.
            const QUrl url(QString::fromLatin1(seen.target));
            QByteArray path =
                url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
            if (!path.startsWith('/'))
                path.prepend('/');
            // Each line in head already ends with a line break, so one more closes the header
            // block.
            m_pending = seen.method + ' ' + path + " HTTP/1.1\r\n" + head + "\r\n" + body;
            QObject::connect(m_upstream, &QTcpSocket::connected, m_upstream, [this] {
                m_upstream->write(m_pending);
                m_pending.clear();
            });
        }
        m_upstream->connectToHost(QStringLiteral("127.0.0.1"), m_proxy.m_upstreamPort);
    }

    ForwardingProxy &m_proxy;
    QPointer<QTcpSocket> m_client;
    QPointer<QTcpSocket> m_upstream;
    QByteArray m_buffer;
    QByteArray m_pending;
    bool m_tunnelOpen = false;
};

// The expected header is built once here, so each request needs only a byte comparison.
ForwardingProxy::ForwardingProxy(quint16 upstreamPort, const QByteArray &credentials)
    : m_upstreamPort(upstreamPort),
      m_expectedAuthorization(credentials.isEmpty() ? QByteArray() : "Basic " + credentials.toBase64())
{
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] { accept(); });
    m_server.listen(QHostAddress::LocalHost, 0);
}

ForwardingProxy::~ForwardingProxy()
{
    m_server.close();
    // Sessions go while the members they refer to still exist, and after listening has stopped.
    m_sessions.clear();
}

QList<QByteArray> ForwardingProxy::forwardedTargets() const
{
    QList<QByteArray> targets;
    for (const Seen &s : m_seen) {
        if (!s.refused)
            targets << s.target;
    }
    return targets;
}

void ForwardingProxy::accept()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        // The server is the socket's parent by default; clearing that leaves the Session as its
        // only owner.
        socket->setParent(nullptr);
        m_sessions << std::make_shared<Session>(*this, socket);
    }
}
