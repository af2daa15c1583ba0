// Firefox's proxy: the profile list (profiles.ini) and the profile's prefs.js on any bytes. The
// input is prefs.js, with a profiles.ini naming the profile "p" in front of it; or, when it holds
// a NUL, profiles.ini before the NUL and prefs.js of the profile "p" after it.

#include "fuzzcheck.h"
#include "fuzzfiles.h"
#include "proxycheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);
    const qsizetype nul = bytes.indexOf('\0');
    const QByteArray profiles =
        nul < 0 ? QByteArray("[Profile0]\nName=default\nIsRelative=1\nPath=p\nDefault=1\n") : bytes.left(nul);
    const QByteArray prefs = nul < 0 ? bytes : bytes.mid(nul + 1);
    try {
        fuzz::writeFile(QStringLiteral("firefox/.mozilla/firefox/profiles.ini"), profiles);
        fuzz::writeFile(QStringLiteral("firefox/.mozilla/firefox/p/prefs.js"), prefs);
        const auto env = fuzz::quietEnvironment(fuzz::scratch().filePath(QStringLiteral("firefox")));
        fuzz::checkDiscovered(platform::GetFirefoxProxy(env));
    } catch (const std::exception &e) {
        fuzz::unexpected(e); // discovery never fails visibly
    }
    return 0;
}
