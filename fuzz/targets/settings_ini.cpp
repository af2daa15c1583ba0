// The settings file (vaskrel.ini) on any bytes: the locator's settings read from it, and the
// same file read from its text, agree key by key.

#include "fuzzcheck.h"
#include "fuzzfiles.h"

#include "locator/inifile.h"
#include "locator/pathloader.h"

using namespace locator;

// Writes the input to a file, reads it as one IniFile and builds a second from the same bytes
// decoded as UTF-8, then compares the two over a fixed list of keys. After that,
// ReadPathLoaderSettings fills a TPathLoader from the same file, and the last checks look at the
// settings it ends up with.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);
    try {
        const QString path = fuzz::writeFile(QStringLiteral("vaskrel.ini"), bytes);
        const IniFile fromFile(path);
        const IniFile fromText = IniFile::fromText(QString::fromUtf8(bytes));
        static const char *const keys[][2] = {
            {"PathLoader", "MenuID"},
            {"PathLoader", "AllowSetProxy"},
            {"PathLoader", "PathLoaderURLType"},
            {"PathLoader", "PathLoaderURL"},
            {"PathLoader", "DefaultHost"},
            {"PathLoader", "DefaultAddress"},
            {"PathLoader", "LocalAddress"},
            {"Proxy", "ProxyServer"},
            {"Proxy", "ProxyUser"},
            {"Proxy", "ProxyPassword"},
            {"", "a"},
            {"pathloader", "menuid"},
        };
        for (const auto &[sectionName, keyName] : keys) {
            const QString section = QString::fromLatin1(sectionName);
            const QString key = QString::fromLatin1(keyName);
            const QString text = fromFile.ReadString(section, key, QStringLiteral("\x01"));
            fuzz::check(text == fromText.ReadString(section, key, QStringLiteral("\x01")),
                        QStringLiteral("the file and its text read differently"));
            // Shows presence without ValueExists: a key that is there gives the same text whatever
            // the default, while an absent one gives "\x01" and then "\x02". A value that is
            // itself "\x01" still counts as present, since both reads return it.
            const bool exists = text == fromFile.ReadString(section, key, QStringLiteral("\x02"));
            fuzz::check(fromFile.ValueExists(section, key) == exists,
                        QStringLiteral("ValueExists disagrees"));
            const int number = fromFile.ReadInteger(section, key, -7);
            fuzz::check(number == fromText.ReadInteger(section, key, -7), QStringLiteral("integers differ"));
            // The default passed to ReadBool is true, so a false can only have come from the
            // value.
            if (text == QStringLiteral("0"))
                fuzz::check(number == 0 && !fromFile.ReadBool(section, key, true),
                            QStringLiteral("0 is not false"));
        }
        TPathLoader loader;
        ReadPathLoaderSettings(loader, path);
        // An empty file has to pass this too, so an endpoint must be there even when the file
        // names none.
        fuzz::check(!loader.EndpointListText().isEmpty(), QStringLiteral("no locator endpoint at all"));
        // When the user may set the proxy, the three values of the Proxy section must stay out of
        // the loader even if the file has them.
        if (loader.AllowSetProxy())
            fuzz::check(loader.Proxy().isEmpty() && loader.ProxyUserName().isEmpty() &&
                            loader.ProxyPassword().isEmpty(),
                        QStringLiteral("a proxy read although the user may set one"));
        (void)SplitDelimitedText(
            fromText.ReadString(QStringLiteral("PathLoader"), QStringLiteral("PathLoaderURL"), {}));
    } catch (const std::exception &e) {
        fuzz::unexpected(e);
    }
    return 0;
}
