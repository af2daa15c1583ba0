/*
 * Fetches an installer and then its ".p7s" signature on the worker's own thread, using one network
 * manager for both. run() makes two fetch() calls in turn, and each one wraps Qt's asynchronous
 * reply in a local event loop so that it reads as a blocking call writing to a sink. Begin and
 * progress are posted to the window, while a failure is delivered synchronously. Abort() may come
 * from another thread, so the current reply is shared under FReplyLock, and the interruption flag
 * silences later reports. FSucceeded can become true only in the last step of run().
 */
#include "threaddownload.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <utility>

namespace updater {

namespace {

// A detached signature is small; anything beyond this is no signature of ours.
constexpr qint64 kSignatureLimit = 1024 * 1024;

bool isSuccess(QNetworkReply *reply)
{
    // Before an HTTP answer has come the attribute is invalid and toInt() gives 0, which counts as
    // no success.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return status >= 200 && status < 300;
}

} // namespace

QEvent::Type TDownloadEvent::type()
{
    // Each registerEventType() call hands out a new number, so the static keeps the first one for
    // both the sender and the receiver of these events.
    static const auto registered = QEvent::Type(QEvent::registerEventType());
    return registered;
}

TThreadDownload::TThreadDownload(QObject *window, int id, QString fileName, QString url, QString proxyServer,
                                 int proxyPort, QString proxyUserName, QString proxyPassword,
                                 TDownloadOptions options)
    : FWindow(window), FId(id), FFileName(std::move(fileName)), FURL(std::move(url)),
      FProxyServer(std::move(proxyServer)), FProxyPort(proxyPort), FProxyUserName(std::move(proxyUserName)),
      FProxyPassword(std::move(proxyPassword)), FOptions(options)
{
}

TThreadDownload::~TThreadDownload()
{
    // run() uses the members until it returns, so the worker is told to stop and then waited for
    // before they are destroyed.
    Abort();
    wait();
}

void TThreadDownload::Abort()
{
    // The flag is set under the lock with which fetch() publishes its reply. Either this call
    // finds the reply and aborts it, or fetch() finds the flag and aborts the reply itself.
    const QMutexLocker locker(&FReplyLock);
    requestInterruption();
    // The reply belongs to the worker's thread, so abort() is queued there; Qt drops the queued
    // call if the reply is deleted first.
    if (FReply)
        QMetaObject::invokeMethod(FReply, &QNetworkReply::abort, Qt::QueuedConnection);
}

void TThreadDownload::post(int code, qint64 value)
{
    if (!isInterruptionRequested())
        QCoreApplication::postEvent(FWindow, new TDownloadEvent(FId, code, value));
}

void TThreadDownload::sendFailed()
{
    if (isInterruptionRequested())
        return;
    QObject *window = FWindow;
    const int id = FId;
    // The event sits on the lambda's stack and is handled before sendEvent() returns. The blocking
    // connection needs a window that lives in another thread with a running event loop, otherwise
    // the worker waits for ever.
    QMetaObject::invokeMethod(
        window,
        [window, id] {
            TDownloadEvent failed(id, TDownloadEvent::Failed, 0);
            QCoreApplication::sendEvent(window, &failed);
        },
        Qt::BlockingQueuedConnection);
}

void TThreadDownload::run()
{
    FSucceeded = false;
    // Created here and not as a member, so that the manager and its replies belong to the worker's
    // thread; the QThread object itself belongs to the thread that made it.
    QNetworkAccessManager manager;
    if (FProxyServer.isEmpty()) {
        manager.setProxy(QNetworkProxy::NoProxy);
    } else {
        manager.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, FProxyServer, quint16(FProxyPort),
                                       FProxyUserName, FProxyPassword));
    }

    // A signature left from an earlier attempt must not pass for this download's.
    QFile::remove(SignatureFileName());
    QFile file(FFileName);
    if (!QDir().mkpath(QFileInfo(FFileName).absolutePath()) ||
        !file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        sendFailed();
        return;
    }
    const Outcome installer = fetch(manager, FURL, file, -1, true);
    file.close();
    if (installer != Outcome::Done) {
        sendFailed();
        return;
    }

    // The publisher's detached signature lies beside the installer; a server without one
    // answers with an HTTP error, and the installer is refused later.
    QByteArray signature;
    QBuffer buffer(&signature);
    buffer.open(QIODevice::WriteOnly);
    const Outcome signed_ = fetch(manager, FURL + QStringLiteral(".p7s"), buffer, kSignatureLimit, false);
    if (signed_ == Outcome::Failed) {
        sendFailed();
        return;
    }
    // On HttpError, say a 404, neither branch runs: the download still succeeds, and no file
    // stands at SignatureFileName().
    if (signed_ == Outcome::Done) {
        QFile signatureFile(SignatureFileName());
        if (!signatureFile.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            signatureFile.write(signature) != signature.size()) {
            sendFailed();
            return;
        }
    }
    FSucceeded = !isInterruptionRequested();
}

TThreadDownload::Outcome TThreadDownload::fetch(QNetworkAccessManager &manager, const QString &url,
                                                QIODevice &sink, qint64 sizeLimit, bool report)
{
    QNetworkRequest request{QUrl(url)};
    // Redirects are followed, but never from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(FOptions.MaxRedirects);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // The file as the server holds it: its signature is over these bytes.
    request.setRawHeader("Accept-Encoding", "identity");
    if (!FProxyServer.isEmpty() && !FProxyUserName.isEmpty()) {
        // Basic proxy authentication from the first request on; the proxy's credentials also
        // answer a challenge.
        request.setRawHeader("Proxy-Authorization",
                             "Basic " + (FProxyUserName + u':' + FProxyPassword).toUtf8().toBase64());
    }

    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    bool failed = false;
    bool begun = false;
    qint64 received = 0;

    QNetworkReply *reply = manager.get(request);
    {
        const QMutexLocker locker(&FReplyLock);
        FReply = reply;
        if (isInterruptionRequested())
            reply->abort();
    }

    // Until the request is out the connection is being made; after it, silence is limited.
    timeout.start(FOptions.ConnectTimeout);
    QObject::connect(reply, &QNetworkReply::socketStartedConnecting, &loop,
                     [&] { timeout.start(FOptions.ConnectTimeout); });
    QObject::connect(reply, &QNetworkReply::requestSent, &loop, [&] { timeout.start(FOptions.ReadTimeout); });
    QObject::connect(&timeout, &QTimer::timeout, &loop, [&] {
        failed = true;
        reply->abort();
    });
    // This signal can come more than once, so `begun` keeps Begin to a single report; a redirect's
    // 3xx status does not trigger it.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
        timeout.start(FOptions.ReadTimeout);
        if (report && !begun && isSuccess(reply)) {
            begun = true;
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            post(TDownloadEvent::Begin, length.isValid() ? length.toLongLong() : 0);
        }
    });
    const auto drain = [&] {
        if (!reply->isOpen() || !isSuccess(reply))
            return; // an error page is no part of the file
        const QByteArray chunk = reply->readAll();
        if (chunk.isEmpty())
            return;
        received += chunk.size();
        // The limit is tested before writing: with 1048576 allowed, a chunk that brings the total
        // to 1048577 is not stored and fails the fetch. A negative limit switches the test off.
        if ((sizeLimit >= 0 && received > sizeLimit) || sink.write(chunk) != chunk.size()) {
            failed = true;
            reply->abort();
            return;
        }
        if (report)
            post(TDownloadEvent::Progress, received);
    };
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        timeout.start(FOptions.ReadTimeout);
        drain();
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // An abort above may already have finished the reply before quit() was connected; entering the
    // loop then would wait for a signal that has passed.
    if (!reply->isFinished())
        loop.exec();
    timeout.stop();
    if (!failed)
        drain();

    {
        // Cleared under the lock before the reply is deleted, so that Abort() cannot reach a dead
        // object.
        const QMutexLocker locker(&FReplyLock);
        FReply = nullptr;
    }
    const QNetworkReply::NetworkError error = reply->error();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    delete reply;

    if (failed || isInterruptionRequested())
        return Outcome::Failed;
    if (error == QNetworkReply::NoError && status >= 200 && status < 300) {
        if (report && !begun)
            post(TDownloadEvent::Begin, 0);
        return Outcome::Done;
    }
    // The server answered, but not with the file (a proxy refusing the credentials is a
    // failure of the connection).
    if (status >= 400 && status != 407)
        return Outcome::HttpError;
    // Left over are a missing status, an unfollowed redirect, a 407, and a 2xx answer cut short by
    // a network error.
    return Outcome::Failed;
}

} // namespace updater
