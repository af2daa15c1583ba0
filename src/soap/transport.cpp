#include "transport.h"

#include "platform/proxyenv.h"

#include <QAuthenticator>
#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslError>
#include <QThread>
#include <QTimer>

#include <memory>
#include <mutex>

namespace soap {

namespace {

const char *const kNoConnection = "Невозможно установить соединение с сервером %1 "
                                  "(a connection with the server could not be established)";
const char *const kReset =
    "Соединение с сервером %1 было сброшено (the connection with the server was reset)";
const char *const kTimeout = "Соединение с сервером %1 прервано по таймауту (timeout)";

std::mutex g_hooksMutex;
BlockingCallHooks g_hooks;

BlockingCallHooks currentHooks()
{
    std::lock_guard lock(g_hooksMutex);
    return g_hooks;
}

bool onGuiThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && app->thread() == QThread::currentThread();
}

// Runs the program's busy indication around a blocking exchange on the GUI thread.
class BusyScope {
public:
    BusyScope() : m_active(onGuiThread())
    {
        if (!m_active)
            return;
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

// One manager per thread keeps connections alive between calls of that thread. The GUI
// thread's manager belongs to the application object so that it goes before the statics;
// a worker's manager goes when its thread ends.
QNetworkAccessManager &threadManager()
{
    struct Holder {
        QPointer<QNetworkAccessManager> manager;
        ~Holder() { delete manager.data(); }
    };
    thread_local Holder holder;
    if (!holder.manager) {
        holder.manager = new QNetworkAccessManager(onGuiThread() ? QCoreApplication::instance() : nullptr);
    }
    return *holder.manager;
}

QString serverName(const QUrl &url)
{
    return url.port() > 0 ? QStringLiteral("%1:%2").arg(url.host()).arg(url.port()) : url.host();
}

struct ProxyChoice {
    QNetworkProxy proxy{QNetworkProxy::NoProxy};
    QString user;
    QString password;
};

ProxyChoice chooseProxy(const QUrl &url, const ProxySettings &settings)
{
    ProxyChoice choice;
    if (platform::isLoopbackHost(url.host()))
        return choice;
    std::optional<platform::ProxyAddress> address;
    if (!settings.proxy.trimmed().isEmpty()) {
        address = platform::parseProxyAddress(settings.proxy, 80);
        if (!address)
            throw TransportError(0, QStringLiteral("Неверно указан прокси-сервер: «%1»").arg(settings.proxy));
        if (!settings.user.isEmpty()) {
            address->user = settings.user;
            address->password = settings.password;
        }
    } else {
        address = platform::proxyFromEnvironment(url);
    }
    if (!address)
        return choice;
    // Credentials are not put on the proxy object: they are given once, when the proxy asks.
    choice.proxy =
        QNetworkProxy(address->kind == platform::ProxyAddress::Kind::Socks5 ? QNetworkProxy::Socks5Proxy
                                                                            : QNetworkProxy::HttpProxy,
                      address->host, address->port);
    choice.user = address->user;
    choice.password = address->password;
    return choice;
}

bool isNetworkLayerError(QNetworkReply::NetworkError e)
{
    return e > QNetworkReply::NoError && e < QNetworkReply::ContentAccessDenied;
}

} // namespace

void setBlockingCallHooks(BlockingCallHooks hooks)
{
    std::lock_guard lock(g_hooksMutex);
    g_hooks = std::move(hooks);
}

Transport::Transport(TransportSettings settings) : m_settings(std::move(settings)) {}

HttpAnswer Transport::post(const QUrl &url, const QByteArray &soapAction, const QByteArray &body) const
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        throw TransportError(0, QStringLiteral("Неверный адрес сервера: «%1»").arg(url.toDisplayString()));
    if (!QCoreApplication::instance())
        throw TransportError(0, QStringLiteral("Обмен с сервером невозможен до создания объекта приложения"));

    const ProxyChoice proxy = chooseProxy(url, m_settings.proxy);
    QNetworkAccessManager &manager = threadManager();
    manager.setProxy(proxy.proxy);

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/xml; charset=\"utf-8\""));
    request.setRawHeader(QByteArrayLiteral("SOAPAction"), '"' + soapAction + '"');
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    BusyScope busy;
    QEventLoop loop;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    bool timedOut = false;
    bool tooLarge = false;
    int proxyDemands = 0;
    QStringList tlsProblems;

    std::unique_ptr<QNetworkReply> reply(manager.post(request, body));
    QNetworkReply *r = reply.get();

    auto arm = [&watchdog](int ms) {
        if (ms > 0)
            watchdog.start(ms);
        else
            watchdog.stop();
    };
    arm(m_settings.connectTimeoutMs);
    QObject::connect(&watchdog, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        r->abort();
    });
    QObject::connect(r, &QNetworkReply::socketStartedConnecting, &loop,
                     [&] { arm(m_settings.connectTimeoutMs); });
    QObject::connect(r, &QNetworkReply::uploadProgress, &loop, [&](qint64 sent, qint64 total) {
        if (sent > 0)
            arm(sent < total ? m_settings.sendTimeoutMs : m_settings.receiveTimeoutMs);
    });
    QObject::connect(r, &QNetworkReply::requestSent, &loop, [&] { arm(m_settings.receiveTimeoutMs); });
    QObject::connect(r, &QNetworkReply::metaDataChanged, &loop, [&] { arm(m_settings.receiveTimeoutMs); });
    QObject::connect(r, &QNetworkReply::downloadProgress, &loop, [&](qint64 received, qint64 total) {
        if (received > m_settings.maxResponseBytes || total > m_settings.maxResponseBytes) {
            tooLarge = true;
            r->abort();
            return;
        }
        arm(m_settings.receiveTimeoutMs);
    });
    QObject::connect(r, &QNetworkReply::sslErrors, &loop, [&](const QList<QSslError> &errors) {
        for (const QSslError &e : errors)
            tlsProblems << e.errorString();
    });
    QObject::connect(&manager, &QNetworkAccessManager::proxyAuthenticationRequired, &loop,
                     [&](const QNetworkProxy &, QAuthenticator *authenticator) {
                         // Answered once; a second demand means the credentials were refused.
                         if (proxyDemands++ == 0 && !proxy.user.isEmpty()) {
                             authenticator->setUser(proxy.user);
                             authenticator->setPassword(proxy.password);
                         }
                     });
    QObject::connect(r, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!r->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    watchdog.stop();

    const QString server = serverName(url);
    if (timedOut)
        throw TransportError(0, QString::fromUtf8(kTimeout).arg(server));
    if (tooLarge)
        throw TransportError(0, QStringLiteral("Ответ сервера %1 слишком велик (более %2 байт)")
                                    .arg(server)
                                    .arg(m_settings.maxResponseBytes));

    const QNetworkReply::NetworkError error = r->error();
    const QVariant status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
        throw TransportError(0, QString::fromUtf8(kNoConnection).arg(server));
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProxyConnectionClosedError:
        throw TransportError(0, QString::fromUtf8(kReset).arg(server));
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
        throw TransportError(0, QString::fromUtf8(kTimeout).arg(server));
    case QNetworkReply::SslHandshakeFailedError:
        manager.clearConnectionCache(); // no use keeping a channel the server cannot be trusted on
        throw TransportError(0, QStringLiteral("Ошибка защищённого соединения с сервером %1: %2")
                                    .arg(server, tlsProblems.isEmpty()
                                                     ? r->errorString()
                                                     : tlsProblems.join(QStringLiteral("; "))));
    case QNetworkReply::ProxyAuthenticationRequiredError:
        throw TransportError(
            407, QStringLiteral("Прокси-сервер отказал в авторизации (proxy authentication required)"));
    case QNetworkReply::OperationCanceledError:
        throw TransportError(0, QStringLiteral("Обмен с сервером %1 прерван").arg(server));
    default:
        break;
    }
    if (!status.isValid() || isNetworkLayerError(error) || error == QNetworkReply::ProtocolFailure)
        throw TransportError(0,
                             QStringLiteral("Ошибка обмена с сервером %1: %2").arg(server, r->errorString()));

    HttpAnswer answer;
    answer.status = status.toInt();
    answer.reason = r->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    answer.contentType = r->rawHeader(QByteArrayLiteral("Content-Type"));
    answer.body = r->readAll();
    return answer;
}

Message call(const Transport &transport, const Endpoint &endpoint, const QString &operation,
             const QList<Parameter> &params)
{
    const QByteArray request = writeRequest(endpoint.ns, operation, params);
    const QString action =
        endpoint.soapAction.isEmpty() ? endpoint.ns + QLatin1Char('#') + operation : endpoint.soapAction;
    const HttpAnswer answer = transport.post(endpoint.url, action.toUtf8(), request);
    ReadLimits limits;
    limits.maxEnvelopeBytes = std::max(limits.maxEnvelopeBytes, transport.settings().maxResponseBytes);
    if (answer.status == 200)
        return readResponse(answer.body, limits);

    // A fault may come with any status (usually 500); readResponse throws it as Fault.
    // Anything else in the body of an error status is not the caller's business.
    if (answer.body.trimmed().startsWith('<')) {
        try {
            readResponse(answer.body, limits);
        } catch (const DecodeError &) {
        }
    }
    const QString reason = QString::fromUtf8(answer.reason).trimmed();
    throw TransportError(
        answer.status,
        reason.isEmpty()
            ? QStringLiteral("Сервер ответил ошибкой HTTP %1").arg(answer.status)
            : QStringLiteral("Сервер ответил ошибкой HTTP %1 (%2)").arg(answer.status).arg(reason));
}

} // namespace soap
