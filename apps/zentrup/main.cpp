// Zentrup, the updater. Its window and download come with the update work; until then it
// opens an empty window.
#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zentrup"));
    QWidget window;
    window.setObjectName(QStringLiteral("TZentrupF"));
    window.setWindowTitle(QStringLiteral("Обновление программы"));
    window.resize(480, 240);
    window.show();
    return QApplication::exec();
}
