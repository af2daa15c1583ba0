// Stands in for the updater: writes the arguments it was started with, as a JSON array, to
// the file that VASKREL_RECORDARGS_FILE names, and ends.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QString>

int main(int argc, char *argv[])
{
    const QByteArray target = qgetenv("VASKREL_RECORDARGS_FILE");
    if (target.isEmpty())
        return 2;
    QJsonArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    // Written whole or not at all, so that a reader never sees half of it.
    QSaveFile file(QString::fromLocal8Bit(target));
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write(QJsonDocument(arguments).toJson());
    return file.commit() ? 0 : 1;
}
