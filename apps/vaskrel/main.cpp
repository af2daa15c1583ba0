#include "platform/fileversion.h"
#include "workspace/mainwindow/program.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

int main(int argc, char *argv[])
{
    // "vaskrel --version": the compiled version on one line, without a window or a display (the
    // installer's checks and the updater's tests ask the installed program this way).
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s\n", platform::fileVersion().toUtf8().constData());
        return 0;
    }
    QApplication app(argc, argv);
    return workspace::runProgram(app);
}
