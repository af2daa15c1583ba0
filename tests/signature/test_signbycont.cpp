/*
 * Signs content with the key of a PKCS #12 container and lets the openssl command, independent of
 * the code under test, judge the result. A fixture builds an authority, two signers and a key
 * store in a temporary folder, then lists the containers through the engine. The tests pick a
 * container from that list, sign with a fixed time, and check the message, the reported
 * certificate or the error text. Every test that needs a key store makes its own fixture, so files
 * can be removed or broken freely.
 */
#include "sigfixtures.h"

#include "signature/cryptoerror.h"
#include "signature/keystore.h"
#include "signature/simplesignverify.h"

#include <QTemporaryDir>
#include <QTest>

using namespace signature;
using namespace sigtest;

namespace {

// Fixed so that the printed attribute can be compared to the second. It lies inside the signers'
// validity, 05.03.2024 to 21.11.2027.
const QDateTime kSigningTime(QDate(2025, 6, 7), QTime(8, 9, 10), Qt::UTC);
const QByteArray kContent = "Временный ключ: 5F3A-77C1\x00\x01\xff"; // any bytes

// A key store with two containers: Петрова (certificate in the file, SHA-256 by the
// authority) and Иванов (certificate under the password, SHA-384 by the authority, its store
// certificate beside it).
struct Fixture {
    // Declared first and so destroyed last: the folder goes away only after the engine and the
    // list that refer to its files.
    QTemporaryDir dir;
    Made authority = makeAuthority();
    Made petrova;
    Made ivanov;
    TSimpleSignVerify engine;
    TContainerList list;

    // The files have to be written before the engine lists the folder, because the list shows the
    // store as it was at that moment.
    Fixture()
    {
        require(dir.isValid(), "temporary folder");
        petrova =
            makeSigner(authority, QStringLiteral("Петрова А.С."), newEcKey(), QByteArray::fromHex("0101"));
        // The digest given here is the one the authority signs the certificate with. The signature
        // made later must use the same one, which is how the tests tell the two signers apart.
        ivanov = makeSigner(authority, QStringLiteral("Иванов И.И."), newEcKey(), QByteArray::fromHex("0202"),
                            EVP_sha384());
        writeFile(path("petrova.p12"), makePkcs12(petrova, "пароль1", "Петрова"));
        // With the certificate under the password, listing cannot read it from this file. The
        // entry gets its certificate from Иванов.cer below.
        writeFile(path("ivanov.p12"), makePkcs12(ivanov, "secret2", "Иванов", CertProtection::Password));
        writeFile(path("Иванов.cer"), ivanov.der);
        writeFile(path("ca.pem"), pemOf(authority.der)); // in the store too: matches no container
        engine.setKeyStoreFolder(dir.path());
        engine.GetContainerList(list, coListWithCert);
        // Fails at once if a container is missed or the authority's certificate is taken for one,
        // before a test can give a misleading result.
        require(list.size() == 2, "two containers");
    }
    QString path(const char *name) const { return dir.filePath(QString::fromUtf8(name)); }
    // The reference points into the fixture's list and is good only as long as that list is
    // neither refilled nor destroyed. An unknown name throws, so callers need no null check.
    const TContainerInfo &container(const QString &name) const
    {
        for (const auto &item : list) {
            if (item.Text == name)
                return *item.Object;
        }
        throw std::runtime_error("no such container");
    }
};

// Signs kContent at kSigningTime and returns the DER message. Neither buffer is opened beforehand,
// so SignByCont has to cope with closed ones. The certificate used is reported only when info is
// given.
QByteArray sign(Fixture &fixture, const QString &container, const QString &password,
                TCertInfo *info = nullptr)
{
    QBuffer text;
    text.setData(kContent);
    QBuffer signature;
    fixture.engine.SignByCont(&fixture.container(container), password, text, signature, info, kSigningTime);
    return signature.data();
}

// Checks a detached signature with the openssl command. Both files are rewritten on each call, so
// one test can verify several contents in turn.
Run verify(const Fixture &fixture, const QByteArray &signature, const QByteArray &content)
{
    writeFile(fixture.path("content.bin"), content);
    writeFile(fixture.path("signature.p7s"), signature);
    // The time 1767225600 is 1 January 2026, 00:00 UTC, inside the certificates' validity, so the
    // outcome does not depend on the day the test runs. The purpose "any" lifts the demand for an
    // e-mail certificate, and -binary keeps line ends from being converted. The names are relative
    // to the fixture's folder, where ca.pem already lies.
    return runOpenssl({QStringLiteral("cms"), QStringLiteral("-verify"), QStringLiteral("-binary"),
                       QStringLiteral("-inform"), QStringLiteral("DER"), QStringLiteral("-in"),
                       QStringLiteral("signature.p7s"), QStringLiteral("-content"),
                       QStringLiteral("content.bin"), QStringLiteral("-CAfile"), QStringLiteral("ca.pem"),
                       QStringLiteral("-purpose"), QStringLiteral("any"), QStringLiteral("-attime"),
                       QStringLiteral("1767225600"), QStringLiteral("-out"), QStringLiteral("/dev/null")},
                      fixture.dir.path());
}

// Returns the message structure as the text openssl prints, without verifying anything. The
// callers search that text, so they depend on its wording and indentation.
QByteArray printed(const Fixture &fixture, const QByteArray &signature)
{
    writeFile(fixture.path("printed.p7s"), signature);
    return runOpenssl({QStringLiteral("cms"), QStringLiteral("-cmsout"), QStringLiteral("-print"),
                       QStringLiteral("-inform"), QStringLiteral("DER"), QStringLiteral("-in"),
                       QStringLiteral("printed.p7s"), QStringLiteral("-noout")},
                      fixture.dir.path())
        .out;
}

// Turns an exception into its text, so that one comparison checks both that the call failed and
// why. If nothing is thrown, the marker returned at the end shows up in the failed comparison.
template <typename Fn> QString failureOf(Fn fn)
{
    try {
        fn();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    // Reached only when fn returned normally; no expected message equals this text.
    return QStringLiteral("<no exception>");
}

} // namespace

class TestSignByCont : public QObject {
    Q_OBJECT

private slots:
    // Both rows expect the digest of the certificate's own signature, sha256 for Петрова and
    // sha384 for Иванов. A digest fixed in the signing code would fail one of them.
    void signatureVerifiesWithOpenssl_data()
    {
        QTest::addColumn<QString>("container");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QByteArray>("digest");
        QTest::addColumn<QString>("certName");
        QTest::newRow("certificate in the container")
            << QStringLiteral("Петрова") << QStringLiteral("пароль1") << QByteArray("sha256")
            << QStringLiteral(
                   "Петрова А.С.  (Петрова А.С.) на период с 05.03.2024 по 21.11.2027 выдан РУП Тестовый УЦ");
        QTest::newRow("store certificate, container opened by the password")
            << QStringLiteral("Иванов") << QStringLiteral("secret2") << QByteArray("sha384")
            << QStringLiteral(
                   "Иванов И.И.  (Иванов И.И.) на период с 05.03.2024 по 21.11.2027 выдан РУП Тестовый УЦ");
    }
    void signatureVerifiesWithOpenssl()
    {
        QFETCH(QString, container);
        QFETCH(QString, password);
        QFETCH(QByteArray, digest);
        QFETCH(QString, certName);
        Fixture fixture;
        TCertInfo info;
        const QByteArray signature = sign(fixture, container, password, &info);

        const Run run = verify(fixture, signature, kContent);
        // The error output of openssl is shown on failure, as the exit code alone does not tell
        // whether the chain or the digest was refused.
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QVERIFY(run.err.contains("Verification successful"));
        // detached, and over exactly these bytes
        QVERIFY(!signature.contains(kContent));
        // One more byte changes the content's digest, which then no longer matches the
        // messageDigest attribute.
        QVERIFY(verify(fixture, signature, kContent + "!").exitCode != 0);

        // the hash of the certificate's own signature algorithm; the signing time and no
        // attribute of ours besides it
        const QByteArray print = printed(fixture, signature);
        // The space before the line break and the ten blanks after it are part of what openssl
        // prints. They tie the digest name to this field.
        QVERIFY2(print.contains("digestAlgorithm: \n          algorithm: " + digest), print.constData());
        QCOMPARE(print.count("signingTime"), 1);
        const qsizetype attributes = print.indexOf("signedAttrs:");
        QVERIFY(attributes > 0);
        // The second search starts at the attributes, so that an earlier signatureAlgorithm in the
        // text is not found. The difference of the two positions is the length that mid expects.
        const QByteArray signedAttrs =
            print.mid(attributes, print.indexOf("signatureAlgorithm:", attributes) - attributes);
        // Content type and message digest are required by CMS as soon as there are signed
        // attributes; the signing time is the third.
        QCOMPARE(signedAttrs.count("object: "), 3);
        QVERIFY(signedAttrs.contains("object: contentType (1.2.840.113549.1.9.3)"));
        QVERIFY(signedAttrs.contains("object: messageDigest (1.2.840.113549.1.9.4)"));
        QVERIFY(signedAttrs.contains("object: signingTime (1.2.840.113549.1.9.5)"));
        QVERIFY(signedAttrs.contains("UTCTIME:Jun  7 08:09:10 2025 GMT"));
        // OpenSSL adds this attribute by itself unless told not to, so its absence has to be
        // checked.
        QVERIFY(!print.contains("SMIMECapabilities"));

        TCertInfo signer;
        // Reads the signer back from the message alone; the result must agree with what SignByCont
        // reported in info.
        ReadSignerInfo(signature, signer);
        QCOMPARE(signer.SigningTime(), kSigningTime);
        QCOMPARE(signer.CertName(), certName);

        QCOMPARE(info.CertName(), certName);
        QCOMPARE(info.ProviderType(), quint32(1200));
        QCOMPARE(info.CertRawData(),
                 container == QStringLiteral("Петрова") ? fixture.petrova.der : fixture.ivanov.der);
    }

    void signatureReplacesTheStreamsContent()
    {
        Fixture fixture;
        QBuffer text;
        text.setData(kContent);
        text.open(QIODevice::ReadOnly);
        text.seek(5); // the whole content is signed wherever the position is
        QBuffer signature;
        signature.open(QIODevice::ReadWrite);
        // Leaves old bytes in the stream and its position at their end. The signature must replace
        // them and not be appended.
        signature.write("old signature bytes, longer than nothing");
        fixture.engine.SignByCont(&fixture.container(QStringLiteral("Петрова")), QStringLiteral("пароль1"),
                                  text, signature, nullptr, kSigningTime);
        QCOMPARE(signature.pos(), qint64(0));
        QVERIFY(!signature.data().startsWith("old"));
        QVERIFY2(verify(fixture, signature.data(), kContent).exitCode == 0, "verification");
    }

    // The steps build on each other: the container file is overwritten last because the earlier
    // ones still need it. After the refused calls the output buffer is compared with its old
    // content, as a failure must not leave half a signature there.
    void failures()
    {
        Fixture fixture;
        const TContainerInfo &petrova = fixture.container(QStringLiteral("Петрова"));
        QBuffer text;
        text.setData(kContent);
        QBuffer signature;
        signature.setData("unchanged");
        TCertInfo info;

        QCOMPARE(failureOf([&] {
                     fixture.engine.SignByCont(&petrova, QStringLiteral("пароль2"), text, signature, &info,
                                               kSigningTime);
                 }),
                 QStringLiteral("Неверный PIN-код."));
        QCOMPARE(failureOf([&] {
                     // A missing password is reported like a wrong one, not as a separate error.
                     fixture.engine.SignByCont(&petrova, QString(), text, signature, &info, kSigningTime);
                 }),
                 QStringLiteral("Неверный PIN-код."));
        QCOMPARE(signature.data(), QByteArray("unchanged"));

        // a file without an integrity check: the key does not decrypt
        writeFile(fixture.path("nomac.p12"), makePkcs12(fixture.petrova, "пароль1", "Без проверки",
                                                        CertProtection::Plain, Integrity::None));
        TContainerInfo noMac;
        // This file came after the listing, so its description is read directly and not taken from
        // the fixture's list.
        fixture.engine.GetContainerInfo(fixture.path("nomac.p12"), noMac, kPkcs12ProviderType);
        QCOMPARE(noMac.ContainerName(), QStringLiteral("Без проверки"));
        QCOMPARE(failureOf([&] {
                     fixture.engine.SignByCont(&noMac, QStringLiteral("пароль2"), text, signature, &info,
                                               kSigningTime);
                 }),
                 QStringLiteral("Неверный PIN-код."));
        // The same file signs with the right password, which shows that the refusal above was due
        // to the password and not to the absent integrity check.
        fixture.engine.SignByCont(&noMac, QStringLiteral("пароль1"), text, signature, &info, kSigningTime);
        QVERIFY(verify(fixture, signature.data(), kContent).exitCode == 0);
        // QBuffer ignores setData while it is open, and the successful call may have left it open.
        // Without closing, the last comparison would see the signature and not "unchanged".
        signature.close();
        signature.setData("unchanged");

        // The container and password are good here, so only the empty content can be the cause.
        QBuffer empty;
        QCOMPARE(failureOf([&] {
                     fixture.engine.SignByCont(&petrova, QStringLiteral("пароль1"), empty, signature, &info,
                                               kSigningTime);
                 }),
                 QStringLiteral("Нельзя подписывать пустые файлы"));
        QString encoded;
        qint32 providerType = 0;
        // The fixture sets up no card reader, yet the error is about the content.
        QCOMPARE(failureOf([&] { fixture.engine.SignByIDCard(empty, encoded, providerType, kSigningTime); }),
                 QStringLiteral("Нельзя подписывать пустые файлы"));

        QVERIFY_THROWS_EXCEPTION(
            std::invalid_argument,
            fixture.engine.SignByCont(nullptr, QString(), text, signature, &info, kSigningTime));

        // a container file broken after listing
        writeFile(fixture.path("petrova.p12"), "broken");
        // The entry from the listing is still there, but the key is read from the file at signing,
        // so damage done in between is noticed.
        QCOMPARE(failureOf([&] {
                     fixture.engine.SignByCont(&petrova, QStringLiteral("пароль1"), text, signature, &info,
                                               kSigningTime);
                 }),
                 QStringLiteral("Ключевой набор не существует"));
        QCOMPARE(signature.data(), QByteArray("unchanged"));
    }

    void containerWithoutCertificateSignsWithItsOwn()
    {
        // the certificate under the password and no store certificate: the file's own is used
        Fixture fixture;
        // The fixture listed the store while this file existed, so a fresh list is needed to see
        // the container without it.
        QVERIFY(QFile::remove(fixture.path("Иванов.cer")));
        TContainerList list;
        // The container has no readable certificate until its password is known, so all containers
        // are asked for, not only those with one.
        fixture.engine.GetContainerList(list, coListAll);
        const auto it =
            std::find_if(list.begin(), list.end(), [](const auto &i) { return i.Text == "Иванов"; });
        QVERIFY(it != list.end());
        QVERIFY(!it->Object->CertData().IsAvailable);
        QBuffer text;
        text.setData(kContent);
        QBuffer signature;
        TCertInfo info;
        // The list owns the container and must outlive this call.
        fixture.engine.SignByCont(it->Object.get(), QStringLiteral("secret2"), text, signature, &info,
                                  kSigningTime);
        QVERIFY(verify(fixture, signature.data(), kContent).exitCode == 0);
        // Opening the file with the password also uncovers its certificate, and that one is
        // reported as the signer's.
        QCOMPARE(info.CertRawData(), fixture.ivanov.der);
    }

    void keyNotOfTheCertificate()
    {
        Fixture fixture;
        TContainerInfo mixed = fixture.container(QStringLiteral("Петрова"));
        // The entry now leads to Петрова's key file but carries Иванов's certificate. Such a
        // signature could never verify, so signing has to compare key and certificate first.
        mixed.LoadCertAsCertCont(fixture.ivanov.der);
        QBuffer text;
        text.setData(kContent);
        QBuffer signature;
        try {
            fixture.engine.SignByCont(&mixed, QStringLiteral("пароль1"), text, signature, nullptr,
                                      kSigningTime);
            QFAIL("no exception");
        } catch (const ECryptoError &e) {
            QCOMPARE(e.ErrorMessage(), QStringLiteral("NTE_BAD_PUBLIC_KEY"));
        }
    }

    // Signatures of the openssl command: the signer is described, the signing time read when
    // the message has one.
    void signaturesOfTheOpensslCommand_data()
    {
        QTest::addColumn<bool>("withAttributes");
        QTest::newRow("with signing time") << true;
        QTest::newRow("without attributes") << false;
    }
    void signaturesOfTheOpensslCommand()
    {
        QFETCH(bool, withAttributes);
        Fixture fixture;
        const QByteArray signature =
            opensslSignature(fixture.dir.path(), fixture.petrova, kContent, withAttributes);

        TCertInfo signer;
        // Preset so that the row without attributes shows that an old time is cleared and not left
        // standing.
        signer.setSigningTime(kSigningTime);
        ReadSignerInfo(signature, signer);
        QCOMPARE(signer.CertRawData(), fixture.petrova.der);
        QCOMPARE(signer.SerialNumber(), QStringLiteral("0101"));
        // The command stamps its own current time, which cannot be predicted, so only its presence
        // is compared.
        QCOMPARE(signer.SigningTime().isValid(), withAttributes);
    }

    // Bytes that are no CMS message must raise the error and not leave an empty signer behind as
    // if it had been read.
    void unreadableSignatures()
    {
        TCertInfo signer;
        try {
            ReadSignerInfo("no message", signer);
            QFAIL("no exception");
        } catch (const ECryptoError &e) {
            QCOMPARE(e.ErrorMessage(), QStringLiteral("CRYPT_E_BAD_MSG"));
        }
    }
};

QTEST_GUILESS_MAIN(TestSignByCont)
#include "test_signbycont.moc"
