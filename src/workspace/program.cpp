#include "program.h"

#include "createoffert.h"
#include "infof.h"
#include "messages.h"

#include "platform/appinfo.h"
#include "soap/transport.h"
#include "tradingservice/dmoduleinit.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QSettings>
#include <QTranslator>

namespace workspace {

void installRussianTranslations(QApplication &app)
{
    auto *translator = new QTranslator(&app);
    if (translator->load(QLocale(QLocale::Russian, QLocale::Belarus), QStringLiteral("qtbase"),
                         QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(translator);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Belarus));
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

    TInfoF sessionChoice(dm, mainWindow, firmId, traderId);
    auto chooseSession = [&]() -> bool {
        sessionChoice.exec();
        if (sessionChoice.Tag == 5)
            return false;
        mainWindow.LoadingData();
        return true;
    };
    if (!chooseSession())
        return 0;
    QObject::connect(&mainWindow, &TCreateOffertF::returnToSessionChoiceRequested, &mainWindow, [&] {
        sessionChoice.reload();
        if (!chooseSession())
            QApplication::quit();
    });
    mainWindow.showMaximized();
    return QApplication::exec();
}

} // namespace workspace
