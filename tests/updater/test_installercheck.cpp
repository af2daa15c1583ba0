// The installer's checks before it runs: the publisher's detached signature (trust by the
// pinned certificate's key alone) and the version line in the installer's head.

#include "updaterfixture.h"

#include "updater/installercheck.h"

#include <QTest>

using updater::TInstallerCheck;
using namespace fixture;

// Lets the enum serve as a test column, since addColumn() and QFETCH go through Qt's meta-type
// system. The macro has to stand outside any namespace and before the first use.
Q_DECLARE_METATYPE(TInstallerCheck)

namespace {

// The bytes of an installer; large enough that the signature's content goes through the digest
// in many pieces.
QByteArray installerBytes()
{
    // The version line stands in the head, and the filler after it brings the size to at least
    // 307200 bytes. The multiplied counter makes each filler line different yet the same in every
    // run. Fewer than 30000 lines are needed, so the product stays below 240 million and fits an
    // int.
    QByteArray bytes = "#!/bin/sh\nVASKREL_PACKAGE_VERSION=1.3.0.0\nexit 0\n";
    for (int i = 0; bytes.size() < 300 * 1024; ++i)
        bytes += "# " + QByteArray::number(i * 7919) + '\n';
    return bytes;
}

} // namespace

// Tests the checks without a window or a server, from the parts to the whole: the signature over
// bytes in memory and over a file, then the reading of the version line, then CheckInstaller(),
// which combines them over a folder of files. The certificates and the large content are made once
// in initTestCase() and shared by the rows.
class TestInstallerCheck : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    // Filled in initTestCase(), which Qt Test runs before the data functions, so the rows can
    // already sign with them.
    TestCertificate m_publisher;
    TestCertificate m_other;
    QByteArray m_content;

    QString path(const QString &name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_publisher = makeTestAuthority(QStringLiteral("Издатель Vaskrel"));
        m_other = makeTestAuthority(QStringLiteral("Чужой издатель"));
        m_content = installerBytes();
    }

    // Each row gives a signature, the content it is checked against and the pinned certificate, so
    // any of the three can be spoiled separately.
    void signature_data()
    {
        QTest::addColumn<QByteArray>("signature");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("publisherPem");
        QTest::addColumn<TInstallerCheck>("check");

        // Issued by a separate authority that is never handed to the check, and pinned itself. Its
        // row thus shows that neither the issuer nor the dates count.
        const TestCertificate expired = makeTestServerCertificate(
            makeTestAuthority(QStringLiteral("УЦ")), {QStringLiteral("publisher.example")}, -400, -35);
        QByteArray changed = m_content;
        // Flips the lowest bit of the middle byte, which always gives a different byte. It lies
        // some 150 KB in, so a check that read only the first pieces would miss it.
        changed[changed.size() / 2] = char(changed[changed.size() / 2] ^ 0x01);

        const QByteArray good = sign(m_content, {m_publisher});
        QTest::newRow("publisher's signature")
            << good << m_content << m_publisher.certificatePem << TInstallerCheck::Accepted;
        // With no certificate inside, the key can only come from the pinned one.
        QTest::newRow("without the certificate in it")
            << sign(m_content, {m_publisher}, WithoutCertificates) << m_content << m_publisher.certificatePem
            << TInstallerCheck::Accepted;
        // The certificate in the signature differs from the pinned one, but the key is the same,
        // and the key decides.
        QTest::newRow("renewed certificate, same key")
            << sign(m_content, {renewed(m_publisher, QStringLiteral("Издатель Vaskrel 2027"))}) << m_content
            << m_publisher.certificatePem << TInstallerCheck::Accepted;
        QTest::newRow("expired publisher certificate: no dates")
            << sign(m_content, {expired}) << m_content << expired.certificatePem << TInstallerCheck::Accepted;
        QTest::newRow("one byte of the installer changed")
            << good << changed << m_publisher.certificatePem << TInstallerCheck::SignatureMismatch;
        QTest::newRow("installer cut short")
            << good << m_content.left(m_content.size() - 1) << m_publisher.certificatePem
            << TInstallerCheck::SignatureMismatch;
        QTest::newRow("another signer's key")
            << sign(m_content, {m_other}) << m_content << m_publisher.certificatePem
            << TInstallerCheck::OtherPublisher;
        // There is no foreign certificate to compare here, yet the verdict must still be
        // OtherPublisher and not SignatureMismatch.
        QTest::newRow("another signer, no certificate in it")
            << sign(m_content, {m_other}, WithoutCertificates) << m_content << m_publisher.certificatePem
            << TInstallerCheck::OtherPublisher;
        // Refused even though one of the two is the publisher: exactly one signer is allowed.
        QTest::newRow("two signers") << sign(m_content, {m_publisher, m_other}) << m_content
                                     << m_publisher.certificatePem << TInstallerCheck::SignatureNotOneSigner;
        // The right key signed the right bytes, but a signature that carries its own content is
        // not accepted.
        QTest::newRow("content inside, not detached")
            << sign(m_content, {m_publisher}, Attached) << m_content << m_publisher.certificatePem
            << TInstallerCheck::SignatureUnreadable;
        // Appends a single zero byte. DER states its own length, so a lenient reader would stop
        // before the tail and accept it.
        QTest::newRow("bytes after the signature")
            << good + '\0' << m_content << m_publisher.certificatePem << TInstallerCheck::SignatureUnreadable;
        // SHA-256's identifier turned into one nobody knows (2.16.840.1.101.3.4.2.127).
        QByteArray unknownDigest = good;
        // Only the last byte differs, 01 against 7f, so all DER lengths stay right and the
        // structure still reads. That is why the verdict is SignatureMismatch and not
        // SignatureUnreadable.
        unknownDigest.replace(QByteArray::fromHex("0609608648016503040201"),
                              QByteArray::fromHex("060960864801650304027f"));
        QTest::newRow("unknown digest algorithm")
            << unknownDigest << m_content << m_publisher.certificatePem << TInstallerCheck::SignatureMismatch;
        QTest::newRow("no DER") << QByteArray("not a signature") << m_content << m_publisher.certificatePem
                                << TInstallerCheck::SignatureUnreadable;
        // The dereference relies on this PEM being readable; it is the same one the accepted rows
        // pin.
        QTest::newRow("a certificate instead of a signature")
            << *updater::ReadPublisherCertificate(m_publisher.certificatePem) << m_content
            << m_publisher.certificatePem << TInstallerCheck::SignatureUnreadable;
        // The PEM frame is right, but the four characters in it decode to three zero bytes, which
        // are no certificate. Signature and content are good, so the certificate alone decides.
        QTest::newRow("no publisher certificate")
            << good << m_content
            << QByteArray("-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n")
            << TInstallerCheck::NoPublisherCertificate;
    }

    void signature()
    {
        QFETCH(QByteArray, signature);
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, publisherPem);
        QFETCH(TInstallerCheck, check);
        QCOMPARE(updater::VerifySignature(signature, content, publisherPem), check);
        // The same over a file, read in pieces.
        QVERIFY(writeFile(path(QStringLiteral("installer.run")), content));
        QCOMPARE(
            updater::VerifySignatureOfFile(signature, path(QStringLiteral("installer.run")), publisherPem),
            check);
    }

    // An empty expected version means that nothing may be read. The value must be digits and dots
    // right up to the newline: a blank, a carriage return, quotes or letters make the line invalid
    // and are not trimmed off.
    void packageVersion_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QString>("version");

        QTest::newRow("after the shebang")
            << QByteArray("#!/bin/sh\nVASKREL_PACKAGE_VERSION=1.3.0.7\nexit 0\n") << "1.3.0.7";
        // The end of the file ends the line as well as a newline does.
        QTest::newRow("last line without newline")
            << QByteArray("#!/bin/sh\nVASKREL_PACKAGE_VERSION=2.0") << "2.0";
        QTest::newRow("first of two")
            << QByteArray("VASKREL_PACKAGE_VERSION=1.4\nVASKREL_PACKAGE_VERSION=9.9\n") << "1.4";
        // The name must stand at the very start of a line.
        QTest::newRow("commented out") << QByteArray("#!/bin/sh\n# VASKREL_PACKAGE_VERSION=1.3\n") << "";
        QTest::newRow("trailing blank") << QByteArray("#!/bin/sh\nVASKREL_PACKAGE_VERSION=1.3 \n") << "";
        QTest::newRow("carriage return") << QByteArray("#!/bin/sh\r\nVASKREL_PACKAGE_VERSION=1.3\r\n") << "";
        QTest::newRow("quoted") << QByteArray("VASKREL_PACKAGE_VERSION=\"1.3\"\n") << "";
        QTest::newRow("letters") << QByteArray("VASKREL_PACKAGE_VERSION=1.3beta\n") << "";
        QTest::newRow("empty") << QByteArray("VASKREL_PACKAGE_VERSION=\n") << "";
        QTest::newRow("no line") << QByteArray("#!/bin/sh\nexit 0\n") << "";

        // The line must lie whole in the first 4096 bytes.
        const QByteArray line = "VASKREL_PACKAGE_VERSION=1.23\n";
        // The line is 29 bytes long: 4066 filler characters, a newline and the line make exactly
        // 4096, so its own newline is the last byte read.
        const QByteArray inside = QByteArray(4096 - line.size() - 1, '#') + '\n' + line + "exit 0\n";
        QTest::newRow("ends at byte 4096") << inside << "1.23";
        // Two bytes further on: the line starts after 4069 bytes, and 27 of its 29 bytes fit,
        // ending in "1.2". Taking that for a last line without newline would give a wrong version,
        // so it has to be refused.
        const QByteArray cut = QByteArray(4096 - line.size() + 1, '#') + '\n' + line + "exit 0\n";
        QTest::newRow("cut by byte 4096 (would read 1.2)") << cut << "";
        QTest::newRow("after byte 4096") << QByteArray(4096, '#') + '\n' + line << "";
    }

    void packageVersion()
    {
        QFETCH(QByteArray, head);
        QFETCH(QString, version);
        QVERIFY(writeFile(path(QStringLiteral("head.run")), head));
        const std::optional<QVersionNumber> read =
            updater::ReadPackageVersion(path(QStringLiteral("head.run")));
        // No value becomes a null QString, which compares equal to the empty string of the rows.
        QCOMPARE(read ? read->toString() : QString(), version);
    }

    // Publisher certificate, signature and version in that order, each with its reason.
    void checkInstaller_data()
    {
        QTest::addColumn<QString>("packageVersion");
        QTest::addColumn<QString>("runningVersion");
        QTest::addColumn<bool>("withSignature");
        QTest::addColumn<bool>("withPublisher");
        QTest::addColumn<TInstallerCheck>("check");

        QTest::newRow("newer") << "1.3.0.0"
                               << "1.2.0.0" << true << true << TInstallerCheck::Accepted;
        QTest::newRow("equal, written shorter") << "1.2"
                                                << "1.2.0.0" << true << true << TInstallerCheck::Accepted;
        QTest::newRow("older") << "1.1.9"
                               << "1.2.0.0" << true << true << TInstallerCheck::VersionOlder;
        // The difference is in the fourth part only, so all parts must be compared.
        QTest::newRow("older by a later part") << "1.2.0.0"
                                               << "1.2.0.1" << true << true << TInstallerCheck::VersionOlder;
        QTest::newRow("no version line") << ""
                                         << "1.2.0.0" << true << true << TInstallerCheck::VersionMissing;
        QTest::newRow("no signature file") << "1.3.0.0"
                                           << "1.2.0.0" << false << true << TInstallerCheck::SignatureMissing;
        QTest::newRow("no publisher.pem")
            << "1.3.0.0"
            << "1.2.0.0" << true << false << TInstallerCheck::NoPublisherCertificate;
    }

    void checkInstaller()
    {
        QFETCH(QString, packageVersion);
        QFETCH(QString, runningVersion);
        QFETCH(bool, withSignature);
        QFETCH(bool, withPublisher);
        QFETCH(TInstallerCheck, check);

        // A folder for each row, named by its tag, so that a file left out here cannot be supplied
        // by an earlier row. The tags must therefore stay distinct.
        const QString folder = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(QDir().mkpath(folder));
        // An empty version leaves the line out altogether; the line with an empty value is a row
        // of packageVersion().
        const QByteArray installer =
            "#!/bin/sh\n" +
            (packageVersion.isEmpty() ? QByteArray()
                                      : "VASKREL_PACKAGE_VERSION=" + packageVersion.toLatin1() + '\n') +
            "exit 0\n";
        // All four values are strings given by position, so a swapped pair would still compile.
        const updater::TInstallerFiles files{folder + QStringLiteral("/vaskrel.run"),
                                             folder + QStringLiteral("/vaskrel.run.p7s"),
                                             folder + QStringLiteral("/publisher.pem"), runningVersion};
        QVERIFY(writeFile(files.Installer, installer));
        // The path is passed in any case; only the file behind it is absent.
        if (withSignature)
            QVERIFY(writeFile(files.Signature, sign(installer, {m_publisher})));
        if (withPublisher)
            QVERIFY(writeFile(files.Publisher, m_publisher.certificatePem));

        const updater::TInstallerVerdict verdict = updater::CheckInstaller(files);
        QCOMPARE(verdict.Check, check);
        // The version is compared only for the verdicts reached by comparing versions. It must
        // come back as written in the installer: "1.2" stays "1.2" and is not padded to four
        // parts.
        if (check == TInstallerCheck::VersionOlder || check == TInstallerCheck::Accepted)
            QCOMPARE(verdict.PackageVersion, packageVersion);
    }
};

// No window is used, so a QCoreApplication is enough and the test runs without a display.
QTEST_GUILESS_MAIN(TestInstallerCheck)
#include "test_installercheck.moc"
