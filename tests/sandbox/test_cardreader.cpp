// The sandbox's card reader over plain HTTP.
#include "sandbox/cardreader.h"

#include "sandboxprocess.h"
#include "soap/errors.h"
#include "soap/transport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTest>

#include <memory>

namespace {

soap::HttpAnswer post(const QUrl &url, const QByteArray &body)
{
    soap::Transport transport;
    return transport.postContent(url, "application/json; charset=utf-8", body);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestCardReader : public QObject {
    Q_OBJECT

    std::unique_ptr<SandboxProcess> m_codes; // one sandbox for the rows of answers()

private slots:
    void cleanupTestCase() { m_codes.reset(); }

    void answers_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("other path") << QStringLiteral("/sign") << QByteArray(R"({"data":"QUJD"})") << 404
                                    << QByteArray("Нет такого пути: /sign");
        QTest::newRow("not JSON") << QStringLiteral("/sign_kta_cms") << QByteArray("data=QUJD") << 400
                                  << QByteArray(R"({"error":904})");
        QTest::newRow("no data") << QStringLiteral("/sign_kta_cms") << QByteArray(R"({"content":"QUJD"})")
                                 << 400 << QByteArray(R"({"error":904})");
        QTest::newRow("data not Base64")
            << QStringLiteral("/sign_kta_cms") << QByteArray(R"({"data":"QU*D"})") << 400
            << QByteArray(R"({"error":904})");
        QTest::newRow("data a number") << QStringLiteral("/sign_kta_cms") << QByteArray(R"({"data":12})")
                                       << 400 << QByteArray(R"({"error":904})");
        // The bad requests above used no code: the first call with data gets the first code.
        QTest::newRow("chosen code") << QStringLiteral("/sign_kta_cms") << QByteArray(R"({"data":"QUJD"})")
                                     << 400 << QByteArray(R"({"error":931})");
    }
    void answers()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        if (!m_codes)
            m_codes = std::make_unique<SandboxProcess>(
                QString(), QStringList{QStringLiteral("--card-reader-code"), QStringLiteral("931"),
                                       QStringLiteral("--card-reader-code"), QStringLiteral("36864")});
        QVERIFY2(m_codes->isRunning(), qPrintable(m_codes->errorText()));
        QUrl url = m_codes->cardReaderUrl();
        url.setPath(path);
        const soap::HttpAnswer got = post(url, body);
        QCOMPARE(got.status, status);
        QCOMPARE(got.body, answer);
    }

    void signedAnswer()
    {
        SandboxProcess sandbox;
        QVERIFY2(sandbox.isRunning(), qPrintable(sandbox.errorText()));
        const soap::HttpAnswer got = post(sandbox.cardReaderUrl(), R"({"data":"QUJD"})");
        QCOMPARE(got.status, 200);
        QCOMPARE(got.contentType, QByteArray("application/json; charset=utf-8"));
        const QJsonObject object = QJsonDocument::fromJson(got.body).object();
        QCOMPARE(object.value(QStringLiteral("error")).toInt(), 36864);
        QVERIFY(QByteArray::fromBase64Encoding(object.value(QStringLiteral("sig")).toString().toLatin1(),
                                               QByteArray::AbortOnBase64DecodingErrors));
        QCOMPARE(object.size(), 2);
    }

    // The card is made once and kept in the data folder.
    void cardKept()
    {
        QTemporaryDir dir;
        const QString certPath = QDir(dir.path()).filePath(QStringLiteral("cardreader/card.pem"));
        QByteArray first;
        {
            SandboxProcess sandbox(dir.path());
            QVERIFY2(sandbox.isRunning(), qPrintable(sandbox.errorText()));
            first = readFile(certPath);
        }
        QVERIFY(first.startsWith("-----BEGIN CERTIFICATE-----"));
        SandboxProcess again(dir.path());
        QVERIFY2(again.isRunning(), qPrintable(again.errorText()));
        QCOMPARE(readFile(certPath), first);
        QCOMPARE(QFile::permissions(QDir(dir.path()).filePath(QStringLiteral("cardreader/card.key"))) &
                     0x0077,
                 QFileDevice::Permissions());
    }

    // Its fixed port taken (by another sandbox, here by the test): without --card-reader-port
    // the sandbox runs without its card reader; with it, the sandbox does not start.
    void defaultPortTaken()
    {
        // A sandbox started without the option elsewhere may hold the port for a while; one that
        // keeps it (a developer's) leaves nothing to test here.
        QTcpServer holder;
        QDeadlineTimer portDeadline(60000);
        while (!holder.listen(QHostAddress::LocalHost, sandbox::CardReader::kDefaultPort) &&
               !portDeadline.hasExpired())
            QTest::qWait(200);
        if (!holder.isListening())
            QSKIP("port 8084 is taken by another program");
        QTemporaryDir dir;
        QProcess process;
        process.start(binDir() + QStringLiteral("/orvu-sandbox"),
                      {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--data"),
                       dir.path()});
        QByteArray out;
        QDeadlineTimer deadline(120000);
        while (!out.contains("listening on") && !deadline.hasExpired() &&
               process.state() != QProcess::NotRunning) {
            process.waitForReadyRead(1000);
            out += process.readAllStandardOutput();
        }
        QVERIFY2(out.contains("listening on 127.0.0.1:"), out.constData());
        QVERIFY(!out.contains("card reader"));
        process.terminate();
        QVERIFY(process.waitForFinished(30000));
        QVERIFY(QString::fromLocal8Bit(process.readAllStandardError())
                    .contains(QStringLiteral("считыватель карт не запущен")));

        QProcess strict;
        strict.start(binDir() + QStringLiteral("/orvu-sandbox"),
                     {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--data"),
                      dir.path(), QStringLiteral("--card-reader-port"), QStringLiteral("8084")});
        QVERIFY(strict.waitForFinished(60000));
        QVERIFY(strict.exitCode() != 0);
        QVERIFY(!strict.readAllStandardOutput().contains("listening on"));
    }
};

QTEST_GUILESS_MAIN(TestCardReader)
#include "test_cardreader.moc"
