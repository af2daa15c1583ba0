#include "proxyenv.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace platform {

namespace {

QString normalisedName(QString host)
{
    host = host.trimmed().toLower();
    while (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    return host;
}

int effectivePort(const QUrl &url)
{
    return url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);
}

// One no_proxy entry split into its host part and optional port (-1 when absent).
struct NoProxyEntry {
    QString host;
    int port = -1;
};

std::optional<NoProxyEntry> splitEntry(const QString &entry)
{
    NoProxyEntry e;
    QString portText;
    if (entry.startsWith(QLatin1Char('['))) {
        const qsizetype close = entry.indexOf(QLatin1Char(']'));
        if (close < 0)
            return std::nullopt;
        e.host = entry.mid(1, close - 1);
        const QString rest = entry.mid(close + 1);
        if (rest.startsWith(QLatin1Char('/'))) {
            e.host += rest; // "[fe80::]/10"
        } else if (rest.startsWith(QLatin1Char(':'))) {
            portText = rest.mid(1);
        } else if (!rest.isEmpty()) {
            return std::nullopt;
        }
    } else if (entry.count(QLatin1Char(':')) == 1) {
        const qsizetype colon = entry.indexOf(QLatin1Char(':'));
        e.host = entry.left(colon);
        portText = entry.mid(colon + 1);
    } else {
        e.host = entry; // a name, an IPv4 address or a bare IPv6 address
    }
    if (!portText.isEmpty()) {
        bool ok = false;
        const uint port = portText.toUInt(&ok);
        if (!ok || port == 0 || port > 65535)
            return std::nullopt;
        e.port = int(port);
    }
    return e;
}

bool entryMatches(const NoProxyEntry &entry, const QString &host, const QHostAddress &hostAddress)
{
    if (entry.host.contains(QLatin1Char('/'))) {
        const auto subnet = QHostAddress::parseSubnet(entry.host);
        return !hostAddress.isNull() && !subnet.first.isNull() && hostAddress.isInSubnet(subnet);
    }
    const QHostAddress entryAddress(entry.host);
    if (!entryAddress.isNull())
        return !hostAddress.isNull() && hostAddress.isEqual(entryAddress, QHostAddress::TolerantConversion);

    QString name = entry.host;
    if (name.startsWith(QLatin1String("*.")))
        name.remove(0, 2);
    else if (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    name = normalisedName(name);
    if (name.isEmpty())
        return false;
    return host == name || host.endsWith(QLatin1Char('.') + name);
}

QString firstSet(const QProcessEnvironment &env, const char *lower, const char *upper)
{
    const QString a = env.value(QLatin1String(lower)).trimmed();
    return a.isEmpty() ? env.value(QLatin1String(upper)).trimmed() : a;
}

} // namespace

std::optional<ProxyAddress> parseProxyAddress(const QString &text, quint16 defaultPort)
{
    QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    if (!t.contains(QLatin1String("://")))
        t.prepend(QLatin1String("http://"));
    const QUrl url(t, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;

    ProxyAddress p;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http"))
        p.kind = ProxyAddress::Kind::Http;
    else if (scheme == QLatin1String("socks5") || scheme == QLatin1String("socks5h"))
        p.kind = ProxyAddress::Kind::Socks5;
    else
        return std::nullopt;
    const int port = url.port(defaultPort);
    if (port <= 0 || port > 65535)
        return std::nullopt;
    p.host = url.host();
    p.port = quint16(port);
    p.user = url.userName(QUrl::FullyDecoded);
    p.password = url.password(QUrl::FullyDecoded);
    return p;
}

bool isLoopbackHost(const QString &host)
{
    const QString name = normalisedName(host);
    if (name == QLatin1String("localhost") || name.endsWith(QLatin1String(".localhost")))
        return true;
    QString bare = name;
    if (bare.startsWith(QLatin1Char('[')) && bare.endsWith(QLatin1Char(']')))
        bare = bare.mid(1, bare.size() - 2);
    const QHostAddress address(bare);
    if (address.isNull())
        return false;
    if (address.isLoopback())
        return true;
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4); // also unwraps ::ffff:a.b.c.d
    return isV4 && (v4 >> 24) == 127;
}

bool bypassesProxy(const QUrl &url, const QString &noProxy)
{
    const QString host = normalisedName(url.host());
    if (host.isEmpty())
        return false;
    const QHostAddress hostAddress(host);
    const int port = effectivePort(url);
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    const QStringList entries = noProxy.split(separators, Qt::SkipEmptyParts);
    for (const QString &raw : entries) {
        if (raw == QLatin1String("*"))
            return true;
        const auto entry = splitEntry(raw);
        if (!entry || (entry->port >= 0 && entry->port != port))
            continue;
        if (entryMatches(*entry, host, hostAddress))
            return true;
    }
    return false;
}

std::optional<ProxyAddress> proxyFromEnvironment(const QUrl &url, const QProcessEnvironment &env)
{
    if (isLoopbackHost(url.host()))
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    QString proxy;
    if (scheme == QLatin1String("https"))
        proxy = firstSet(env, "https_proxy", "HTTPS_PROXY");
    else if (scheme == QLatin1String("http"))
        proxy = firstSet(env, "http_proxy", "HTTP_PROXY");
    if (proxy.isEmpty())
        return std::nullopt;
    if (bypassesProxy(url, firstSet(env, "no_proxy", "NO_PROXY")))
        return std::nullopt;
    return parseProxyAddress(proxy, 1080);
}

} // namespace platform
