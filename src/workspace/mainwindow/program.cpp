/*
 * Sets up the application and runs it to its end. runProgram installs the locale, creates the data
 * module and the windows, and enters the event loop only if the start-up chain succeeds. These
 * objects live on its stack and are destroyed in reverse order, so the data module outlasts the
 * windows that refer to it.
 */
#include "program.h"

#include "createoffert.h"
#include "form3.h"
#include "startupchain.h"
#include "workspace/coke/form4.h"
#include "workspace/common/messages.h"
#include "workspace/newbid/newbid.h"
#include "workspace/sessionchoice/infof.h"

#include "platform/appinfo.h"
#include "platform/serviceworker.h"
#include "soap/transport.h"
#include "tradingservice/dmoduleinit.h"

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QScopeGuard>
#include <QTranslator>

namespace workspace {

bool installRussianTranslations(QApplication &app)
{
    const QLocale russian(QLocale::Russian, QLocale::Belarus);
    // Set before the search, so the locale applies even when no translation file is found.
    QLocale::setDefault(russian);
    if (app.findChild<QTranslator *>(QStringLiteral("qtbase_ru"), Qt::FindDirectChildrenOnly))
        return true;
    // Qt's own folder first; a copy beside the program serves an installation without it.
    const QStringList folders = {
        QLibraryInfo::path(QLibraryInfo::TranslationsPath),
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations")),
        QStringLiteral("/usr/share/qt6/translations")};
    auto *translator = new QTranslator(&app);
    translator->setObjectName(QStringLiteral("qtbase_ru"));
    for (const QString &folder : folders) {
        if (translator->load(russian, QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
            QCoreApplication::installTranslator(translator);
            return true;
        }
    }
    // A translator left under app would be found by name on the next call, which would then report
    // success wrongly.
    delete translator;
    return false;
}

void setUpApplication(QApplication &app)
{
    QApplication::setApplicationName(QStringLiteral("vaskrel"));
    installRussianTranslations(app);
}

int runProgram(QApplication &app)
{
    setUpApplication(app);
    // Override cursors stack, so each start hook needs its matching end hook.
    soap::setBlockingCallHooks({[] { QApplication::setOverrideCursor(Qt::WaitCursor); },
                                [] { QApplication::restoreOverrideCursor(); }});

    tradingservice::TDModuleInitF dm;
    TCreateOffertF mainWindow(dm);
    // Queued, so that quit waits for the event loop and does not run inside closeEvent.
    QObject::connect(&mainWindow, &TCreateOffertF::terminateRequested, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    // Declared after their parent, both dialogs are destroyed first and detach from it; in the
    // other order the parent would delete objects on the stack.
    TForm3 help(&mainWindow);
    TForm4 coke(&mainWindow);
    mainWindow.NewBid->setCokeWindow(&coke);

    // Workers that a closed window abandoned get a moment to finish before the program ends.
    const auto finish = qScopeGuard([] { platform::waitForWorkers(2000); });
    if (!mainWindow.Startup->StartUp(platform::settingsFilePath()))
        return 0;
    // FormCreate creates InfoF during the start-up chain, so it can be connected only now.
    QObject::connect(mainWindow.InfoF, &TInfoF::terminateRequested, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    mainWindow.showMaximized();
    return QApplication::exec();
}

} // namespace workspace
