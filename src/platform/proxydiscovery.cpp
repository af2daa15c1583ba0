#include "proxydiscovery.h"

#include "proxyenv.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <exception>

namespace platform {

namespace {

// Settings files are small; anything bigger is not what we look for and is not loaded.
constexpr qint64 kMaxSettingsFileSize = 16 * 1024 * 1024;
constexpr qsizetype kMaxCommandOutput = 1024 * 1024;
constexpr int kCommandTimeoutMs = 2000;

std::optional<QByteArray> readSmallFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxSettingsFileSize)
        return std::nullopt;
    // In pieces: one read of the whole limit would take a buffer of that size for any file.
    QByteArray data;
    for (;;) {
        const QByteArray piece = file.read(16 * 1024);
        if (piece.isEmpty())
            return data;
        data += piece;
        if (data.size() > kMaxSettingsFileSize)
            return std::nullopt;
    }
}

std::optional<QByteArray> runSafely(const DiscoveryEnvironment &env, const QString &program,
                                    const QStringList &arguments)
{
    if (!env.run)
        return std::nullopt;
    try {
        return env.run(program, arguments);
    } catch (...) {
        return std::nullopt;
    }
}

// An INI file the way the Windows profile functions read one: sections and keys compared
// without regard to case, values trimmed, ';' and '#' lines are comments.
class IniFile {
public:
    struct Section {
        QString name;
        QList<std::pair<QString, QString>> entries;
    };

    static std::optional<IniFile> load(const QString &path)
    {
        const auto data = readSmallFile(path);
        if (!data)
            return std::nullopt;
        IniFile ini;
        ini.m_sections.append(Section{});
        // fromUtf8 drops a byte-order mark.
        const QStringList lines = QString::fromUtf8(*data).split(QLatin1Char('\n'));
        for (const QString &raw : lines) {
            const QString line = raw.trimmed();
            if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
                continue;
            if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
                ini.m_sections.append(Section{line.mid(1, line.size() - 2).trimmed(), {}});
                continue;
            }
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            if (eq <= 0)
                continue;
            QString key = line.left(eq).trimmed();
            // KDE marks some keys with flags: "httpProxy[$e]".
            if (const qsizetype flags = key.indexOf(QLatin1String("[$"));
                flags > 0 && key.endsWith(QLatin1Char(']')))
                key.truncate(flags);
            ini.m_sections.last().entries.append({key, line.mid(eq + 1).trimmed()});
        }
        return ini;
    }

    const QList<Section> &sections() const { return m_sections; }

    const Section *section(const QString &name) const
    {
        for (const Section &s : m_sections) {
            if (s.name.compare(name, Qt::CaseInsensitive) == 0)
                return &s;
        }
        return nullptr;
    }

    static QString value(const Section *section, const QString &key)
    {
        if (!section)
            return {};
        for (const auto &[k, v] : section->entries) {
            if (k.compare(key, Qt::CaseInsensitive) == 0)
                return v;
        }
        return {};
    }

    // Like GetPrivateProfileInt: a value that is not a number is the default.
    static int intValue(const Section *section, const QString &key, int defaultValue)
    {
        bool ok = false;
        const int v = value(section, key).toInt(&ok);
        return ok ? v : defaultValue;
    }

    QString value(const QString &sectionName, const QString &key) const
    {
        return value(section(sectionName), key);
    }

private:
    QList<Section> m_sections;
};

QString configHome(const DiscoveryEnvironment &env)
{
    const QString xdg = env.variables.value(QStringLiteral("XDG_CONFIG_HOME"));
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return xdg;
    return QDir(env.homeDir).filePath(QStringLiteral(".config"));
}

QString dataHome(const DiscoveryEnvironment &env)
{
    const QString xdg = env.variables.value(QStringLiteral("XDG_DATA_HOME"));
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return xdg;
    return QDir(env.homeDir).filePath(QStringLiteral(".local/share"));
}

QStringList currentDesktops(const DiscoveryEnvironment &env)
{
    return env.variables.value(QStringLiteral("XDG_CURRENT_DESKTOP"))
        .toLower()
        .split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

QString serverText(const QString &host, int port)
{
    QString server = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    if (port > 0)
        server += QLatin1Char(':') + QString::number(port);
    return server;
}

// A host as a settings file may hold it: a name or an address, nothing a URL would read as a
// user, a path or a second host.
bool isHostName(const QString &host)
{
    QUrl url;
    url.setHost(host, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() &&
           !host.contains(QRegularExpression(QStringLiteral("[@/\\\\?#\\s]")));
}

// A port text of a settings file: empty or 0 is "no port", anything else must be a port.
std::optional<int> portValue(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return 0;
    bool ok = false;
    const uint port = t.toUInt(&ok);
    if (!ok || port > 65535)
        return std::nullopt;
    return int(port);
}

// An HTTP proxy written as "host", "host:port", "http://[user:password@]host:port" or KDE's
// "http://host port". explicitPort, when above 0, wins over a port in the text.
DiscoveredProxy httpProxyFromText(const QString &text, int explicitPort = 0)
{
    QString t = text.trimmed();
    int port = explicitPort;
    static const QRegularExpression spacedPort(QStringLiteral("^(\\S+)\\s+(\\d+)$"));
    if (const auto m = spacedPort.match(t); m.hasMatch()) {
        t = m.captured(1);
        if (port <= 0)
            port = portValue(m.captured(2)).value_or(-1);
        if (port < 0)
            return {};
    }
    if (t.isEmpty())
        return {};
    if (!t.contains(QLatin1String("://"))) {
        if (t.count(QLatin1Char(':')) > 1 && !t.startsWith(QLatin1Char('[')))
            t = QLatin1Char('[') + t + QLatin1Char(']'); // a bare IPv6 address
        t.prepend(QLatin1String("http://"));
    }
    const QUrl url(t, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || url.scheme().compare(QLatin1String("http")) != 0)
        return {};
    if (port <= 0)
        port = url.port(0);
    return {serverText(url.host(), port), url.userName(QUrl::FullyDecoded), url.password(QUrl::FullyDecoded)};
}

DiscoveredProxy fromProxyAddress(const std::optional<ProxyAddress> &address)
{
    if (!address)
        return {};
    QString server = serverText(address->host, address->port);
    if (address->kind == ProxyAddress::Kind::Socks5)
        server.prepend(QLatin1String("socks5://"));
    return {server, address->user, address->password};
}

// ---- Desktop and environment ----

DiscoveredProxy environmentProxy(const DiscoveryEnvironment &env)
{
    // A host that no no_proxy list names, so that only "*" exempts it.
    static const QUrl anyInternetHost(QStringLiteral("http://internet.invalid/"));
    return fromProxyAddress(proxyFromEnvironment(anyInternetHost, env.variables));
}

// KDE: ProxyType 1 is manual (httpProxy holds the proxy), 4 takes it from the environment
// variables whose names httpProxy lists; 0 none, 2 a PAC script, 3 auto-detection.
DiscoveredProxy kdeProxy(const DiscoveryEnvironment &env)
{
    const auto ini = IniFile::load(QDir(configHome(env)).filePath(QStringLiteral("kioslaverc")));
    if (!ini)
        return {};
    const IniFile::Section *settings = ini->section(QStringLiteral("Proxy Settings"));
    const QString httpProxy = IniFile::value(settings, QStringLiteral("httpProxy"));
    switch (IniFile::intValue(settings, QStringLiteral("ProxyType"), 0)) {
    case 1:
        return httpProxyFromText(httpProxy);
    case 4:
        for (const QString &name : httpProxy.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QString value = env.variables.value(name.trimmed()).trimmed();
            if (!value.isEmpty())
                return fromProxyAddress(parseProxyAddress(value, 1080));
        }
        return {};
    default:
        return {};
    }
}

// One value as gsettings prints a GVariant: 'text' or "text" with backslash escapes, or a
// bare number or boolean.
QString gvariantText(const QString &value)
{
    if (value.size() < 2 || (value.front() != QLatin1Char('\'') && value.front() != QLatin1Char('"')) ||
        value.back() != value.front())
        return value;
    QString out;
    const QString body = value.mid(1, value.size() - 2);
    for (qsizetype i = 0; i < body.size(); ++i) {
        const QChar c = body.at(i);
        if (c != QLatin1Char('\\') || i + 1 == body.size()) {
            out += c;
            continue;
        }
        const QChar e = body.at(++i);
        if (e == QLatin1Char('n')) {
            out += QLatin1Char('\n');
        } else if (e == QLatin1Char('t')) {
            out += QLatin1Char('\t');
        } else if (e == QLatin1Char('u') && i + 4 < body.size()) {
            bool ok = false;
            const ushort code = body.mid(i + 1, 4).toUShort(&ok, 16);
            if (ok) {
                out += QChar(code);
                i += 4;
            } else {
                out += e;
            }
        } else {
            out += e;
        }
    }
    return out;
}

// GNOME: one "gsettings list-recursively" gives the mode and every child schema's keys,
// a line each: "<schema> <key> <value>".
DiscoveredProxy gnomeProxy(const DiscoveryEnvironment &env)
{
    const auto output =
        runSafely(env, QStringLiteral("gsettings"),
                  {QStringLiteral("list-recursively"), QStringLiteral("org.gnome.system.proxy")});
    if (!output)
        return {};
    QHash<QString, QString> keys;
    for (const QString &line : QString::fromUtf8(*output).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList parts = line.trimmed().split(QLatin1Char(' '));
        if (parts.size() >= 3)
            keys.insert(parts[0] + QLatin1Char('/') + parts[1],
                        gvariantText(parts.mid(2).join(QLatin1Char(' '))));
    }
    const auto key = [&](const char *name) { return keys.value(QLatin1String(name)); };
    if (key("org.gnome.system.proxy/mode") != QLatin1String("manual"))
        return {};

    const auto port = [&](const char *name) { return portValue(key(name)).value_or(-1); };
    const QString httpHost = key("org.gnome.system.proxy.http/host");
    if (!httpHost.isEmpty()) {
        const int httpPort = port("org.gnome.system.proxy.http/port");
        if (httpPort < 0)
            return {};
        DiscoveredProxy proxy = httpProxyFromText(httpHost, httpPort);
        if (!proxy.isEmpty() &&
            key("org.gnome.system.proxy.http/use-authentication") == QLatin1String("true")) {
            proxy.user = key("org.gnome.system.proxy.http/authentication-user");
            proxy.password = key("org.gnome.system.proxy.http/authentication-password");
        }
        return proxy;
    }
    // Only a SOCKS host: GNOME sends every connection through it.
    const QString socksHost = key("org.gnome.system.proxy.socks/host");
    const int socksPort = port("org.gnome.system.proxy.socks/port");
    if (socksHost.isEmpty() || socksPort <= 0 || !isHostName(socksHost))
        return {};
    return {QStringLiteral("socks5://") + serverText(socksHost, socksPort), {}, {}};
}

// ---- Default browser ----

QString firstDesktopEntry(const QString &list)
{
    for (const QString &entry : list.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (!entry.trimmed().isEmpty())
            return entry.trimmed();
    }
    return {};
}

QString defaultBrowserFromMimeApps(const DiscoveryEnvironment &env)
{
    // The XDG order: desktop-specific lists before the general one, user before system.
    QStringList dirs{configHome(env)};
    const QString configDirs =
        env.variables.value(QStringLiteral("XDG_CONFIG_DIRS"), QStringLiteral("/etc/xdg"));
    for (const QString &dir : configDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(dir))
            dirs.append(dir);
    }
    dirs.append(QDir(dataHome(env)).filePath(QStringLiteral("applications")));
    const QStringList desktops = currentDesktops(env);
    for (const QString &dir : dirs) {
        QStringList names;
        for (const QString &desktop : desktops)
            names.append(desktop + QLatin1String("-mimeapps.list"));
        names.append(QStringLiteral("mimeapps.list"));
        for (const QString &name : names) {
            const auto ini = IniFile::load(QDir(dir).filePath(name));
            if (!ini)
                continue;
            const QString entry = firstDesktopEntry(
                ini->value(QStringLiteral("Default Applications"), QStringLiteral("x-scheme-handler/http")));
            if (!entry.isEmpty())
                return entry;
        }
    }
    return {};
}

BrowserKind browserKindOf(const QString &entry)
{
    const QString name = QFileInfo(entry).fileName().toLower();
    if (name.isEmpty())
        return BrowserKind::Other;
    static const std::pair<const char *, BrowserKind> kinds[] = {
        {"iexplore", BrowserKind::InternetExplorer},
        {"firefox", BrowserKind::Firefox},
        {"opera", BrowserKind::Opera},
        {"chrome", BrowserKind::Chrome},
        {"safari", BrowserKind::Safari},
    };
    for (const auto &[part, kind] : kinds) {
        if (name.contains(QLatin1String(part)))
            return kind;
    }
    return BrowserKind::Other;
}

// ---- Firefox ----

QString firefoxFolder(const DiscoveryEnvironment &env)
{
    const QDir home(env.homeDir);
    const QString candidates[] = {
        home.filePath(QStringLiteral(".mozilla/firefox")),
        QDir(configHome(env)).filePath(QStringLiteral("mozilla/firefox")),
        home.filePath(QStringLiteral("snap/firefox/common/.mozilla/firefox")),
        home.filePath(QStringLiteral(".var/app/org.mozilla.firefox/.mozilla/firefox")),
    };
    for (const QString &folder : candidates) {
        if (QFileInfo(QDir(folder).filePath(QStringLiteral("profiles.ini"))).isFile())
            return folder;
    }
    return {};
}

bool isProfileSection(const IniFile::Section &s)
{
    return s.name.startsWith(QLatin1String("Profile"), Qt::CaseInsensitive);
}

QString firefoxProfileFolder(const QString &folder, const IniFile &ini)
{
    const auto resolve = [&](const QString &path, bool relative) -> QString {
        if (path.isEmpty())
            return {};
        if (relative)
            return folder + QLatin1Char('/') + path;
        return QDir::isAbsolutePath(path) ? path : QString();
    };
    const auto fromSection = [&](const IniFile::Section &s) {
        return resolve(IniFile::value(&s, QStringLiteral("Path")),
                       IniFile::intValue(&s, QStringLiteral("IsRelative"), 0) > 0);
    };

    // Firefox 67 and later start with the profile their installation names.
    for (const IniFile::Section &install : ini.sections()) {
        if (!install.name.startsWith(QLatin1String("Install"), Qt::CaseInsensitive))
            continue;
        const QString path = IniFile::value(&install, QStringLiteral("Default"));
        if (path.isEmpty())
            continue;
        for (const IniFile::Section &s : ini.sections()) {
            if (isProfileSection(s) && IniFile::value(&s, QStringLiteral("Path")) == path)
                return fromSection(s);
        }
        return resolve(path, !QDir::isAbsolutePath(path));
    }
    for (const IniFile::Section &s : ini.sections()) {
        if (isProfileSection(s) && IniFile::intValue(&s, QStringLiteral("Default"), 0) > 0)
            return fromSection(s);
    }
    if (const IniFile::Section *first = ini.section(QStringLiteral("Profile0")))
        return fromSection(*first);
    for (const IniFile::Section &s : ini.sections()) {
        if (isProfileSection(s))
            return fromSection(s);
    }
    return {};
}

// The value of user_pref("<name>", value); on the line where it stands, without quotes.
QString firefoxPref(const QStringList &lines, const QString &name)
{
    const QString pattern = QStringLiteral("user_pref(\"") + name + QStringLiteral("\",");
    for (const QString &line : lines) {
        const qsizetype at = line.indexOf(pattern);
        if (at < 0)
            continue;
        const QString rest = line.mid(at + pattern.size());
        const qsizetype end = rest.indexOf(QLatin1String(");"));
        if (end < 0)
            return {};
        return rest.left(end).remove(QLatin1Char('"')).trimmed();
    }
    return {};
}

DiscoveredProxy firefoxProxyFromPrefs(const QString &prefsPath)
{
    const auto data = readSmallFile(prefsPath);
    if (!data)
        return {};
    const QStringList lines = QString::fromUtf8(*data).split(QLatin1Char('\n'));
    const QString manual = QStringLiteral("user_pref(\"network.proxy.type\", 1);");
    const bool isManual = std::any_of(lines.begin(), lines.end(), [&](const QString &line) {
        return line.trimmed().compare(manual, Qt::CaseInsensitive) == 0;
    });
    if (!isManual)
        return {};
    const QString host = firefoxPref(lines, QStringLiteral("network.proxy.http"));
    const auto port = portValue(firefoxPref(lines, QStringLiteral("network.proxy.http_port")));
    if (host.isEmpty() || !port)
        return {};
    return httpProxyFromText(host, *port);
}

// ---- Opera ----

// Chromium's "server": "host:port" for every scheme, or "http=host:port;https=…" per scheme.
DiscoveredProxy chromiumHttpServer(const QString &servers)
{
    QString forAll;
    for (const QString &raw : servers.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString entry = raw.trimmed();
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        if (eq < 0) {
            if (forAll.isEmpty())
                forAll = entry;
        } else if (entry.left(eq).trimmed().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0) {
            return httpProxyFromText(entry.mid(eq + 1));
        }
    }
    return forAll.isEmpty() ? DiscoveredProxy{} : httpProxyFromText(forAll);
}

DiscoveredProxy operaChromiumProxy(const QString &path, const DiscoveryEnvironment &env)
{
    const auto data = readSmallFile(path);
    if (!data)
        return {};
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(*data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return {};
    const QJsonValue proxy = doc.object().value(QLatin1String("proxy"));
    if (proxy.isUndefined())
        return GetSystemProxy(env);
    if (!proxy.isObject())
        return {};
    const QString mode = proxy.toObject().value(QLatin1String("mode")).toString();
    if (mode == QLatin1String("system"))
        return GetSystemProxy(env);
    if (mode == QLatin1String("fixed_servers"))
        return chromiumHttpServer(proxy.toObject().value(QLatin1String("server")).toString());
    return {};
}

DiscoveredProxy operaLegacyProxy(const QString &path)
{
    const auto ini = IniFile::load(path);
    if (!ini)
        return {};
    const IniFile::Section *proxy = ini->section(QStringLiteral("Proxy"));
    if (IniFile::intValue(proxy, QStringLiteral("Use HTTP"), 0) <= 0)
        return {};
    return httpProxyFromText(IniFile::value(proxy, QStringLiteral("HTTP server")));
}

template <typename F> auto quietly(F &&f) -> decltype(f())
{
    try {
        return f();
    } catch (const std::exception &) {
        return {};
    }
}

} // namespace

std::optional<QByteArray> runCommand(const QString &program, const QStringList &arguments, int timeoutMs)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments, QIODevice::ReadOnly);
    const QDeadlineTimer deadline(timeoutMs);
    if (!process.waitForStarted(int(deadline.remainingTime()))) {
        process.kill();
        process.waitForFinished(1000);
        return std::nullopt;
    }
    QByteArray output;
    while (process.state() != QProcess::NotRunning) {
        if (deadline.hasExpired() || output.size() > kMaxCommandOutput)
            break;
        process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        output += process.readAllStandardOutput();
    }
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(1000);
        return std::nullopt;
    }
    output += process.readAllStandardOutput();
    if (output.size() > kMaxCommandOutput || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return std::nullopt;
    return output;
}

DiscoveryEnvironment DiscoveryEnvironment::fromSystem()
{
    return {QDir::homePath(), QProcessEnvironment::systemEnvironment(),
            [](const QString &program, const QStringList &arguments) {
                return runCommand(program, arguments, kCommandTimeoutMs);
            }};
}

DiscoveredProxy GetSystemProxy(const DiscoveryEnvironment &env)
{
    return quietly([&] {
        const QStringList desktops = currentDesktops(env);
        const bool isKde = desktops.contains(QLatin1String("kde")) ||
                           env.variables.value(QStringLiteral("KDE_FULL_SESSION")) == QLatin1String("true");
        DiscoveredProxy proxy = isKde ? kdeProxy(env) : gnomeProxy(env);
        return proxy.isEmpty() ? environmentProxy(env) : proxy;
    });
}

QString GetDefaultBrowserPath(const DiscoveryEnvironment &env)
{
    return quietly([&] {
        const auto output = runSafely(env, QStringLiteral("xdg-settings"),
                                      {QStringLiteral("get"), QStringLiteral("default-web-browser")});
        if (output) {
            const QString entry = QString::fromUtf8(*output).section(QLatin1Char('\n'), 0, 0).trimmed();
            if (!entry.isEmpty())
                return entry;
        }
        return defaultBrowserFromMimeApps(env);
    });
}

BrowserKind GetDefaultBrowserKind(const DiscoveryEnvironment &env)
{
    return browserKindOf(GetDefaultBrowserPath(env));
}

DiscoveredProxy GetDefaultBrowserProxy(BrowserKind kind, const DiscoveryEnvironment &env)
{
    switch (kind) {
    case BrowserKind::Firefox:
        return GetFirefoxProxy(env);
    case BrowserKind::Opera:
        return GetOperaProxy(env);
    default:
        return GetSystemProxy(env);
    }
}

DiscoveredProxy GetDefaultBrowserProxy(const DiscoveryEnvironment &env)
{
    return GetDefaultBrowserProxy(GetDefaultBrowserKind(env), env);
}

DiscoveredProxy GetFirefoxProxy(const DiscoveryEnvironment &env)
{
    return quietly([&] {
        const QString folder = firefoxFolder(env);
        if (folder.isEmpty())
            return DiscoveredProxy{};
        const auto ini = IniFile::load(QDir(folder).filePath(QStringLiteral("profiles.ini")));
        if (!ini)
            return DiscoveredProxy{};
        const QString profile = firefoxProfileFolder(folder, *ini);
        if (profile.isEmpty())
            return DiscoveredProxy{};
        return firefoxProxyFromPrefs(profile + QStringLiteral("/prefs.js"));
    });
}

DiscoveredProxy GetOperaProxy(const DiscoveryEnvironment &env)
{
    return quietly([&] {
        const QString chromiumPrefs = QDir(configHome(env)).filePath(QStringLiteral("opera/Preferences"));
        if (QFileInfo(chromiumPrefs).isFile())
            return operaChromiumProxy(chromiumPrefs, env);
        const QString legacyPrefs = QDir(env.homeDir).filePath(QStringLiteral(".opera/operaprefs.ini"));
        if (QFileInfo(legacyPrefs).isFile())
            return operaLegacyProxy(legacyPrefs);
        return DiscoveredProxy{};
    });
}

ProxyDiscovery discoverProxies(const DiscoveryEnvironment &env)
{
    ProxyDiscovery result;
    result.browserKind = GetDefaultBrowserKind(env);
    result.systemProxy = GetSystemProxy(env);
    result.defaultBrowserProxy =
        result.browserKind == BrowserKind::Firefox || result.browserKind == BrowserKind::Opera
            ? GetDefaultBrowserProxy(result.browserKind, env)
            : result.systemProxy;
    return result;
}

} // namespace platform
