#include "platform/proxydiscovery.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

using namespace platform;

namespace {

// Files of a fixture: a path below the fixture's home folder ("$ROOT/…" below the temporary
// folder itself) and its content.
using Files = QList<std::pair<QString, QByteArray>>;
// Fake commands: "program arg arg" → output; a missing entry fails like a missing program.
using Commands = QHash<QString, QByteArray>;

const QByteArray kFirefoxPrefsManual = "// Mozilla User Preferences\n"
                                       "user_pref(\"network.proxy.http\", \"proxy.ff\");\n"
                                       "user_pref(\"network.proxy.http_port\", 3128);\n"
                                       "user_pref(\"network.proxy.type\", 1);\n";

QByteArray gnomeSettings(const QByteArray &mode, const QByteArray &host, const QByteArray &port,
                         const QByteArray &extra = {})
{
    return "org.gnome.system.proxy autoconfig-url ''\n"
           "org.gnome.system.proxy ignore-hosts ['localhost', '127.0.0.0/8', '::1']\n"
           "org.gnome.system.proxy mode '" +
           mode +
           "'\n"
           "org.gnome.system.proxy.http authentication-password ''\n"
           "org.gnome.system.proxy.http authentication-user ''\n"
           "org.gnome.system.proxy.http host " +
           host + "\norg.gnome.system.proxy.http port " + port +
           "\n"
           "org.gnome.system.proxy.http use-authentication false\n"
           "org.gnome.system.proxy.socks host ''\n"
           "org.gnome.system.proxy.socks port 0\n" +
           extra;
}

const QString kGsettings = QStringLiteral("gsettings list-recursively org.gnome.system.proxy");
const QString kXdgSettings = QStringLiteral("xdg-settings get default-web-browser");

// A home folder with a non-Latin name, so that every path on the way is Unicode.
class Fixture {
public:
    Fixture()
    {
        QVERIFY(m_root.isValid());
        m_home = QDir(m_root.path()).filePath(QStringLiteral("домашняя папка"));
        QVERIFY(QDir().mkpath(m_home));
    }

    QString root() const { return m_root.path(); }
    QString home() const { return m_home; }

    QString resolve(QString path) const
    {
        path.replace(QLatin1String("$ROOT"), root()).replace(QLatin1String("$HOME"), home());
        return QDir::isAbsolutePath(path) ? path : QDir(m_home).filePath(path);
    }

    void write(const Files &files) const
    {
        for (const auto &[path, content] : files) {
            const QString full = resolve(path);
            QVERIFY(QDir().mkpath(QFileInfo(full).path()));
            QFile file(full);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
    }

    // The fixture's own XDG_CONFIG_DIRS, so that no real /etc/xdg file takes part.
    DiscoveryEnvironment environment(const QStringList &variables, const Commands &commands) const
    {
        DiscoveryEnvironment env;
        env.homeDir = m_home;
        env.variables.insert(QStringLiteral("XDG_CONFIG_DIRS"),
                             QDir(root()).filePath(QStringLiteral("etc-xdg")));
        for (const QString &v : variables) {
            const qsizetype eq = v.indexOf(QLatin1Char('='));
            QString value = v.mid(eq + 1);
            env.variables.insert(v.left(eq), value.replace(QLatin1String("$ROOT"), root()));
        }
        env.run = [commands](const QString &program,
                             const QStringList &arguments) -> std::optional<QByteArray> {
            const QString line = (QStringList{program} + arguments).join(QLatin1Char(' '));
            if (!commands.contains(line))
                return std::nullopt;
            return commands.value(line);
        };
        return env;
    }

private:
    QTemporaryDir m_root;
    QString m_home;
};

} // namespace

Q_DECLARE_METATYPE(Files)
Q_DECLARE_METATYPE(Commands)
Q_DECLARE_METATYPE(platform::BrowserKind)

class TestProxyDiscovery : public QObject {
    Q_OBJECT

private slots:
    void systemProxy_data();
    void systemProxy();
    void systemProxySurvivesThrowingRunner();

    void defaultBrowser_data();
    void defaultBrowser();

    void firefoxProxy_data();
    void firefoxProxy();

    void operaProxy_data();
    void operaProxy();

    void defaultBrowserProxyFollowsKind_data();
    void defaultBrowserProxyFollowsKind();

    void runCommandOutcomes_data();
    void runCommandOutcomes();
};

void TestProxyDiscovery::systemProxy_data()
{
    QTest::addColumn<QStringList>("variables");
    QTest::addColumn<Commands>("commands");
    QTest::addColumn<Files>("files");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");

    const QStringList gnome{QStringLiteral("XDG_CURRENT_DESKTOP=ubuntu:GNOME")};
    const QStringList gnomeWithEnv = gnome + QStringList{QStringLiteral("http_proxy=http://env.proxy:8080")};
    const auto gs = [](const QByteArray &settings) { return Commands{{kGsettings, settings}}; };

    QTest::newRow("gnome manual") << gnome << gs(gnomeSettings("manual", "'proxy.corp'", "3128")) << Files{}
                                  << "proxy.corp:3128"
                                  << ""
                                  << "";
    QTest::newRow("gnome manual wins over environment")
        << gnomeWithEnv << gs(gnomeSettings("manual", "'proxy.corp'", "3128")) << Files{} << "proxy.corp:3128"
        << ""
        << "";
    QTest::newRow("gnome credentials, escaped and Unicode")
        << gnome
        << gs(gnomeSettings(
               "manual", "'proxy.corp'", "8080",
               "org.gnome.system.proxy.http use-authentication true\n"
               "org.gnome.system.proxy.http authentication-user 'пользователь'\n"
               "org.gnome.system.proxy.http authentication-password \"it's a \\\\ secret\\t\\u00e9\"\n"))
        << Files{} << "proxy.corp:8080"
        << "пользователь"
        << "it's a \\ secret\té";
    QTest::newRow("gnome credentials unused without use-authentication")
        << gnome
        << gs(gnomeSettings("manual", "'proxy.corp'", "8080",
                            "org.gnome.system.proxy.http authentication-user 'u'\n"))
        << Files{} << "proxy.corp:8080"
        << ""
        << "";
    QTest::newRow("gnome IPv6 host") << gnome << gs(gnomeSettings("manual", "'2001:db8::1'", "8080"))
                                     << Files{} << "[2001:db8::1]:8080"
                                     << ""
                                     << "";
    QTest::newRow("gnome port 0 gives host only")
        << gnome << gs(gnomeSettings("manual", "'proxy.corp'", "0")) << Files{} << "proxy.corp"
        << ""
        << "";
    QTest::newRow("gnome socks only") << gnome
                                      << gs(gnomeSettings("manual", "''", "8080",
                                                          "org.gnome.system.proxy.socks host 'socks.corp'\n"
                                                          "org.gnome.system.proxy.socks port 1080\n"))
                                      << Files{} << "socks5://socks.corp:1080"
                                      << ""
                                      << "";
    // A host with an "@" would read back as a user name and another host: no proxy at all.
    QTest::newRow("gnome socks host that is no host name")
        << gnome
        << gs(gnomeSettings("manual", "''", "8080",
                            "org.gnome.system.proxy.socks host 'socks.e@xample'\n"
                            "org.gnome.system.proxy.socks port 1080\n"))
        << Files{} << ""
        << ""
        << "";
    QTest::newRow("gnome none falls back to environment")
        << gnomeWithEnv << gs(gnomeSettings("none", "'proxy.corp'", "3128")) << Files{} << "env.proxy:8080"
        << ""
        << "";
    QTest::newRow("gnome none, no environment")
        << gnome << gs(gnomeSettings("none", "'proxy.corp'", "3128")) << Files{} << ""
        << ""
        << "";
    QTest::newRow("gnome automatic is not a manual proxy")
        << gnome << gs(gnomeSettings("auto", "'proxy.corp'", "3128")) << Files{} << ""
        << ""
        << "";
    QTest::newRow("gnome manual without host")
        << gnome << gs(gnomeSettings("manual", "''", "3128")) << Files{} << ""
        << ""
        << "";
    QTest::newRow("gnome garbage output") << gnome << gs("\x01\x02 nonsense\n\xff\xfe") << Files{} << ""
                                          << ""
                                          << "";
    QTest::newRow("gsettings missing, environment")
        << gnomeWithEnv << Commands{} << Files{} << "env.proxy:8080"
        << ""
        << "";

    const QStringList kde{QStringLiteral("XDG_CURRENT_DESKTOP=KDE")};
    const auto kioslaverc = [](const QByteArray &body) {
        return Files{{QStringLiteral(".config/kioslaverc"), "[Proxy Settings]\n" + body}};
    };
    QTest::newRow("kde manual, spaced port")
        << kde << Commands{} << kioslaverc("ProxyType=1\nhttpProxy=http://proxy.kde 8080\n")
        << "proxy.kde:8080"
        << ""
        << "";
    QTest::newRow("kde manual, colon port")
        << kde << Commands{} << kioslaverc("ProxyType=1\nhttpProxy=proxy.kde:3128\n") << "proxy.kde:3128"
        << ""
        << "";
    QTest::newRow("kde manual with credentials and flagged key")
        << kde << Commands{} << kioslaverc("ProxyType=1\nhttpProxy[$e]=http://u:pa%40ss@proxy.kde:3128\n")
        << "proxy.kde:3128"
        << "u"
        << "pa@ss";
    QTest::newRow("kde manual without port")
        << kde << Commands{} << kioslaverc("ProxyType=1\nhttpProxy=http://proxy.kde\n") << "proxy.kde"
        << ""
        << "";
    QTest::newRow("kde from named environment variables")
        << kde + QStringList{QStringLiteral("HTTP_PROXY=http://named.proxy:3129")} << Commands{}
        << kioslaverc("ProxyType=4\nhttpProxy=http_proxy,HTTP_PROXY\n") << "named.proxy:3129"
        << ""
        << "";
    QTest::newRow("kde none falls back to environment")
        << kde + QStringList{QStringLiteral("http_proxy=env.proxy:8080")} << Commands{}
        << kioslaverc("ProxyType=0\nhttpProxy=http://proxy.kde 8080\n") << "env.proxy:8080"
        << ""
        << "";
    QTest::newRow("kde malformed port")
        << kde << Commands{} << kioslaverc("ProxyType=1\nhttpProxy=http://proxy.kde:port\n") << ""
        << ""
        << "";
    QTest::newRow("kde config in XDG_CONFIG_HOME")
        << QStringList{QStringLiteral("XDG_CURRENT_DESKTOP=KDE"),
                       QStringLiteral("XDG_CONFIG_HOME=$ROOT/конфиг")}
        << Commands{}
        << Files{{QStringLiteral("$ROOT/конфиг/kioslaverc"),
                  "[Proxy Settings]\nProxyType=1\nhttpProxy=x.kde:1\n"}}
        << "x.kde:1"
        << ""
        << "";
    QTest::newRow("kde session ignores gsettings")
        << kde << gs(gnomeSettings("manual", "'proxy.corp'", "3128")) << Files{} << ""
        << ""
        << "";

    QTest::newRow("no desktop: environment with credentials")
        << QStringList{QStringLiteral("http_proxy=http://u%20x:p%3Aw@env.proxy:8080")} << Commands{}
        << Files{} << "env.proxy:8080"
        << "u x"
        << "p:w";
    QTest::newRow("no desktop: upper-case variable, default port")
        << QStringList{QStringLiteral("HTTP_PROXY=env.proxy")} << Commands{} << Files{} << "env.proxy:1080"
        << ""
        << "";
    QTest::newRow("no desktop: socks variable")
        << QStringList{QStringLiteral("http_proxy=socks5h://sock.proxy:9050")} << Commands{} << Files{}
        << "socks5://sock.proxy:9050"
        << ""
        << "";
    QTest::newRow("no desktop: no_proxy everything")
        << QStringList{QStringLiteral("http_proxy=env.proxy:8080"), QStringLiteral("no_proxy=*")}
        << Commands{} << Files{} << ""
        << ""
        << "";
    QTest::newRow("no desktop: unusable variable")
        << QStringList{QStringLiteral("http_proxy=ftp://env.proxy:21")} << Commands{} << Files{} << ""
        << ""
        << "";
}

void TestProxyDiscovery::systemProxy()
{
    QFETCH(QStringList, variables);
    QFETCH(Commands, commands);
    QFETCH(Files, files);
    QFETCH(QString, server);
    QFETCH(QString, user);
    QFETCH(QString, password);

    Fixture fixture;
    fixture.write(files);
    const DiscoveredProxy proxy = GetSystemProxy(fixture.environment(variables, commands));
    QCOMPARE(proxy.server, server);
    QCOMPARE(proxy.user, user);
    QCOMPARE(proxy.password, password);
}

void TestProxyDiscovery::systemProxySurvivesThrowingRunner()
{
    Fixture fixture;
    DiscoveryEnvironment env = fixture.environment({QStringLiteral("http_proxy=env.proxy:8080")}, Commands{});
    env.run = [](const QString &, const QStringList &) -> std::optional<QByteArray> {
        throw std::runtime_error("runner broke");
    };
    QCOMPARE(GetSystemProxy(env).server, QStringLiteral("env.proxy:8080"));
    QCOMPARE(GetDefaultBrowserPath(env), QString());
}

void TestProxyDiscovery::defaultBrowser_data()
{
    QTest::addColumn<QStringList>("variables");
    QTest::addColumn<Commands>("commands");
    QTest::addColumn<Files>("files");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<BrowserKind>("kind");

    const auto xdg = [](const QByteArray &out) { return Commands{{kXdgSettings, out}}; };
    QTest::newRow("xdg firefox-esr") << QStringList{} << xdg("firefox-esr.desktop\n") << Files{}
                                     << "firefox-esr.desktop" << BrowserKind::Firefox;
    QTest::newRow("xdg flatpak firefox") << QStringList{} << xdg("org.mozilla.firefox.desktop\n") << Files{}
                                         << "org.mozilla.firefox.desktop" << BrowserKind::Firefox;
    QTest::newRow("xdg opera") << QStringList{} << xdg("opera.desktop\n") << Files{} << "opera.desktop"
                               << BrowserKind::Opera;
    QTest::newRow("xdg chrome") << QStringList{} << xdg("google-chrome.desktop\n") << Files{}
                                << "google-chrome.desktop" << BrowserKind::Chrome;
    QTest::newRow("xdg safari name") << QStringList{} << xdg("Safari.desktop") << Files{} << "Safari.desktop"
                                     << BrowserKind::Safari;
    QTest::newRow("chromium is not chrome")
        << QStringList{} << xdg("chromium.desktop\n") << Files{} << "chromium.desktop" << BrowserKind::Other;
    QTest::newRow("xdg other") << QStringList{} << xdg("org.gnome.Epiphany.desktop\n") << Files{}
                               << "org.gnome.Epiphany.desktop" << BrowserKind::Other;

    const Files userList{
        {QStringLiteral(".config/mimeapps.list"),
         "[Added Associations]\nx-scheme-handler/http=google-chrome.desktop;\n"
         "[Default Applications]\r\nx-scheme-handler/http=opera.desktop;firefox.desktop;\r\n"}};
    QTest::newRow("mimeapps when xdg-settings is missing")
        << QStringList{} << Commands{} << userList << "opera.desktop" << BrowserKind::Opera;
    QTest::newRow("mimeapps when xdg-settings says nothing")
        << QStringList{} << xdg("\n") << userList << "opera.desktop" << BrowserKind::Opera;
    QTest::newRow("desktop-specific list first")
        << QStringList{QStringLiteral("XDG_CURRENT_DESKTOP=ubuntu:GNOME")} << Commands{}
        << userList + Files{{QStringLiteral(".config/gnome-mimeapps.list"),
                             "[Default Applications]\nx-scheme-handler/http=firefox.desktop\n"}}
        << "firefox.desktop" << BrowserKind::Firefox;
    QTest::newRow("system list when the user's has no default")
        << QStringList{} << Commands{}
        << Files{{QStringLiteral(".config/mimeapps.list"),
                  "[Added Associations]\nx-scheme-handler/http=google-chrome.desktop;\n"},
                 {QStringLiteral("$ROOT/etc-xdg/mimeapps.list"),
                  "[Default Applications]\nx-scheme-handler/http=firefox-esr.desktop\n"}}
        << "firefox-esr.desktop" << BrowserKind::Firefox;
    QTest::newRow("legacy list in the data folder")
        << QStringList{} << Commands{}
        << Files{{QStringLiteral(".local/share/applications/mimeapps.list"),
                  "[Default Applications]\nx-scheme-handler/http=opera.desktop\n"}}
        << "opera.desktop" << BrowserKind::Opera;
    QTest::newRow("nothing known") << QStringList{} << Commands{} << Files{} << "" << BrowserKind::Other;
}

void TestProxyDiscovery::defaultBrowser()
{
    QFETCH(QStringList, variables);
    QFETCH(Commands, commands);
    QFETCH(Files, files);
    QFETCH(QString, entry);
    QFETCH(BrowserKind, kind);

    Fixture fixture;
    fixture.write(files);
    const DiscoveryEnvironment env = fixture.environment(variables, commands);
    QCOMPARE(GetDefaultBrowserPath(env), entry);
    QCOMPARE(GetDefaultBrowserKind(env), kind);
}

void TestProxyDiscovery::firefoxProxy_data()
{
    QTest::addColumn<QStringList>("variables");
    QTest::addColumn<Files>("files");
    QTest::addColumn<QString>("server");

    const QString ff = QStringLiteral(".mozilla/firefox/");
    const auto profile = [&](const QByteArray &prefs) {
        return Files{{ff + "profiles.ini", "[General]\nStartWithLastProfile=1\n\n[Profile0]\nName=default\n"
                                           "IsRelative=1\nPath=abc.default-esr\nDefault=1\n"},
                     {ff + "abc.default-esr/prefs.js", prefs}};
    };

    QTest::newRow("manual") << QStringList{} << profile(kFirefoxPrefsManual) << "proxy.ff:3128";
    QTest::newRow("manual, CRLF and upper-case type line")
        << QStringList{}
        << profile("user_pref(\"network.proxy.http\", \"proxy.ff\");\r\n"
                   "user_pref(\"network.proxy.http_port\", 3128);\r\n"
                   "USER_PREF(\"network.proxy.type\", 1);\r\n")
        << "proxy.ff:3128";
    QTest::newRow("no proxy") << QStringList{}
                              << profile(QByteArray(kFirefoxPrefsManual).replace("type\", 1", "type\", 0"))
                              << "";
    QTest::newRow("system proxy type")
        << QStringList{QStringLiteral("http_proxy=env.proxy:1")}
        << profile(QByteArray(kFirefoxPrefsManual).replace("type\", 1", "type\", 5")) << "";
    QTest::newRow("type line absent")
        << QStringList{} << profile("user_pref(\"network.proxy.http\", \"proxy.ff\");\n") << "";
    QTest::newRow("missing port") << QStringList{}
                                  << profile("user_pref(\"network.proxy.type\", 1);\n"
                                             "user_pref(\"network.proxy.http\", \"proxy.ff\");\n")
                                  << "proxy.ff";
    QTest::newRow("port without host") << QStringList{}
                                       << profile("user_pref(\"network.proxy.type\", 1);\n"
                                                  "user_pref(\"network.proxy.http_port\", 3128);\n")
                                       << "";
    QTest::newRow("ssl proxy only") << QStringList{}
                                    << profile("user_pref(\"network.proxy.type\", 1);\n"
                                               "user_pref(\"network.proxy.share_proxy_settings\", false);\n"
                                               "user_pref(\"network.proxy.ssl\", \"secure.ff\");\n"
                                               "user_pref(\"network.proxy.ssl_port\", 443);\n")
                                    << "";
    QTest::newRow("bad port") << QStringList{}
                              << profile(QByteArray(kFirefoxPrefsManual).replace("3128", "\"abc\"")) << "";
    QTest::newRow("unterminated value") << QStringList{}
                                        << profile("user_pref(\"network.proxy.type\", 1);\n"
                                                   "user_pref(\"network.proxy.http\", \"proxy.ff\"\n"
                                                   "user_pref(\"network.proxy.http_port\", 3128);\n")
                                        << "";
    QTest::newRow("prefs.js missing")
        << QStringList{} << Files{{ff + "profiles.ini", "[Profile0]\nIsRelative=1\nPath=gone\n"}} << "";
    QTest::newRow("profiles.ini missing")
        << QStringList{} << Files{{ff + "abc.default-esr/prefs.js", kFirefoxPrefsManual}} << "";
    QTest::newRow("profiles.ini garbage")
        << QStringList{}
        << Files{{ff + "profiles.ini", QByteArray("\x00\xff[[=\n=Path\n", 12)},
                 {ff + "abc.default-esr/prefs.js", kFirefoxPrefsManual}}
        << "";
    QTest::newRow("absolute Unicode profile path")
        << QStringList{}
        << Files{{ff + "profiles.ini",
                  "\xEF\xBB\xBF[Profile0]\nIsRelative=0\nPath=$ROOT/Профили/мой профиль\n"},
                 {QStringLiteral("$ROOT/Профили/мой профиль/prefs.js"), kFirefoxPrefsManual}}
        << "proxy.ff:3128";
    QTest::newRow("relative path not marked relative")
        << QStringList{}
        << Files{{ff + "profiles.ini", "[Profile0]\nPath=abc.default-esr\n"},
                 {ff + "abc.default-esr/prefs.js", kFirefoxPrefsManual}}
        << "";

    const QByteArray twoProfiles = "[Profile1]\nName=work\nIsRelative=1\nPath=Profiles/work\n%1\n"
                                   "[Profile0]\nName=default\nIsRelative=1\nPath=Profiles/plain\n%0\n";
    const Files twoPrefs{
        {ff + "Profiles/work/prefs.js", kFirefoxPrefsManual},
        {ff + "Profiles/plain/prefs.js", QByteArray(kFirefoxPrefsManual).replace("proxy.ff", "other.ff")}};
    QTest::newRow("several profiles: Default=1")
        << QStringList{}
        << Files{{ff + "profiles.ini",
                  QByteArray(twoProfiles).replace("%1", "Default=1").replace("%0", "")}} +
               twoPrefs
        << "proxy.ff:3128";
    QTest::newRow("several profiles: Profile0 without a default")
        << QStringList{}
        << Files{{ff + "profiles.ini", QByteArray(twoProfiles).replace("%1", "").replace("%0", "")}} +
               twoPrefs
        << "other.ff:3128";
    QTest::newRow("several profiles: install default wins")
        << QStringList{}
        << Files{{ff + "profiles.ini",
                  "[Install4F96D1932A9F858E]\nDefault=Profiles/work\nLocked=1\n\n" +
                      QByteArray(twoProfiles).replace("%1", "").replace("%0", "Default=1")}} +
               twoPrefs
        << "proxy.ff:3128";
    QTest::newRow("XDG profiles folder")
        << QStringList{}
        << Files{{QStringLiteral(".config/mozilla/firefox/profiles.ini"),
                  "[Profile0]\nIsRelative=1\nPath=p\n"},
                 {QStringLiteral(".config/mozilla/firefox/p/prefs.js"), kFirefoxPrefsManual}}
        << "proxy.ff:3128";
}

void TestProxyDiscovery::firefoxProxy()
{
    QFETCH(QStringList, variables);
    QFETCH(Files, files);
    QFETCH(QString, server);

    Fixture fixture;
    Files resolved = files;
    for (auto &[path, content] : resolved)
        content.replace("$ROOT", fixture.root().toUtf8());
    fixture.write(resolved);
    const DiscoveredProxy proxy = GetFirefoxProxy(fixture.environment(variables, Commands{}));
    QCOMPARE(proxy.server, server);
    QVERIFY(proxy.user.isEmpty() && proxy.password.isEmpty());
}

void TestProxyDiscovery::operaProxy_data()
{
    QTest::addColumn<QStringList>("variables");
    QTest::addColumn<Files>("files");
    QTest::addColumn<QString>("server");

    const QStringList withEnv{QStringLiteral("http_proxy=env.proxy:8080")};
    const auto prefs = [](const QByteArray &json) {
        return Files{{QStringLiteral(".config/opera/Preferences"), json}};
    };
    const auto legacy = [](const QByteArray &ini) {
        return Files{{QStringLiteral(".opera/operaprefs.ini"), ini}};
    };

    QTest::newRow("fixed server") << withEnv
                                  << prefs(R"({"proxy":{"mode":"fixed_servers","server":"proxy.op:8080"}})")
                                  << "proxy.op:8080";
    QTest::newRow("fixed servers per scheme")
        << QStringList{}
        << prefs(R"({"proxy":{"mode":"fixed_servers","server":"https=secure.op:8443;http=proxy.op:8080"}})")
        << "proxy.op:8080";
    QTest::newRow("fixed servers without http") << QStringList{}
                                                << prefs(R"({"proxy":{"mode":"fixed_servers",)"
                                                         R"("server":"https=secure.op:8443"}})")
                                                << "";
    QTest::newRow("direct") << withEnv << prefs(R"({"proxy":{"mode":"direct"}})") << "";
    QTest::newRow("pac script") << withEnv << prefs(R"({"proxy":{"mode":"pac_script","pac_url":"x"}})") << "";
    QTest::newRow("system mode") << withEnv << prefs(R"({"proxy":{"mode":"system"}})") << "env.proxy:8080";
    QTest::newRow("no proxy entry follows the system")
        << withEnv << prefs(R"({"browser":{}})") << "env.proxy:8080";
    QTest::newRow("proxy entry of a wrong type") << withEnv << prefs(R"({"proxy":"fixed_servers"})") << "";
    QTest::newRow("malformed JSON") << withEnv << prefs(R"({"proxy":{"mode":"fixed_servers")") << "";
    QTest::newRow("the first existing file is the one read")
        << QStringList{} << prefs("not json") + legacy("[Proxy]\nUse HTTP=1\nHTTP server=proxy.old:3128\n")
        << "";

    QTest::newRow("legacy in use") << QStringList{}
                                   << legacy("[Proxy]\nUse HTTP=1\nHTTP server=proxy.old:3128\n")
                                   << "proxy.old:3128";
    QTest::newRow("legacy keys in other case")
        << QStringList{} << legacy("[proxy]\nuse http = 2\nhttp server = proxy.old\n") << "proxy.old";
    QTest::newRow("legacy not in use")
        << withEnv << legacy("[Proxy]\nUse HTTP=0\nHTTP server=proxy.old:3128\n") << "";
    QTest::newRow("legacy flag not a number")
        << QStringList{} << legacy("[Proxy]\nUse HTTP=yes\nHTTP server=proxy.old:3128\n") << "";
    QTest::newRow("no Opera") << withEnv << Files{} << "";
}

void TestProxyDiscovery::operaProxy()
{
    QFETCH(QStringList, variables);
    QFETCH(Files, files);
    QFETCH(QString, server);

    Fixture fixture;
    fixture.write(files);
    QCOMPARE(GetOperaProxy(fixture.environment(variables, Commands{})).server, server);
}

void TestProxyDiscovery::defaultBrowserProxyFollowsKind_data()
{
    QTest::addColumn<QByteArray>("browser");
    QTest::addColumn<BrowserKind>("kind");
    QTest::addColumn<QString>("browserProxy");

    QTest::newRow("firefox") << QByteArray("firefox.desktop") << BrowserKind::Firefox << "proxy.ff:3128";
    QTest::newRow("opera") << QByteArray("opera.desktop") << BrowserKind::Opera << "proxy.op:8080";
    QTest::newRow("chrome uses the system proxy")
        << QByteArray("google-chrome.desktop") << BrowserKind::Chrome << "env.proxy:8080";
    QTest::newRow("unknown uses the system proxy") << QByteArray() << BrowserKind::Other << "env.proxy:8080";
}

void TestProxyDiscovery::defaultBrowserProxyFollowsKind()
{
    QFETCH(QByteArray, browser);
    QFETCH(BrowserKind, kind);
    QFETCH(QString, browserProxy);

    Fixture fixture;
    fixture.write({{QStringLiteral(".mozilla/firefox/profiles.ini"), "[Profile0]\nIsRelative=1\nPath=p\n"},
                   {QStringLiteral(".mozilla/firefox/p/prefs.js"), kFirefoxPrefsManual},
                   {QStringLiteral(".config/opera/Preferences"),
                    R"({"proxy":{"mode":"fixed_servers","server":"proxy.op:8080"}})"}});
    Commands commands;
    if (!browser.isNull())
        commands.insert(kXdgSettings, browser + '\n');
    const DiscoveryEnvironment env =
        fixture.environment({QStringLiteral("http_proxy=env.proxy:8080")}, commands);

    QCOMPARE(GetDefaultBrowserProxy(env).server, browserProxy);
    const ProxyDiscovery found = discoverProxies(env);
    QCOMPARE(found.browserKind, kind);
    QCOMPARE(found.systemProxy.server, QStringLiteral("env.proxy:8080"));
    QCOMPARE(found.defaultBrowserProxy.server, browserProxy);
}

void TestProxyDiscovery::runCommandOutcomes_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<QByteArray>("output");

    const QString sh = QStringLiteral("/bin/sh");
    const QString c = QStringLiteral("-c");
    QTest::newRow("output") << sh << QStringList{c, "printf 'firefox.desktop\\n'; echo noise >&2"} << 10000
                            << true << QByteArray("firefox.desktop\n");
    QTest::newRow("non-zero exit") << sh << QStringList{c, "echo partial; exit 3"} << 10000 << false
                                   << QByteArray();
    QTest::newRow("missing program") << QStringLiteral("/nonexistent/gsettings") << QStringList{} << 10000
                                     << false << QByteArray();
    QTest::newRow("never ends") << sh << QStringList{c, "exec sleep 60"} << 200 << false << QByteArray();
    QTest::newRow("endless output") << sh << QStringList{c, "yes proxy"} << 10000 << false << QByteArray();
}

void TestProxyDiscovery::runCommandOutcomes()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(int, timeoutMs);
    QFETCH(bool, succeeds);
    QFETCH(QByteArray, output);

    const auto result = runCommand(program, arguments, timeoutMs);
    QCOMPARE(result.has_value(), succeeds);
    if (succeeds)
        QCOMPARE(*result, output);
}

QTEST_GUILESS_MAIN(TestProxyDiscovery)
#include "test_proxydiscovery.moc"
