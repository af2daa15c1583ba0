// Zentrup, the updater: started by the client's update check with ten arguments, it downloads
// the new version's installer, runs it and starts the client again.
#include "updater/commandline.h"
#include "updater/fmmain.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

int main(int argc, char *argv[])
{
    // The arguments as the system split them; any count but ten ends the program at once.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const std::optional<updater::TArguments> read = updater::ReadCommandLine(arguments);
    if (!read)
        return 0;

    // Qt sees only the program's name: none of the ten arguments is an option of its own.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QApplication::setApplicationName(QStringLiteral("zentrup"));
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));

    QTranslator qtTexts;
    if (read->Language == updater::ru &&
        qtTexts.load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);

    updater::TfmMain window(*read);
    window.show();
    return QApplication::exec();
}
