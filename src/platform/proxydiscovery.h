#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Where the connection window finds proxies to offer: the desktop's own proxy, the default
// browser and that browser's proxy. On Windows these came from the registry and the browsers'
// files; here they come from the desktop's settings (GNOME, KDE), the proxy environment
// variables, the XDG default-application settings and the browsers' Linux profile folders.
//
// Discovery never fails visibly: anything missing, unreadable or malformed gives an empty
// proxy (or an unknown browser), never a message or an exception.
namespace platform {

// Runs a program with arguments and gives its standard output; nothing when the program
// cannot start, does not end in time, ends with a non-zero code or writes too much.
using CommandRunner =
    std::function<std::optional<QByteArray>(const QString &program, const QStringList &arguments)>;

// The runner that real discovery uses: QProcess, the program found on PATH, stdin closed.
std::optional<QByteArray> runCommand(const QString &program, const QStringList &arguments, int timeoutMs);

// Everything discovery reads from outside: tests give fixture folders and fake commands.
struct DiscoveryEnvironment {
    QString homeDir;
    QProcessEnvironment variables;
    CommandRunner run;

    // The real user's home, environment and commands (each with a two-second limit).
    static DiscoveryEnvironment fromSystem();
};

// A proxy as the connection window shows it: "server:port" (the port left out when none is
// known; "[v6address]:port" for IPv6; "socks5://server:port" for a SOCKS proxy) with the
// credentials that the source keeps, if any.
struct DiscoveredProxy {
    QString server;
    QString user;
    QString password;

    bool isEmpty() const { return server.isEmpty(); }
    bool operator==(const DiscoveredProxy &) const = default;
};

// The default browser's kind; the values are the import menu's item tags.
enum class BrowserKind : int {
    InternetExplorer = 0, // the system's own settings; no Linux browser maps here
    Firefox = 1,
    Opera = 2,
    Chrome = 3,
    Safari = 4,
    Other = 5,
};

// The desktop's manual proxy for plain HTTP: KDE's kioslaverc when the session is KDE,
// otherwise GNOME's org.gnome.system.proxy through gsettings. Where the desktop gives no
// manual proxy (none set, automatic configuration, no desktop, no tool), the http_proxy
// environment variables decide.
DiscoveredProxy GetSystemProxy(const DiscoveryEnvironment &env = DiscoveryEnvironment::fromSystem());

// The default web browser's desktop entry (e.g. "firefox-esr.desktop"): what
// "xdg-settings get default-web-browser" says, else the x-scheme-handler/http entry of the
// mimeapps.list files in XDG order. Empty when unknown.
QString GetDefaultBrowserPath(const DiscoveryEnvironment &env = DiscoveryEnvironment::fromSystem());

// The browser kind by the lower-cased entry name containing "iexplore", "firefox", "opera",
// "chrome" or "safari" (tested in this order); anything else, unknown included, is Other.
BrowserKind GetDefaultBrowserKind(const DiscoveryEnvironment &env = DiscoveryEnvironment::fromSystem());

// Firefox → GetFirefoxProxy, Opera → GetOperaProxy, any other kind → GetSystemProxy.
DiscoveredProxy GetDefaultBrowserProxy(BrowserKind kind,
                                       const DiscoveryEnvironment &env = DiscoveryEnvironment::fromSystem());
DiscoveredProxy GetDefaultBrowserProxy(const DiscoveryEnvironment &env = DiscoveryEnvironment::fromSystem());

// Firefox's manual HTTP proxy from the profile it starts with. The profiles folder is the
// first holding profiles.ini of ~/.mozilla/firefox, $XDG_CONFIG_HOME/mozilla/firefox and the
// Snap and Flatpak ones. The profile is the one an [Install…] section names as Default, else
// the [Profile…] marked Default=1, else Profile0, else the first listed. Its prefs.js must hold
// the line user_pref("network.proxy.type", 1); then network.proxy.http and
// network.proxy.http_port give the server.
DiscoveredProxy GetFirefoxProxy(const DiscoveryEnvironment &env = DiscoveryEnvironment::fromSystem());

// Opera's proxy. Of $XDG_CONFIG_HOME/opera/Preferences (Chromium-based Opera) and
// ~/.opera/operaprefs.ini (Opera 12 and older) the first that exists is read. Preferences:
// "proxy" → "mode" "fixed_servers" gives the HTTP server of "server"; no proxy entry or mode
// "system" means Opera follows the desktop, so GetSystemProxy; other modes give nothing.
// operaprefs.ini: when [Proxy] "Use HTTP" is greater than 0, [Proxy] "HTTP server".
DiscoveredProxy GetOperaProxy(const DiscoveryEnvironment &env = DiscoveryEnvironment::fromSystem());

// What the connection window reads once at creation.
struct ProxyDiscovery {
    BrowserKind browserKind = BrowserKind::Other;
    DiscoveredProxy systemProxy;
    DiscoveredProxy defaultBrowserProxy;
};
ProxyDiscovery discoverProxies(const DiscoveryEnvironment &env = DiscoveryEnvironment::fromSystem());

} // namespace platform
