#include "program.h"

#include "createoffert.h"
#include "form3.h"
#include "form4.h"
#include "infof.h"
#include "messages.h"
#include "newbid.h"

#include "platform/appinfo.h"
#include "soap/transport.h"
#include "tradingservice/dmoduleinit.h"

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QSettings>
#include <QTranslator>

namespace workspace {

bool installRussianTranslations(QApplication &app)
{
    const QLocale russian(QLocale::Russian, QLocale::Belarus);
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
    delete translator;
    return false;
}

int runProgram(QApplication &app)
{
    QApplication::setApplicationName(QStringLiteral("vaskrel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Заявки на торги по секции металлопродукция"));
    installRussianTranslations(app);
    soap::setBlockingCallHooks({[] { QApplication::setOverrideCursor(Qt::WaitCursor); },
                                [] { QApplication::restoreOverrideCursor(); }});

    // Until the server locator and the sign-in take over, the settings file names the
    // trading server and the signed-in firm and trader.
    QSettings settings(platform::settingsFilePath(), QSettings::IniFormat);
    const QUrl basePath(settings.value(QStringLiteral("Server/BasePath")).toString());
    const int firmId = settings.value(QStringLiteral("Server/FirmID")).toInt();
    const int traderId = settings.value(QStringLiteral("Server/TraderID")).toInt();
    if (!basePath.isValid() || basePath.isEmpty()) {
        showError(
            nullptr,
            QStringLiteral("В файле настроек %1 не указан адрес сервера (раздел [Server], ключ BasePath).")
                .arg(platform::settingsFilePath()));
        return 1;
    }

    tradingservice::TDModuleInitF dm;
    dm.setBasePath(basePath);
    TCreateOffertF mainWindow(dm);
    mainWindow.setIdentity(firmId, traderId);
    QObject::connect(&mainWindow, &TCreateOffertF::terminateRequested, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    TForm3 help(&mainWindow);
    TForm4 coke(&mainWindow);
    mainWindow.NewBid->setCokeWindow(&coke);

    if (!mainWindow.FormCreate())
        return 0;
    QObject::connect(mainWindow.InfoF, &TInfoF::terminateRequested, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    mainWindow.showMaximized();
    return QApplication::exec();
}

} // namespace workspace
