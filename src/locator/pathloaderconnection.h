#pragma once

#include "pathloader.h"

#include "platform/proxydiscovery.h"
#include "platform/serviceworker.h"

#include <QDialog>
#include <QString>
#include <QStringList>
#include <QTextBrowser>

#include <functional>

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;
class QWidget;

namespace locator {

// A read-only rich text with clickable links: addresses in the text written into it
// (http://, https://, ftp://, mailto:, www.) become links; a left press on one raises
// OnURLClick with the link's text.
class TRichEditURL : public QTextBrowser {
    Q_OBJECT
public:
    explicit TRichEditURL(QWidget *parent = nullptr);

    // Appends one paragraph a line of text, bold when asked.
    void AddLines(const QString &text, bool bold = false);

signals:
    void OnURLClick(const QString &URL);

protected:
    void mousePressEvent(QMouseEvent *event) override;
};

// The operator's technical-support mailbox when the settings file names none.
inline const QString kDefaultSupportMail = QStringLiteral("support@orvu.example");

// What the connection window takes from outside besides the locator's inputs.
struct PathLoaderConnectionOptions {
    // The mailbox of the advice's mail link (settings file: [PathLoader] SupportMail).
    QString supportMail = kDefaultSupportMail;
    // Where the proxies of the import menu are read from.
    platform::DiscoveryEnvironment discovery = platform::DiscoveryEnvironment::fromSystem();
    // Opens a clicked link (the default hands it to the desktop).
    std::function<void(const QString &url)> openURL;
};

// The options from the settings file (a missing file or key gives the defaults).
PathLoaderConnectionOptions ReadPathLoaderConnectionOptions(const QString &settingsFile);

// The window that the user sees while the locator works: waits ConnectionDelay seconds
// (the user may stop and set a proxy first), runs the locator worker, closes by itself with
// the answer; on a failure or a stop it grows to show the error, the advice and the proxy.
class TfmPathLoaderConnection : public QDialog {
    Q_OBJECT
public:
    enum Mode : int { ModeConnecting = 0, ModeStopped = 1, ModeError = 2 };

    explicit TfmPathLoaderConnection(const PathLoaderConnectionOptions &options = {},
                                     QWidget *parent = nullptr);
    ~TfmPathLoaderConnection() override;

    // Takes the locator's inputs and the proxy, switches to connecting and starts the delay.
    void Prepare(const PathLoaderConnection &connection);
    // The outputs after the window has closed: true when it closed with the answer.
    bool TakeResults(PathLoaderConnection &connection) const;

    int ShowMode() const { return FShowMode; }
    int ErrorCode() const { return FErrorCode; }
    QString ErrorMessage() const { return FErrorMessage; }
    QString StatusMessage() const { return FStatusMessage; }
    bool InProcess() const { return FInProcess; }
    void setStatusMessage(const QString &text);

    // What a click on the mail link opens: the link with the ready-made error report.
    QString MailReport(const QString &link) const;

    // Closing, with the answer or by the user, abandons a running worker.
    void done(int result) override;

    static constexpr int kWidth = 420;
    static constexpr int kStatusHeight = 64;
    static constexpr int kActionHeight = 49;
    static constexpr int kTipsHeight = 228;
    static constexpr int kProxyHeight = 127;

signals:
    void ShowModeChanged(int mode);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void CreateControls();
    void FillProxyMenu();
    void SetShowMode(int mode);
    void FillTips();
    void StartSeries();
    void CancelSeries();
    // The proxy settings of the next request and of the results.
    soap::ProxySettings RequestProxy() const;

    void tmrDelayTimer();
    void btnAbortClick();
    void btnTryAgainClick();
    void btnImportProxyClick();
    void miBrowserClick(int tag);
    void redtTipsURLClick(const QString &url);

    PathLoaderConnectionOptions FOptions;

    // Controls, named as their objectNames.
    QWidget *pnlInfo = nullptr;
    QWidget *pnlStatus = nullptr;
    QLabel *imgConnection = nullptr;
    QLabel *imgAbort = nullptr;
    QLabel *imgError = nullptr;
    QLabel *lblStatus = nullptr;
    QWidget *pnlTips = nullptr;
    TRichEditURL *redtTips = nullptr;
    QWidget *pnlAction = nullptr;
    QPushButton *btnAbort = nullptr;
    QPushButton *btnTryAgain = nullptr;
    QWidget *pnlProxy = nullptr;
    QGroupBox *gbProxy = nullptr;
    QLabel *lblProxyServer = nullptr;
    QLineEdit *edtProxyServer = nullptr;
    QLabel *lblProxyUser = nullptr;
    QLineEdit *edtProxyUser = nullptr;
    QLabel *lblProxyPassword = nullptr;
    QLineEdit *edtProxyPassword = nullptr;
    QPushButton *btnImportProxy = nullptr;
    QTimer *tmrDelay = nullptr;
    QMenu *pmnuProxy = nullptr;

    bool FInProcess = false;
    int FAlwaysVisiblePartHeight = kStatusHeight + kActionHeight;
    int FTipsHeight = kTipsHeight;
    int FProxyHeight = kProxyHeight;
    int FShowMode = ModeConnecting;
    QString FStatusMessage;
    int FErrorCode = 0;
    platform::BrowserKind FBrowserKind = platform::BrowserKind::Other;
    platform::DiscoveredProxy FSystemProxy;
    platform::DiscoveredProxy FDefaultProxy;
    bool FAllowSetProxy = true;
    QStringList FPathLoaderURL;
    QString FSoftwareID;
    QString FMenuID;
    QString FMenuList;
    QString FPathList;
    QString FErrorMessage;
    platform::WorkerHandle PathLoaderActiveThread;
};

// The connection window for TPathLoader::setShowConnection: shows it modally with the
// options of the program's settings file and the real proxy discovery, and fills the
// connection's outputs.
bool ShowPathLoaderConnection(PathLoaderConnection &connection);
// The same with the given options.
bool ShowPathLoaderConnectionWith(PathLoaderConnection &connection,
                                  const PathLoaderConnectionOptions &options);

} // namespace locator
