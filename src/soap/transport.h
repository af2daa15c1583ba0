#pragma once

#include "envelope.h"
#include "errors.h"

#include "platform/proxyenv.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace soap {

// The desktop's own proxy as the connection window found it: "server:port" (or
// "socks5://server:port"; empty: no proxy) with the credentials that the desktop keeps.
struct SystemProxy {
    QString server;
    QString user;
    QString password;

    bool operator==(const SystemProxy &) const = default;
};

// How every service client reaches the operator's servers: one value, confirmed in the
// connection window and handed on to every later client.
struct ProxySettings {
    QString proxy; // "server:port"; empty means the system's proxy (below)
    QString user;  // when given, these credentials are used, else those of the system's proxy
    QString password;
    // What "the system's proxy" is. Not looked up (nothing here): the environment's
    // http_proxy/https_proxy/no_proxy decide, as for command-line tools.
    std::optional<SystemProxy> system{};

    bool operator==(const ProxySettings &) const = default;
};

// The proxy properties a service component publishes (Proxy, ProxyUserName, ProxyPassword):
// three texts over the one ProxySettings value, whose system proxy stands behind an empty Proxy.
class ProxyProperties {
public:
    QString Proxy() const { return FProxy.proxy; }
    void setProxy(const QString &v) { FProxy.proxy = v; }
    QString ProxyUserName() const { return FProxy.user; }
    void setProxyUserName(const QString &v) { FProxy.user = v; }
    QString ProxyPassword() const { return FProxy.password; }
    void setProxyPassword(const QString &v) { FProxy.password = v; }
    const ProxySettings &proxySettings() const { return FProxy; }
    void setProxySettings(const ProxySettings &v) { FProxy = v; }

protected:
    ProxySettings FProxy;
};

// The proxy a request to url goes through, with its credentials; nothing: straight to the
// server. Loopback hosts are always reached directly. Throws TransportError(0, …) for a
// proxy text that cannot be read.
std::optional<platform::ProxyAddress>
resolveProxy(const QUrl &url, const ProxySettings &settings,
             const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());

// The program's time-outs of every HTTP exchange, in milliseconds (0 or less: none): 180000
// each unless the program sets others. A call reads them as it starts, unless its transport's
// settings name time-outs of their own.
struct Timeouts {
    int connectMs = 180000;
    int sendMs = 180000;
    int receiveMs = 180000;

    bool operator==(const Timeouts &) const = default;
};
Timeouts programTimeouts();
void setProgramTimeouts(const Timeouts &timeouts);

struct TransportSettings {
    ProxySettings proxy;
    // Milliseconds; 0 or less: no time-out. None: the program's time-out (programTimeouts).
    std::optional<int> connectTimeoutMs{};
    std::optional<int> sendTimeoutMs{};
    std::optional<int> receiveTimeoutMs{};
    // An answer longer than this is refused (the codec's own limit is the same by default).
    qint64 maxResponseBytes = 256LL * 1024 * 1024;
};

struct HttpAnswer {
    int status = 0;
    QByteArray reason; // the status line's reason phrase, e.g. "Not Found"
    QByteArray contentType;
    QByteArray body;
};

// Called around every blocking exchange made on the GUI thread, so that the program can
// show the busy cursor. Set once by the program; the default does nothing.
struct BlockingCallHooks {
    std::function<void()> begin;
    std::function<void()> end;
};
void setBlockingCallHooks(BlockingCallHooks hooks);

// The one HTTP transport of every service client: a blocking POST on the calling thread (so
// worker threads may call too). On the GUI thread it keeps the windows painted while user
// input waits until the call returns, and it runs the BlockingCallHooks around the exchange;
// on a worker thread it simply blocks that thread. A blocking call processes no user input,
// so a call never starts another one from a click; timers and queued calls do run, and must
// not start calls of their own on the same thread.
//
// Every call goes on a connection of its own and is sent at most once: when the connection
// breaks before the answer, the call fails ("the connection with the server was reset") and
// is not sent again, since the server may already have carried it out.
//
// Proxy: resolveProxy decides per call. An HTTP proxy gets plain http requests in absolute
// form and a CONNECT tunnel for https; when it demands credentials (407) they are given once
// as Basic, and a second demand ends in TransportError(407, …); a proxy that has asked once
// gets them from the start on later calls of the same thread. A SOCKS5 proxy is spoken to by
// the socket itself. Time-outs: the connect time-out runs until the connection carries the
// request, the send time-out between two pieces of the request, the receive time-out between
// two pieces of the answer. TLS certificates are verified as usual. Redirects are not
// followed (a 3xx status is returned like any other). Every failure is a TransportError.
class Transport {
public:
    explicit Transport(TransportSettings settings = {});
    const TransportSettings &settings() const { return m_settings; }
    void setSettings(const TransportSettings &s) { m_settings = s; }

    // Any HTTP status is returned, not thrown; failures below HTTP throw TransportError(0, …).
    HttpAnswer post(const QUrl &url, const QByteArray &soapAction, const QByteArray &body) const;
    // The same for a body that is not SOAP (the local card reader's JSON): sent with this
    // content type and without SOAPAction.
    HttpAnswer postContent(const QUrl &url, const QByteArray &contentType, const QByteArray &body) const;

private:
    HttpAnswer send(const QUrl &url, const QByteArray &soapAction, const QByteArray &contentType,
                    const QByteArray &body) const;

    TransportSettings m_settings;
};

// A SOAP call: writes the request, posts it with SOAPAction in double quotes, reads the
// answer. A Fault in the body (with status 200 or 500) throws Fault; any other status
// than 200 throws TransportError(status, …); an unreadable body throws DecodeError.
struct Endpoint {
    QUrl url;
    QString ns;           // the interface's namespace
    QString soapAction{}; // empty: ns + "#" + operation
};
Message call(const Transport &transport, const Endpoint &endpoint, const QString &operation,
             const QList<Parameter> &params);

} // namespace soap
