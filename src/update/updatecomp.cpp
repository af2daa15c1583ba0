/*
 * Carries out the update check inside the program and hands over to a separate updater process.
 * Execute reads the module data, stops at an empty required value and shows the modal splash
 * window, whose code and text decide what follows. Code 2 together with the user's Yes leads to
 * StartUpdater, which asks for the download link, writes the arguments as one text, splits that
 * text again and starts the updater's copy in the user's folder. That copy comes from
 * PrepareFiles, so it has to have run, now or on an earlier start, before an update can begin.
 * FDMUpdate is shared by Execute and StartUpdater and is released by ShowFailure.
 */
#include "updatecomp.h"

#include "formsplashzentrup.h"

#include "platform/appinfo.h"
#include "platform/serviceworker.h"
#include "soap/errors.h"
#include "soap/httperrortext.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>

#include <utility>

namespace update {

namespace {

// The shipped file and its copy share this name, so changing it moves both paths together.
const QString kShippedUpdater = QStringLiteral("zentrup");

// The check's message boxes stay above everything until answered (the system-modal boxes
// of the original).
int showBox(const QString &caption, const QString &text, QMessageBox::Icon icon,
            QMessageBox::StandardButtons buttons = QMessageBox::Ok)
{
    QMessageBox box(icon, caption, text, buttons);
    box.setObjectName(QStringLiteral("UpdateCompMessage"));
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    // The result is the pressed button's StandardButton value, which Execute compares with Yes.
    return box.exec();
}

} // namespace

// For example, "proxy:3128" gives server "proxy" and port 3128, while "3128" alone gives an empty
// server and port 3128. The split is at the first colon: "a:b:1" leaves "b:1" as the port text,
// which is no number, so the port becomes 0.
ProxyParts SplitProxyServer(const QString &proxyServer)
{
    ProxyParts parts;
    const qsizetype colon = proxyServer.indexOf(QLatin1Char(':'));
    if (colon >= 0)
        parts.server = proxyServer.left(colon);
    bool ok = false;
    const int port = (colon >= 0 ? proxyServer.mid(colon + 1) : proxyServer).toInt(&ok);
    parts.port = ok ? port : 0;
    return parts;
}

QString UpdaterParameters(const UpdaterCommand &command)
{
    // An empty value must still fill its place. Written as nothing, it would vanish between two
    // blanks when the text is split, and the nine arguments left would no longer match their
    // positions.
    const auto orBlank = [](const QString &value) { return value.isEmpty() ? kBlankArgument : value; };
    // The folder may contain blanks; the quotes keep it in one piece when SplitUpdaterParameters
    // reads the text back.
    const auto quoted = [](const QString &value) { return QLatin1Char('"') + value + QLatin1Char('"'); };
    return QStringList{command.moduleName,
                       command.curVersion,
                       command.actVersion,
                       orBlank(command.proxyServer),
                       QString::number(command.proxyPort),
                       orBlank(command.proxyUser),
                       orBlank(command.proxyPass),
                       quoted(command.initialDir),
                       quoted(command.downloadURL),
                       command.language == ru ? QStringLiteral("ru") : QStringLiteral("en")}
        .join(QLatin1Char(' '));
}

// Walks the text once with two flags: one for being inside quotes, one for having begun an
// argument. The text x "b c" " " gives three arguments: x, then b c, then a single blank.
QStringList SplitUpdaterParameters(const QString &text)
{
    QStringList arguments;
    QString current;
    bool inArgument = false;
    bool quoted = false;
    for (const QChar ch : text) {
        if (ch == QLatin1Char('"')) {
            quoted = !quoted;
            // A quote begins an argument even if no character follows, so a pair of quotes with
            // nothing between them still yields an empty argument.
            inArgument = true;
        } else if (!quoted && ch.unicode() <= u' ') {
            // The exchange hands over the finished argument and leaves current empty for the next
            // one. In a run of several blanks the flag is already false, so no empty arguments
            // arise.
            if (inArgument)
                arguments.append(std::exchange(current, {}));
            inArgument = false;
        } else {
            current.append(ch);
            inArgument = true;
        }
    }
    // The last argument has no blank behind it and would be lost without this step; in
    // UpdaterParameters' text that is the language.
    if (inArgument)
        arguments.append(current);
    return arguments;
}

TUpdateComp::TUpdateComp(QString fileVersion, QObject *owner)
    : QObject(owner), FFileVersion(std::move(fileVersion)), FDMUpdate(std::make_unique<TDMUpdate>())
{
}

TUpdateComp::~TUpdateComp() = default;

QString TUpdateComp::ExecutablePath() const
{
    return FExecutablePath.isEmpty() ? QCoreApplication::applicationFilePath() : FExecutablePath;
}

bool TUpdateComp::IsORVUTrader(const QString &strAppPath)
{
    if (strAppPath.isEmpty())
        return false;
    // Only the last extension is replaced: for "app.v2.bin" the marker is "app.v2.loc" in the same
    // folder.
    const QFileInfo app(strAppPath);
    return QFileInfo::exists(app.path() + QLatin1Char('/') + app.completeBaseName() + QStringLiteral(".loc"));
}

QString TUpdateComp::GetUserAppDir()
{
    return platform::userDataDir();
}

QString TUpdateComp::UpdaterCopyPath(const QString &moduleName)
{
    return GetUserAppDir() + QStringLiteral("/ORVU/") + moduleName + QLatin1Char('/') + kShippedUpdater;
}

int TUpdateComp::PrepareFiles(const QString &strAppPath)
{
    // Where the marker exists no copy is made, and StartUpdater finds only what the user's folder
    // already holds.
    if (strAppPath.isEmpty() || IsORVUTrader(strAppPath))
        return 0;
    const QFileInfo app(strAppPath);
    const QString target = UpdaterCopyPath(app.completeBaseName());
    // QFile::copy does not create folders, so the whole path has to exist first.
    QDir().mkpath(QFileInfo(target).path());
    const QString shipped = app.absolutePath() + QLatin1Char('/') + kShippedUpdater;
    // An updater that is not shipped leaves an earlier copy in place.
    if (QFileInfo::exists(shipped)) {
        // QFile::copy refuses to overwrite an existing file, so an earlier copy has to go before
        // the new one can take its place.
        QFile::remove(target);
        if (QFile::copy(shipped, target))
            QFile::setPermissions(target, QFile::permissions(shipped));
    }
    return 0;
}

void TUpdateComp::ReadModuleInfo()
{
    // Both values are emptied first, so that without an executable path they stay empty and
    // Execute stops at its required values instead of using those of an earlier run.
    FModuleName.clear();
    FInitialDir.clear();
    FCurVersion = FFileVersion;
    const QString exe = ExecutablePath();
    if (exe.isEmpty())
        return;
    const QFileInfo info(exe);
    FModuleName = info.completeBaseName();
    FInitialDir = info.absolutePath() + QLatin1Char('/');
}

void TUpdateComp::ShowFailure(const QString &message)
{
    showBox(FModuleName, QStringLiteral("В процессе проверки версии произошла ошибка: ") + message,
            QMessageBox::NoIcon);
    // Releases the transport along with its proxy object. Execute builds a new pair on its next
    // run; until then nothing may use FDMUpdate, which is why the callers return right after this.
    FDMUpdate.reset();
}

int TUpdateComp::Execute()
{
    ReadModuleInfo();

    // Pairs each member with the name shown to the user. The pointers are read after
    // ReadModuleInfo has filled three of the members, and the first empty one in this order is the
    // one reported.
    const std::pair<const QString *, QLatin1StringView> required[] = {
        {&FModuleName, QLatin1StringView("InternalName")}, {&FCurVersion, QLatin1StringView("CurVersion")},
        {&FSoftwareID, QLatin1StringView("SoftwareID")},   {&FInitialDir, QLatin1StringView("InitialDir")},
        {&FServerPath, QLatin1StringView("ServerPath")},
    };
    for (const auto &[value, name] : required) {
        if (value->isEmpty()) {
            showBox(FModuleName, QStringLiteral("Не задан параметр \"%1\"").arg(name), QMessageBox::NoIcon);
            return 2;
        }
    }

    int code = 0;
    QString text;
    try {
        if (!FDMUpdate)
            FDMUpdate = std::make_unique<TDMUpdate>();
        // Settings are taken out, changed and put back, so everything except the proxy keeps its
        // present value.
        soap::TransportSettings settings = FDMUpdate->transport.settings();
        settings.proxy = FProxy;
        FDMUpdate->transport.setSettings(settings);
        // This address serves the download-link request in StartUpdater; the version request runs
        // on the worker's own transport and gets the address through setRequest.
        FDMUpdate->HTTPRIO.setUrl(IUpdateSrv::urlFor(FServerPath));

        // An owner that is no widget gives a null parent here, and the splash window becomes a
        // top-level window.
        TFormSplashZentrup splash(qobject_cast<QWidget *>(parent()));
        splash.setRequest(FSoftwareID, FCurVersion, FServerPath, FProxy);
        splash.exec();
        code = splash.ErrCode();
        text = splash.ErrMsg();
        // Stored before the code is looked at. With code 2 the text is the new version that
        // StartUpdater passes on; with code 1 the same member holds the error text.
        FActVersion = text;
    } catch (const std::exception &error) {
        ShowFailure(platform::errorText(error));
        return 2;
    }

    switch (code) {
    case 1:
        showBox(FModuleName, text, QMessageBox::Critical);
        return 2;
    case 2:
        // Escape counts as No in a box with these two buttons, so nothing but a pressed Yes goes
        // on to the updater.
        if (showBox(FModuleName, QStringLiteral("Версия программы устарела. Обновить программу?"),
                    QMessageBox::Question, QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
            return 2;
        return StartUpdater();
    // Any code other than 1 and 2, with 0 among them, lets the program go on.
    default:
        return 0;
    }
}

int TUpdateComp::StartUpdater()
{
    QString strErrMsg;
    int iErrCode = 0;
    try {
        // The request runs on the calling thread, so this call returns only when the answer or a
        // failure is there.
        FDownloadURL = FDMUpdate->HTTPRIO.GetDownloadLinkNew(FSoftwareID, strErrMsg, iErrCode);
    } catch (const soap::TransportError &error) {
        // Handlers are tried in order, so this one stands before the general one: it still has the
        // HTTP status from which the message is worded.
        ShowFailure(soap::HTTPErrorText(error.httpStatus(), error.message(), soap::HTTPErrorVariant::Update));
        return 2;
    } catch (const std::exception &error) {
        ShowFailure(platform::errorText(error));
        return 2;
    }
    // A well-formed answer can still carry a refusal; its own text is then shown.
    if (iErrCode != 0) {
        ShowFailure(strErrMsg);
        return 2;
    }

    const ProxyParts proxy = SplitProxyServer(FProxy.proxy);
    const UpdaterCommand command{FModuleName, FCurVersion,     FActVersion, proxy.server, proxy.port,
                                 FProxy.user, FProxy.password, FInitialDir, FDownloadURL, FLanguage};

    const QString copy = UpdaterCopyPath(FModuleName);
    // Tested apart from the start so that a missing copy is reported with its path, not as a
    // failed launch.
    if (!QFileInfo::exists(copy)) {
        showBox(FModuleName, QStringLiteral("Невозможно найти файл: ") + copy, QMessageBox::Critical);
        return 2;
    }
    // The shell's "open" of the original: the updater runs on its own, nobody waits for it.
    if (!QProcess::startDetached(copy, SplitUpdaterParameters(UpdaterParameters(command)))) {
        ShowFailure(QStringLiteral("не удалось запустить программу обновления ") + copy);
        return 2;
    }
    return 1;
}

} // namespace update
