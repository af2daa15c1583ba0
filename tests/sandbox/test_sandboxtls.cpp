// Starting the sandbox with TLS: certificate and key files it cannot use are refused before
// anything is prepared or listened on, with exit code 2 and the reason in Russian.

#include "sandboxprocess.h"
#include "testcertificates.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Runs the sandbox program as a child process with TLS arguments and checks its exit code, its
// error text and what it leaves in its data folder. initTestCase first fills a shared temporary
// folder with a usable certificate and key and with several unusable files. The data rows name
// those files by placeholders, which the refusal test swaps for real paths both in the arguments
// and in the expected message. The last test starts the sandbox with the usable pair and waits for
// its ready line, so that the refusals cannot be put down to a sandbox that fails to start at all.
bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

} // namespace

// The slots after initTestCase read the files in m_files and write nothing there, so rows can run
// alone or in another order.
class TestSandboxTls : public QObject {
    Q_OBJECT

    QTemporaryDir m_files;

    // Joins the name to the folder without checking that the file exists; that is how the rows get
    // a path for missing.pem, which initTestCase does not write.
    QString file(const QString &name) const { return m_files.filePath(name); }

private slots:
    void initTestCase()
    {
        // QSKIP inside initTestCase skips the whole class, so a Qt without TLS support shows up as
        // skipped rather than as a row of failures.
        if (!QSslSocket::supportsSsl())
            QSKIP("no TLS backend");
        QVERIFY(m_files.isValid());
        const TestCertificate authority = makeTestAuthority(QStringLiteral("Тестовый УЦ"));
        const QStringList names{QStringLiteral("localhost"), QStringLiteral("127.0.0.1")};
        const TestCertificate server = makeTestServerCertificate(authority, names);
        // Shares the authority and the host names with the first certificate and differs in its
        // key, so other-key.pem beside server.pem can be refused for the key alone.
        const TestCertificate other = makeTestServerCertificate(authority, names);
        QVERIFY(writeFile(file("server.pem"), server.certificatePem));
        QVERIFY(writeFile(file("server-key.pem"), server.keyPem));
        QVERIFY(writeFile(file("other-key.pem"), other.keyPem));
        // The same key as server-key.pem, but encrypted: the password is the one thing left to
        // refuse when it is given with server.pem.
        QVERIFY(writeFile(file("protected-key.pem"), passwordProtectedKey(server.keyPem, "пароль")));
        // Has the opening PEM line but no certificate below it, so a check that looked for that
        // line alone would let the file through.
        QVERIFY(writeFile(file("notes.txt"), "-----BEGIN CERTIFICATE-----\nnot base64 at all\n"));
        // Writing nothing returns 0, which equals the size of the empty array, so writeFile
        // reports success here too.
        QVERIFY(writeFile(file("empty.pem"), QByteArray()));
        QVERIFY(QDir(m_files.path()).mkdir(QStringLiteral("folder")));
    }

    // {name} in the arguments and the message stands for that file of the test's folder.
    void refusesWhatItCannotUse_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("certificate file missing")
            << QStringList{"--tls-cert", "{missing.pem}", "--tls-key", "{server-key.pem}"}
            << "Файл сертификата «{missing.pem}» не найден.";
        QTest::newRow("a folder for the certificate")
            << QStringList{"--tls-cert", "{folder}", "--tls-key", "{server-key.pem}"}
            << "Файл сертификата «{folder}» не удалось открыть для чтения.";
        QTest::newRow("no certificate in the file")
            << QStringList{"--tls-cert", "{notes.txt}", "--tls-key", "{server-key.pem}"}
            << "В файле сертификата «{notes.txt}» нет ни одного сертификата в формате PEM.";
        QTest::newRow("empty certificate file")
            << QStringList{"--tls-cert", "{empty.pem}", "--tls-key", "{server-key.pem}"}
            << "В файле сертификата «{empty.pem}» нет ни одного сертификата в формате PEM.";
        QTest::newRow("key file missing")
            << QStringList{"--tls-cert", "{server.pem}", "--tls-key", "{missing.pem}"}
            << "Файл ключа «{missing.pem}» не найден.";
        // server.pem is readable and valid PEM, so this row separates a file without a key from a
        // file that cannot be read.
        QTest::newRow("no key in the file")
            << QStringList{"--tls-cert", "{server.pem}", "--tls-key", "{server.pem}"}
            << "В файле ключа «{server.pem}» нет закрытого ключа в формате PEM (RSA, EC или DSA, не "
               "защищенного паролем).";
        QTest::newRow("key protected by a password")
            << QStringList{"--tls-cert", "{server.pem}", "--tls-key", "{protected-key.pem}"}
            << "В файле ключа «{protected-key.pem}» нет закрытого ключа в формате PEM (RSA, EC или DSA, не "
               "защищенного паролем).";
        QTest::newRow("another certificate's key")
            << QStringList{"--tls-cert", "{server.pem}", "--tls-key", "{other-key.pem}"}
            << "Ключ из файла «{other-key.pem}» не подходит к сертификату из файла «{server.pem}».";
        QTest::newRow("chain file without certificates")
            << QStringList{"--tls-cert",       "{server.pem}", "--tls-key",
                           "{server-key.pem}", "--tls-chain",  "{notes.txt}"}
            << "В файле цепочки сертификатов «{notes.txt}» нет ни одного сертификата в формате PEM.";
        // This row and the two after it expect one and the same sentence: the certificate and the
        // key go together, and a chain replaces neither of them.
        QTest::newRow("key without certificate") << QStringList{"--tls-key", "{server-key.pem}"}
                                                 << "Для HTTPS укажите и --tls-cert ФАЙЛ, и --tls-key ФАЙЛ.";
        QTest::newRow("certificate without key") << QStringList{"--tls-cert", "{server.pem}"}
                                                 << "Для HTTPS укажите и --tls-cert ФАЙЛ, и --tls-key ФАЙЛ.";
        QTest::newRow("chain alone") << QStringList{"--tls-chain", "{server.pem}"}
                                     << "Для HTTPS укажите и --tls-cert ФАЙЛ, и --tls-key ФАЙЛ.";
    }

    void refusesWhatItCannotUse()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        static const QRegularExpression placeholder(QStringLiteral("\\{([^}]+)\\}"));
        const auto fill = [this](QString text) {
            // Matches afresh after each replacement, because the old offsets no longer fit the
            // changed text. A message that names two files, as in the row with another
            // certificate's key, takes two rounds.
            for (auto m = placeholder.match(text); m.hasMatch(); m = placeholder.match(text))
                text.replace(m.capturedStart(), m.capturedLength(), file(m.captured(1)));
            return text;
        };
        for (QString &arg : args)
            arg = fill(arg);

        // A new, empty data folder for each row, so an entry found in it at the end must have been
        // made by the sandbox.
        QTemporaryDir data;
        QProcess sandbox;
        sandbox.setProgram(binDir() + QStringLiteral("/orvu-sandbox"));
        sandbox.setArguments(QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                                         QStringLiteral("--data"), data.path()} +
                             args);
        sandbox.start();
        // A sandbox that accepted the files would keep serving instead of exiting; the wait then
        // runs out after two minutes and the row fails.
        QVERIFY(sandbox.waitForFinished(120000));
        QCOMPARE(sandbox.exitStatus(), QProcess::NormalExit);
        QCOMPARE(sandbox.exitCode(), 2);
        // The whole error output is compared, so an extra warning before or after the reason fails
        // the row as well.
        QCOMPARE(QString::fromUtf8(sandbox.readAllStandardError()),
                 QStringLiteral("orvu-sandbox: %1\n").arg(fill(message)));
        QCOMPARE(sandbox.readAllStandardOutput(), QByteArray());
        // Refused before anything was prepared: no database.
        QCOMPARE(QDir(data.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }

    // The same files, usable, start it; it says that it speaks https.
    void startsWithUsableFiles()
    {
        QTemporaryDir data;
        QProcess sandbox;
        sandbox.setProgram(binDir() + QStringLiteral("/orvu-sandbox"));
        sandbox.setArguments({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                              QStringLiteral("--data"), data.path(), QStringLiteral("--tls-cert"),
                              file("server.pem"), QStringLiteral("--tls-key"), file("server-key.pem"),
                              QStringLiteral("--card-reader-port"), QStringLiteral("0"),
                              QStringLiteral("--crypto-port"), QStringLiteral("off")});
        sandbox.start();
        QVERIFY(sandbox.waitForStarted(60000));
        // The line that tells the services are ready; the card reader announces itself first.
        const QDeadlineTimer deadline(120000);
        QByteArray line;
        // The loop ends with the ready line, with the end of the process or after two minutes. In
        // the last two cases the match below fails and prints the error output.
        while (!line.startsWith("orvu-sandbox listening on") && sandbox.state() == QProcess::Running &&
               !deadline.hasExpired()) {
            // Buffered lines are taken first, since one read may bring several of them and
            // waitForReadyRead waits for new data.
            if (sandbox.canReadLine())
                line = sandbox.readLine();
            else
                sandbox.waitForReadyRead(1000);
        }
        // Stopped before the line is judged, so the message of a failed match can include the
        // complete error output.
        sandbox.terminate();
        QVERIFY(sandbox.waitForFinished(60000));
        QVERIFY2(QRegularExpression(
                     QStringLiteral("^orvu-sandbox listening on 127\\.0\\.0\\.1:\\d+ \\(https\\)\n$"))
                     .match(QString::fromUtf8(line))
                     .hasMatch(),
                 qPrintable(QString::fromUtf8(line + sandbox.readAllStandardError())));
        QCOMPARE(sandbox.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestSandboxTls)
#include "test_sandboxtls.moc"
