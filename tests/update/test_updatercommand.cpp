// The updater's command line (proxy splitting, blanks, quoting, how the updater reads it) and
// the placing of the updater copy.

#include "update/updatecomp.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace update;

namespace {

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestUpdaterCommand : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_home;

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        qputenv("XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")).toLocal8Bit());
    }

    void commandLine_data()
    {
        QTest::addColumn<QString>("proxyServer");
        QTest::addColumn<QString>("proxyUser");
        QTest::addColumn<QString>("proxyPass");
        QTest::addColumn<QString>("initialDir");
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("arguments");

        const QString url = QStringLiteral("http://127.0.0.1:8080/download/VaskrelSetup.exe");
        const QString b = QStringLiteral(" ");
        auto args = [&](const QString &server, const QString &port, const QString &user, const QString &pass,
                        const QString &dir, const QString &lang) {
            return QStringList{QStringLiteral("vaskrel"),
                               QStringLiteral("0.9.0.0"),
                               QStringLiteral("1.0.0.0"),
                               server,
                               port,
                               user,
                               pass,
                               dir,
                               url,
                               lang};
        };

        QTest::newRow("no proxy") << ""
                                  << ""
                                  << ""
                                  << "/opt/vaskrel/" << int(ru)
                                  << "vaskrel 0.9.0.0 1.0.0.0 \" \" 0 \" \" \" \" \"/opt/vaskrel/\" \"" +
                                         url + "\" ru"
                                  << args(b, "0", b, b, "/opt/vaskrel/", "ru");
        QTest::newRow("server:port, user and password")
            << "proxy.corp.local:3128"
            << "ivanov"
            << "s3cr3t"
            << "/opt/vaskrel/" << int(en)
            << "vaskrel 0.9.0.0 1.0.0.0 proxy.corp.local 3128 ivanov s3cr3t \"/opt/vaskrel/\" \"" + url +
                   "\" en"
            << args("proxy.corp.local", "3128", "ivanov", "s3cr3t", "/opt/vaskrel/", "en");
        QTest::newRow("host without port: no server")
            << "proxy.corp.local"
            << ""
            << ""
            << "/opt/vaskrel/" << int(ru)
            << "vaskrel 0.9.0.0 1.0.0.0 \" \" 0 \" \" \" \" \"/opt/vaskrel/\" \"" + url + "\" ru"
            << args(b, "0", b, b, "/opt/vaskrel/", "ru");
        QTest::newRow("port only: read as the port")
            << "3128"
            << ""
            << ""
            << "/opt/vaskrel/" << int(ru)
            << "vaskrel 0.9.0.0 1.0.0.0 \" \" 3128 \" \" \" \" \"/opt/vaskrel/\" \"" + url + "\" ru"
            << args(b, "3128", b, b, "/opt/vaskrel/", "ru");
        QTest::newRow("port not a number, user without password")
            << "proxy:http"
            << "ivanov"
            << ""
            << "/opt/vaskrel/" << int(ru)
            << "vaskrel 0.9.0.0 1.0.0.0 proxy 0 ivanov \" \" \"/opt/vaskrel/\" \"" + url + "\" ru"
            << args("proxy", "0", "ivanov", b, "/opt/vaskrel/", "ru");
        QTest::newRow("empty server before the port")
            << ":8080"
            << ""
            << ""
            << "/opt/vaskrel/" << int(ru)
            << "vaskrel 0.9.0.0 1.0.0.0 \" \" 8080 \" \" \" \" \"/opt/vaskrel/\" \"" + url + "\" ru"
            << args(b, "8080", b, b, "/opt/vaskrel/", "ru");
        QTest::newRow("folder with blanks stays one argument")
            << ""
            << ""
            << ""
            << "/home/ivanov/Торги ОРВУ/" << int(ru)
            << "vaskrel 0.9.0.0 1.0.0.0 \" \" 0 \" \" \" \" \"/home/ivanov/Торги ОРВУ/\" \"" + url + "\" ru"
            << args(b, "0", b, b, "/home/ivanov/Торги ОРВУ/", "ru");
    }

    void commandLine()
    {
        QFETCH(QString, proxyServer);
        QFETCH(QString, proxyUser);
        QFETCH(QString, proxyPass);
        QFETCH(QString, initialDir);
        QFETCH(int, language);
        QFETCH(QString, text);
        QFETCH(QStringList, arguments);

        const ProxyParts proxy = SplitProxyServer(proxyServer);
        const UpdaterCommand command{QStringLiteral("vaskrel"),
                                     QStringLiteral("0.9.0.0"),
                                     QStringLiteral("1.0.0.0"),
                                     proxy.server,
                                     proxy.port,
                                     proxyUser,
                                     proxyPass,
                                     initialDir,
                                     QStringLiteral("http://127.0.0.1:8080/download/VaskrelSetup.exe"),
                                     TLanguage(language)};
        const QString written = UpdaterParameters(command);
        QCOMPARE(written, text);
        QCOMPARE(SplitUpdaterParameters(written), arguments);
    }

    // How the updater reads the text: what the hand-over on Linux passes as the arguments.
    void updaterReading_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("arguments");

        QTest::newRow("backslash before the closing quote is kept")
            << "a \"C:\\Program Files\\ORVU\\\" b" << QStringList{"a", "C:\\Program Files\\ORVU\\", "b"};
        QTest::newRow("quoted blank is one blank") << "\" \" x" << QStringList{" ", "x"};
        QTest::newRow("empty quotes are an empty argument") << "a \"\" b" << QStringList{"a", "", "b"};
        QTest::newRow("runs of blanks and tabs separate once") << "  a \t  b  " << QStringList{"a", "b"};
        QTest::newRow("a quote inside a word") << "ab\"c d\"e" << QStringList{"abc de"};
        QTest::newRow("version with a blank shifts the arguments")
            << "vaskrel 0.9.0.0 1.0 beta \" \" 0 \" \" \" \" \"/opt/\" \"http://h/s.exe\" ru"
            << QStringList{"vaskrel", "0.9.0.0", "1.0",   "beta",           " ", "0",
                           " ",       " ",       "/opt/", "http://h/s.exe", "ru"};
    }

    void updaterReading()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, arguments);
        QCOMPARE(SplitUpdaterParameters(text), arguments);
    }

    void prepareFilesCopiesTheShippedUpdater()
    {
        QTemporaryDir program;
        QVERIFY(program.isValid());
        const QString app = program.filePath(QStringLiteral("vaskrel"));
        QVERIFY(writeFile(app, "program"));
        QVERIFY(QFile::copy(QStringLiteral(VASKREL_FIXTURE_RECORDARGS),
                            program.filePath(QStringLiteral("zentrup"))));

        const QString copy = TUpdateComp::UpdaterCopyPath(QStringLiteral("vaskrel"));
        QCOMPARE(copy, m_home.filePath(QStringLiteral("data/ORVU/vaskrel/zentrup")));
        // An earlier copy is replaced.
        QVERIFY(QDir().mkpath(QFileInfo(copy).path()));
        QVERIFY(writeFile(copy, "old updater"));

        TUpdateComp comp;
        QVERIFY(!TUpdateComp::IsORVUTrader(app));
        QCOMPARE(comp.PrepareFiles(app), 0);
        QCOMPARE(readFile(copy), readFile(program.filePath(QStringLiteral("zentrup"))));

        // The copy runs: it records its arguments.
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString record = program.filePath(QStringLiteral("args.json"));
        env.insert(QStringLiteral("VASKREL_RECORDARGS_FILE"), record);
        run.setProcessEnvironment(env);
        run.start(copy, {QStringLiteral("x")});
        QVERIFY(run.waitForFinished(30000));
        QCOMPARE(run.exitCode(), 0);
        QVERIFY(readFile(record).contains("\"x\""));
    }

    void prepareFilesLeavesThingsAlone_data()
    {
        QTest::addColumn<bool>("marker");
        QTest::addColumn<bool>("shipped");
        QTest::newRow("installation marker") << true << true;
        QTest::newRow("no shipped updater") << false << false;
    }

    void prepareFilesLeavesThingsAlone()
    {
        QFETCH(bool, marker);
        QFETCH(bool, shipped);
        QTemporaryDir program;
        QVERIFY(program.isValid());
        const QString app = program.filePath(QStringLiteral("trader"));
        if (marker)
            QVERIFY(writeFile(program.filePath(QStringLiteral("trader.loc")), ""));
        if (shipped)
            QVERIFY(writeFile(program.filePath(QStringLiteral("zentrup")), "new updater"));
        const QString copy = TUpdateComp::UpdaterCopyPath(QStringLiteral("trader"));
        QVERIFY(QDir().mkpath(QFileInfo(copy).path()));
        QVERIFY(writeFile(copy, "earlier updater"));

        QCOMPARE(TUpdateComp::IsORVUTrader(app), marker);
        TUpdateComp comp;
        QCOMPARE(comp.PrepareFiles(app), 0);
        QCOMPARE(readFile(copy), QByteArray("earlier updater"));
    }

    void markerReplacesTheExtension()
    {
        QTemporaryDir program;
        QVERIFY(program.isValid());
        QVERIFY(writeFile(program.filePath(QStringLiteral("vaskrel.loc")), ""));
        QVERIFY(TUpdateComp::IsORVUTrader(program.filePath(QStringLiteral("vaskrel"))));
        QVERIFY(TUpdateComp::IsORVUTrader(program.filePath(QStringLiteral("vaskrel.bin"))));
        QVERIFY(!TUpdateComp::IsORVUTrader(program.filePath(QStringLiteral("other"))));
    }
};

QTEST_GUILESS_MAIN(TestUpdaterCommand)
#include "test_updatercommand.moc"
