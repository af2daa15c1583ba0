#pragma once

#include "envelope.h"
#include "errors.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>

namespace soap {

struct ProxySettings {
    QString proxy; // "server:port"; empty means the system's settings (environment variables)
    QString user;
    QString password;
};

struct TransportSettings {
    ProxySettings proxy;
    int connectTimeoutMs = 180000;
    int sendTimeoutMs = 180000;
    int receiveTimeoutMs = 180000;
};

struct HttpAnswer {
    int status = 0;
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

// The one HTTP transport of every service client. A blocking POST: on the GUI thread it
// keeps the windows painted (user input waits until the call returns); on a worker thread
// it simply blocks that thread. Every failure is a TransportError.
class Transport {
public:
    explicit Transport(TransportSettings settings = {});
    const TransportSettings &settings() const { return m_settings; }
    void setSettings(const TransportSettings &s) { m_settings = s; }

    // Any HTTP status is returned, not thrown; failures below HTTP throw TransportError(0, …).
    HttpAnswer post(const QUrl &url, const QByteArray &soapAction, const QByteArray &body) const;

private:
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
