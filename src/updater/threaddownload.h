#pragma once

// The download worker: fetches the installer and its detached signature on a thread of its own
// and reports to the window by events.

#include <QEvent>
#include <QMutex>
#include <QString>
#include <QThread>

#include <atomic>

class QNetworkAccessManager;
class QNetworkReply;
class QIODevice;

namespace updater {

// The worker's time limits; the defaults are the ones the program runs with.
struct TDownloadOptions {
    int ConnectTimeout = 10000; // ms until a connection stands
    int ReadTimeout = 15000;    // ms without any data once it stands
    int MaxRedirects = 15;
};

// What the worker tells the window. Code 0: the download begins, Value = the expected total
// size in bytes (0 when the server does not say); 1: Value = bytes received so far; 2: the
// download failed. Worker is the id the window gave the worker, so that reports of a worker it
// has let go are recognised.
class TDownloadEvent : public QEvent {
public:
    enum { Begin = 0, Progress = 1, Failed = 2 };
    TDownloadEvent(int worker, int code, qint64 value)
        : QEvent(type()), Worker(worker), Code(code), Value(value)
    {
    }
    static QEvent::Type type();

    const int Worker;
    const int Code;
    const qint64 Value;
};

class TThreadDownload : public QThread {
    Q_OBJECT
public:
    // Reports go to `window`: begin and progress posted, a failure sent (the worker waits
    // until the window has handled it). An empty proxy server means a direct connection.
    TThreadDownload(QObject *window, int id, QString fileName, QString url, QString proxyServer,
                    int proxyPort, QString proxyUserName, QString proxyPassword,
                    TDownloadOptions options = {});
    ~TThreadDownload() override;

    int Id() const { return FId; }
    // Stops the download from any thread: no failure is reported afterwards.
    void Abort();

    // After the thread has ended: whether the installer arrived whole, and the signature file
    // beside it (target + ".p7s") when the server had one.
    bool Succeeded() const { return FSucceeded; }
    QString SignatureFileName() const { return FFileName + QStringLiteral(".p7s"); }

protected:
    void run() override;

private:
    enum class Outcome { Done, HttpError, Failed };
    Outcome fetch(QNetworkAccessManager &manager, const QString &url, QIODevice &sink, qint64 sizeLimit,
                  bool report);
    void post(int code, qint64 value);
    void sendFailed();

    QObject *const FWindow; // outlives the worker
    const int FId;
    const QString FFileName;
    const QString FURL;
    const QString FProxyServer;
    const int FProxyPort;
    const QString FProxyUserName;
    const QString FProxyPassword;
    const TDownloadOptions FOptions;

    QMutex FReplyLock; // guards FReply, the request under way, against Abort
    QNetworkReply *FReply = nullptr;
    std::atomic<bool> FSucceeded{false};
};

} // namespace updater
