#pragma once

// A folder of the fuzz run for the files that the code under test reads or writes, made once and
// removed at exit.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace fuzz {

inline const QTemporaryDir &scratch()
{
    static const QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/vaskrel-fuzz-XXXXXX"));
    return dir;
}

// Writes a file under the scratch folder (its folders made as needed); its full path.
inline QString writeFile(const QString &relativePath, const QByteArray &content)
{
    const QString path = scratch().filePath(relativePath);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        std::abort();
    return path;
}

inline void removeFile(const QString &relativePath)
{
    QFile::remove(scratch().filePath(relativePath));
}

} // namespace fuzz
