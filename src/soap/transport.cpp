/*
 * Prepares an exchange from the settings and makes sense of its result. Transport::send() checks
 * the address, chooses the proxy and the timeouts, and runs http::post() inside a BusyScope;
 * call() puts a SOAP request and response on top of that. The program-wide hooks and timeouts are
 * each guarded by a mutex and copied out, so a running exchange keeps the values it began with.
 */
#include "transport.h"

#include "httperrortext.h"
#include "httpexchange.h"

#include <QCoreApplication>
#include <QThread>

#include <mutex>

namespace soap {

namespace {

std::mutex g_hooksMutex;
BlockingCallHooks g_hooks;

std::mutex g_timeoutsMutex;
Timeouts g_timeouts;

BlockingCallHooks currentHooks()
{
    // Returns a copy, so the hooks run without the lock held and may themselves call
    // setBlockingCallHooks().
    std::lock_guard lock(g_hooksMutex);
    return g_hooks;
}

bool onGuiThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    // The thread the application object lives in counts as the GUI thread; without such an object
    // the answer is no.
    return app && app->thread() == QThread::currentThread();
}

// Runs the program's busy indication around a blocking exchange on the GUI thread.
class BusyScope {
public:
    BusyScope() : m_active(onGuiThread())
    {
        if (!m_active)
            return;
        // The copy is kept for the destructor, so begin and end come from the same set even if the
        // hooks are replaced during the exchange.
        m_hooks = currentHooks();
        if (m_hooks.begin)
            m_hooks.begin();
    }
    ~BusyScope()
    {
        if (m_active && m_hooks.end)
            m_hooks.end();
    }
    BusyScope(const BusyScope &) = delete;
    BusyScope &operator=(const BusyScope &) = delete;

private:
    bool m_active;
    BlockingCallHooks m_hooks;
};

} // namespace

std::optional<platform::ProxyAddress> resolveProxy(const QUrl &url, const ProxySettings &settings,
                                                   const QProcessEnvironment &env)
{
    // The order of choice is: none for a loopback host, then the proxy given in the settings, then
    // the system one, then the environment. The first that applies settles the matter.
    if (platform::isLoopbackHost(url.host()))
        return std::nullopt;
    std::optional<platform::ProxyAddress> address;
    if (!settings.proxy.trimmed().isEmpty()) {
        address = platform::parseProxyAddress(settings.proxy, 80);
        if (!address)
            throw TransportError(0, QStringLiteral("Неверно указан прокси-сервер: «%1»").arg(settings.proxy));
    } else if (settings.system) {
        // System settings that name no server mean a direct connection; the environment is not
        // consulted after them.
        if (settings.system->server.trimmed().isEmpty())
            return std::nullopt;
        address = platform::parseProxyAddress(settings.system->server, 80);
        if (!address)
            throw TransportError(
                0,
                QStringLiteral("Неверно указан системный прокси-сервер: «%1»").arg(settings.system->server));
        if (!settings.system->user.isEmpty()) {
            address->user = settings.system->user;
            address->password = settings.system->password;
        }
    } else {
        return platform::proxyFromEnvironment(url, env);
    }
    // A user given in the settings replaces the one from the address or the system, together with
    // the password. A proxy taken from the environment has already been returned and keeps its
    // own.
    if (!settings.user.isEmpty()) {
        address->user = settings.user;
        address->password = settings.password;
    }
    return address;
}

Timeouts programTimeouts()
{
    std::lock_guard lock(g_timeoutsMutex);
    return g_timeouts;
}

void setProgramTimeouts(const Timeouts &timeouts)
{
    std::lock_guard lock(g_timeoutsMutex);
    g_timeouts = timeouts;
}

void setBlockingCallHooks(BlockingCallHooks hooks)
{
    std::lock_guard lock(g_hooksMutex);
    g_hooks = std::move(hooks);
}

Transport::Transport(TransportSettings settings) : m_settings(std::move(settings)) {}

HttpAnswer Transport::post(const QUrl &url, const QByteArray &soapAction, const QByteArray &body) const
{
    return send(url, soapAction, {}, body);
}

HttpAnswer Transport::postContent(const QUrl &url, const QByteArray &contentType,
                                  const QByteArray &body) const
{
    // An empty content type would make the request a SOAP one.
    return send(url, {}, contentType.isEmpty() ? QByteArrayLiteral("application/octet-stream") : contentType,
                body);
}

HttpAnswer Transport::send(const QUrl &url, const QByteArray &soapAction, const QByteArray &contentType,
                           const QByteArray &body) const
{
    const QString scheme = url.scheme().toLower();
    // toDisplayString() leaves out a password, so the message does not show one.
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        throw TransportError(0, QStringLiteral("Неверный адрес сервера: «%1»").arg(url.toDisplayString()));
    // The exchange waits in a Qt event loop, which needs the application object.
    if (!QCoreApplication::instance())
        throw TransportError(0, QStringLiteral("Обмен с сервером невозможен до создания объекта приложения"));

    http::Exchange exchange;
    exchange.url = url;
    exchange.proxy = resolveProxy(url, m_settings.proxy);
    exchange.soapAction = soapAction;
    exchange.contentType = contentType;
    exchange.body = body;
    // One copy serves all three values, so a change made meanwhile cannot mix old and new periods.
    // A value set on the transport itself wins over the program's.
    const Timeouts program = programTimeouts();
    exchange.connectTimeoutMs = m_settings.connectTimeoutMs.value_or(program.connectMs);
    exchange.sendTimeoutMs = m_settings.sendTimeoutMs.value_or(program.sendMs);
    exchange.receiveTimeoutMs = m_settings.receiveTimeoutMs.value_or(program.receiveMs);
    exchange.maxResponseBytes = m_settings.maxResponseBytes;

    // Created last, so a wrong address or proxy fails without showing the busy indication; its
    // destructor ends the indication even when post() throws.
    BusyScope busy;
    return http::post(exchange);
}

Message call(const Transport &transport, const Endpoint &endpoint, const QString &operation,
             const QList<Parameter> &params)
{
    const QByteArray request = writeRequest(endpoint.ns, operation, params);
    // Without an action of its own the endpoint gets namespace#operation: "urn:x" and "Get" make
    // "urn:x#Get".
    const QString action =
        endpoint.soapAction.isEmpty() ? endpoint.ns + QLatin1Char('#') + operation : endpoint.soapAction;
    const HttpAnswer answer = transport.post(endpoint.url, action.toUtf8(), request);
    ReadLimits limits;
    // Raised to at least the transport's own limit, so an answer it let through is not then
    // refused for its envelope's size.
    limits.maxEnvelopeBytes = std::max(limits.maxEnvelopeBytes, transport.settings().maxResponseBytes);
    if (answer.status == 200)
        return readResponse(answer.body, limits);

    // A fault may come with any status (usually 500); readResponse throws it as Fault.
    // Anything else in the body of an error status is not the caller's business.
    if (answer.body.trimmed().startsWith('<')) {
        // Called for the Fault it may throw, which passes through to the caller. A normal result
        // is dropped and a DecodeError swallowed; both lead to the HTTP error below.
        try {
            readResponse(answer.body, limits);
        } catch (const DecodeError &) {
        }
    }
    // The status's meaning in our words: the reason phrase is the server's, often English.
    const QString meaning = HTTPErrorText(answer.status, QString());
    throw TransportError(
        answer.status,
        meaning.isEmpty()
            ? QStringLiteral("Сервер ответил ошибкой HTTP %1").arg(answer.status)
            : QStringLiteral("Сервер ответил ошибкой HTTP %1: %2").arg(answer.status).arg(meaning));
}

} // namespace soap
