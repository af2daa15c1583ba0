#include "workspace/mainwindow/program.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    return workspace::runProgram(app);
}
