// The crypto-service client against the sandbox's crypto service: the list of its signers,
// signing and verifying, the service's refusals, and a signature that OpenSSL's own command
// line accepts.

#include "signature/cryptoservice.h"

#include "cryptoservicesandbox.h"

#include <QBuffer>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace signature;

namespace {

// Builds expected moments in UTC, so the comparisons do not depend on the time zone of the
// machine. Parts left out are zero: utc(2026, 1, 15) is midnight at the start of 15 January 2026.
QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

// windows-1251 bytes of the sandbox's passwords (they are plain Latin).
const QByteArray kIvanovPassword = "ivanov123";

} // namespace

// The tests share one running sandbox and one certificate list, both made in initTestCase() and
// left unchanged afterwards. A test takes a signer's identifier from that list by name, since the
// identifiers themselves are not written down here.
class TestCryptoServiceSandbox : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this slot first and skips the tests if it fails, so they can count on a running
    // service and a filled list.
    void initTestCase();
    void certificateList();
    void signThenVerify();
    void tamperedContentIsNotValid();
    // Qt Test pairs this slot with refusals() by the _data suffix and runs refusals() once for
    // each row.
    void refusals_data();
    void refusals();
    void opensslAcceptsTheSignature();

private:
    // Returns the client's own result. The signature is overwritten after a failure too, with
    // whatever the client had put out by then.
    bool sign(const QString &id, const QByteArray &password, const QByteArray &content, QByteArray &signature,
              TCertificateInfo &info, QString &error);
    TCertificateInfo signer(const QString &commonName) const;

    // Owned for the whole run: the port in m_settings and the key folder handed to OpenSSL both
    // come from this object.
    std::unique_ptr<CryptoServiceSandbox> m_sandbox;
    CryptoServiceSettings m_settings;
    TArrayCertificateInfo m_list;
};

void TestCryptoServiceSandbox::initTestCase()
{
    m_sandbox = std::make_unique<CryptoServiceSandbox>();
    // A port of zero means the sandbox did not start, so this has to be checked before the port
    // goes into the settings.
    QVERIFY2(m_sandbox->port() != 0, qPrintable(m_sandbox->errorText()));
    m_settings.CryptoPort = m_sandbox->port();
    m_settings.CryptoSendTimeOut = 60;
    m_settings.CryptoReciveTimeOut = 60;
    QString error;
    // Needs the port set above. The list read here is what signer() searches.
    QVERIFY(CryptoServiceGetCertificateList(m_settings, m_list, error));
    QCOMPARE(error, QString());
}

// A name that is not in the list gives an empty record instead of an error, so a missing signer
// shows up only in the checks the caller makes on the fields.
TCertificateInfo TestCryptoServiceSandbox::signer(const QString &commonName) const
{
    for (const TCertificateInfo &c : m_list) {
        if (c.SubjectCommonName == commonName)
            return c;
    }
    return {};
}

// Signs with a fixed time, 5 March 2024 09:07:03 UTC. signThenVerify() expects it back from the
// service and opensslAcceptsTheSignature() looks for it in the signature's structure, so the three
// places have to change together.
bool TestCryptoServiceSandbox::sign(const QString &id, const QByteArray &password, const QByteArray &content,
                                    QByteArray &signature, TCertificateInfo &info, QString &error)
{
    // QBuffer works on a modifiable array that it does not own, hence a local copy that outlives
    // the buffer.
    QByteArray data = content;
    QBuffer in(&data);
    in.open(QIODevice::ReadOnly);
    QBuffer out;
    out.open(QIODevice::ReadWrite);
    const bool ok =
        CryptoServiceSignStream(m_settings, id, password, utc(2024, 3, 5, 9, 7, 3), in, out, info, error);
    // Copied whatever the result was: refusals() relies on this to see that a refused call put
    // nothing out.
    signature = out.data();
    return ok;
}

void TestCryptoServiceSandbox::certificateList()
{
    // The names are compared as a whole list, so a missing, additional or reordered signer fails
    // the test.
    QStringList names;
    for (const TCertificateInfo &c : m_list)
        names.append(c.SubjectCommonName);
    QCOMPARE(names,
             (QStringList{QStringLiteral("Иванов Сергей Петрович"), QStringLiteral("Петрова Анна Викторовна"),
                          QStringLiteral("Кузнецов Дмитрий Александрович")}));

    const TCertificateInfo ivanov = signer(QStringLiteral("Иванов Сергей Петрович"));
    // The identifier is 20 bytes written as 40 hexadecimal digits. The pattern is case-sensitive,
    // so lower-case digits would fail.
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9A-F]{40}$")).match(ivanov.IDCertificate).hasMatch(),
             qPrintable(ivanov.IDCertificate));
    QCOMPARE(ivanov.SubjectOrganizationName, QStringLiteral("ООО «Северсталь-Метиз Трейд»"));
    QCOMPARE(ivanov.SubjectTitle, QStringLiteral("Генеральный директор"));
    QCOMPARE(ivanov.SubjectSurName, QStringLiteral("Иванов"));
    QCOMPARE(ivanov.SubjectSubjectName, QStringLiteral("Сергей Петрович"));
    QCOMPARE(ivanov.SubjectCity, QStringLiteral("Череповец"));
    QCOMPARE(ivanov.SubjectRegion, QStringLiteral("35 Вологодская область"));
    QCOMPARE(ivanov.SubjectStreet, QStringLiteral("ул. Мира, д. 30"));
    QCOMPARE(ivanov.SubjectZip, QStringLiteral("162600"));
    QCOMPARE(ivanov.SubjectCountryName, QStringLiteral("RU"));
    QCOMPARE(ivanov.UNP, QStringLiteral("3528000001"));
    QCOMPARE(ivanov.IncorporationForm, QStringLiteral("Юридическое лицо"));
    QCOMPARE(ivanov.IsCanBeVisitor, false);
    QCOMPARE(ivanov.IssuerCommonName, QStringLiteral("Тестовый удостоверяющий центр ОРВУ"));
    QCOMPARE(ivanov.IssuerOrganizationName, QStringLiteral("АО «ОРВУ»"));
    QCOMPARE(ivanov.IssuerMail, QStringLiteral("ca@orvu.test"));
    QCOMPARE(ivanov.Keyldentifier, ivanov.IDCertificate);
    // Only the fixed beginning is compared, as the rest depends on the authority's key.
    QVERIFY(ivanov.IssuerKeyldentifier.startsWith(QStringLiteral("KeyID=")));
    QVERIFY(ivanov.KeyUsage.startsWith(QStringLiteral("Цифровая подпись, Неотрекаемость")));
    QVERIFY(ivanov.PublicKey.startsWith(QStringLiteral("04"))); // an uncompressed P-256 point
    // 65 bytes as hexadecimal text: the 04 prefix and two coordinates of 32 bytes, (1 + 32 + 32) *
    // 2 = 130.
    QCOMPARE(ivanov.PublicKey.size(), 130);
    QVERIFY(ivanov.ValidFrom.isValid());
    QVERIFY(ivanov.ValidTo > ivanov.ValidFrom);
    // The dates of the name are those of the certificate.
    QVERIFY2(QRegularExpression(
                 QStringLiteral("^Иванов Сергей Петрович \\(ООО «Северсталь-Метиз Трейд»\\) на период с "
                                "\\d\\d\\.\\d\\d\\.\\d{4} по \\d\\d\\.\\d\\d\\.\\d{4} Тестовый "
                                "удостоверяющий центр ОРВУ$"))
                 .match(ivanov.CertSubjectName)
                 .hasMatch(),
             qPrintable(ivanov.CertSubjectName));

    // This signer acts under a power of attorney, so the credential fields are checked on her
    // certificate.
    const TCertificateInfo petrova = signer(QStringLiteral("Петрова Анна Викторовна"));
    QCOMPARE(petrova.IsCanBeVisitor, true);
    QCOMPARE(petrova.SubjectCredentialDocum, QStringLiteral("Доверенность"));
    QCOMPARE(petrova.SubjectCredentialNum, QStringLiteral("47/2026"));
    QCOMPARE(petrova.SubjectCredentialDate, utc(2026, 1, 15));
    QCOMPARE(petrova.SubjectCredentialDateBegin, utc(2026, 1, 15));
    // The end differs from the two dates above, which are equal, so an end filled from the wrong
    // field would be noticed.
    QCOMPARE(petrova.SubjectCredentialDateEnd, utc(2026, 12, 31));
    QCOMPARE(petrova.UNP, QStringLiteral("5607000002"));

    // A sole proprietor: the organization is empty and the taxpayer number has 12 digits where the
    // other two signers have 10.
    const TCertificateInfo kuznetsov = signer(QStringLiteral("Кузнецов Дмитрий Александрович"));
    QCOMPARE(kuznetsov.SubjectOrganizationName, QString());
    QCOMPARE(kuznetsov.IncorporationForm, QStringLiteral("Индивидуальный предприниматель"));
    QCOMPARE(kuznetsov.UNP, QStringLiteral("667100000003"));
    // Without an organization the name goes straight on to the period, with no empty brackets in
    // between.
    QVERIFY(
        kuznetsov.CertSubjectName.startsWith(QStringLiteral("Кузнецов Дмитрий Александрович на период с ")));
}

void TestCryptoServiceSandbox::signThenVerify()
{
    const TCertificateInfo ivanov = signer(QStringLiteral("Иванов Сергей Петрович"));
    const QByteArray content = "Заявка 700041: прокат листовой, 120 т";
    QByteArray signature;
    TCertificateInfo info;
    // Filled beforehand to show that a successful call clears the error text.
    QString error = QStringLiteral("before");
    QVERIFY(sign(ivanov.IDCertificate, kIvanovPassword, content, signature, info, error));
    QCOMPARE(error, QString());
    QCOMPARE(info.IDCertificate, ivanov.IDCertificate);
    QCOMPARE(info.SubjectCommonName, QStringLiteral("Иванов Сергей Петрович"));
    // Strict decoding: a character outside the Base64 alphabet makes the result false, where the
    // plain fromBase64() would skip it.
    QVERIFY(QByteArray::fromBase64Encoding(signature, QByteArray::AbortOnBase64DecodingErrors));

    // sign() read its own copy of the content, so verification gets a fresh buffer that starts at
    // the first byte.
    QByteArray data = content;
    QBuffer in(&data);
    in.open(QIODevice::ReadOnly);
    QBuffer sig(&signature);
    sig.open(QIODevice::ReadOnly);
    TVerifyInfo verify;
    TCertificateInfo verifiedBy;
    // True means only that the service gave an answer. The verdict on the signature is in verify
    // and is checked separately below.
    QVERIFY(CryptoServiceVerifySignature(m_settings, in, sig, verify, verifiedBy, error));
    QCOMPARE(error, QString());
    QCOMPARE(verify.SignatureValid, true);
    QCOMPARE(verify.CertificateValid, true);
    QCOMPARE(verify.SignatureValidDescription, QString()); // read only for an invalid one
    // The time passed in by sign() has to come back from the signature exact to the second.
    QCOMPARE(verify.SigningDate, utc(2024, 3, 5, 9, 7, 3));
    QCOMPARE(verifiedBy.IDCertificate, ivanov.IDCertificate);
}

// A signature that does not match is a normal answer, not a failed call: the client returns true
// with no error text, and the verdict carries the reason.
void TestCryptoServiceSandbox::tamperedContentIsNotValid()
{
    const TCertificateInfo petrova = signer(QStringLiteral("Петрова Анна Викторовна"));
    QByteArray signature;
    TCertificateInfo info;
    QString error;
    QVERIFY(sign(petrova.IDCertificate, "petrova123", "цена 1000", signature, info, error));
    // One digit differs and the length stays the same, so only the bytes themselves can give the
    // change away.
    QByteArray other = "цена 9000";
    QBuffer in(&other);
    in.open(QIODevice::ReadOnly);
    QBuffer sig(&signature);
    sig.open(QIODevice::ReadOnly);
    TVerifyInfo verify;
    QVERIFY(CryptoServiceVerifySignature(m_settings, in, sig, verify, info, error));
    QCOMPARE(error, QString());
    QCOMPARE(verify.SignatureValid, false);
    QCOMPARE(verify.SignatureValidDescription, QStringLiteral("Подпись не соответствует данным"));
    // The two verdicts are independent: altered content leaves the signer's certificate valid.
    QCOMPARE(verify.CertificateValid, true);
    QCOMPARE(info.SubjectCommonName, QStringLiteral("Петрова Анна Викторовна"));
}

void TestCryptoServiceSandbox::refusals_data()
{
    QTest::addColumn<QString>("commonName"); // whose identifier is used; empty: an unknown one
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QString>("error");
    // A password that does open a key, but another signer's.
    QTest::newRow("wrong password") << "Иванов Сергей Петрович" << QByteArray("petrova123")
                                    << "Неверный пароль ключа";
    QTest::newRow("empty password") << "Кузнецов Дмитрий Александрович" << QByteArray()
                                    << "Неверный пароль ключа";
    // The empty name makes refusals() use the identifier 00FF00FF. The password is a real one, so
    // the identifier alone is the cause of the refusal.
    QTest::newRow("unknown certificate")
        << "" << kIvanovPassword << "Сертификат с идентификатором «00FF00FF» не найден";
}

void TestCryptoServiceSandbox::refusals()
{
    // The names and types have to match the columns added in refusals_data(), or the fetch aborts
    // the test.
    QFETCH(QString, commonName);
    QFETCH(QByteArray, password);
    QFETCH(QString, error);
    const QString id = commonName.isEmpty() ? QStringLiteral("00FF00FF") : signer(commonName).IDCertificate;
    QByteArray signature;
    TCertificateInfo info;
    QString message;
    QVERIFY(!sign(id, password, "данные", signature, info, message));
    QCOMPARE(message, error);
    // A refusal must leave the output empty, with no partial signature.
    QCOMPARE(signature, QByteArray());
}

// Checks the signature without the service, so an error shared by its signing and verifying would
// still be seen. The openssl program has to be on the path.
void TestCryptoServiceSandbox::opensslAcceptsTheSignature()
{
    const TCertificateInfo kuznetsov = signer(QStringLiteral("Кузнецов Дмитрий Александрович"));
    // The line end is part of the signed bytes. The -binary option below keeps OpenSSL from
    // converting line ends.
    const QByteArray content = "Спецификация к заявке 700039\r\n";
    QByteArray signature;
    TCertificateInfo info;
    QString error;
    QVERIFY(sign(kuznetsov.IDCertificate, "kuznetsov123", content, signature, info, error));

    QTemporaryDir dir;
    // The file is closed when the lambda returns, so the bytes are on disk before OpenSSL opens
    // it. A short write counts as a failure.
    const auto write = [&dir](const QString &name, const QByteArray &bytes) {
        QFile file(dir.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    QVERIFY(write(QStringLiteral("content.txt"), content));
    QVERIFY(write(QStringLiteral("other.txt"), "Спецификация к заявке 700040\r\n"));
    // The client returns Base64, while the commands below are told to read DER.
    QVERIFY(write(QStringLiteral("signature.der"), QByteArray::fromBase64(signature)));
    // The test authority is not among the system's trusted roots, so its certificate has to be
    // named for the chain to verify.
    const QString authority = QDir(m_sandbox->keyFolder()).filePath(QStringLiteral("ca.crt"));
    // Hands back the exit code together with the error stream, where OpenSSL writes its verdict.
    const auto verify = [&](const QString &contentFile) {
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("cms"), QStringLiteral("-verify"), QStringLiteral("-binary"),
                       QStringLiteral("-inform"), QStringLiteral("DER"), QStringLiteral("-in"),
                       dir.filePath(QStringLiteral("signature.der")), QStringLiteral("-content"),
                       dir.filePath(contentFile), QStringLiteral("-CAfile"), authority,
                       QStringLiteral("-out"), dir.filePath(QStringLiteral("out.txt"))});
        openssl.waitForFinished(60000);
        return std::pair{openssl.exitCode(), QString::fromUtf8(openssl.readAllStandardError())};
    };
    const auto [good, goodText] = verify(QStringLiteral("content.txt"));
    QVERIFY2(good == 0, qPrintable(goodText));
    QVERIFY2(goodText.contains(QStringLiteral("Verification successful")), qPrintable(goodText));
    // The same command with only the content file changed (700040 for 700039), so the failure
    // comes from the content and not from the options.
    const auto [bad, badText] = verify(QStringLiteral("other.txt"));
    QVERIFY2(bad != 0, qPrintable(badText));

    // Detached, with the signing time asked for.
    QProcess print;
    // This command prints the structure and verifies nothing.
    print.start(QStringLiteral("openssl"),
                {QStringLiteral("cms"), QStringLiteral("-cmsout"), QStringLiteral("-print"),
                 QStringLiteral("-inform"), QStringLiteral("DER"), QStringLiteral("-in"),
                 dir.filePath(QStringLiteral("signature.der"))});
    QVERIFY(print.waitForFinished(60000));
    const QString structure = QString::fromUtf8(print.readAllStandardOutput());
    // An absent eContent means that the signature does not carry the content, which is why
    // -content was needed above.
    QVERIFY2(structure.contains(QStringLiteral("eContent: <ABSENT>")), qPrintable(structure));
    QVERIFY2(structure.contains(QStringLiteral("signingTime")), qPrintable(structure));
    // The two spaces are intended: OpenSSL pads a one-digit day to two columns.
    QVERIFY2(structure.contains(QStringLiteral("UTCTIME:Mar  5 09:07:03 2024 GMT")), qPrintable(structure));
}

// Gives the tests a QCoreApplication without a display, which is enough for sockets and processes.
// The moc include is needed because the class is declared in a source file.
QTEST_GUILESS_MAIN(TestCryptoServiceSandbox)
#include "test_cryptoservice_sandbox.moc"
