/*
 * Shows the updater's window, downloads the installer, has it checked, runs it and restarts the
 * program. btUpdateClick tests the folder, opens the log and starts a TThreadDownload; its events
 * move the progress bar, and its finished signal leads through WorkerEnded to CompletionStep.
 * FWorkerId ties reports to the current worker: starting or dropping one raises it, so late
 * reports of an older worker no longer match. FDownloading and FInstalling decide what the exit
 * button and closing the window do. A running worker is ended through DropWorker, before another
 * is started or the window goes.
 */
#include "fmmain.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QStatusBar>

#include <climits>
#include <utility>

namespace updater {

namespace {

constexpr int kClientWidth = 422;
constexpr int kClientHeight = 188;
constexpr int kStatusHeight = 19;
constexpr int kBottomHeight = 39;

const QString kLogName = QStringLiteral("update.log");
const QString kPublisherName = QStringLiteral("publisher.pem");

// Our own picture: a blue disc with a downward arrow into a tray.
class TLogo : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF area = QRectF(rect()).adjusted(4, 2, -4, -2);
        // The disc takes the shorter side. With the 108 by 97 geometry set in BuildControls the
        // area is 100 by 93, so the disc is 93 across.
        const qreal side = qMin(area.width(), area.height());
        const QRectF disc(area.center().x() - side / 2, area.center().y() - side / 2, side, side);
        // The focal point lies a sixth of the side left of and above the centre, which puts the
        // light spot at the upper left.
        QRadialGradient fill(disc.center(), side / 2, disc.topLeft() + QPointF(side / 3, side / 3));
        fill.setColorAt(0, QColor(90, 150, 255));
        fill.setColorAt(1, QColor(0, 50, 170));
        painter.setPen(QPen(QColor(0, 30, 110), 2));
        painter.setBrush(fill);
        painter.drawEllipse(disc);

        // All further shapes are measured in twelfths of the disc, so they scale with it. The
        // radius is 6 units, and the tray's lower corner points, 4 across and 4 down, lie about
        // 5.7 from the centre.
        const qreal u = side / 12;
        const QPointF c = disc.center();
        QPainterPath arrow;
        arrow.moveTo(c.x() - u, c.y() - 4 * u);
        arrow.lineTo(c.x() + u, c.y() - 4 * u);
        arrow.lineTo(c.x() + u, c.y());
        arrow.lineTo(c.x() + 2.5 * u, c.y());
        arrow.lineTo(c.x(), c.y() + 2.5 * u);
        arrow.lineTo(c.x() - 2.5 * u, c.y());
        arrow.lineTo(c.x() - u, c.y());
        arrow.closeSubpath();
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawPath(arrow);

        // The path stays open at the top and is drawn without a brush, so it appears as a U-shaped
        // line.
        QPainterPath tray;
        tray.moveTo(c.x() - 4 * u, c.y() + 1.5 * u);
        tray.lineTo(c.x() - 4 * u, c.y() + 4 * u);
        tray.lineTo(c.x() + 4 * u, c.y() + 4 * u);
        tray.lineTo(c.x() + 4 * u, c.y() + 1.5 * u);
        painter.setPen(QPen(Qt::white, u * 0.9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(tray);
    }
};

QString inFolder(const QString &folder, const QString &name)
{
    return QDir(folder).filePath(name);
}

// The log's time stamp: the Russian short date and long time.
QString logStamp()
{
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    const QDateTime now = QDateTime::currentDateTime();
    return russian.toString(now.date(), QLocale::ShortFormat) + u' ' +
           russian.toString(now.time(), QLocale::LongFormat);
}

} // namespace

// FTexts is chosen from the member FArguments because the parameter has been moved from by then;
// this needs FArguments to be declared before FTexts.
TfmMain::TfmMain(TArguments arguments, TDownloadOptions options, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                          Qt::WindowStaysOnTopHint),
      FArguments(std::move(arguments)), FTexts(TextsFor(FArguments.Language)), FOptions(options)
{
    setObjectName(QStringLiteral("fmMain"));
    BuildControls();
    setWindowTitle(FTexts.Caption + FArguments.ModuleName);
    lblCurVersion->setText(FTexts.CurVersion);
    lblCurVersionValue->setText(FArguments.CurVersion);
    lblActVersion->setText(FTexts.ActVersion);
    lblActVersionValue->setText(FArguments.ActVersion);
    btUpdate->setText(FTexts.Update);
    btExit->setText(FTexts.ExitIdle);
    // The captions end before their values; where Tahoma is missing, the wider stand-in font
    // is narrowed until they do.
    for (QLabel *caption : {lblCurVersion, lblActVersion}) {
        // The captions start at 16 and the values at 190, so with a gap of 4 there are 170 pixels
        // for a caption.
        const int room = lblCurVersionValue->x() - caption->x() - 4;
        QFont font = caption->font();
        // Each pass measures the text and narrows the font by 2 percent of the normal width,
        // stopping at 70 even if the caption is still too wide.
        for (int stretch = 100; stretch > 70 && QFontMetrics(font).horizontalAdvance(caption->text()) > room;
             stretch -= 2) {
            font.setStretch(stretch - 2);
            caption->setFont(font);
        }
    }
    // The labels were created without text, so their sizes are set here, once texts and fonts are
    // final.
    for (QLabel *label : {lblCurVersion, lblCurVersionValue, lblActVersion, lblActVersionValue})
        label->adjustSize();
    btUpdate->setFocus();

    // A first placement that ignores the frame; setVisible corrects it.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TfmMain::setVisible(bool visible)
{
    QWidget::setVisible(visible);
    // Centred with its frame, which is known once the window is on the screen.
    if (visible && !FCentred) {
        // Done once, so a window the user has moved keeps its place when it is hidden and shown
        // again.
        FCentred = true;
        if (const QScreen *screen = this->screen())
            move(pos() + screen->availableGeometry().center() - frameGeometry().center());
    }
}

TfmMain::~TfmMain()
{
    // The worker reports to this window, so it has to be ended and deleted before the window's
    // members go.
    DropWorker();
}

void TfmMain::BuildControls()
{
    setFixedSize(kClientWidth, kClientHeight);

    auto *pnlMain = new QWidget(this);
    pnlMain->setObjectName(QStringLiteral("pnlMain"));
    // The main panel gets what the two lower strips leave: 188 - 19 - 39 = 130 pixels.
    pnlMain->setGeometry(0, 0, kClientWidth, kClientHeight - kStatusHeight - kBottomHeight);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(13);
    setFont(font);
    QFont bold = font;
    bold.setBold(true);

    QPalette blue = palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    // Creates a label at a fixed place on the main panel, which owns it. The flag marks the value
    // labels, which are drawn in blue.
    const auto label = [&](const char *name, int x, int y, bool value) {
        auto *created = new QLabel(pnlMain);
        created->setObjectName(QLatin1String(name));
        created->move(x, y);
        created->setFont(bold);
        if (value)
            created->setPalette(blue);
        return created;
    };
    lblCurVersion = label("lblCurVersion", 16, 6, false);
    lblCurVersionValue = label("lblCurVersionValue", 190, 6, true);
    lblActVersion = label("lblActVersion", 16, 43, false);
    lblActVersionValue = label("lblActVersionValue", 190, 43, true);

    imgLogo = new TLogo(pnlMain);
    imgLogo->setObjectName(QStringLiteral("imgLogo"));
    imgLogo->setGeometry(303, 6, 108, 97);

    prbDownload = new QProgressBar(pnlMain);
    prbDownload->setObjectName(QStringLiteral("prbDownload"));
    prbDownload->setGeometry(16, 79, 265, 17);
    prbDownload->setTextVisible(false);
    QPalette bar = prbDownload->palette();
    bar.setColor(QPalette::Highlight, Qt::blue);
    prbDownload->setPalette(bar);
    prbDownload->hide();

    auto *pnlBottom = new QWidget(this);
    pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
    pnlBottom->setGeometry(0, kClientHeight - kStatusHeight - kBottomHeight, kClientWidth, kBottomHeight);
    btUpdate = new QPushButton(pnlBottom);
    btUpdate->setObjectName(QStringLiteral("btUpdate"));
    btUpdate->setGeometry(15, 4, 81, 29);
    btExit = new QPushButton(pnlBottom);
    btExit->setObjectName(QStringLiteral("btExit"));
    btExit->setGeometry(329, 4, 81, 29);
    connect(btUpdate, &QPushButton::clicked, this, &TfmMain::btUpdateClick);
    connect(btExit, &QPushButton::clicked, this, &TfmMain::btExitClick);

    stbState = new QStatusBar(this);
    stbState->setObjectName(QStringLiteral("stbState"));
    stbState->setSizeGripEnabled(false);
    stbState->setGeometry(0, kClientHeight - kStatusHeight, kClientWidth, kStatusHeight);
}

QString TfmMain::InstallerFileName() const
{
    // The name comes from the module name and not from the download address: "app" gives "app.run"
    // in the documents folder. A further attempt therefore uses the same file.
    return inFolder(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                    FArguments.ModuleName + QStringLiteral(".run"));
}

QString TfmMain::LogFileName() const
{
    return inFolder(FArguments.InitialDir, kLogName);
}

QString TfmMain::PublisherFileName() const
{
    return inFolder(FArguments.InitialDir, kPublisherName);
}

QString TfmMain::ProgramFileName() const
{
    return inFolder(FArguments.InitialDir, FArguments.ModuleName);
}

QString TfmMain::RefusalText(const TInstallerVerdict &verdict) const
{
    // The signature and certificate cases share one leading sentence, the two version cases bring
    // their own. A new TInstallerCheck value needs a case here, or the user sees an empty reason.
    switch (verdict.Check) {
    case TInstallerCheck::Accepted:
        return {};
    case TInstallerCheck::NoPublisherCertificate:
        return FTexts.SignatureRejected + FTexts.NoPublisherCertificate;
    case TInstallerCheck::SignatureMissing:
        return FTexts.SignatureRejected + FTexts.SignatureMissing;
    case TInstallerCheck::SignatureUnreadable:
        return FTexts.SignatureRejected + FTexts.SignatureUnreadable;
    case TInstallerCheck::SignatureNotOneSigner:
        return FTexts.SignatureRejected + FTexts.SignatureNotOneSigner;
    case TInstallerCheck::SignatureMismatch:
        return FTexts.SignatureRejected + FTexts.SignatureMismatch;
    case TInstallerCheck::OtherPublisher:
        return FTexts.SignatureRejected + FTexts.OtherPublisher;
    case TInstallerCheck::VersionMissing:
        return FTexts.VersionMissing;
    case TInstallerCheck::VersionOlder:
        return FTexts.VersionOlder.arg(verdict.PackageVersion, FArguments.CurVersion);
    }
    return {};
}

// --- log ---------------------------------------------------------------------------------------

bool TfmMain::OpenLog()
{
    // FLog is non-null exactly while the log is open; Log relies on that. Opening cuts off
    // whatever an earlier run wrote.
    FLog = std::make_unique<QFile>(LogFileName());
    if (FLog->open(QIODevice::WriteOnly | QIODevice::Truncate))
        return true;
    FLog.reset();
    return false;
}

void TfmMain::Log(const QString &text)
{
    // Without an open log the text is dropped, so callers need not ask first.
    if (!FLog)
        return;
    FLog->write((logStamp() + QStringLiteral("   ") + text + u'\n').toUtf8());
    // Each line is passed to the system at once, so it is not lost in the buffer if the updater
    // ends abruptly.
    FLog->flush();
}

void TfmMain::CloseLog()
{
    FLog.reset();
}

// --- the window's parts ------------------------------------------------------------------------

void TfmMain::SetStatus(const QString &text)
{
    if (text.isEmpty())
        stbState->clearMessage();
    else
        stbState->showMessage(text);
}

void TfmMain::ShowBox(QMessageBox::Icon icon, const QString &text)
{
    QMessageBox box(icon, windowTitle(), text, QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("ZentrupMessage"));
    box.button(QMessageBox::Ok)->setText(FTexts.Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
}

void TfmMain::RemoveInstaller()
{
    // Removing a file that does not exist merely returns false, so this can be called however far
    // the download got.
    QFile::remove(InstallerFileName());
    QFile::remove(SignatureFileName());
}

// --- "Обновить" --------------------------------------------------------------------------------

bool TfmMain::WriteTest()
{
    {
        // The inner block closes the probe before the file is removed below.
        QFile probe(LogFileName());
        if (!probe.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
    }
    // Both writing and deleting have to work in the program's folder. On success the log is left
    // open, ready for the caller.
    if (!QFile::remove(LogFileName()))
        return false;
    return OpenLog();
}

void TfmMain::btUpdateClick()
{
    // Stays disabled during the download, so a second click cannot start another worker;
    // DownloadFailed and the abort in btExitClick enable it again.
    btUpdate->setEnabled(false);
    // A worker that failed a moment ago may still be ending.
    DropWorker();

    if (!WriteTest()) {
        ShowBox(QMessageBox::Information, FTexts.NoWriteAccess);
        // WriteTest also fails when the file can be written but not deleted. The log can then
        // still be opened and take this line.
        if (FLog || OpenLog()) {
            Log(FTexts.NoWriteAccess);
            CloseLog();
        }
        close();
        return;
    }

    SetStatus(FTexts.StatusDownloading);
    FProgressShift = 0;
    // A provisional range until the worker's Begin event brings the size.
    prbDownload->setRange(0, 100);
    prbDownload->setValue(0);
    prbDownload->show();
    FDownloadSucceeded = false;
    FThread =
        new TThreadDownload(this, ++FWorkerId, InstallerFileName(), FArguments.URL, FArguments.ProxyServer,
                            FArguments.ProxyPort, FArguments.ProxyUser, FArguments.ProxyPass, FOptions);
    // The number is captured by value. A finished signal that is still queued when the worker is
    // dropped therefore carries an old number and is ignored by WorkerEnded.
    connect(FThread, &QThread::finished, this, [this, id = FWorkerId] { WorkerEnded(id); });
    btExit->setText(FTexts.ExitDownloading);
    FDownloading = true;
    // Started after the connection is made and FDownloading is set, so that even a worker that
    // ends at once finds both in place.
    FThread->start();
    Log(FTexts.LogDownloadStarted);
}

bool TfmMain::event(QEvent *event)
{
    // The type has to be tested before the cast below is valid. A report that is dropped still
    // counts as handled.
    if (event->type() == TDownloadEvent::type()) {
        const auto &download = static_cast<const TDownloadEvent &>(*event);
        // Reports of a worker that was let go are dropped.
        if (download.Worker == FWorkerId && FThread)
            DownloadEvent(download);
        return true;
    }
    return QWidget::event(event);
}

void TfmMain::DownloadEvent(const TDownloadEvent &event)
{
    switch (event.Code) {
    case TDownloadEvent::Begin: {
        FProgressShift = 0;
        // The progress bar counts in int, so larger sizes are halved until they fit. With
        // 5000000000 bytes one halving gives 2500000000, still above 2147483647; the second gives
        // 1250000000, so the shift is 2.
        while ((event.Value >> FProgressShift) > INT_MAX)
            ++FProgressShift;
        // A size of 0 makes the range 0 to 0, which Qt shows as a busy bar.
        prbDownload->setRange(0, int(event.Value >> FProgressShift));
        prbDownload->setValue(0);
        break;
    }
    case TDownloadEvent::Progress:
        // A busy bar has no position to set. Otherwise the value is shifted like the size and
        // capped at the maximum, in case more arrives than was announced.
        if (prbDownload->maximum() > 0)
            prbDownload->setValue(int(qMin<qint64>(event.Value >> FProgressShift, prbDownload->maximum())));
        break;
    case TDownloadEvent::Failed:
        DownloadFailed();
        break;
    }
}

void TfmMain::DownloadFailed()
{
    // Cleared before the message box, whose event loop lets other events in, so the exit button's
    // code no longer takes the download as running. FThread stays set: WorkerEnded deletes the
    // worker, or the next click drops it.
    FDownloading = false;
    Log(FTexts.DownloadErrorLog);
    CloseLog();
    FDownloadSucceeded = false;
    prbDownload->setRange(0, 100);
    prbDownload->reset();
    ShowBox(QMessageBox::Critical, FTexts.DownloadErrorBox);
    SetStatus({});
    btExit->setText(FTexts.ExitIdle);
    btUpdate->setEnabled(true);
    prbDownload->hide();
}

void TfmMain::DropWorker()
{
    if (!FThread)
        return;
    // FThread is emptied before the event loop below runs, so a nested call returns at once and
    // event() drops reports still under way.
    TThreadDownload *worker = std::exchange(FThread, nullptr);
    ++FWorkerId; // whatever it still reports is dropped
    // Keeps the worker's finished signal from reaching WorkerEnded, which would otherwise treat an
    // aborted download as ended by itself.
    worker->disconnect(this);
    worker->Abort();
    // A worker about to report its failure waits for this thread, so wait with events.
    QEventLoop loop;
    // Connected before isFinished is asked. The other way round, the thread could finish between
    // the two steps and the loop would wait for a signal already gone.
    connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
    if (!worker->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    delete worker;
}

void TfmMain::btExitClick()
{
    // The button closes the window when idle but only aborts while a download runs; the window
    // then stays open for another try.
    if (!FDownloading) {
        close();
        return;
    }
    // Abort: the worker stops and closes its file; no completion step, no log line.
    FDownloading = false;
    DropWorker();
    prbDownload->hide();
    SetStatus(FTexts.StatusAborted);
    btExit->setText(FTexts.ExitIdle);
    btUpdate->setEnabled(true);
    CloseLog();
}

void TfmMain::closeEvent(QCloseEvent *event)
{
    // The installer runs into the program's folder: leaving now would leave it half done.
    if (FInstalling) {
        event->ignore();
        return;
    }
    // Closing during a download acts as an abort first, then lets the window close.
    if (FDownloading) {
        FDownloading = false;
        DropWorker();
        CloseLog();
    }
    QWidget::closeEvent(event);
}

// --- after the download ------------------------------------------------------------------------

void TfmMain::WorkerEnded(int id)
{
    // A number that no longer matches belongs to a worker that DropWorker has deleted or is about
    // to delete.
    if (id != FWorkerId || !FThread)
        return;
    TThreadDownload *worker = std::exchange(FThread, nullptr);
    // finished is emitted shortly before the thread really ends, and a running QThread must not be
    // deleted.
    worker->wait();
    // Read before the worker is deleted, as CompletionStep needs the result.
    FDownloadSucceeded = worker->Succeeded();
    delete worker;
    FDownloading = false;
    CompletionStep();
}

void TfmMain::CompletionStep()
{
    // Log entry and message box for a failure belong to DownloadFailed; here only the status text
    // and the button are put back.
    if (!FDownloadSucceeded) {
        SetStatus({});
        btExit->setText(FTexts.ExitIdle);
        return;
    }
    Log(FTexts.LogDownloadCompleted);
    Log(FTexts.LogInstallStarted);
    SetStatus(FTexts.StatusInstalling);

    const TInstallerVerdict verdict = CheckInstaller(
        {InstallerFileName(), SignatureFileName(), PublisherFileName(), FArguments.CurVersion});
    // A refused installer is never started: NotStarted deletes it together with its signature and
    // shows the reason.
    if (verdict.Check != TInstallerCheck::Accepted) {
        NotStarted(RefusalText(verdict));
        return;
    }

    // The file becomes executable only after CheckInstaller has accepted it. The call replaces the
    // whole set of rights, so group and others get none.
    QFile::setPermissions(InstallerFileName(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcess installer;
    installer.setProgram(InstallerFileName());
    // QProcess passes each list entry on as one argument, so a folder with blanks needs no quotes.
    installer.setArguments({QStringLiteral("/verysilent"), QStringLiteral("/dir=") + FArguments.InitialDir});
    // The installer's output goes straight to the updater's own channels, so nobody here has to
    // read it.
    installer.setProcessChannelMode(QProcess::ForwardedChannels);
    QEventLoop loop;
    // A quit that comes before the loop runs has no effect. That is why the process state is
    // looked at below: for an installer that has already ended, the loop would never return.
    connect(&installer, &QProcess::finished, &loop, &QEventLoop::quit);
    // Set before the start, so closeEvent refuses to close from the first moment on.
    FInstalling = true;
    installer.start();
    if (!installer.waitForStarted(-1)) {
        // Has to be cleared on this path too, or the window could no longer be closed.
        FInstalling = false;
        NotStarted(FTexts.NotStarted.arg(installer.errorString()));
        return;
    }
    // The window keeps painting while the installer runs, but takes no input.
    if (installer.state() != QProcess::NotRunning)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    FInstalling = false;

    // Whatever the installer's exit code: the installation is over.
    Log(FTexts.InstallCompleted);
    SetStatus(FTexts.InstallCompleted + QStringLiteral("..."));
    // Possible only now, as the installer has finished running from that file.
    RemoveInstaller();
    ShowBox(QMessageBox::Information, FTexts.InstallCompleted);
    // A completed installation leaves no log behind, whereas NotStarted closes the log and leaves
    // it for reading.
    QFile::remove(LogFileName());
    // Detached, so the restarted program outlives the updater. It gets no arguments and its own
    // folder as working directory.
    QProcess::startDetached(ProgramFileName(), {}, FArguments.InitialDir, &FRestartedPid);
    CloseLog();
    // closeEvent lets this through because FInstalling is false again.
    close();
}

void TfmMain::NotStarted(const QString &reason)
{
    // The reason is logged and the log closed before the message box waits for the user, so the
    // entry is complete even if the box is never answered.
    Log(FTexts.InstallError + u'\n' + reason);
    CloseLog();
    SetStatus(FTexts.InstallError + QStringLiteral("..."));
    RemoveInstaller();
    ShowBox(QMessageBox::Critical, FTexts.InstallErrorBox + u'\n' + reason);
    // The error stays in the status bar while the box is open and is cleared once it has been
    // answered.
    SetStatus({});
    btExit->setText(FTexts.ExitIdle);
}

} // namespace updater
