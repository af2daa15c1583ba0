#pragma once

#include "platform/serviceworker.h"
#include "soap/transport.h"

#include <QDialog>
#include <QString>

class QLabel;

namespace update {

// The borderless waiting window of the update check. Showing it starts the version request
// on a worker; the worker's answer closes it with OK (code and text as the service gave
// them), a failure with Cancel (code 1, the failure's text). Closing it by other means while
// the request runs (Escape, the window manager) abandons the worker: nothing it reports
// afterwards reaches the window, and the check counts as failed with the text kAbortedText.
class TFormSplashZentrup : public QDialog {
    Q_OBJECT
public:
    static inline const QString kMessageText = QStringLiteral("Ожидайте, идет проверка обновлений...");
    static inline const QString kAbortedText = QStringLiteral("Проверка обновлений прервана.");

    // Without a visible window of the program to sit on, the window is a top-level window of
    // its own, so that the task bar shows it.
    explicit TFormSplashZentrup(QWidget *parent = nullptr);
    ~TFormSplashZentrup() override;

    void setRequest(const QString &SoftwareID, const QString &Version, const QString &URL,
                    const soap::ProxySettings &Proxy);

    bool InProcess() const { return FInProcess; }
    int ErrCode() const { return FErrCode; }
    QString ErrMsg() const { return FErrMsg; }

    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QString FSoftwareID;
    QString FVersion;
    QString FURL;
    soap::ProxySettings FProxy; // proxy, user name and password, and the system's proxy
    QString FErrMsg;
    int FErrCode = 0;
    bool FInProcess = false;
    bool FStarted = false;
    platform::WorkerHandle FUpdateThread;
    QLabel *lbBackgroundMessage;
};

} // namespace update
