#pragma once

// What the fuzz targets share: a failed check ends the run with a message (libFuzzer keeps the
// input), and an exception of a type that the code under test does not promise is one.

#include <QByteArray>
#include <QRegularExpression>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <typeinfo>

namespace fuzz {

[[noreturn]] inline void fail(const QString &what)
{
    std::fprintf(stderr, "\n*** fuzz check failed: %s\n", what.toUtf8().constData());
    std::abort();
}

inline void check(bool condition, const QString &what)
{
    if (!condition)
        fail(what);
}

// An exception that escaped although no exception of its type may: reported with its type.
[[noreturn]] inline void unexpected(const std::exception &e)
{
    fail(QStringLiteral("unexpected exception %1: %2")
             .arg(QString::fromLatin1(typeid(e).name()), QString::fromUtf8(e.what())));
}

// A message for the user that quotes the input must quote it as it is: a place marker ("%1") in
// it that the input does not hold is one that QString::arg left behind, or one taken from the
// input where a later argument went instead.
inline void checkMessage(const QString &message, const QByteArray &input)
{
    static const QRegularExpression marker(QStringLiteral("%L?[0-9]{1,2}"));
    for (auto it = marker.globalMatch(message); it.hasNext();) {
        const QString found = it.next().captured();
        const QByteArray ascii = found.toLatin1();
        QByteArray utf16le, utf16be;
        for (char c : ascii) {
            utf16le.append(c).append('\0');
            utf16be.append('\0').append(c);
        }
        if (!input.contains(ascii) && !input.contains(utf16le) && !input.contains(utf16be) &&
            !input.contains("&#"))
            fail(QStringLiteral("a message with a place marker that the input does not hold: ") + message);
    }
}

// The input as a byte array over libFuzzer's own buffer: a read past its end is caught by ASan
// (a copy would have a terminating NUL and room behind it).
inline QByteArray bytesOf(const std::uint8_t *data, std::size_t size)
{
    return QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
}

} // namespace fuzz
