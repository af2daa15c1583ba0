// The desktop's proxy on any bytes. The first byte chooses the source:
//   0 (mod 3): KDE's kioslaverc; after a NUL, the value of the environment variables that a
//              "ProxyType=4" configuration may name (PROXY_A, PROXY_B);
//   1: what "gsettings list-recursively org.gnome.system.proxy" prints;
//   2: http_proxy; after a NUL, no_proxy, asked about a few hosts.

#include "fuzzcheck.h"
#include "fuzzfiles.h"
#include "proxycheck.h"

#include <QUrl>

// Sets up one of three proxy sources, picked by the first byte, and asks platform::GetSystemProxy
// what it finds there. Each run starts from a quietEnvironment over the scratch folder "desktop":
// the first case writes a file into it, the second answers in place of the gsettings program, and
// the third sets variables only. checkDiscovered judges the result in all three, and the third
// also asks proxyFromEnvironment about single addresses.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray bytes = fuzz::bytesOf(data + 1, size - 1);
    const qsizetype nul = bytes.indexOf('\0');
    const QByteArray first = nul < 0 ? bytes : bytes.left(nul);
    const QString second = nul < 0 ? QString() : QString::fromUtf8(bytes.mid(nul + 1));
    try {
        auto env = fuzz::quietEnvironment(fuzz::scratch().filePath(QStringLiteral("desktop")));
        switch (data[0] % 3) {
        case 0:
            fuzz::writeFile(QStringLiteral("desktop/.config/kioslaverc"), first);
            env.variables.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE"));
            env.variables.insert(QStringLiteral("PROXY_A"), second);
            // PROXY_B gets what follows the first blank: for "a b c", PROXY_A is "a b c" and
            // PROXY_B is "b c". Without a blank it is empty.
            env.variables.insert(QStringLiteral("PROXY_B"), second.section(u' ', 1));
            fuzz::checkDiscovered(platform::GetSystemProxy(env));
            break;
        case 1: {
            int calls = 0;
            env.run = [&](const QString &program, const QStringList &) -> std::optional<QByteArray> {
                // Counted before the program's name is looked at, so the check for exactly one
                // call also fails when another program is asked for.
                ++calls;
                if (program != QLatin1String("gsettings"))
                    return std::nullopt;
                return first;
            };
            fuzz::checkDiscovered(platform::GetSystemProxy(env));
            fuzz::check(calls == 1, QStringLiteral("gsettings asked %1 times").arg(calls));
            break;
        }
        default: {
            env.variables.insert(QStringLiteral("http_proxy"), QString::fromUtf8(first));
            env.variables.insert(QStringLiteral("no_proxy"), second);
            fuzz::checkDiscovered(platform::GetSystemProxy(env));
            // The forms a no_proxy entry may have to match: a name with a port, a bracketed IPv6
            // address, an IPv4 address, a loopback name, and a name in capitals with a closing
            // dot.
            for (const char *url : {"http://trade.example:8080/soap", "https://[2001:db8::1]/",
                                    "http://10.1.2.3/", "http://localhost/", "http://TRADE.example./"}) {
                const auto proxy =
                    platform::proxyFromEnvironment(QUrl(QString::fromLatin1(url)), env.variables);
                if (proxy)
                    fuzz::check(proxy->port > 0 && !proxy->host.isEmpty(),
                                QStringLiteral("a proxy without host or port"));
                // This holds whatever the two variables say: even with http_proxy set and no_proxy
                // empty, localhost must be reached directly.
                if (QUrl(QString::fromLatin1(url)).host() == QLatin1String("localhost"))
                    fuzz::check(!proxy, QStringLiteral("a proxy for a loopback host"));
            }
            break;
        }
        }
    } catch (const std::exception &e) {
        fuzz::unexpected(e); // discovery never fails visibly
    }
    return 0;
}
