// The locator worker and the component against the sandbox's locator service.

#include "locator/pathloader.h"
#include "locator/pathloaderthread.h"

#include "platform/serviceworker.h"
#include "sandboxprocess.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTest>

#include <memory>
#include <optional>

using namespace locator;

namespace {

// Sends lists of endpoint addresses through the locator worker and checks which of its two
// callbacks fired, how often and with what. Near the end it drives TPathLoader, which is handed
// the same kind of address. One sandbox process serves all the tests, so its table of faults and
// its journal of calls carry over from one test to the next, and a test that adds a fault rule has
// to leave it spent. An address is the sandbox's base URL, an optional prefix that selects a
// failure set up at start, and the path below.
const QString kLocatorPath = QStringLiteral("/scripts/PathLoaderSrv.dll");

// What the callbacks of one worker delivered. The calls are counted rather than flagged, so a
// second report, or a result and an error together, shows up in a test.
struct Outcome {
    int results = 0;
    int errors = 0;
    QString menu;
    QString paths;
    QString errorText;
    // The tests expect the HTTP status here, -1 for a refusal by the service and 0 when no status
    // applies. As 0 is also the starting value, a check for 0 means something only together with
    // errors == 1.
    int errorCode = 0;
};

// Gives a port on which nobody listens: port 0 lets the system pick a free one, the number is read
// while the probe still holds it, and the probe's destructor closes it on return.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

class TestPathLoaderThread : public QObject {
    Q_OBJECT

    std::unique_ptr<SandboxProcess> m_sandbox;

    // The prefix goes between the base URL and the locator's path, so "/failing" gives base +
    // "/failing/scripts/PathLoaderSrv.dll", which a rule in initTestCase matches. Without a prefix
    // it is the working service.
    QString endpoint(const QString &prefix = {}) const
    {
        return m_sandbox->baseUrl().toString() + prefix + kLocatorPath;
    }

    // Turns the worker's asynchronous report into a return value. The callbacks write to outcome
    // by reference, so the worker must have ended before this frame goes away.
    Outcome run(const QString &endpoints, const QString &menuId = {}, const QString &softwareId = kSoftwareID)
    {
        Outcome outcome;
        QObject window;
        // The inputs are fixed here and copied into the lambda, so the worker's request for them
        // does not depend on this local.
        const PathLoaderInputs inputs{endpoints, {}, softwareId, menuId};
        TPathLoaderThread::Create(
            &window, [inputs] { return inputs; },
            [&outcome](const QString &menu, const QString &paths) {
                ++outcome.results;
                outcome.menu = menu;
                outcome.paths = paths;
            },
            [&outcome](const std::exception &error, int code) {
                ++outcome.errors;
                outcome.errorText = platform::errorText(error);
                outcome.errorCode = code;
            });
        // Stops the whole program on a time-out: going on would leave a running worker with
        // references to outcome and window, and QVERIFY cannot be used in a function that returns
        // a value.
        if (!platform::waitForWorkers(120000))
            qFatal("the locator worker did not end");
        return outcome;
    }

    // Sets the sandbox's rule for one path while the sandbox runs. The tests use an HTTP status as
    // it is, 0 to drop the connection, and -1 to drop it after the call has been journalled. No
    // value for remaining means for ever, n means n times, and 0 means the rule is spent.
    void addFaultRow(const QString &path, int status, std::optional<int> remaining)
    {
        const QString name = QStringLiteral("test-faults");
        {
            // The inner block destroys db and q before removeDatabase is called; Qt complains of a
            // connection still in use if a copy or a query outlives it.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(m_sandbox->databasePath());
            // The sandbox process uses the same file, so a lock is waited out for up to 15 seconds
            // instead of failing the insert at once. The option takes effect only if set before
            // open().
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=15000"));
            QVERIFY2(db.open(), qPrintable(db.lastError().text()));
            QSqlQuery q(db);
            q.prepare(QStringLiteral(
                "INSERT OR REPLACE INTO http_faults(path, status, remaining) VALUES (?, ?, ?)"));
            q.addBindValue(path);
            q.addBindValue(status);
            // The condition asks whether a value is present, not whether it is non-zero: 0 is
            // bound as 0, and only an absent value becomes a null QVariant, stored as NULL.
            q.addBindValue(remaining ? QVariant(*remaining) : QVariant(QMetaType(QMetaType::Int)));
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }

    // Counts the locator calls journalled so far, those of earlier tests included, so only the
    // difference between two readings tells anything. It returns -1 when the database cannot be
    // opened or read; two such readings differ by 0 and so cannot pass for one call.
    int journalledLocatorCalls()
    {
        const QString name = QStringLiteral("test-journal");
        int count = -1;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(m_sandbox->databasePath());
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            if (db.open()) {
                QSqlQuery q(db);
                if (q.exec(QStringLiteral("SELECT COUNT(*) FROM calls WHERE interface = 'IPathLoaderSrv'")) &&
                    q.next())
                    count = q.value(0).toInt();
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        return count;
    }

private slots:
    void initTestCase()
    {
        // Each rule is tied to a prefixed path, which leaves the plain endpoint answering
        // normally. The client adds /soap/IPathLoaderSrv to the endpoint, so the rules have to
        // include it.
        m_sandbox = std::make_unique<SandboxProcess>(
            QString(), QStringList{"--fail-status", "/failing" + kLocatorPath + "/soap/IPathLoaderSrv=503",
                                   "--fail-status", "/proxyauth" + kLocatorPath + "/soap/IPathLoaderSrv=407",
                                   "--drop", "/dropping" + kLocatorPath + "/soap/IPathLoaderSrv"});
        // A failure here makes Qt Test skip the test functions, which all use the sandbox.
        QVERIFY2(m_sandbox->isRunning(), qPrintable(m_sandbox->errorText()));
    }
    void cleanupTestCase() { m_sandbox.reset(); }

    void oneConnection()
    {
        const Outcome o = run(endpoint());
        QVERIFY2(o.errors == 0, qPrintable(o.errorText));
        QCOMPARE(o.results, 1);
        QVERIFY(!o.menu.isEmpty());
        // Connections are separated by line breaks, so a menu without one holds a single
        // connection.
        QVERIFY(!o.menu.contains(u'\n'));
        const QString base = m_sandbox->baseUrl().toString();
        // Each connection has four paths joined by tabs; here all four are the sandbox's own base
        // URL.
        QCOMPARE(o.paths, QStringList({base, base, base, base}).join(u'\t'));
    }

    void severalConnectionsByMenuId()
    {
        const Outcome o = run(endpoint(), QStringLiteral("SEVERAL"));
        QCOMPARE(o.errors, 0);
        QCOMPARE(SplitLines(o.menu), (QStringList{"Основной сервер", "Резервный сервер", "Учебный сервер"}));
        const QStringList lines = SplitLines(o.paths);
        QCOMPARE(lines.size(), 3);
        // Line n of the paths belongs to line n of the menu: index 1 is "Резервный сервер". Its
        // paths name localhost instead of 127.0.0.1.
        QCOMPARE(SplitPathFields(lines[1]),
                 QStringList(4, QStringLiteral("http://localhost:%1").arg(m_sandbox->port())));
    }

    // What reaches the window when the last endpoint fails: text and code.
    void failures_data()
    {
        QTest::addColumn<QString>("endpoints"); // "{ok}", "{closed}" and "{prefix:…}" stand for addresses
        QTest::addColumn<QString>("menuId");
        QTest::addColumn<QString>("softwareId");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("code");

        QTest::newRow("refusal with Msg") << "{ok}"
                                          << "CLOSED" << kSoftwareID
                                          << "Подключение к серверам ОРВУ временно недоступно: идут "
                                             "регламентные работы. Повторите попытку позже."
                                          << -1;
        QTest::newRow("unknown program")
            << "{ok}"
            << ""
            << "{00000000-0000-0000-0000-000000000000}"
            << "Программа с идентификатором {00000000-0000-0000-0000-000000000000} не зарегистрирована в "
               "службе ОРВУ."
            << -1;
        // For HTTP failures the text is the client's own wording and the code is the status
        // itself.
        QTest::newRow("HTTP 503") << "{prefix:/failing}"
                                  << "" << kSoftwareID << "Сервис недоступен" << 503;
        QTest::newRow("HTTP 407") << "{prefix:/proxyauth}"
                                  << "" << kSoftwareID << "Необходима авторизация прокси" << 407;
        QTest::newRow("HTTP 404") << "{prefix:/nowhere}"
                                  << "" << kSoftwareID << "Ресурс не найден" << 404;
        // No HTTP status ever arrives here, so the code stays 0.
        QTest::newRow("dropped connection")
            << "{prefix:/dropping}"
            << "" << kSoftwareID << "Соединение с сервером было сброшено" << 0;
        QTest::newRow("unreachable") << "{closed}"
                                     << "" << kSoftwareID << "Невозможно установить соединение с сервером"
                                     << 0;
        // Blank lines are skipped; the last non-blank endpoint's failure is the one reported,
        // with its own code, whatever the earlier ones set.
        QTest::newRow("blank lines, last fails")
            << "\n  \n{prefix:/failing}\n\r\n{closed}\n\n"
            << "" << kSoftwareID << "Невозможно установить соединение с сервером" << 0;
        // A refusal at the last endpoint keeps −1 even after a transport error before it.
        QTest::newRow("503 then refusal") << "{prefix:/failing}\n{ok}"
                                          << "CLOSED" << kSoftwareID
                                          << "Подключение к серверам ОРВУ временно недоступно: идут "
                                             "регламентные работы. Повторите попытку позже."
                                          << -1;
        // With no endpoint there is no failure to pass on, yet the worker still reports exactly
        // one error instead of ending in silence.
        QTest::newRow("nothing to try")
            << " \n\t\n"
            << "" << kSoftwareID << "Не задан ни один адрес службы поиска серверов ОРВУ." << 0;
    }
    void failures()
    {
        QFETCH(QString, endpoints);
        QFETCH(QString, menuId);
        QFETCH(QString, softwareId);
        QFETCH(QString, text);
        QFETCH(int, code);
        endpoints.replace("{ok}", endpoint());
        endpoints.replace("{closed}",
                          QStringLiteral("http://127.0.0.1:%1%2").arg(closedPort()).arg(kLocatorPath));
        static const QRegularExpression prefix(QStringLiteral("\\{prefix:([^}]*)\\}"));
        // The search starts afresh after each replacement because the inserted address shifts the
        // later positions. It ends because an inserted address holds no further mark.
        for (auto m = prefix.match(endpoints); m.hasMatch(); m = prefix.match(endpoints))
            endpoints.replace(m.capturedStart(), m.capturedLength(), endpoint(m.captured(1)));

        const Outcome o = run(endpoints, menuId, softwareId);
        QCOMPARE(o.results, 0);
        // One error per run, not one per endpoint: "503 then refusal" fails twice and reports
        // once.
        QCOMPARE(o.errors, 1);
        QCOMPARE(o.errorText, text);
        QCOMPARE(o.errorCode, code);
    }

    // Failures before the last endpoint are passed over silently.
    void laterEndpointAnswers_data()
    {
        QTest::addColumn<QString>("first");
        QTest::newRow("unreachable first") << "closed";
        QTest::newRow("503 first") << "/failing";
        QTest::newRow("dropped first") << "/dropping";
    }
    void laterEndpointAnswers()
    {
        QFETCH(QString, first);
        // "closed" is a keyword for a port without a listener; the other rows hold a prefix for
        // endpoint().
        const QString firstUrl =
            first == "closed" ? QStringLiteral("http://127.0.0.1:%1%2").arg(closedPort()).arg(kLocatorPath)
                              : endpoint(first);
        const Outcome o = run(firstUrl + "\n" + endpoint());
        QCOMPARE(o.errors, 0);
        QCOMPARE(o.results, 1);
        QVERIFY(o.paths.startsWith(m_sandbox->baseUrl().toString()));
    }

    // Rules of the sandbox's table: a counted one answers as often as it says, then the service
    // answers again (the same endpoint twice fails once and succeeds once).
    void countedFaultFromTheTable()
    {
        addFaultRow(kLocatorPath + "/soap/IPathLoaderSrv", 503, 1);
        const Outcome o = run(endpoint() + "\n" + endpoint());
        QCOMPARE(o.errors, 0);
        QCOMPARE(o.results, 1);

        // A rule for ever holds until the table says otherwise.
        addFaultRow(kLocatorPath + "/soap/IPathLoaderSrv", 0, std::nullopt);
        const Outcome dropped = run(endpoint());
        QCOMPARE(dropped.errorText, QStringLiteral("Соединение с сервером было сброшено"));
        // Leaves the rule in place but spent, so the plain endpoint answers again for the tests
        // that follow.
        addFaultRow(kLocatorPath + "/soap/IPathLoaderSrv", 0, 0);
        QCOMPARE(run(endpoint()).results, 1);
    }

    // The server reads the call, journals it and drops the connection: the worker reports the
    // broken connection and does not send the call again.
    void droppedAfterTheCallIsSentOnce()
    {
        const QString path = kLocatorPath + "/soap/IPathLoaderSrv";
        addFaultRow(path, -1, std::nullopt);
        const int before = journalledLocatorCalls();
        const Outcome o = run(endpoint());
        // This comes before the checks because a failed QCOMPARE leaves the function at once, and
        // the rule would then go on breaking the plain endpoint for later tests.
        addFaultRow(path, -1, 0); // spent: the service answers again
        QCOMPARE(o.results, 0);
        QCOMPARE(o.errors, 1);
        QCOMPARE(o.errorText, QStringLiteral("Соединение с сервером было сброшено"));
        QCOMPARE(o.errorCode, 0);
        QCOMPARE(journalledLocatorCalls() - before, 1);
    }

    void cancelledWorkerReportsNothing()
    {
        Outcome outcome;
        QObject window;
        platform::WorkerHandle handle = TPathLoaderThread::Create(
            &window,
            [this] {
                return PathLoaderInputs{endpoint(), {}, kSoftwareID, {}};
            },
            [&outcome](const QString &, const QString &) { ++outcome.results; },
            [&outcome](const std::exception &, int) { ++outcome.errors; });
        // Cancelled straight after its creation. The wait below lets the worker end before the
        // counts are read, so that a late report would be seen.
        handle.cancel();
        QVERIFY(platform::waitForWorkers(120000));
        QCOMPARE(outcome.results + outcome.errors, 0);
    }

    // The whole component with its busy stand-in of the connection window.
    void executeAgainstSandbox_data()
    {
        QTest::addColumn<QString>("menuId");
        QTest::addColumn<int>("choice");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("basePath");
        // A choice of -2 marks the row in which the menu must not be shown, as a single connection
        // leaves nothing to choose.
        QTest::newRow("one connection") << "" << -2 << "ОРВУ: торги по секции металлопродукции"
                                        << "{base}";
        QTest::newRow("second of three") << "SEVERAL" << 1 << "Резервный сервер"
                                         << "http://localhost:{port}";
    }
    void executeAgainstSandbox()
    {
        QFETCH(QString, menuId);
        QFETCH(int, choice);
        QFETCH(QString, caption);
        QFETCH(QString, basePath);
        basePath.replace("{base}", m_sandbox->baseUrl().toString());
        basePath.replace("{port}", QString::number(m_sandbox->port()));

        TPathLoader loader;
        loader.setSoftwareID(kSoftwareID);
        loader.setMenuID(menuId);
        loader.setPathLoaderURLType(plCustom);
        loader.setPathLoaderURL({endpoint()});
        int menuShown = 0;
        // The returned number is an index into the offered connections: 1 picks the second of
        // three, whose paths use localhost.
        loader.setShowMenu([&](const QString &, const QStringList &) {
            ++menuShown;
            return choice;
        });
        QVERIFY(loader.Execute());
        QCOMPARE(menuShown, choice == -2 ? 0 : 1);
        QCOMPARE(loader.MenuCaption(), caption);
        QCOMPARE(loader.BasePath(), basePath);
        // Only the chosen connection's four paths remain, not the twelve of all three.
        QCOMPARE(loader.Paths().size(), 4);
        QVERIFY(loader.ErrorMessage().isEmpty());
        QVERIFY(platform::waitForWorkers(120000));
    }
};

QTEST_MAIN(TestPathLoaderThread)
#include "test_pathloaderthread.moc"
