/*
 * Converts between the updater's ten positional arguments and TArguments, in both directions. An
 * empty proxy server, user or password travels as a single blank, which keeps its position filled
 * and is turned back into an empty text on reading.
 */
#include "commandline.h"

namespace updater {

namespace {

const QString kNone = QStringLiteral(" ");

QString orNothing(const QString &argument)
{
    return argument == kNone ? QString() : argument;
}

int portOf(const QString &argument)
{
    // Five digits are enough for 65535, and the limit keeps toInt below from overflowing.
    if (argument.isEmpty() || argument.size() > 5)
        return 0;
    // Only the digits 0 to 9 pass, so a sign or a blank anywhere gives 0.
    for (const QChar ch : argument)
        if (ch < u'0' || ch > u'9')
            return 0;
    const int port = argument.toInt();
    // Five digits can still be too many: "70000" gives 0.
    return port <= 65535 ? port : 0;
}

} // namespace

std::optional<TArguments> ReadCommandLine(const QStringList &arguments)
{
    // The values are known by position alone, so with another count there is no telling which one
    // is missing.
    if (arguments.size() != 10)
        return std::nullopt;
    TArguments read;
    read.ModuleName = arguments[0];
    read.CurVersion = arguments[1];
    read.ActVersion = arguments[2];
    read.ProxyServer = orNothing(arguments[3]);
    read.ProxyPort = portOf(arguments[4]);
    read.ProxyUser = orNothing(arguments[5]);
    read.ProxyPass = orNothing(arguments[6]);
    read.InitialDir = arguments[7];
    read.URL = arguments[8];
    read.Language = arguments[9] == QLatin1String("ru") ? ru : en;
    return read;
}

QStringList WriteCommandLine(const TArguments &arguments)
{
    // The counterpart of orNothing. A value that is itself a single blank reads back as empty.
    const auto orBlank = [](const QString &value) { return value.isEmpty() ? kNone : value; };
    return {arguments.ModuleName,
            arguments.CurVersion,
            arguments.ActVersion,
            orBlank(arguments.ProxyServer),
            QString::number(arguments.ProxyPort),
            orBlank(arguments.ProxyUser),
            orBlank(arguments.ProxyPass),
            arguments.InitialDir,
            arguments.URL,
            arguments.Language == ru ? QStringLiteral("ru") : QStringLiteral("en")};
}

} // namespace updater
