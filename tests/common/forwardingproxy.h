#pragma once

// A small HTTP proxy on 127.0.0.1 for tests: whatever host a request names, it goes to one
// upstream port on 127.0.0.1, so that a client pointed at a name no resolver knows reaches
// the upstream only through the proxy. Plain requests must name the absolute address (they
// are passed on in origin form); CONNECT opens a tunnel. With credentials set, a request
// without the matching Basic Proxy-Authorization is answered 407 and the connection closed.
// Runs on the thread that made it; a blocking call on that thread still gets its answers,
// since the call's local event loop delivers the proxy's socket events.

#include <QByteArray>
#include <QList>
#include <QTcpServer>

#include <memory>

class ForwardingProxy {
public:
    struct Seen {
        QByteArray method;
        QByteArray target; // as written on the request line
        QByteArray authorization;
        bool refused = false; // answered 407
    };

    // credentials: "user:password" that the proxy demands, or empty for none.
    explicit ForwardingProxy(quint16 upstreamPort, const QByteArray &credentials = {});
    ~ForwardingProxy();
    ForwardingProxy(const ForwardingProxy &) = delete;
    ForwardingProxy &operator=(const ForwardingProxy &) = delete;

    bool isListening() const { return m_server.isListening(); }
    quint16 port() const { return m_server.serverPort(); }
    const QList<Seen> &requests() const { return m_seen; }
    // The targets of the requests passed on, in order.
    QList<QByteArray> forwardedTargets() const;

private:
    class Session;
    void accept();

    quint16 m_upstreamPort;
    QByteArray m_expectedAuthorization;
    QTcpServer m_server;
    QList<Seen> m_seen;
    QList<std::shared_ptr<Session>> m_sessions;
};
