/*
 * Loads an installer and its optional .p7s signature into memory and finds the version the
 * installer states about itself. The version is taken from the bytes before the signature is
 * looked for, so a file without a version line is refused first. Failures leave as SandboxError,
 * never as a partly filled package.
 */
#include "updatepackage.h"

#include "database.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

namespace sandbox {

namespace {

constexpr qsizetype kVersionLineWithin = 4096;

QByteArray readWhole(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        throw SandboxError(
            QStringLiteral("Не удаётся прочитать пакет обновления «%1»: %2").arg(file, f.errorString()));
    QByteArray bytes = f.readAll();
    // readAll returns whatever it got before a failure, so without this check a truncated package
    // would pass as whole.
    if (f.error() != QFileDevice::NoError)
        throw SandboxError(
            QStringLiteral("Не удаётся прочитать пакет обновления «%1»: %2").arg(file, f.errorString()));
    return bytes;
}

} // namespace

std::optional<QString> packageVersion(const QByteArray &bytes)
{
    // The closing LF must also lie within the searched head, so a number cut off at that edge
    // gives no match instead of a shorter version. A CR before the LF prevents a match too.
    static const QRegularExpression line(
        QStringLiteral("(?:^|\\n)VASKREL_PACKAGE_VERSION=([0-9]+(?:\\.[0-9]+)*)\\n"));
    // Latin-1: the head may be followed by any bytes, and only ASCII is looked for.
    const QRegularExpressionMatch m = line.match(QString::fromLatin1(bytes.left(kVersionLineWithin)));
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1);
}

UpdatePackage readUpdatePackage(const QString &file)
{
    UpdatePackage package;
    package.bytes = readWhole(file);
    const std::optional<QString> version = packageVersion(package.bytes);
    if (!version)
        throw SandboxError(QStringLiteral("Файл «%1» не является пакетом обновления: в его начале нет строки "
                                          "VASKREL_PACKAGE_VERSION=ВЕРСИЯ.")
                               .arg(file));
    package.version = *version;
    package.path = "/download/" + QUrl::toPercentEncoding(QFileInfo(file).fileName());
    const QString signatureFile = file + QStringLiteral(".p7s");
    if (QFileInfo::exists(signatureFile))
        package.signature = readWhole(signatureFile);
    return package;
}

} // namespace sandbox
