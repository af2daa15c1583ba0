// The start-up chain against the sandbox, every modal window answered by a driver as a user
// would: the way through to the main window, and each place where the program ends.
#include "forwardingproxy.h"
#include "sandboxdatabase.h"
#include "sandboxprocess.h"
#include "startupdriver.h"

#include "locator/pathloader.h"
#include "locator/pathloaderconnection.h"
#include "platform/serviceworker.h"
#include "signin/fmclientlogin.h"
#include "tradingservice/dmoduleinit.h"
#include "workspace/mainwindow/createoffert.h"
#include "workspace/mainwindow/startupchain.h"
#include "workspace/sessionchoice/infof.h"

#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace workspace;

namespace {

// What the user does in the sign-in dialog and in the session choice.
enum class SignIn { Demo, Cancel };
enum class Choice { Ok, Exit };

// Only the departures from the StartupAnswers defaults are set here. An emptied user stands for
// cancelling the sign-in, and confirmChoice becomes false for Choice::Exit, so the session choice
// is left without a session.
StartupAnswers answers(SignIn signIn, Choice choice)
{
    StartupAnswers result;
    if (signIn == SignIn::Cancel)
        result.user.clear();
    result.confirmChoice = choice == Choice::Ok;
    return result;
}

} // namespace

// Qt Test runs init() and cleanup() around each test function and, for the data-driven ones,
// around each row. The sandbox is therefore new for each run, while m_home and the environment set
// in initTestCase() are shared by all of them.
class TestStartup : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void wholeChainReachesTheMainWindow();
    void signInByKeyContainer();
    void chainEnds_data();
    void chainEnds();
    void desktopProxyCarriesEveryService_data();
    void desktopProxyCarriesEveryService();

private:
    // Starts the sandbox and writes the settings file that points the locator at it.
    void startSandbox(const QStringList &extraArgs = {});
    void execute(const QString &sql);

    // Outlives the single tests, so whatever a test leaves in it is seen by the next one unless it
    // is removed there. The directory goes with the test object.
    QTemporaryDir m_home;
    std::unique_ptr<SandboxProcess> m_sandbox;
    QString m_settingsFile;
    // The window titles and captions begin with the program's own file name, so the expected texts
    // are built from it. It can be read here because QTEST_MAIN creates the application before
    // this object.
    const QString m_exeName = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
};

void TestStartup::initTestCase()
{
    QVERIFY(m_home.isValid());
    // The update check places its files in the user's data folder: keep them in the test's.
    qputenv("XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")).toLocal8Bit());
    // The desktop proxy test relies on this path: it writes its kioslaverc into this same
    // directory. Both variables must be set before a test builds the data module and the window.
    qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral("config")).toLocal8Bit());
    m_settingsFile = m_home.filePath(QStringLiteral("vaskrel.ini"));
}

void TestStartup::init()
{
    startSandbox();
}

// The sandbox goes first and the workers are waited for afterwards, so that a worker still running
// from one test does not reach into the next. Qt Test calls this after a failed test function too.
void TestStartup::cleanup()
{
    m_sandbox.reset();
    QVERIFY(platform::waitForWorkers(10000));
}

void TestStartup::startSandbox(const QStringList &extraArgs)
{
    // The new process object is built before the assignment destroys an earlier one. The settings
    // below are written on each start because they hold the address of this particular sandbox.
    m_sandbox = std::make_unique<SandboxProcess>(QString(), extraArgs);
    QVERIFY2(m_sandbox->isRunning(), qPrintable(m_sandbox->errorText()));
    // Keys added by an earlier run, such as the MenuID of chainEnds() or the proxied address, must
    // not survive into the next one.
    QFile::remove(m_settingsFile);
    // The values reach the disk at the latest when this object is destroyed at the end of the
    // function, which is before a test hands the file to StartUp().
    QSettings ini(m_settingsFile, QSettings::IniFormat);
    ini.setValue(QStringLiteral("PathLoader/PathLoaderURLType"), 2);
    ini.setValue(QStringLiteral("PathLoader/PathLoaderURL"),
                 m_sandbox->baseUrl().toString() + QStringLiteral("/scripts/PathLoaderSrv.dll"));
}

void TestStartup::execute(const QString &sql)
{
    // A connection name of its own keeps this writer apart from the default connection and lets it
    // be removed by name below.
    const QString name = QStringLiteral("startup-test-writer");
    {
        // The database handle and the query live in this inner block because
        // QSqlDatabase::removeDatabase() must not be called while objects still use the
        // connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(m_sandbox->databasePath());
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
        QSqlQuery q(db);
        QVERIFY2(q.exec(sql), qPrintable(q.lastError().text() + u' ' + sql));
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

void TestStartup::wholeChainReachesTheMainWindow()
{
    tradingservice::TDModuleInitF dm;
    TCreateOffertF window(dm);
    window.Startup->PathLoader1->setConnectionDelay(0);
    // The driver has to exist before StartUp(), which does not return until the modal windows have
    // been dealt with.
    StartupDriver driver(answers(SignIn::Demo, Choice::Ok));

    QVERIFY(window.Startup->StartUp(m_settingsFile));

    // The comparison covers the whole list in order, so an additional message box or a window
    // shown twice fails it as surely as a missing one.
    QCOMPARE(driver.names(), (QStringList{"fmPathLoaderConnection", "FormSplashZentrup", "fmClientLogin",
                                          "fmBackground", "fmMessageBoard", "TInfoF"}));
    QCOMPARE(driver.titleOf("fmClientLogin"), m_exeName + QStringLiteral(": v1.0.0.0"));
    QCOMPARE(driver.titleOf("fmMessageBoard"), QStringLiteral("Доска объявлений ОРВУ"));
    QCOMPARE(window.Startup->PathLoader1->Caption(), m_exeName + QStringLiteral(" 1.0.0.0"));

    // The identity is the signed-in one, and the session chosen is loaded from the located server.
    QCOMPARE(window.firmId(), 1001);
    // The same identity is held twice, as numbers in the window and as text in the data module,
    // and both copies are checked.
    QCOMPARE(window.traderId(), 2001);
    QCOMPARE(dm.id_firm, QStringLiteral("1001"));
    QCOMPARE(dm.HTTPRIO1.url(),
             QUrl(m_sandbox->baseUrl().toString() + QStringLiteral("/soap/ILOADER_OFFERTS")));
    // Checked first, since two empty texts would satisfy the comparison that follows.
    QVERIFY(!window.LblIdSession->text().isEmpty());
    QCOMPARE(window.LblIdSession->text(), dm.ClientDataSetSesTobe->asString(QStringLiteral("ID_SESSION")));

    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    saveScreenshot(window, QStringLiteral("startup-main"));

    // Hints stay up for the program's time unless a widget has one of its own.
    QPushButton *button = window.cxBtnSelectRetturnSession;
    // The event is sent by hand, without waiting for the mouse to rest on the button. The duration
    // is read afterwards: a widget without one of its own starts at Qt's default of -1, so 10000
    // shows that the program has supplied it.
    QHelpEvent hint(QEvent::ToolTip, QPoint(1, 1), button->mapToGlobal(QPoint(1, 1)));
    QApplication::sendEvent(button, &hint);
    QCOMPARE(button->toolTipDuration(), 10000);
}

// The demo key container in the user's key store: the chain signs in by electronic signature
// as its owner and goes on to the main window.
void TestStartup::signInByKeyContainer()
{
    // Lies under the data directory that XDG_DATA_HOME was pointed at in initTestCase().
    const QString keyStore = m_home.filePath(QStringLiteral("data/ORVU/keys"));
    // Replaces the sandbox that init() has started, because the option can only be given when the
    // process is launched.
    startSandbox({QStringLiteral("--demo-key-store"), keyStore});
    // Runs on a failed check as well. The keys would otherwise stay in m_home, and the tests that
    // expect a sign-in by password would find a key container.
    const auto removeKeys = qScopeGuard([&] { QDir(keyStore).removeRecursively(); });

    tradingservice::TDModuleInitF dm;
    TCreateOffertF window(dm);
    window.Startup->PathLoader1->setConnectionDelay(0);
    StartupAnswers signature;
    signature.keyPassword = QStringLiteral("demokey123");
    StartupDriver driver(signature);

    QVERIFY(window.Startup->StartUp(m_settingsFile));

    QCOMPARE(driver.names(), (QStringList{"fmPathLoaderConnection", "FormSplashZentrup", "fmClientLogin",
                                          "EnterPasswordForm", "fmBackground", "fmMessageBoard", "TInfoF"}));
    QCOMPARE(
        driver.titleOf("EnterPasswordForm"),
        QStringLiteral("Введите пароль для доступа к контейнеру \"Иванов Сергей Петрович (демо-ключ)\""));
    QCOMPARE(window.firmId(), 1001);
    QCOMPARE(window.traderId(), 2001);
    QCOMPARE(dm.id_firm, QStringLiteral("1001"));
    // The firm and trader are the same as after a sign-in by password, so the identity alone does
    // not tell the two ways apart. The journal does: one call by signature and none by password.
    QCOMPARE(journalledCalls(m_sandbox->databasePath(), QStringLiteral("LoginByElectronicSignature")).size(),
             1);
    QVERIFY(journalledCalls(m_sandbox->databasePath(), QStringLiteral("LoginByPassword")).isEmpty());
}

void TestStartup::chainEnds_data()
{
    // Each row breaks the chain at one place: menuID changes the settings, sql changes the
    // server's data, and the two enums, carried as int, change the user's answers. The windows
    // column lists what appeared up to that point.
    QTest::addColumn<QString>("menuID");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("signIn");
    QTest::addColumn<int>("choice");
    QTest::addColumn<QStringList>("windows");
    QTest::addColumn<QString>("lastText"); // what the last window said, or its title

    const QString connection = QStringLiteral("fmPathLoaderConnection");
    const QString splash = QStringLiteral("FormSplashZentrup");
    const QString login = QStringLiteral("fmClientLogin");
    QTest::newRow("locator refuses")
        << "CLOSED" << QString() << int(SignIn::Demo) << int(Choice::Ok)
        << QStringList{connection, "locator error"}
        << "Подключение к серверам ОРВУ временно недоступно: идут регламентные работы. "
           "Повторите попытку позже.";
    QTest::newRow("version refused")
        << QString()
        << "INSERT INTO software_versions (software_id, version, err_code, err_msg) VALUES "
           "('{2763BAD9-9EBD-4A49-A28D-89419AAA8EE4}', '1.0.0.0', 1, 'Версия снята с поддержки.')"
        << int(SignIn::Demo) << int(Choice::Ok) << QStringList{connection, splash, "box"}
        << "Версия снята с поддержки.";
    QTest::newRow("version outdated, update declined")
        << QString() << "UPDATE software SET latest_version = '2.0.0.0'" << int(SignIn::Demo)
        << int(Choice::Ok) << QStringList{connection, splash, "box"}
        << "Версия программы устарела. Обновить программу?";
    QTest::newRow("sign-in cancelled")
        << QString() << QString() << int(SignIn::Cancel) << int(Choice::Ok)
        << QStringList{connection, splash, login}
        << QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName() + ": v1.0.0.0";
    // The windows are the same six as in the successful start. Only the last answer differs, so
    // this row shows that reaching the session choice is not enough.
    QTest::newRow("Выход in the session choice")
        << QString() << QString() << int(SignIn::Demo) << int(Choice::Exit)
        << QStringList{connection, splash, login, "fmBackground", "fmMessageBoard", "TInfoF"}
        << "Выбор торговой сессии";
}

void TestStartup::chainEnds()
{
    QFETCH(QString, menuID);
    QFETCH(QString, sql);
    QFETCH(int, signIn);
    QFETCH(int, choice);
    QFETCH(QStringList, windows);
    QFETCH(QString, lastText);
    if (!sql.isEmpty())
        execute(sql);
    if (!menuID.isEmpty()) {
        // Adds one key to the file startSandbox() wrote. The inner block ends the QSettings
        // object, and so writes the key, before StartUp() reads the file.
        QSettings ini(m_settingsFile, QSettings::IniFormat);
        ini.setValue(QStringLiteral("PathLoader/MenuID"), menuID);
    }

    tradingservice::TDModuleInitF dm;
    TCreateOffertF window(dm);
    window.Startup->PathLoader1->setConnectionDelay(0);
    StartupDriver driver(answers(SignIn(signIn), Choice(choice)));

    QVERIFY(!window.Startup->StartUp(m_settingsFile));
    QCOMPARE(driver.names(), windows);
    // An entry of seen is the window's name, a bar and its text. section() from field 1 takes
    // everything after the first bar, so "locator error|(407) x" gives "(407) x", and further bars
    // in the text are kept.
    QCOMPARE(driver.seen.constLast().section(u'|', 1), lastText);
    QVERIFY(!window.isVisible());
}

void TestStartup::desktopProxyCarriesEveryService_data()
{
    QTest::addColumn<QByteArray>("password");
    QTest::newRow("Basic credentials accepted") << QByteArray("s3cret");
    QTest::newRow("wrong password") << QByteArray("wrong");
}

// The servers answer under a name that only a proxy can reach, and that proxy is set in the
// desktop's settings only (KDE's kioslaverc, with the user and password in its address): the
// connection window shows it as the system's proxy, and the locator and every service after
// it go through it with its credentials.
void TestStartup::desktopProxyCarriesEveryService()
{
    QFETCH(QByteArray, password);
    // The proxy expects the password s3cret in both rows; what varies is the password written into
    // the desktop's settings.
    ForwardingProxy proxy(m_sandbox->port(), "trader:s3cret");
    QVERIFY(proxy.isListening());

    const QString kioslaverc = m_home.filePath(QStringLiteral("config/kioslaverc"));
    QVERIFY(QDir().mkpath(QFileInfo(kioslaverc).path()));
    {
        // The file is closed at the end of this block, so its contents are complete before the
        // program looks for a proxy.
        QFile file(kioslaverc);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[Proxy Settings]\nProxyType=1\nhttpProxy=http://trader:" + password +
                   "@127.0.0.1:" + QByteArray::number(proxy.port()) + "\n");
    }
    // qgetenv() returns a null array for a variable that is not set, which lets the guard below
    // tell "unset" from "empty" when it restores it.
    const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP");
    qputenv("XDG_CURRENT_DESKTOP", "KDE");
    // Proxy settings of the environment the tests run in are taken away, so that the desktop's
    // file alone decides.
    const QList<QByteArray> proxyVariables{"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                           "no_proxy",   "NO_PROXY",   "all_proxy",   "ALL_PROXY"};
    QList<std::pair<QByteArray, QByteArray>> savedVariables;
    for (const QByteArray &name : proxyVariables) {
        if (qEnvironmentVariableIsSet(name.constData()))
            savedVariables.append({name, qgetenv(name.constData())});
        qunsetenv(name.constData());
    }
    // Declared after the saved values, so it runs before they are destroyed. It also covers the
    // early return of the wrong-password row.
    const auto restore = qScopeGuard([&] {
        QFile::remove(kioslaverc);
        if (desktop.isNull())
            qunsetenv("XDG_CURRENT_DESKTOP");
        else
            qputenv("XDG_CURRENT_DESKTOP", desktop);
        for (const auto &[name, value] : savedVariables)
            qputenv(name.constData(), value);
    });

    const QString base = QStringLiteral("http://orvu-sandbox.test:%1").arg(m_sandbox->port());
    {
        QSettings ini(m_settingsFile, QSettings::IniFormat);
        ini.setValue(QStringLiteral("PathLoader/PathLoaderURL"),
                     base + QStringLiteral("/scripts/PathLoaderSrv.dll"));
    }

    tradingservice::TDModuleInitF dm;
    TCreateOffertF window(dm);
    window.Startup->PathLoader1->setConnectionDelay(0);
    StartupDriver driver(answers(SignIn::Demo, Choice::Ok));

    if (password != "s3cret") {
        QVERIFY(!window.Startup->StartUp(m_settingsFile));
        QCOMPARE(driver.seen.constLast(),
                 QStringLiteral("locator error|(407) Необходима авторизация прокси"));
        // Both checks are needed: requests did arrive at the proxy, yet none was passed on. An
        // empty list of targets alone would also fit a program that bypassed the proxy.
        QVERIFY(proxy.forwardedTargets().isEmpty());
        QVERIFY(!proxy.requests().isEmpty());
        return;
    }

    QVERIFY(window.Startup->StartUp(m_settingsFile));
    QCOMPARE(window.Startup->PathLoader1->Proxy(), QString()); // the system's proxy, as the window showed it
    QCOMPARE(window.firmId(), 1001);
    QCOMPARE(dm.HTTPRIO1.url(), QUrl(base + QStringLiteral("/soap/ILOADER_OFFERTS")));

    // How often and in which order the services are called does not matter here, so the targets
    // are sorted and reduced to distinct ones. std::unique drops only neighbouring duplicates and
    // therefore needs the sort.
    QList<QByteArray> targets = proxy.forwardedTargets();
    std::sort(targets.begin(), targets.end());
    targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
    QList<QByteArray> expected;
    for (const char *path : {"/scripts/PathLoaderSrv.dll/soap/IPathLoaderSrv", "/soap/IUpdateSrv",
                             "/soap/ILoginSRV", "/soap/IORVUInfo", "/soap/ILOADER_OFFERTS", "/soap"})
        expected << base.toUtf8() + path;
    std::sort(expected.begin(), expected.end());
    QCOMPARE(targets, expected);
}

// The moc file is included below because the class with Q_OBJECT is declared in a source file, not
// in a header.
QTEST_MAIN(TestStartup)
#include "test_startup.moc"
