// Batch signing with the ID card, against the sandbox's card reader.

#include "sigfixtures.h"

#include "signature/simplesignverify.h"

#include "sandboxprocess.h"

#include <QTemporaryDir>
#include <QTest>

using namespace signature;
using namespace sigtest;

namespace {

// Returns the exception's text, or a null string when the call went through. signatures goes by
// reference, so a caller can see afterwards whether a refused call touched its output.
QString failure(TSimpleSignVerify &engine, const QString &list, QString &signatures)
{
    try {
        engine.SignStringArrayByIDCRD(list, signatures, false);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

} // namespace

class TestBatchIdCard : public QObject {
    Q_OBJECT

private slots:
    void signsEveryItem_data();
    void signsEveryItem();
    void refusals();
};

void TestBatchIdCard::signsEveryItem_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<bool>("base64");
    QTest::addColumn<QList<QByteArray>>("contents");

    // In code page 1251 the letters of Ключ are ca eb fe f7 and № is b9. The digit after it is
    // written \x32, because in \xb92 the compiler would read the 2 as part of the escape.
    QTest::newRow("plain, in the ANSI code page")
        << QStringLiteral("Ключ 1@!@!@!Ключ №2") << false
        << QList<QByteArray>{QByteArray("\xca\xeb\xfe\xf7 1"), QByteArray("\xca\xeb\xfe\xf7 \xb9\x32")};
    // AAEC/w== decodes to 00 01 02 ff. The length 4 is needed: without it QByteArray would stop at
    // the first zero byte and hold nothing.
    QTest::newRow("Base64") << QStringLiteral("QUJD@!@!@!AAEC/w==") << true
                            << QList<QByteArray>{QByteArray("ABC"), QByteArray("\x00\x01\x02\xff", 4)};
}

void TestBatchIdCard::signsEveryItem()
{
    QFETCH(QString, list);
    QFETCH(bool, base64);
    QFETCH(QList<QByteArray>, contents);
    SandboxProcess sandbox;
    QVERIFY2(sandbox.isRunning(), qPrintable(sandbox.errorText()));
    TSimpleSignVerify engine;
    engine.setIdCardReaderURL(sandbox.cardReaderUrl().toString());
    QString signatures;
    engine.SignStringArrayByIDCRD(list, signatures, base64);

    const QStringList items = signatures.split(QStringLiteral("@!@!@!"));
    // A mismatch returns from the test here, which keeps contents[i] in range below.
    QCOMPARE(items.size(), contents.size());
    QTemporaryDir dir;
    for (qsizetype i = 0; i < items.size(); ++i) {
        // The prefix has six characters; mid(6) cuts them off and leaves the Base64 of the DER
        // signature.
        QVERIFY2(items[i].startsWith(QStringLiteral("424!!!")), qPrintable(items[i]));
        writeFile(dir.filePath(QStringLiteral("sig.der")),
                  QByteArray::fromBase64(items[i].mid(6).toLatin1()));
        writeFile(dir.filePath(QStringLiteral("content.bin")), contents[i]);
        // The signature is checked against the expected bytes, so a wrong code page or an
        // undecoded Base64 item fails here. -binary keeps OpenSSL from converting line ends, which
        // would change the digest.
        const Run run = runOpenssl(
            {QStringLiteral("cms"), QStringLiteral("-verify"), QStringLiteral("-binary"),
             QStringLiteral("-inform"), QStringLiteral("DER"), QStringLiteral("-in"),
             QStringLiteral("sig.der"), QStringLiteral("-content"), QStringLiteral("content.bin"),
             QStringLiteral("-CAfile"), QDir(sandbox.dataDir()).filePath(QStringLiteral("cardreader/ca.pem")),
             QStringLiteral("-out"), QStringLiteral("/dev/null")},
            dir.path());
        QVERIFY2(run.exitCode == 0, run.err.constData());
    }
}

// The card reader signs the first call and refuses every later one (804): a list with an empty
// item is refused before the card is asked at all.
void TestBatchIdCard::refusals()
{
    SandboxProcess sandbox({}, {QStringLiteral("--card-reader-code"), QStringLiteral("36864"),
                                QStringLiteral("--card-reader-code"), QStringLiteral("804")});
    QVERIFY2(sandbox.isRunning(), qPrintable(sandbox.errorText()));
    TSimpleSignVerify engine;
    engine.setIdCardReaderURL(sandbox.cardReaderUrl().toString());
    // A marker: a refused call that wrote to its output would break the later comparisons with it.
    QString signatures = QStringLiteral("old");
    QCOMPARE(failure(engine, QString(), signatures), QStringLiteral("Не передан объект для подписания"));
    // The empty item comes last here and first in the next call. If either call reached the card,
    // it would use up the one signature and the call for один below would be refused.
    QCOMPARE(failure(engine, QStringLiteral("один@!@!@!"), signatures),
             QStringLiteral("Нельзя подписывать пустые файлы"));
    QCOMPARE(failure(engine, QStringLiteral("@!@!@!два"), signatures),
             QStringLiteral("Нельзя подписывать пустые файлы"));
    QCOMPARE(signatures, QStringLiteral("old"));

    QCOMPARE(failure(engine, QStringLiteral("один"), signatures), QString()); // the card's one signature
    QVERIFY2(signatures.startsWith(QStringLiteral("424!!!")), qPrintable(signatures));
    // The success replaced the marker, so it is set again before the refusal that comes from the
    // card itself.
    signatures = QStringLiteral("old");
    QCOMPARE(failure(engine, QStringLiteral("два@!@!@!три"), signatures),
             QStringLiteral("Отменен ввод пароля"));
    QCOMPARE(signatures, QStringLiteral("old"));
}

QTEST_GUILESS_MAIN(TestBatchIdCard)
#include "test_batch_idcard.moc"
