#pragma once

// Zentrup's command line: the ten arguments the client's update check hands over.

#include <QString>
#include <QStringList>

#include <optional>

namespace updater {

enum TLanguage { en, ru };

// The ten values, read.
struct TArguments {
    QString ModuleName;      // 1: the client's executable name without extension
    QString CurVersion;      // 2: shown
    QString ActVersion;      // 3: shown
    QString ProxyServer;     // 4: empty for a direct connection
    int ProxyPort = 0;       // 5
    QString ProxyUser;       // 6: empty when none
    QString ProxyPass;       // 7: empty when none
    QString InitialDir;      // 8: the program's folder, as given (with its trailing separator)
    QString URL;             // 9: the installer's download address
    TLanguage Language = en; // 10

    bool operator==(const TArguments &) const = default;
};

// Reads the arguments as they come (without the program's own name): exactly ten or nothing.
// A single blank in 4, 6 or 7 means none; 5 is a decimal port, 0 when it is a single blank, no
// number or out of range; 10 is Russian when it is "ru" exactly, English otherwise.
std::optional<TArguments> ReadCommandLine(const QStringList &arguments);

// The ten arguments that read back as these values: none as a single blank, the port in
// decimal, the language as "ru" or "en".
QStringList WriteCommandLine(const TArguments &arguments);

} // namespace updater
