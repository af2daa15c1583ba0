// Zentrup's command line reader over any argument list (the input split at NUL bytes, each
// piece UTF-8): ten arguments read, written back and read again give the same values, and the
// values taken as they are stay as they came; any other count is refused.

#include "fuzzcheck.h"

#include "updater/commandline.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);
    QStringList arguments;
    for (const QByteArray &piece : bytes.split('\0'))
        arguments << QString::fromUtf8(piece);
    if (bytes.isEmpty())
        arguments.clear();

    const std::optional<updater::TArguments> read = updater::ReadCommandLine(arguments);
    fuzz::check(read.has_value() == (arguments.size() == 10),
                QStringLiteral("count %1").arg(arguments.size()));
    if (!read)
        return 0;
    fuzz::check(read->ModuleName == arguments[0] && read->CurVersion == arguments[1] &&
                    read->ActVersion == arguments[2] && read->InitialDir == arguments[7] &&
                    read->URL == arguments[8],
                QStringLiteral("a value taken as it is changed"));
    fuzz::check(read->ProxyPort >= 0 && read->ProxyPort <= 65535,
                QStringLiteral("port %1").arg(read->ProxyPort));
    fuzz::check((read->Language == updater::ru) == (arguments[9] == QLatin1String("ru")),
                QStringLiteral("language of ") + arguments[9]);
    for (const QString *value : {&read->ProxyServer, &read->ProxyUser, &read->ProxyPass})
        fuzz::check(*value != QLatin1String(" "), QStringLiteral("a single blank read as a value"));

    const QStringList written = updater::WriteCommandLine(*read);
    fuzz::check(written.size() == 10, QStringLiteral("written %1").arg(written.size()));
    fuzz::check(updater::ReadCommandLine(written) == read, QStringLiteral("written back, read differently"));
    return 0;
}
