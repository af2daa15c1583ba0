// The locator component without the network: splitting of the service's texts, the settings
// file, and Execute over stand-ins of its windows.

#include "locator/inifile.h"
#include "locator/pathloader.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace locator;

namespace {

// A connection window that answers with fixed texts and records what it was given.
struct FakeConnection {
    bool succeed = true;
    QString menu;
    QString paths;
    QString errorMessage;
    QString proxyBack = QStringLiteral("proxy.example:3128");
    PathLoaderConnection seen;
    int calls = 0;

    ShowPathLoaderConnectionFn fn()
    {
        return [this](PathLoaderConnection &c) {
            ++calls;
            seen = c;
            if (!succeed) {
                c.errorMessage = errorMessage;
                return false;
            }
            c.menu = menu;
            c.paths = paths;
            c.proxy = {proxyBack, QStringLiteral("ivanov"), QStringLiteral("секрет"),
                       soap::SystemProxy{QStringLiteral("desk.proxy:8080"), QStringLiteral("deskuser"),
                                         QStringLiteral("deskpass")}};
            return true;
        };
    }
};

QString writeIni(const QTemporaryDir &dir, const QByteArray &content)
{
    const QString path = dir.filePath(QStringLiteral("vaskrel.ini"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write(content);
    return path;
}

const QString kFourPaths = QStringLiteral("http://a\thttp://u\thttp://s\thttp://n");

} // namespace

class TestPathLoader : public QObject {
    Q_OBJECT

private slots:
    void splitLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("empty") << QString() << QStringList();
        QTest::newRow("one") << QStringLiteral("Основной") << QStringList{QStringLiteral("Основной")};
        QTest::newRow("LF") << QStringLiteral("a\nb\nc") << QStringList{"a", "b", "c"};
        QTest::newRow("CR LF and CR") << QStringLiteral("a\r\nb\rc") << QStringList{"a", "b", "c"};
        QTest::newRow("last break adds nothing") << QStringLiteral("a\nb\n") << QStringList{"a", "b"};
        QTest::newRow("empty line kept") << QStringLiteral("a\n\nb") << QStringList{"a", "", "b"};
        QTest::newRow("LF CR is two breaks") << QStringLiteral("a\n\rb") << QStringList{"a", "", "b"};
        QTest::newRow("only a break") << QStringLiteral("\n") << QStringList{""};
    }
    void splitLines()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        QCOMPARE(SplitLines(text), lines);
    }

    void splitPathFields_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("fields");
        QTest::newRow("empty field between TABs")
            << QStringLiteral("A\tB\t\tD") << QStringList{"A", "B", "", "D"};
        QTest::newRow("trailing TAB") << QStringLiteral("A\tB\t") << QStringList{"A", "B"};
        QTest::newRow("leading TAB") << QStringLiteral("\tB") << QStringList{"", "B"};
        QTest::newRow("blanks kept") << QStringLiteral(" A \t B") << QStringList{" A ", " B"};
        QTest::newRow("empty") << QString() << QStringList();
    }
    void splitPathFields()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, fields);
        QCOMPARE(SplitPathFields(line), fields);
    }

    void splitDelimitedText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("semicolons") << QStringLiteral("http://a;http://b")
                                    << QStringList{"http://a", "http://b"};
        QTest::newRow("blanks") << QStringLiteral("  http://a   http://b ")
                                << QStringList{"http://a", "http://b"};
        QTest::newRow("blanks around ;")
            << QStringLiteral("http://a ; http://b") << QStringList{"http://a", "http://b"};
        QTest::newRow("quoted with blank and ;")
            << QStringLiteral("\"http://a/x y;z\";http://b") << QStringList{"http://a/x y;z", "http://b"};
        QTest::newRow("doubled quote") << QStringLiteral("\"a\"\"b\"") << QStringList{"a\"b"};
        QTest::newRow("unterminated quote") << QStringLiteral("\"a b") << QStringList{"a b"};
        QTest::newRow("empty item between ;") << QStringLiteral("a;;b") << QStringList{"a", "", "b"};
        QTest::newRow("trailing ;") << QStringLiteral("a;") << QStringList{"a", ""};
        QTest::newRow("empty") << QString() << QStringList();
    }
    void splitDelimitedText()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, items);
        QCOMPARE(SplitDelimitedText(text), items);
    }

    void iniFileReadsLikeTheProfileFunctions()
    {
        const IniFile ini = IniFile::fromText(QStringLiteral("\xFEFF; comment\r\n"
                                                             "[pathloader]\r\n"
                                                             "  menuid =  \"Quoted Value\"  \r\n"
                                                             "MenuID=second is ignored\r\n"
                                                             "Hex=$1F\r\n"
                                                             "Hex2=0x10\r\n"
                                                             "Bad=12abc\r\n"
                                                             "Huge=99999999999\r\n"
                                                             "Neg=-3\r\n"
                                                             "no equals sign\r\n"
                                                             "[Other]\r\n"
                                                             "Hex=7\r\n"));
        QCOMPARE(ini.ReadString("PathLoader", "MenuID", "x"), QStringLiteral("Quoted Value"));
        QCOMPARE(ini.ReadString("PathLoader", "Missing", "x"), QStringLiteral("x"));
        QCOMPARE(ini.ReadInteger("PathLoader", "Hex", 0), 31);
        QCOMPARE(ini.ReadInteger("PathLoader", "Hex2", 0), 16);
        QCOMPARE(ini.ReadInteger("PathLoader", "Bad", 5), 5);
        QCOMPARE(ini.ReadInteger("PathLoader", "Huge", 5), 5);
        QCOMPARE(ini.ReadInteger("PathLoader", "Neg", 5), -3);
        QCOMPARE(ini.ReadInteger("Other", "Hex", 0), 7);
        QVERIFY(!ini.ValueExists("PathLoader", "no equals sign"));
        QCOMPARE(ini.ReadBool("PathLoader", "Bad", true), true);
        QCOMPARE(ini.ReadBool("PathLoader", "Neg", false), true);
    }

    void settings_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("menuId");
        QTest::addColumn<bool>("allowSetProxy");
        QTest::addColumn<int>("type");
        QTest::addColumn<QStringList>("urls");
        QTest::addColumn<QStringList>("proxy"); // server, user, password
        QTest::addColumn<QString>("endpointText");

        const PathLoaderHosts hosts;
        const QStringList defaults = hosts.defaultList();
        const QStringList noProxy{"", "", ""};
        QTest::newRow("missing file") << QByteArray() << QString() << true << int(plDefault) << defaults
                                      << noProxy << defaults.join('\n');
        QTest::newRow("type 1, menu")
            << QByteArray("[PathLoader]\nMenuID=SEVERAL\nPathLoaderURLType=1\nPathLoaderURL=http://ignored\n")
            << "SEVERAL" << true << int(plLocal) << defaults << noProxy << hosts.localList().join('\n');
        QTest::newRow("type 2 with a list")
            << QByteArray("[PathLoader]\nPathLoaderURLType=2\nPathLoaderURL=http://127.0.0.1:8080/scripts/"
                          "PathLoaderSrv.dll;\"http://b x\"\n")
            << QString() << true << int(plCustom)
            << QStringList{"http://127.0.0.1:8080/scripts/PathLoaderSrv.dll", "http://b x"} << noProxy
            << "http://127.0.0.1:8080/scripts/PathLoaderSrv.dll\nhttp://b x";
        QTest::newRow("type 2 without a list uses the default")
            << QByteArray("[PathLoader]\nPathLoaderURLType=2\n") << QString() << true << int(plCustom)
            << QStringList() << noProxy << defaults.join('\n');
        // A lone quote makes one empty item: the list's text is empty all the same.
        QTest::newRow("type 2 with an empty item uses the default")
            << QByteArray("[PathLoader]\nPathLoaderURLType=2\nPathLoaderURL=\"\n") << QString() << true
            << int(plCustom) << QStringList{QString()} << noProxy << defaults.join('\n');
        QTest::newRow("type 7 is the default")
            << QByteArray("[PathLoader]\nPathLoaderURLType=7\nPathLoaderURL=http://ignored\n") << QString()
            << true << int(plDefault) << defaults << noProxy << defaults.join('\n');
        QTest::newRow("proxy ignored while the user may set it")
            << QByteArray(
                   "[PathLoader]\nAllowSetProxy=1\n[Proxy]\nProxyServer=p:1\nProxyUser=u\nProxyPassword=w\n")
            << QString() << true << int(plDefault) << defaults << noProxy << defaults.join('\n');
        QTest::newRow("proxy read when fixed")
            << QByteArray("[PathLoader]\nAllowSetProxy=0\n[Proxy]\nProxyServer=proxy.corp:3128\nProxyUser=u\n"
                          "ProxyPassword=\"p w\"\n")
            << QString() << false << int(plDefault) << defaults << QStringList{"proxy.corp:3128", "u", "p w"}
            << defaults.join('\n');
        QTest::newRow("built-in hosts from the file")
            << QByteArray("[PathLoader]\nDefaultHost=127.0.0.1:8080\nDefaultAddress=[::1]:8080\n"
                          "LocalAddress=192.168.1.5\n")
            << QString() << true << int(plDefault)
            << QStringList{"http://127.0.0.1:8080/scripts/PathLoaderSrv.dll",
                           "http://[::1]:8080/scripts/PathLoaderSrv.dll"}
            << noProxy
            << "http://127.0.0.1:8080/scripts/PathLoaderSrv.dll\nhttp://[::1]:8080/scripts/PathLoaderSrv.dll";
    }
    void settings()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, menuId);
        QFETCH(bool, allowSetProxy);
        QFETCH(int, type);
        QFETCH(QStringList, urls);
        QFETCH(QStringList, proxy);
        QFETCH(QString, endpointText);

        QTemporaryDir dir;
        const QString file = ini.isNull() ? dir.filePath(QStringLiteral("none.ini")) : writeIni(dir, ini);
        TPathLoader loader;
        // What an earlier configuration left must not survive.
        loader.setMenuID(QStringLiteral("stale"));
        loader.setProxy(QStringLiteral("stale:1"));
        loader.setAllowSetProxy(false);
        ReadPathLoaderSettings(loader, file);
        QCOMPARE(loader.MenuID(), menuId);
        QCOMPARE(loader.AllowSetProxy(), allowSetProxy);
        QCOMPARE(int(loader.PathLoaderURLType()), type);
        QCOMPARE(loader.PathLoaderURL(), urls);
        QCOMPARE((QStringList{loader.Proxy(), loader.ProxyUserName(), loader.ProxyPassword()}), proxy);
        QCOMPARE(loader.EndpointListText(), endpointText);
    }

    void defaults()
    {
        TPathLoader loader;
        QCOMPARE(loader.About(), QStringLiteral("PathLoader Client Component v2.02"));
        loader.setAbout(QStringLiteral("другое"));
        QCOMPARE(loader.About(), QStringLiteral("PathLoader Client Component v2.02"));
        QCOMPARE(loader.ConnectionDelay(), 3);
        QVERIFY(loader.AllowSetProxy());
        QVERIFY(loader.SoftwareID().isEmpty());
        QCOMPARE(loader.PathLoaderURLType(), plDefault);
        QCOMPARE(loader.PathLoaderURL(), PathLoaderHosts().defaultList());
        QCOMPARE(loader.PathLoaderURL().size(), 2);
        for (const QString &url : loader.PathLoaderURL())
            QVERIFY2(url.startsWith("http://") && url.endsWith("/scripts/PathLoaderSrv.dll"),
                     qPrintable(url));
    }

    // Execute over stand-ins: which menu entry and paths line it takes.
    void execute_data()
    {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("paths");
        QTest::addColumn<int>("menuAnswer"); // what the menu window answers; -2: must not be shown
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<bool>("errorShown");

        const QStringList four{"http://a", "http://u", "http://s", "http://n"};
        QTest::newRow("one line, no menu window") << QStringLiteral("Основной") << kFourPaths << -2 << true
                                                  << QStringLiteral("Основной") << four << false;
        QTest::newRow("one line with LF at the end")
            << QStringLiteral("Основной\n") << kFourPaths + "\n"
            << -2 << true << QStringLiteral("Основной") << four << false;
        QTest::newRow("three lines, third chosen")
            << QStringLiteral("Первый\nВторой\nТретий")
            << QStringLiteral("1\t1\t1\t1\n2\t2\t2\t2\nA\tB\t\tD\tE") << 2 << true << QStringLiteral("Третий")
            << QStringList{"A", "B", "", "D", "E"} << false;
        QTest::newRow("menu closed without a choice")
            << QStringLiteral("Первый\nВторой") << kFourPaths + "\n" + kFourPaths << -1 << false << QString()
            << QStringList() << false;
        QTest::newRow("empty menu") << QString() << kFourPaths << -2 << false << QString() << QStringList()
                                    << false;
        QTest::newRow("no paths line for the choice") << QStringLiteral("Первый\nВторой") << kFourPaths << 1
                                                      << false << QString() << QStringList() << true;
        QTest::newRow("fewer than four fields")
            << QStringLiteral("Первый") << QStringLiteral("http://a\thttp://u\thttp://s") << -2 << false
            << QString() << QStringList() << true;
    }
    void execute()
    {
        QFETCH(QString, menu);
        QFETCH(QString, paths);
        QFETCH(int, menuAnswer);
        QFETCH(bool, result);
        QFETCH(QString, caption);
        QFETCH(QStringList, fields);
        QFETCH(bool, errorShown);

        FakeConnection connection;
        connection.menu = menu;
        connection.paths = paths;
        TPathLoader loader;
        loader.setCaption(QStringLiteral("vaskrel 1.0.0.0"));
        loader.setShowConnection(connection.fn());
        QStringList offered;
        loader.setShowMenu([&](const QString &menuCaption, const QStringList &lines) {
            [&] { QCOMPARE(menuCaption, QStringLiteral("vaskrel 1.0.0.0")); }();
            offered = lines;
            return menuAnswer;
        });
        QString shownError;
        loader.setShowError([&](const QString &, const QString &text) { shownError = text; });

        QCOMPARE(loader.Execute(), result);
        QCOMPARE(connection.calls, 1);
        QCOMPARE(offered.isEmpty(), menuAnswer == -2);
        if (!offered.isEmpty())
            QCOMPARE(offered, SplitLines(menu));
        QCOMPARE(loader.MenuCaption(), caption);
        QCOMPARE(loader.Paths(), fields);
        QCOMPARE(loader.BasePath(), fields.value(0));
        QCOMPARE(!shownError.isEmpty(), errorShown);
        QCOMPARE(loader.ErrorMessage(), shownError);
    }

    void executePassesPropertiesAndKeepsConfirmedProxy()
    {
        FakeConnection connection;
        connection.menu = QStringLiteral("Основной");
        connection.paths = kFourPaths;
        TPathLoader loader;
        loader.setCaption(QStringLiteral("vaskrel 1.0"));
        loader.setSoftwareID(kSoftwareID);
        loader.setMenuID(QStringLiteral("SEVERAL"));
        loader.setConnectionDelay(5);
        loader.setAllowSetProxy(false);
        loader.setPathLoaderURLType(plCustom);
        loader.setPathLoaderURL({QStringLiteral("http://x/scripts/PathLoaderSrv.dll"), QStringLiteral(" ")});
        loader.setProxy(QStringLiteral("in:1"));
        loader.setShowConnection(connection.fn());

        QVERIFY(loader.Execute());
        QCOMPARE(connection.seen.caption, QStringLiteral("vaskrel 1.0"));
        QCOMPARE(connection.seen.pathLoaderURL, QStringLiteral("http://x/scripts/PathLoaderSrv.dll\n "));
        QCOMPARE(connection.seen.connectionDelay, 5);
        QCOMPARE(connection.seen.allowSetProxy, false);
        QCOMPARE(connection.seen.softwareID, kSoftwareID);
        QCOMPARE(connection.seen.menuID, QStringLiteral("SEVERAL"));
        QCOMPARE(connection.seen.proxy.proxy, QStringLiteral("in:1"));
        QCOMPARE(loader.Proxy(), QStringLiteral("proxy.example:3128"));
        QCOMPARE(loader.ProxyUserName(), QStringLiteral("ivanov"));
        QCOMPARE(loader.ProxyPassword(), QStringLiteral("секрет"));
        // The system's proxy that the window found goes on with the three values.
        QVERIFY(loader.proxySettings().system.has_value());
        QCOMPARE(loader.proxySettings().system->server, QStringLiteral("desk.proxy:8080"));
        QCOMPARE(loader.proxySettings().system->user, QStringLiteral("deskuser"));
        QCOMPARE(loader.proxySettings().system->password, QStringLiteral("deskpass"));
    }

    // A failed run clears what an earlier one found and keeps the window's error text; the
    // proxy the user had is not replaced.
    void failedExecuteClearsResults()
    {
        FakeConnection connection;
        connection.menu = QStringLiteral("Основной");
        connection.paths = kFourPaths;
        TPathLoader loader;
        loader.setShowConnection(connection.fn());
        QVERIFY(loader.Execute());
        QVERIFY(!loader.BasePath().isEmpty());

        connection.succeed = false;
        connection.errorMessage = QStringLiteral("(503) Сервис недоступен");
        loader.setProxy(QStringLiteral("mine:8080"));
        QVERIFY(!loader.Execute());
        QVERIFY(loader.Paths().isEmpty());
        QVERIFY(loader.BasePath().isEmpty());
        QVERIFY(loader.MenuCaption().isEmpty());
        QCOMPARE(loader.ErrorMessage(), QStringLiteral("(503) Сервис недоступен"));
        QCOMPARE(loader.Proxy(), QStringLiteral("mine:8080"));
    }
};

QTEST_MAIN(TestPathLoader)
#include "test_pathloader.moc"
