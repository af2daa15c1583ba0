#pragma once

// Zentrup's only window: shows the running and the available version, and on "Обновить"
// checks the program's folder for write access, downloads the installer with its signature,
// verifies it, runs it silently into the program's folder and starts the program again.

#include "commandline.h"
#include "installercheck.h"
#include "texts.h"
#include "threaddownload.h"

#include <QMessageBox>
#include <QString>
#include <QWidget>

#include <memory>

class QFile;
class QLabel;
class QProgressBar;
class QPushButton;
class QStatusBar;

namespace updater {

class TfmMain : public QWidget {
    Q_OBJECT
public:
    explicit TfmMain(TArguments arguments, TDownloadOptions options = {}, QWidget *parent = nullptr);
    ~TfmMain() override;

    void setVisible(bool visible) override;

    const TArguments &Arguments() const { return FArguments; }
    const TTexts &Texts() const { return FTexts; }

    // Where the installer goes: the user's documents folder, module name + ".run"; its
    // signature beside it with ".p7s" added.
    QString InstallerFileName() const;
    QString SignatureFileName() const { return InstallerFileName() + QStringLiteral(".p7s"); }
    // "update.log" in the program's folder.
    QString LogFileName() const;
    // The pinned publisher certificate: "publisher.pem" in the program's folder.
    QString PublisherFileName() const;
    // The restarted program: the program's folder + module name.
    QString ProgramFileName() const;
    // The process id of the restarted program; 0 until it was started.
    qint64 RestartedPid() const { return FRestartedPid; }
    // Whether a download is under way (btExit aborts it).
    bool Downloading() const { return FDownloading; }

    // The text of the reason an installer is refused for, in the window's language.
    QString RefusalText(const TInstallerVerdict &verdict) const;

public slots:
    void btUpdateClick();
    void btExitClick();

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void BuildControls();
    void DownloadEvent(const TDownloadEvent &event);
    void DownloadFailed();
    void WorkerEnded(int id);
    void CompletionStep();
    void NotStarted(const QString &reason);
    void DropWorker();
    bool WriteTest();
    bool OpenLog();
    void Log(const QString &text);
    void CloseLog();
    void SetStatus(const QString &text);
    void ShowBox(QMessageBox::Icon icon, const QString &text);
    void RemoveInstaller();

    const TArguments FArguments;
    const TTexts &FTexts;
    const TDownloadOptions FOptions;

    std::unique_ptr<QFile> FLog;
    TThreadDownload *FThread = nullptr;
    int FWorkerId = 0;
    bool FDownloading = false;
    bool FInstalling = false;
    bool FCentred = false;
    bool FDownloadSucceeded = false;
    int FProgressShift = 0; // sizes above the bar's range are shown in units of 2^shift bytes
    qint64 FRestartedPid = 0;

    QLabel *lblCurVersion = nullptr;
    QLabel *lblCurVersionValue = nullptr;
    QLabel *lblActVersion = nullptr;
    QLabel *lblActVersionValue = nullptr;
    QWidget *imgLogo = nullptr;
    QProgressBar *prbDownload = nullptr;
    QStatusBar *stbState = nullptr;
    QPushButton *btUpdate = nullptr;
    QPushButton *btExit = nullptr;
};

} // namespace updater
