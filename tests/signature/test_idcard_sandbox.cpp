// The ID-card signer against the sandbox's card reader.
#include "signature/idcard.h"

#include "sandboxprocess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QTest>

using namespace signature;

namespace {

// Encodes the raw content as Base64, the form the signer takes. On success *error is left
// untouched, so callers pass in an empty string, and the pointer must not be null.
QString sign(const SandboxProcess &sandbox, const QByteArray &content, QString *error)
{
    QString signature;
    try {
        IdCardSignString(QString::fromLatin1(content.toBase64()), signature,
                         sandbox.cardReaderUrl().toString());
    } catch (const soap::Error &e) {
        *error = e.message();
    }
    return signature;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A short write counts as failure. The file is closed when the function returns, so its bytes
    // are flushed before openssl opens it.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Runs "openssl cms -verify" on a detached DER signature; the exit code, and the signer's
// certificate written to signerPath.
int opensslVerify(const QString &signaturePath, const QString &contentPath, const QString &caPath,
                  const QString &signerPath, QByteArray *errors)
{
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("cms"), QStringLiteral("-verify"), QStringLiteral("-binary"),
                   QStringLiteral("-inform"), QStringLiteral("DER"), QStringLiteral("-in"), signaturePath,
                   QStringLiteral("-content"), contentPath, QStringLiteral("-CAfile"), caPath,
                   QStringLiteral("-signer"), signerPath, QStringLiteral("-out"),
                   QStringLiteral("/dev/null")});
    // Also false when the program cannot be started. In that case -1 is returned and *errors keeps
    // its old content; 0 means that the signature verified.
    if (!openssl.waitForFinished(60000))
        return -1;
    *errors = openssl.readAllStandardError();
    return openssl.exitCode();
}

} // namespace

// Needs the openssl program on the path and a system that has /dev/null. Each test starts its own
// sandbox, so the codes used up in one do not affect another.
class TestIdCardSandbox : public QObject {
    Q_OBJECT

private slots:
    void signatureVerifies()
    {
        SandboxProcess sandbox;
        QVERIFY2(sandbox.isRunning(), qPrintable(sandbox.errorText()));
        QVERIFY(sandbox.cardReaderPort() != 0);
        // The same bytes are signed and later written to content.bin, so the local encoding does
        // not influence the outcome.
        const QByteArray content = QStringLiteral("Временный ключ 5F3A-77C1").toLocal8Bit();
        QString error;
        const QString signature = sign(sandbox, content, &error);
        QCOMPARE(error, QString());
        // The default decoding skips invalid characters. This option makes them an error, and the
        // result then tests as false below.
        const auto der =
            QByteArray::fromBase64Encoding(signature.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        QVERIFY(der);

        QTemporaryDir dir;
        const QString signaturePath = dir.filePath(QStringLiteral("sig.der"));
        const QString contentPath = dir.filePath(QStringLiteral("content.bin"));
        const QString otherPath = dir.filePath(QStringLiteral("other.bin"));
        const QString signerPath = dir.filePath(QStringLiteral("signer.pem"));
        QVERIFY(writeFile(signaturePath, *der));
        QVERIFY(writeFile(contentPath, content));
        // One byte longer than the signed content, which is enough to change its digest.
        QVERIFY(writeFile(otherPath, content + '!'));
        const QString caPath = QDir(sandbox.dataDir()).filePath(QStringLiteral("cardreader/ca.pem"));

        QByteArray errors;
        QCOMPARE(opensslVerify(signaturePath, contentPath, caPath, signerPath, &errors), 0);
        QFile signerFile(signerPath);
        QVERIFY(signerFile.open(QIODevice::ReadOnly));
        // The file is read before the last verification, which is given the same signer path.
        // Exactly one certificate is expected.
        const QList<QSslCertificate> signers = QSslCertificate::fromData(signerFile.readAll());
        QCOMPARE(signers.size(), 1);
        const QSslCertificate &card = signers.first();
        // An attribute can occur more than once in a subject, hence the list; the comparison also
        // requires a single value.
        QCOMPARE(card.subjectInfo(QSslCertificate::CommonName),
                 QStringList{QStringLiteral("Ковалёв Андрей Николаевич")});
        QCOMPARE(card.subjectInfo(QSslCertificate::CountryName), QStringList{QStringLiteral("BY")});
        QCOMPARE(card.subjectInfo(QSslCertificate::SerialNumber),
                 QStringList{QStringLiteral("3140584A001PB5")});

        // The signature is of this content only.
        QVERIFY(opensslVerify(signaturePath, otherPath, caPath, signerPath, &errors) != 0);
    }

    void chosenCodesInTurn()
    {
        // The codes are used in the order given, one for each call: the first call gets 804, the
        // second 953, and the fifth 36864, which produces a signature.
        SandboxProcess sandbox({}, {QStringLiteral("--card-reader-code"), QStringLiteral("804"),
                                    QStringLiteral("--card-reader-code"), QStringLiteral("953"),
                                    QStringLiteral("--card-reader-code"), QStringLiteral("25538"),
                                    QStringLiteral("--card-reader-code"), QStringLiteral("777"),
                                    QStringLiteral("--card-reader-code"), QStringLiteral("36864")});
        QVERIFY2(sandbox.isRunning(), qPrintable(sandbox.errorText()));
        const QStringList expected{QStringLiteral("Отменен ввод пароля"),
                                   QStringLiteral("Идентификационная карта (КТА) не подключена"),
                                   QStringLiteral("Неверный PIN 1"),
                                   QStringLiteral("Неизвестная ошибка, код 777")};
        for (const QString &text : expected) {
            QString error;
            const QString signature = sign(sandbox, "content", &error);
            // The texts match those for the same codes in IdCardResultText(), here after a full
            // trip through the reader. 777 has no text of its own and appears as a number.
            QCOMPARE(error, text);
            QCOMPARE(signature, QString());
        }
        // The last code stays.
        for (int i = 0; i < 2; ++i) {
            QString error;
            // These are calls five and six. The fifth takes 36864, the last code in the list, and
            // the sixth finds none left and gets it again.
            QVERIFY(!sign(sandbox, "content", &error).isEmpty());
            QCOMPARE(error, QString());
        }
    }

    void everyCallOneCode()
    {
        // A single code is also the last one, so both calls below receive it. It is negative and
        // has to survive the command line and the JSON answer with its sign.
        SandboxProcess sandbox({}, {QStringLiteral("--card-reader-code"), QStringLiteral("-1")});
        QVERIFY2(sandbox.isRunning(), qPrintable(sandbox.errorText()));
        for (int i = 0; i < 2; ++i) {
            QString error;
            sign(sandbox, "content", &error);
            QCOMPARE(error, QStringLiteral("Неверный PIN 2"));
        }
    }

    // An empty content is no data for the reader.
    void noData()
    {
        SandboxProcess sandbox;
        QVERIFY2(sandbox.isRunning(), qPrintable(sandbox.errorText()));
        QString error;
        // Empty content is an empty string in Base64 too. The call must end in this particular
        // error and not in a signature over zero bytes.
        sign(sandbox, QByteArray(), &error);
        QCOMPARE(error, QStringLiteral("Нет подписанных данных"));
    }
};

// A core application is enough, since these tests use processes and the network but no windows.
QTEST_GUILESS_MAIN(TestIdCardSandbox)
#include "test_idcard_sandbox.moc"
