#include "officestamp.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

#ifndef VASKREL_OFFICE_SCRIPT_SOURCE
#define VASKREL_OFFICE_SCRIPT_SOURCE ""
#endif

namespace office {

namespace {

// The script's exit codes.
constexpr int kExitNoUno = 2;
constexpr int kExitNoOffice = 3;
constexpr int kExitWrongKind = 4;

bool executable(const QString &path)
{
    const QFileInfo info(path);
    return !path.isEmpty() && info.isFile() && info.isExecutable();
}

// The last line the script wrote to standard error, bounded.
QString lastLine(const QByteArray &err)
{
    const QList<QByteArray> lines = err.trimmed().split('\n');
    return QString::fromUtf8(lines.value(lines.size() - 1).trimmed().left(300));
}

} // namespace

OfficeTools OfficeTools::found()
{
    OfficeTools tools;
    if (executable(QStringLiteral("/usr/bin/python3")))
        tools.python = QStringLiteral("/usr/bin/python3");
    else
        tools.python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    tools.soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (tools.soffice.isEmpty() && executable(QStringLiteral("/usr/lib/libreoffice/program/soffice")))
        tools.soffice = QStringLiteral("/usr/lib/libreoffice/program/soffice");
    // Installed: beside the program (the installer's layout) or in its share folder.
    const QDir programFolder(QCoreApplication::applicationDirPath());
    for (const QString &installed :
         {programFolder.filePath(QStringLiteral("officestamp.py")),
          programFolder.filePath(QStringLiteral("../share/vaskrel/officestamp.py"))}) {
        if (tools.script.isEmpty() && QFileInfo::exists(installed))
            tools.script = QDir::cleanPath(installed);
    }
    if (tools.script.isEmpty() && QFileInfo::exists(QStringLiteral(VASKREL_OFFICE_SCRIPT_SOURCE)))
        tools.script = QStringLiteral(VASKREL_OFFICE_SCRIPT_SOURCE);
    return tools;
}

QString officeMissingMessage()
{
    return QStringLiteral(
        "Для файлов Word и Excel 97-2003 (.doc, .xls) нужен LibreOffice, а он не установлен. "
        "Установите пакеты libreoffice-calc-nogui, libreoffice-writer-nogui и python3-uno.");
}

QByteArray stampWithOffice(OfficeDocument kind, const QString &sourcePath, const QString &heading,
                           const OfficeTools &tools)
{
    if (!executable(tools.python) || !executable(tools.soffice))
        throw StampError(officeMissingMessage());
    if (tools.script.isEmpty() || !QFileInfo::exists(tools.script))
        throw StampError(
            QStringLiteral("Не найден сценарий officestamp.py, которым программа готовит файлы Word и "
                           "Excel 97-2003: переустановите программу."));

    const QString extension = kind == OfficeDocument::Xls ? QStringLiteral("xls") : QStringLiteral("doc");
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/vaskrel-specif-XXXXXX"));
    if (!work.isValid())
        throw StampError(QStringLiteral("Не удалось создать временную папку: %1").arg(work.errorString()));
    const QString source = work.filePath(QStringLiteral("source.") + extension);
    const QString target = work.filePath(QStringLiteral("stamped.") + extension);
    const QString profile = work.filePath(QStringLiteral("profile"));
    {
        QFile in(sourcePath);
        if (!in.open(QIODevice::ReadOnly))
            throw StampError(
                QStringLiteral("Не удалось открыть файл «%1»: %2").arg(sourcePath, in.errorString()));
        QFile copy(source);
        if (!copy.open(QIODevice::WriteOnly))
            throw StampError(QStringLiteral("Не удалось создать временный файл: %1").arg(copy.errorString()));
        char chunk[65536];
        for (qint64 n; (n = in.read(chunk, sizeof chunk)) > 0;)
            if (copy.write(chunk, n) != n)
                throw StampError(
                    QStringLiteral("Не удалось создать временный файл: %1").arg(copy.errorString()));
        if (in.error() != QFileDevice::NoError)
            throw StampError(
                QStringLiteral("Не удалось прочитать файл «%1»: %2").arg(sourcePath, in.errorString()));
    }
    // LibreOffice's own temporary files go into the same folder, so that they go with it even
    // when LibreOffice is ended.
    const QString officeTemp = work.filePath(QStringLiteral("tmp"));
    if (!QDir().mkpath(profile) || !QDir().mkpath(officeTemp))
        throw StampError(QStringLiteral("Не удалось создать временную папку для LibreOffice."));

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), officeTemp);
    process.setProcessEnvironment(environment);
    process.setProgram(tools.python);
    process.setArguments({tools.script, extension, source, target, profile, tools.soffice,
                          QString::number(std::max(1, tools.timeoutMs / 1000))});
    // The script and LibreOffice in a process group of their own, to be ended together.
    process.setChildProcessModifier([] { ::setsid(); });
    process.start();
    if (!process.waitForStarted(10000))
        throw StampError(officeMissingMessage());
    const qint64 group = process.processId();
    process.write(heading.toUtf8());
    process.closeWriteChannel();
    if (!process.waitForFinished(tools.timeoutMs)) {
        // Still running, so the group still exists: every process of it is ended.
        ::kill(-pid_t(group), SIGKILL);
        process.waitForFinished(5000);
        throw StampError(QStringLiteral("LibreOffice не подготовил файл спецификации за %1 с.")
                             .arg(tools.timeoutMs / 1000));
    }
    const QString why = lastLine(process.readAllStandardError());
    if (process.exitStatus() != QProcess::NormalExit)
        throw StampError(
            QStringLiteral("LibreOffice не смог подготовить файл спецификации: работа прервана."));
    switch (process.exitCode()) {
    case 0:
        break;
    case kExitNoUno:
        throw StampError(officeMissingMessage());
    case kExitNoOffice:
        throw StampError(QStringLiteral("Не удалось запустить LibreOffice: %1").arg(why));
    case kExitWrongKind:
        throw StampError(
            kind == OfficeDocument::Xls
                ? QStringLiteral("Файл не является книгой Excel, которую может открыть LibreOffice.")
                : QStringLiteral("Файл не является документом Word, который может открыть LibreOffice."));
    default:
        throw StampError(QStringLiteral("LibreOffice не смог подготовить файл спецификации: %1").arg(why));
    }
    QFile stamped(target);
    if (!stamped.open(QIODevice::ReadOnly))
        throw StampError(QStringLiteral("LibreOffice не записал файл спецификации."));
    return stamped.readAll();
}

} // namespace office
