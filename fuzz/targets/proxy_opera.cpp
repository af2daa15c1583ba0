// Opera's proxy on any bytes: the Chromium-based Opera's Preferences (JSON) when the input
// starts with '{', else Opera 12's operaprefs.ini.

#include "fuzzcheck.h"
#include "fuzzfiles.h"
#include "proxycheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);
    try {
        if (bytes.trimmed().startsWith('{')) {
            fuzz::removeFile(QStringLiteral("opera/.opera/operaprefs.ini"));
            fuzz::writeFile(QStringLiteral("opera/.config/opera/Preferences"), bytes);
        } else {
            fuzz::removeFile(QStringLiteral("opera/.config/opera/Preferences"));
            fuzz::writeFile(QStringLiteral("opera/.opera/operaprefs.ini"), bytes);
        }
        const auto env = fuzz::quietEnvironment(fuzz::scratch().filePath(QStringLiteral("opera")));
        fuzz::checkDiscovered(platform::GetOperaProxy(env));
    } catch (const std::exception &e) {
        fuzz::unexpected(e); // discovery never fails visibly
    }
    return 0;
}
