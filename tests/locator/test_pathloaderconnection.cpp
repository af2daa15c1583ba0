// The connection window against the sandbox's locator service: its modes, sizes, texts,
// links, the proxy panel and its import menu.

#include "locator/pathloader.h"
#include "locator/pathloaderconnection.h"
#include "screenshot.h"

#include "platform/serviceworker.h"
#include "sandboxprocess.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTimer>
#include <QToolTip>

#include <memory>
#include <type_traits>

using namespace locator;

// What the program's start-up hands to the locator.
static_assert(std::is_constructible_v<ShowPathLoaderConnectionFn, decltype(&ShowPathLoaderConnection)>);

namespace {

const QString kLocatorPath = QStringLiteral("/scripts/PathLoaderSrv.dll");
const QString kRefusal = QStringLiteral(
    "Подключение к серверам ОРВУ временно недоступно: идут регламентные работы. Повторите попытку позже.");
const QString kSystemProxy = QStringLiteral("sys.proxy.example:8080");
const QString kSupportMail = QStringLiteral("help-desk@orvu.test");
const QString kPassword = QStringLiteral("Секрет-p4ss");

// Heights of the window's client area, by what it shows.
constexpr int kBare = 64 + 49;
constexpr int kWithProxy = kBare + 127;
constexpr int kWithTips = kBare + 228;
constexpr int kFull = kBare + 228 + 127;

quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

template <typename T> T *child(const QWidget &window, const char *name)
{
    T *w = window.findChild<T *>(QLatin1String(name));
    if (!w)
        qFatal("no control %s", name);
    return w;
}

// What the window shows at one moment.
struct Snapshot {
    int mode = -1;
    QString status;
    QString picture; // the one status picture shown
    bool abortShown = false;
    bool tryAgainShown = false;
    bool tipsShown = false;
    bool proxyShown = false;
    bool proxyEnabled = false;
    QSize size;
    QString tips;
    QStringList links;
};

Snapshot snapshot(const TfmPathLoaderConnection &w)
{
    Snapshot s;
    s.mode = w.ShowMode();
    s.status = child<QLabel>(w, "lblStatus")->text();
    for (const char *name : {"imgConnection", "imgAbort", "imgError"}) {
        if (child<QLabel>(w, name)->isVisibleTo(&w))
            s.picture += QLatin1String(name);
    }
    s.abortShown = child<QPushButton>(w, "btnAbort")->isVisibleTo(&w);
    s.tryAgainShown = child<QPushButton>(w, "btnTryAgain")->isVisibleTo(&w);
    s.tipsShown = child<QWidget>(w, "pnlTips")->isVisibleTo(&w);
    s.proxyShown = child<QWidget>(w, "pnlProxy")->isVisibleTo(&w);
    s.proxyEnabled = child<QLineEdit>(w, "edtProxyServer")->isEnabled() &&
                     child<QLineEdit>(w, "edtProxyPassword")->isEnabled() &&
                     child<QPushButton>(w, "btnImportProxy")->isEnabled();
    s.size = w.size();
    const auto *tips = child<QTextBrowser>(w, "redtTips");
    s.tips = tips->toPlainText();
    for (QTextBlock b = tips->document()->begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().isAnchor())
                s.links.append(it.fragment().charFormat().anchorHref());
        }
    }
    return s;
}

void screenshot(QWidget &w, const QString &name)
{
    QVERIFY(saveScreenshot(w, QStringLiteral("connection-") + name));
}

TfmPathLoaderConnection *shownWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<TfmPathLoaderConnection *>(w); window && window->isVisible())
            return window;
    }
    return nullptr;
}

// A home folder for discovery with files, fake commands and environment variables.
struct DiscoveryFixture {
    QTemporaryDir root;

    platform::DiscoveryEnvironment environment(const QList<std::pair<QString, QByteArray>> &files,
                                               const QHash<QString, QByteArray> &commands,
                                               const QStringList &variables)
    {
        for (const auto &[path, content] : files) {
            const QString full = QDir(root.path()).filePath(path);
            QDir().mkpath(QFileInfo(full).path());
            QFile file(full);
            if (!file.open(QIODevice::WriteOnly))
                qFatal("cannot write a fixture file");
            file.write(content);
        }
        platform::DiscoveryEnvironment env;
        env.homeDir = root.path();
        env.variables.insert(QStringLiteral("XDG_CONFIG_DIRS"), QDir(root.path()).filePath("etc-xdg"));
        env.variables.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(root.path()).filePath(".config"));
        for (const QString &v : variables)
            env.variables.insert(v.section(u'=', 0, 0), v.section(u'=', 1));
        env.run = [commands](const QString &program,
                             const QStringList &arguments) -> std::optional<QByteArray> {
            const QString line = (QStringList{program} + arguments).join(u' ');
            if (!commands.contains(line))
                return std::nullopt;
            return commands.value(line);
        };
        return env;
    }
};

} // namespace

class TestPathLoaderConnection : public QObject {
    Q_OBJECT

    std::unique_ptr<SandboxProcess> m_sandbox;
    DiscoveryFixture m_home;
    PathLoaderConnectionOptions m_options;
    QStringList m_opened; // what the window handed to the desktop

    QString endpoint(const QString &prefix = {}) const
    {
        return m_sandbox->baseUrl().toString() + prefix + kLocatorPath;
    }

    QString resolve(QString endpoints) const
    {
        endpoints.replace("{ok}", endpoint());
        endpoints.replace("{closed}",
                          QStringLiteral("http://127.0.0.1:%1%2").arg(closedPort()).arg(kLocatorPath));
        endpoints.replace("{503}", endpoint("/failing"));
        endpoints.replace("{407}", endpoint("/proxyauth"));
        return endpoints;
    }

    PathLoaderConnection input(const QString &endpoints, const QString &menuId = {},
                               bool allowSetProxy = true, int delay = 0) const
    {
        PathLoaderConnection c;
        c.caption = QStringLiteral("vaskrel 1.0.0.0");
        c.pathLoaderURL = resolve(endpoints);
        c.connectionDelay = delay;
        c.allowSetProxy = allowSetProxy;
        c.softwareID = kSoftwareID;
        c.menuID = menuId;
        return c;
    }

    // Runs ShowPathLoaderConnection; when the window reaches its error state, takes a
    // snapshot (and a screenshot) and closes it with its title-bar button.
    bool showUntilError(PathLoaderConnection &connection, Snapshot &atError, const QString &shot = {})
    {
        QTimer::singleShot(0, this, [&] {
            TfmPathLoaderConnection *w = shownWindow();
            if (!w)
                return;
            connect(w, &TfmPathLoaderConnection::ShowModeChanged, w, [&, w](int mode) {
                if (mode != TfmPathLoaderConnection::ModeError)
                    return;
                QTimer::singleShot(0, w, [&, w] {
                    atError = snapshot(*w);
                    if (!shot.isEmpty())
                        screenshot(*w, shot);
                    w->close();
                });
            });
        });
        return ShowPathLoaderConnectionWith(connection, m_options);
    }

    void addFaultRow(const QString &path, int status, int remaining)
    {
        const QString name = QStringLiteral("test-faults");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(m_sandbox->databasePath());
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=15000"));
            QVERIFY2(db.open(), qPrintable(db.lastError().text()));
            QSqlQuery q(db);
            q.prepare(QStringLiteral(
                "INSERT OR REPLACE INTO http_faults(path, status, remaining) VALUES (?, ?, ?)"));
            q.addBindValue(path);
            q.addBindValue(status);
            q.addBindValue(remaining);
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }

private slots:
    void initTestCase()
    {
        m_sandbox = std::make_unique<SandboxProcess>(
            QString(),
            QStringList{"--fail-status", "/failing" + kLocatorPath + "/soap/IPathLoaderSrv=503",
                        "--fail-status", "/proxyauth" + kLocatorPath + "/soap/IPathLoaderSrv=407"});
        QVERIFY2(m_sandbox->isRunning(), qPrintable(m_sandbox->errorText()));
        // The system proxy that discovery finds: the environment's, with credentials.
        m_options.discovery =
            m_home.environment({}, {}, {"http_proxy=http://envuser:envpass@" + kSystemProxy});
        m_options.supportMail = kSupportMail;
        m_options.openURL = [this](const QString &url) { m_opened.append(url); };
    }
    void cleanupTestCase()
    {
        QVERIFY(platform::waitForWorkers(120000));
        m_sandbox.reset();
    }
    void init() { m_opened.clear(); }

    // The answer closes the window; the proxy shown as the system's comes back empty.
    void success_data()
    {
        QTest::addColumn<bool>("allowSetProxy");
        QTest::addColumn<QString>("proxy");
        QTest::addColumn<QString>("expectedProxy");
        QTest::newRow("system proxy offered") << true << ""
                                              << "";
        QTest::newRow("own proxy kept") << true << "127.0.0.1:3128"
                                        << "127.0.0.1:3128";
        QTest::newRow("locked, the system's given") << false << kSystemProxy << "";
    }
    void success()
    {
        QFETCH(bool, allowSetProxy);
        QFETCH(QString, proxy);
        QFETCH(QString, expectedProxy);
        PathLoaderConnection c = input("{closed}\n{ok}", {}, allowSetProxy);
        c.proxy = {proxy, QStringLiteral("proxyuser"), kPassword};
        Snapshot connecting;
        QString shownProxy;
        QTimer::singleShot(0, this, [&] {
            if (TfmPathLoaderConnection *w = shownWindow()) {
                connecting = snapshot(*w);
                shownProxy = child<QLineEdit>(*w, "edtProxyServer")->text();
                if (allowSetProxy && proxy.isEmpty())
                    screenshot(*w, QStringLiteral("connecting"));
            }
        });
        QVERIFY(ShowPathLoaderConnectionWith(c, m_options));
        QCOMPARE(connecting.mode, int(TfmPathLoaderConnection::ModeConnecting));
        QCOMPARE(connecting.status, QStringLiteral("Идет соединение с ОРВУ"));
        QCOMPARE(connecting.picture, QStringLiteral("imgConnection"));
        QVERIFY(connecting.abortShown && !connecting.tryAgainShown);
        QVERIFY(!connecting.tipsShown && !connecting.proxyShown);
        QCOMPARE(connecting.size, QSize(420, kBare));
        QCOMPARE(shownProxy, proxy.isEmpty() ? kSystemProxy : proxy);

        const QString base = m_sandbox->baseUrl().toString();
        QVERIFY(!c.menu.isEmpty());
        QCOMPARE(c.paths, QStringList({base, base, base, base}).join(u'\t'));
        QCOMPARE(c.proxy.proxy, expectedProxy);
        QCOMPARE(c.proxy.user, QStringLiteral("proxyuser"));
        QCOMPARE(c.proxy.password, kPassword);
        // What an empty proxy stands for: the system's proxy as the window found it, with the
        // credentials the system keeps.
        QVERIFY(c.proxy.system.has_value());
        QCOMPARE(c.proxy.system->server, kSystemProxy);
        QCOMPARE(c.proxy.system->user, QStringLiteral("envuser"));
        QCOMPARE(c.proxy.system->password, QStringLiteral("envpass"));
        QVERIFY(c.errorMessage.isEmpty());
        QVERIFY(!shownWindow());
    }

    // The window as the locator's seam: Execute gets its paths through it.
    void seamOfTheLocator()
    {
        TPathLoader loader;
        loader.setSoftwareID(kSoftwareID);
        loader.setConnectionDelay(0);
        loader.setPathLoaderURLType(plCustom);
        loader.setPathLoaderURL({endpoint()});
        loader.setShowConnection(
            [this](PathLoaderConnection &c) { return ShowPathLoaderConnectionWith(c, m_options); });
        QVERIFY(loader.Execute());
        QCOMPARE(loader.BasePath(), m_sandbox->baseUrl().toString());
        QCOMPARE(loader.Paths().size(), 4);
        QVERIFY(loader.Proxy().isEmpty());

        loader.setMenuID(QStringLiteral("CLOSED"));
        Snapshot atError;
        loader.setShowConnection([&](PathLoaderConnection &c) { return showUntilError(c, atError); });
        QVERIFY(!loader.Execute());
        QCOMPARE(loader.ErrorMessage(), kRefusal);
    }

    // Failures: the error state with its status, panels, size, message and advice.
    void errorStates_data()
    {
        QTest::addColumn<QString>("endpoints");
        QTest::addColumn<QString>("menuId");
        QTest::addColumn<bool>("allowSetProxy");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("proxyEnabled");
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("advice");
        QTest::addColumn<QStringList>("links");
        QTest::addColumn<QString>("shot");

        const QString connectionError = QStringLiteral("Ошибка соединения");
        QTest::newRow("refusal") << "{ok}"
                                 << "CLOSED" << true << "Ошибка обработки запроса на подключение" << kRefusal
                                 << false << kFull
                                 << "* Свяжитесь со службой технической поддержки. (mailto:" + kSupportMail +
                                        ")"
                                 << QStringList{"mailto:" + kSupportMail} << "refusal";
        QTest::newRow("407") << "{407}"
                             << "" << true << connectionError << "(407) Необходима авторизация прокси" << true
                             << kFull << "* Проверьте настройки прокси-сервера" << QStringList() << "407";
        QTest::newRow("503") << "{503}"
                             << "" << true << connectionError << "(503) Сервис недоступен" << true << kFull
                             << "* Повторите попытку через несколько минут" << QStringList() << "503";
        QTest::newRow("unreachable") << "\n{closed}\n{closed}"
                                     << "" << true << connectionError
                                     << "Невозможно установить соединение с сервером" << true << kFull
                                     << "* Проверьте из браузера доступность адреса {first}\n"
                                     << QStringList{"{first}", "{first}"} << "unreachable";
        QTest::newRow("503, proxy locked")
            << "{503}"
            << "" << false << connectionError << "(503) Сервис недоступен" << false << kWithTips
            << "Рекомендации по устранению:\n* Свяжитесь со службой технической поддержки." << QStringList()
            << "locked";
    }
    void errorStates()
    {
        QFETCH(QString, endpoints);
        QFETCH(QString, menuId);
        QFETCH(bool, allowSetProxy);
        QFETCH(QString, status);
        QFETCH(QString, message);
        QFETCH(bool, proxyEnabled);
        QFETCH(int, height);
        QFETCH(QString, advice);
        QFETCH(QStringList, links);
        QFETCH(QString, shot);

        const QString resolved = resolve(endpoints); // one closed port for every "{closed}"
        PathLoaderConnection c = input(resolved, menuId, allowSetProxy);
        const QString first = resolved.trimmed().section(u'\n', 0, 0);
        advice.replace("{first}", first);
        links.replaceInStrings("{first}", first);

        Snapshot s;
        QVERIFY(!showUntilError(c, s, shot));
        QCOMPARE(c.errorMessage, message);
        QVERIFY(c.menu.isEmpty() && c.paths.isEmpty());

        QCOMPARE(s.mode, int(TfmPathLoaderConnection::ModeError));
        QCOMPARE(s.status, status);
        QCOMPARE(s.picture, QStringLiteral("imgError"));
        QVERIFY(s.tryAgainShown && !s.abortShown);
        QVERIFY(s.tipsShown);
        QCOMPARE(s.proxyShown, allowSetProxy);
        QCOMPARE(s.proxyEnabled, proxyEnabled);
        QCOMPARE(s.size, QSize(420, height));
        QVERIFY2(s.tips.startsWith("Ошибка:\n" + message + "\n\nРекомендации по устранению:\n"),
                 qPrintable(s.tips));
        QVERIFY2(s.tips.contains(advice), qPrintable(s.tips));
        QCOMPARE(s.links, links);
    }

    // "Прервать" in the delay: nothing was started, the proxy panel opens without tips, and
    // "Попробовать снова" connects at once.
    void abortDuringDelayThenRetry()
    {
        TfmPathLoaderConnection w(m_options);
        w.Prepare(input("{ok}", {}, true, 3600));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto *timer = w.findChild<QTimer *>("tmrDelay");
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), 3600 * 1000);
        const int centre = w.frameGeometry().center().y();

        QTest::mouseClick(child<QPushButton>(w, "btnAbort"), Qt::LeftButton);
        const Snapshot s = snapshot(w);
        QVERIFY(!timer->isActive());
        QVERIFY(!w.InProcess());
        QCOMPARE(platform::runningWorkers(), 0);
        QCOMPARE(s.mode, int(TfmPathLoaderConnection::ModeStopped));
        QCOMPARE(s.status, QStringLiteral("Соединение прервано пользователем"));
        QCOMPARE(s.picture, QStringLiteral("imgAbort"));
        QVERIFY(s.tryAgainShown && !s.abortShown);
        QVERIFY(!s.tipsShown && s.proxyShown && s.proxyEnabled);
        QCOMPARE(s.size, QSize(420, kWithProxy));
        QVERIFY2(qAbs(w.frameGeometry().center().y() - centre) <= 1,
                 qPrintable(QStringLiteral("%1 %2").arg(w.frameGeometry().center().y()).arg(centre)));
        QTest::qWait(0);
        screenshot(w, QStringLiteral("aborted"));

        QSignalSpy accepted(&w, &QDialog::accepted);
        QTest::mouseClick(child<QPushButton>(w, "btnTryAgain"), Qt::LeftButton);
        QCOMPARE(w.ShowMode(), int(TfmPathLoaderConnection::ModeConnecting));
        QCOMPARE(w.size(), QSize(420, kBare));
        QVERIFY(w.InProcess());
        QVERIFY(accepted.wait(60000));
        PathLoaderConnection out;
        QVERIFY(w.TakeResults(out));
        QVERIFY(!out.menu.isEmpty());
    }

    // A failure, then "Попробовать снова" with the service answering again.
    void retryAfterFailureSucceeds()
    {
        addFaultRow(kLocatorPath + "/soap/IPathLoaderSrv", 503, 1);
        TfmPathLoaderConnection w(m_options);
        QSignalSpy modes(&w, &TfmPathLoaderConnection::ShowModeChanged);
        QSignalSpy accepted(&w, &QDialog::accepted);
        w.Prepare(input("{ok}"));
        w.show();
        QTRY_VERIFY_WITH_TIMEOUT(w.ShowMode() == TfmPathLoaderConnection::ModeError, 60000);
        QCOMPARE(w.ErrorMessage(), QStringLiteral("(503) Сервис недоступен"));
        QCOMPARE(w.ErrorCode(), 503);

        QTest::mouseClick(child<QPushButton>(w, "btnTryAgain"), Qt::LeftButton);
        QVERIFY(accepted.wait(60000));
        PathLoaderConnection out;
        QVERIFY(w.TakeResults(out));
        QVERIFY(!out.menu.isEmpty());
        QVERIFY(out.errorMessage.isEmpty());
    }

    // A worker in flight is abandoned by "Прервать" and by closing: what it reports when its
    // request fails afterwards never reaches the window.
    void cancelledWorkerIsSilenced_data()
    {
        QTest::addColumn<bool>("byClose");
        QTest::newRow("Прервать") << false;
        QTest::newRow("close") << true;
    }
    void cancelledWorkerIsSilenced()
    {
        QFETCH(bool, byClose);
        QTcpServer silent; // takes the connection and never answers
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        TfmPathLoaderConnection w(m_options);
        w.Prepare(input(QStringLiteral("http://127.0.0.1:%1%2").arg(silent.serverPort()).arg(kLocatorPath)));
        w.show();
        QTRY_VERIFY_WITH_TIMEOUT(silent.hasPendingConnections(), 60000);
        QVERIFY(w.InProcess());

        QSignalSpy modes(&w, &TfmPathLoaderConnection::ShowModeChanged);
        if (byClose)
            w.close();
        else
            QTest::mouseClick(child<QPushButton>(w, "btnAbort"), Qt::LeftButton);
        const int expectedMode =
            byClose ? TfmPathLoaderConnection::ModeConnecting : TfmPathLoaderConnection::ModeStopped;
        QCOMPARE(w.ShowMode(), expectedMode);
        QVERIFY(!w.InProcess());
        const qsizetype modeChanges = modes.size();

        silent.close(); // the waiting request fails now
        delete silent.nextPendingConnection();
        QVERIFY(platform::waitForWorkers(120000));
        QCOMPARE(modes.size(), modeChanges);
        QCOMPARE(w.ShowMode(), expectedMode);
        QVERIFY(w.ErrorMessage().isEmpty());
        PathLoaderConnection out;
        QVERIFY(!w.TakeResults(out));
        QVERIFY(out.errorMessage.isEmpty());
    }

    // The import menu shows the system's and the default browser's proxies and fills the fields.
    void importMenu_data()
    {
        QTest::addColumn<QString>("browser");
        QTest::addColumn<QByteArray>("prefs");
        QTest::addColumn<QStringList>("variables");
        QTest::addColumn<QString>("browserItem");
        QTest::addColumn<QString>("browserText");
        QTest::addColumn<QString>("systemText");
        QTest::addColumn<QString>("userAfterSystem");

        const QByteArray manual = "user_pref(\"network.proxy.http\", \"proxy.ff\");\n"
                                  "user_pref(\"network.proxy.http_port\", 3128);\n"
                                  "user_pref(\"network.proxy.type\", 1);\n";
        QTest::newRow("Firefox with a proxy")
            << "firefox-esr.desktop" << manual << QStringList{"http_proxy=http://u1:p1@sys.proxy:8080"}
            << "miFirefox"
            << "proxy.ff:3128"
            << "sys.proxy:8080"
            << "u1";
        QTest::newRow("Firefox without one")
            << "firefox.desktop" << QByteArray("user_pref(\"network.proxy.type\", 0);\n") << QStringList()
            << "miFirefox"
            << "без прокси"
            << "без прокси"
            << "";
        QTest::newRow("Chrome shows the system proxy twice")
            << "google-chrome.desktop" << QByteArray() << QStringList{"http_proxy=sys.proxy:3128"}
            << "miChrome"
            << "sys.proxy:3128"
            << "sys.proxy:3128"
            << "";
        QTest::newRow("unknown browser") << "" << QByteArray() << QStringList() << ""
                                         << ""
                                         << "без прокси"
                                         << "";
    }
    void importMenu()
    {
        QFETCH(QString, browser);
        QFETCH(QByteArray, prefs);
        QFETCH(QStringList, variables);
        QFETCH(QString, browserItem);
        QFETCH(QString, browserText);
        QFETCH(QString, systemText);
        QFETCH(QString, userAfterSystem);

        DiscoveryFixture home;
        QList<std::pair<QString, QByteArray>> files;
        if (!prefs.isEmpty()) {
            files = {{".mozilla/firefox/profiles.ini",
                      "[Profile0]\nName=default\nIsRelative=1\nPath=abc.default\n"},
                     {".mozilla/firefox/abc.default/prefs.js", prefs}};
        }
        QHash<QString, QByteArray> commands;
        if (!browser.isEmpty())
            commands.insert(QStringLiteral("xdg-settings get default-web-browser"), browser.toUtf8() + "\n");
        PathLoaderConnectionOptions options = m_options;
        options.discovery = home.environment(files, commands, variables);

        TfmPathLoaderConnection w(options);
        w.Prepare(input("{ok}", {}, true, 3600));
        w.show();
        QTest::mouseClick(child<QPushButton>(w, "btnAbort"), Qt::LeftButton);

        auto *menu = w.findChild<QMenu *>("pmnuProxy");
        QStringList visible;
        for (QAction *a : menu->actions()) {
            if (a->isVisible())
                visible.append(a->objectName());
        }
        const QStringList expected =
            browserItem.isEmpty() ? QStringList{"miIE"} : QStringList{browserItem, "miIE"};
        QCOMPARE(visible, expected);
        auto *ie = menu->findChild<QAction *>("miIE");
        QCOMPARE(ie->text(), systemText);

        QTest::mouseClick(child<QPushButton>(w, "btnImportProxy"), Qt::LeftButton);
        QVERIFY(menu->isVisible());
        menu->hide();

        auto *server = child<QLineEdit>(w, "edtProxyServer");
        const QString system = systemText == "без прокси" ? QString() : systemText;
        QCOMPARE(server->text(), system); // offered at the start
        server->setText("typed:1");
        if (!browserItem.isEmpty()) {
            auto *item = menu->findChild<QAction *>(browserItem);
            QCOMPARE(item->text(), browserText);
            item->trigger();
            QCOMPARE(server->text(), browserText == "без прокси" ? QString() : browserText);
        }
        ie->trigger();
        QCOMPARE(server->text(), system);
        QCOMPARE(child<QLineEdit>(w, "edtProxyUser")->text(), userAfterSystem);
    }

    // The advice's links are clickable: the endpoint opens as it is, the mail link with the report.
    void links()
    {
        QTemporaryDir dir;
        const QString ini = dir.filePath("vaskrel.ini");
        QVERIFY(ReadPathLoaderConnectionOptions(ini).supportMail == kDefaultSupportMail);
        {
            QFile f(ini);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[PathLoader]\nSupportMail=" + kSupportMail.toUtf8() + "\n");
        }
        QCOMPARE(ReadPathLoaderConnectionOptions(ini).supportMail, kSupportMail);

        auto clickLink = [](TfmPathLoaderConnection &w, const QString &href) {
            auto *tips = child<QTextBrowser>(w, "redtTips");
            for (QTextBlock b = tips->document()->begin(); b.isValid(); b = b.next()) {
                for (auto it = b.begin(); !it.atEnd(); ++it) {
                    if (it.fragment().charFormat().anchorHref() != href)
                        continue;
                    QTextCursor cursor(tips->document());
                    cursor.setPosition(it.fragment().position() + 1);
                    tips->setTextCursor(cursor);
                    tips->ensureCursorVisible();
                    QTest::mouseClick(tips->viewport(), Qt::LeftButton, {},
                                      tips->cursorRect(cursor).center());
                    return true;
                }
            }
            return false;
        };

        {
            TfmPathLoaderConnection w(m_options);
            w.Prepare(input("{503}\n{ok}", "CLOSED")); // the refusal at the last endpoint is reported
            w.show();
            QTRY_VERIFY_WITH_TIMEOUT(w.ShowMode() == TfmPathLoaderConnection::ModeError, 60000);
            QVERIFY(clickLink(w, "mailto:" + kSupportMail));
            QCOMPARE(m_opened.size(), 1);
            const QString mail = m_opened[0];
            QVERIFY2(!mail.contains(u' '), qPrintable(mail));
            QVERIFY2(mail.startsWith("mailto:" + kSupportMail +
                                     "?subject=PathLoader%20Error&Body=Error%20message:%20" +
                                     QString(kRefusal).replace(" ", "%20") +
                                     "%0D%0A"
                                     "Time%20=%20"),
                     qPrintable(mail));
            QVERIFY2(mail.contains("%0D%0ATitle%20=%20vaskrel%201.0.0.0%0D%0AID%20=%20" + kSoftwareID +
                                   "%20:%20CLOSED%0D%0AURL[0]%20=%20" + endpoint("/failing") +
                                   "%0D%0AURL[1]%20=%20" + endpoint() + "%0D%0A"),
                     qPrintable(mail));
            QVERIFY(mail.endsWith("%0D%0A"));
        }
        m_opened.clear();
        {
            TfmPathLoaderConnection w(m_options);
            const QString unreachable =
                QStringLiteral("http://127.0.0.1:%1%2").arg(closedPort()).arg(kLocatorPath);
            w.Prepare(input(unreachable));
            w.show();
            QTRY_VERIFY_WITH_TIMEOUT(w.ShowMode() == TfmPathLoaderConnection::ModeError, 60000);
            QVERIFY(clickLink(w, unreachable));
            QCOMPARE(m_opened, QStringList{unreachable});
        }
    }

    // Hints stay up; the group box explains itself only over the word "прокси" of its caption.
    void hints_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<QString>("hint");
        const QString proxyHint =
            QStringLiteral("Прокси – промежуточный компьютер, который является посредником между\n"
                           "Вашим компьютером и Интернетом. Через него проходят все Ваши обращения\n"
                           "в Интернет. Прокси их обрабатывает, и результаты передает Вам.");
        QTest::newRow("caption's word") << "gbProxy" << QPoint(80, 8) << proxyHint;
        QTest::newRow("elsewhere in the box") << "gbProxy" << QPoint(200, 100) << "";
        QTest::newRow("proxy server") << "edtProxyServer" << QPoint(5, 5)
                                      << "Если не заполнено, берется системный прокси (из Internet Explorer)";
        QTest::newRow("import") << "btnImportProxy" << QPoint(5, 5) << "Импорт настроек прокси из браузера";
    }
    void hints()
    {
        QFETCH(QString, control);
        QFETCH(QPoint, at);
        QFETCH(QString, hint);
        TfmPathLoaderConnection w(m_options);
        w.Prepare(input("{ok}", {}, true, 3600));
        w.show();
        QTest::mouseClick(child<QPushButton>(w, "btnAbort"), Qt::LeftButton);
        QToolTip::hideText();
        auto *target = w.findChild<QWidget *>(control);
        QHelpEvent event(QEvent::ToolTip, at, target->mapToGlobal(at));
        QApplication::sendEvent(target, &event);
        QCOMPARE(QToolTip::isVisible() ? QToolTip::text() : QString(), hint);
        QToolTip::hideText();
    }

    // The proxy password is masked and appears in no text of the window, nor in the log.
    void passwordNeverShown()
    {
        static QStringList messages;
        messages.clear();
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &text) { messages.append(text); });

        PathLoaderConnectionOptions options = m_options;
        options.discovery =
            m_home.environment({}, {}, {"http_proxy=http://envuser:" + kPassword + "@" + kSystemProxy});
        TfmPathLoaderConnection w(options);
        PathLoaderConnection c = input("{407}");
        c.proxy = {QStringLiteral("127.0.0.1:3128"), QStringLiteral("proxyuser"), kPassword};
        w.Prepare(c);
        w.show();
        QTRY_VERIFY_WITH_TIMEOUT(w.ShowMode() == TfmPathLoaderConnection::ModeError, 60000);
        w.findChild<QAction *>("miIE")->trigger(); // the system proxy with its own password
        qInstallMessageHandler(previous);

        auto *password = child<QLineEdit>(w, "edtProxyPassword");
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        QCOMPARE(password->text(), kPassword);
        QVERIFY(!password->displayText().contains(kPassword));

        QStringList shown{w.windowTitle(), w.StatusMessage(), w.ErrorMessage(),
                          child<QTextBrowser>(w, "redtTips")->toPlainText()};
        for (const QWidget *widget : w.findChildren<QWidget *>()) {
            shown << widget->toolTip() << widget->whatsThis() << widget->accessibleName();
            if (const auto *label = qobject_cast<const QLabel *>(widget))
                shown << label->text();
            if (const auto *box = qobject_cast<const QGroupBox *>(widget))
                shown << box->title();
        }
        for (const QAction *a : w.findChildren<QAction *>())
            shown << a->text() << a->toolTip() << a->statusTip();
        shown += messages;
        for (const QString &text : std::as_const(shown))
            QVERIFY2(!text.contains(kPassword), qPrintable(text));
    }
};

QTEST_MAIN(TestPathLoaderConnection)
#include "test_pathloaderconnection.moc"
