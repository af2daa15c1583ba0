// Zentrup's command line: the parameter texts the client writes, split as the client's shell
// hand-over splits them, read by the updater; and the program ending at once on a wrong count.

#include "update/updatecomp.h"
#include "updater/commandline.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

using updater::TArguments;

Q_DECLARE_METATYPE(TArguments)
Q_DECLARE_METATYPE(std::optional<TArguments>)

namespace {

const QString kUrl = QStringLiteral("http://updates.orvu.example/vaskrel/vaskrel-1.3.0.0.run");

TArguments expected(const QString &server, int port, const QString &user, const QString &pass,
                    const QString &dir, updater::TLanguage language)
{
    TArguments a;
    a.ModuleName = QStringLiteral("vaskrel");
    a.CurVersion = QStringLiteral("1.2.0.0");
    a.ActVersion = QStringLiteral("1.3.0.0");
    a.ProxyServer = server;
    a.ProxyPort = port;
    a.ProxyUser = user;
    a.ProxyPass = pass;
    a.InitialDir = dir;
    a.URL = kUrl;
    a.Language = language;
    return a;
}

QString zentrupProgram()
{
    return qEnvironmentVariable("VASKREL_BIN_DIR") + QStringLiteral("/zentrup");
}

} // namespace

class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void readsClientText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<TArguments>>("read");
        using updater::en;
        using updater::ru;
        const QString head = QStringLiteral("vaskrel 1.2.0.0 1.3.0.0 ");
        const QString url = QLatin1Char('"') + kUrl + QLatin1Char('"');

        QTest::newRow("no proxy: direct connection")
            << head + "\" \" 0 \" \" \" \" \"/opt/vaskrel/\" " + url + " ru"
            << std::optional(expected({}, 0, {}, {}, QStringLiteral("/opt/vaskrel/"), ru));
        QTest::newRow("proxy with user and password")
            << head + "proxy.corp.local 3128 ivanov s3cr3t \"/opt/vaskrel/\" " + url + " ru"
            << std::optional(expected(QStringLiteral("proxy.corp.local"), 3128, QStringLiteral("ivanov"),
                                      QStringLiteral("s3cr3t"), QStringLiteral("/opt/vaskrel/"), ru));
        QTest::newRow("proxy without user")
            << head + "10.0.0.1 8080 \" \" \" \" \"/opt/vaskrel/\" " + url + " en"
            << std::optional(
                   expected(QStringLiteral("10.0.0.1"), 8080, {}, {}, QStringLiteral("/opt/vaskrel/"), en));
        QTest::newRow("quoted folder with blanks ending in a backslash")
            << head + "\" \" 0 \" \" \" \" \"C:\\Program Files\\ORVU\\\" " + url + " ru"
            << std::optional(expected({}, 0, {}, {}, QStringLiteral("C:\\Program Files\\ORVU\\"), ru));
        QTest::newRow("port a quoted blank")
            << head + "proxy.corp.local \" \" \" \" \" \" \"/opt/vaskrel/\" " + url + " ru"
            << std::optional(expected(QStringLiteral("proxy.corp.local"), 0, {}, {},
                                      QStringLiteral("/opt/vaskrel/"), ru));
        QTest::newRow("port no number")
            << head + "proxy.corp.local 31x8 \" \" \" \" \"/opt/vaskrel/\" " + url + " ru"
            << std::optional(expected(QStringLiteral("proxy.corp.local"), 0, {}, {},
                                      QStringLiteral("/opt/vaskrel/"), ru));
        QTest::newRow("port out of range")
            << head + "proxy.corp.local 70000 \" \" \" \" \"/opt/vaskrel/\" " + url + " ru"
            << std::optional(expected(QStringLiteral("proxy.corp.local"), 0, {}, {},
                                      QStringLiteral("/opt/vaskrel/"), ru));
        QTest::newRow("ru in capitals is English")
            << head + "\" \" 0 \" \" \" \" \"/opt/vaskrel/\" " + url + " RU"
            << std::optional(expected({}, 0, {}, {}, QStringLiteral("/opt/vaskrel/"), en));
        QTest::newRow("nine arguments")
            << head + "\" \" 0 \" \" \" \" \"/opt/vaskrel/\" " + url << std::optional<TArguments>();
        QTest::newRow("eleven arguments") << head + "\" \" 0 \" \" \" \" \"/opt/vaskrel/\" " + url + " ru ru"
                                          << std::optional<TArguments>();
        QTest::newRow("available version with a blank shifts the arguments")
            << QStringLiteral("vaskrel 1.2.0.0 1.3.0.0 beta \" \" 0 \" \" \" \" \"/opt/vaskrel/\" ") + url +
                   " ru"
            << std::optional<TArguments>();
        QTest::newRow("password with a blank shifts the arguments")
            << head + "proxy.corp.local 3128 ivanov my pass \"/opt/vaskrel/\" " + url + " ru"
            << std::optional<TArguments>();
    }

    void readsClientText()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<TArguments>, read);
        const std::optional<TArguments> actual =
            updater::ReadCommandLine(update::SplitUpdaterParameters(text));
        QCOMPARE(actual.has_value(), read.has_value());
        if (!read)
            return;
        QCOMPARE(actual->ModuleName, read->ModuleName);
        QCOMPARE(actual->CurVersion, read->CurVersion);
        QCOMPARE(actual->ActVersion, read->ActVersion);
        QCOMPARE(actual->ProxyServer, read->ProxyServer);
        QCOMPARE(actual->ProxyPort, read->ProxyPort);
        QCOMPARE(actual->ProxyUser, read->ProxyUser);
        QCOMPARE(actual->ProxyPass, read->ProxyPass);
        QCOMPARE(actual->InitialDir, read->InitialDir);
        QCOMPARE(actual->URL, read->URL);
        QCOMPARE(actual->Language, read->Language);
        // Written back, the values read the same.
        QCOMPARE(updater::ReadCommandLine(updater::WriteCommandLine(*actual)), actual);
    }

    // What the client's own writer makes for a command is what the updater reads back.
    void readsClientWriter()
    {
        const update::UpdaterCommand command{QStringLiteral("vaskrel"),
                                             QStringLiteral("1.2.0.0"),
                                             QStringLiteral("1.3.0.0"),
                                             QStringLiteral("proxy.corp.local"),
                                             3128,
                                             {},
                                             QStringLiteral("пароль с пробелом"),
                                             QStringLiteral("/home/ivanov/Торги ОРВУ/"),
                                             kUrl,
                                             update::ru};
        const std::optional<TArguments> read =
            updater::ReadCommandLine(update::SplitUpdaterParameters(update::UpdaterParameters(command)));
        // The password's blank splits it in two: eleven arguments, refused.
        QVERIFY(!read.has_value());

        update::UpdaterCommand plain = command;
        plain.proxyPass = QStringLiteral("s3cr3t");
        const std::optional<TArguments> plainRead =
            updater::ReadCommandLine(update::SplitUpdaterParameters(update::UpdaterParameters(plain)));
        QVERIFY(plainRead.has_value());
        QCOMPARE(plainRead->ProxyUser, QString());
        QCOMPARE(plainRead->ProxyPass, QStringLiteral("s3cr3t"));
        QCOMPARE(plainRead->InitialDir, QStringLiteral("/home/ivanov/Торги ОРВУ/"));
        QCOMPARE(plainRead->Language, updater::ru);
    }

    void writesNoneAsBlank()
    {
        TArguments a = expected({}, 0, {}, {}, QStringLiteral("/opt/vaskrel/"), updater::en);
        QCOMPARE(updater::WriteCommandLine(a), QStringList({"vaskrel", "1.2.0.0", "1.3.0.0", " ", "0", " ",
                                                            " ", "/opt/vaskrel/", kUrl, "en"}));
    }

    // The program ends at once with any count but ten. A platform that does not exist shows
    // that it never went as far as the window: with ten arguments Qt refuses to start.
    void programEndsOnWrongCount_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("endsQuietly");
        QTest::newRow("nine") << 9 << true;
        QTest::newRow("eleven") << 11 << true;
        QTest::newRow("none") << 0 << true;
        QTest::newRow("ten goes on to the window") << 10 << false;
    }

    void programEndsOnWrongCount()
    {
        QFETCH(int, count);
        QFETCH(bool, endsQuietly);
        const QStringList ten = updater::WriteCommandLine(
            expected({}, 0, {}, {}, QStringLiteral("/nonexistent/vaskrel/"), updater::ru));
        QStringList arguments = ten.mid(0, qMin(count, 10));
        while (arguments.size() < count)
            arguments << QStringLiteral("ru");

        QProcess zentrup;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("no-such-platform"));
        zentrup.setProcessEnvironment(environment);
        zentrup.start(zentrupProgram(), arguments);
        QVERIFY2(zentrup.waitForStarted(30000), qPrintable(zentrup.errorString()));
        QVERIFY(zentrup.waitForFinished(60000));
        const bool quiet = zentrup.exitStatus() == QProcess::NormalExit && zentrup.exitCode() == 0;
        QCOMPARE(quiet, endsQuietly);
        if (endsQuietly)
            QCOMPARE(zentrup.readAllStandardError(), QByteArray());
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_commandline.moc"
