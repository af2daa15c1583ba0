// Verification of detached signatures on the OpenSSL path: the signature over the content, the
// signer's chain up to the key store's certificates at the signing time (or now), and the
// revocation lists of a folder.

#include "sigfixtures.h"

#include "signature/cryptoerror.h"
#include "signature/simplesignverify.h"
#include "signature/verifytexts.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <openssl/cms.h>
#include <openssl/pem.h>

using namespace signature;
using namespace sigtest;

namespace {

// Builds a UTC time; the parts left out are zero, so utc(2028, 1, 1) is midnight.
QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

const QByteArray kContent = "Договор 41-2025: арматура А500С, 60 т\x00\x7f";
// Expected whenever the chain is trusted, even if the certificate turns out to be revoked. It ends
// with a line break and the revocation text begins with one, so an empty line separates the two.
const QString kPreferredIssuerLine =
    QStringLiteral("\r\nСертификат или цепочка сертификатов имеют предпочитаемого издателя.\r\n");
const QString kUntrustedRoot = QStringLiteral(
    "Этот сертификат или цепочка сертификатов основаны на недоверенном корневом сертификате.\r\n");
// Also the text for a certificate that is not valid yet: the chain check reports both ends of the
// validity alike.
const QString kExpired =
    QStringLiteral("Этот сертификат или один из сертификатов в цепочке сертификатов просрочен.\r\n");

// A signature without any signed attribute (so without a signing time).
QByteArray signWithoutAttributes(const Made &signer, const QByteArray &content)
{
    Cert certificate = certFromDer(signer.der);
    // The BIO reads the array's own memory without a copy, so content has to stay unchanged until
    // the BIO is freed.
    BIO *data = BIO_new_mem_buf(content.constData(), int(content.size()));
    // CMS_NOATTR makes the signature cover the content directly and not a set of attributes, and
    // so leaves no place for a signing time. CMS_BINARY keeps the bytes as they are, and
    // CMS_DETACHED leaves them out of the message.
    CMS_ContentInfo *cms =
        CMS_sign(certificate.get(), signer.key.get(), nullptr, data, CMS_DETACHED | CMS_BINARY | CMS_NOATTR);
    // CMS_sign has finished the message by now, as no streaming was asked for. Freeing before the
    // check avoids a leak when it fails.
    BIO_free(data);
    require(cms != nullptr, "CMS_sign");
    unsigned char *der = nullptr;
    // Given a null pointer, the encoder allocates the buffer itself. The bytes are copied into the
    // array before OPENSSL_free releases it.
    const int size = i2d_CMS_ContentInfo(cms, &der);
    CMS_ContentInfo_free(cms);
    require(size > 0, "i2d_CMS_ContentInfo");
    QByteArray signature(reinterpret_cast<const char *>(der), size);
    OPENSSL_free(der);
    return signature;
}

// Signs through the library's own SignDetached, without a container or password, so these tests
// can choose any signer and time.
QByteArray sign(const Made &signer, const QDateTime &signingTime, const QByteArray &content = kContent)
{
    Cert certificate = certFromDer(signer.der);
    return SignDetached(content, certificate.get(), signer.key.get(), signingTime);
}

// One entry for makeCrl. Serial and time are kept in the raw form the OpenSSL calls take.
struct Revoked {
    QByteArray serial;    // big-endian
    QByteArray revokedAt; // UTCTime
    int reason = -1;      // none when negative
};

// A revocation list of `authority` (DER).
QByteArray makeCrl(const Made &authority, const QByteArray &thisUpdate, const QByteArray &nextUpdate,
                   const QList<Revoked> &entries)
{
    Cert issuer = certFromDer(authority.der);
    X509_CRL *crl = X509_CRL_new();
    // The value 1 stands for version 2, which a list needs to carry extensions such as the reason.
    X509_CRL_set_version(crl, 1);
    X509_CRL_set_issuer_name(crl, X509_get_subject_name(issuer.get()));
    // One object serves for all the times, because the setters below store a copy of it.
    ASN1_TIME *time = ASN1_TIME_new();
    // Accepts both ASN.1 forms: 210101000000Z has a two-digit year and means 2021, 20991231000000Z
    // has four digits and means 2099.
    ASN1_TIME_set_string(time, thisUpdate.constData());
    X509_CRL_set1_lastUpdate(crl, time);
    ASN1_TIME_set_string(time, nextUpdate.constData());
    X509_CRL_set1_nextUpdate(crl, time);
    for (const Revoked &entry : entries) {
        X509_REVOKED *revoked = X509_REVOKED_new();
        // The bytes are read as a number, so leading zeros do not count: 0777 becomes 0x777.
        BIGNUM *serial = BN_bin2bn(reinterpret_cast<const unsigned char *>(entry.serial.constData()),
                                   int(entry.serial.size()), nullptr);
        ASN1_INTEGER *number = BN_to_ASN1_INTEGER(serial, nullptr);
        X509_REVOKED_set_serialNumber(revoked, number);
        // The entry holds its own copy of the serial number, so this one is still ours to free.
        ASN1_INTEGER_free(number);
        BN_free(serial);
        ASN1_TIME_set_string(time, entry.revokedAt.constData());
        X509_REVOKED_set_revocationDate(revoked, time);
        // A negative reason leaves the extension out altogether, whereas 0 writes "unspecified"
        // explicitly.
        if (entry.reason >= 0) {
            ASN1_ENUMERATED *reason = ASN1_ENUMERATED_new();
            ASN1_ENUMERATED_set(reason, entry.reason);
            X509_REVOKED_add1_ext_i2d(revoked, NID_crl_reason, reason, 0, 0);
            ASN1_ENUMERATED_free(reason);
        }
        // The list takes ownership of the entry, which must not be freed here; X509_CRL_free
        // releases it later.
        X509_CRL_add0_revoked(crl, revoked);
    }
    ASN1_TIME_free(time);
    // Sorting changes the order of the encoded entries, so it has to come before signing.
    X509_CRL_sort(crl);
    require(X509_CRL_sign(crl, authority.key.get(), EVP_sha256()) > 0, "X509_CRL_sign");
    unsigned char *der = nullptr;
    const int size = i2d_X509_CRL(crl, &der);
    X509_CRL_free(crl);
    require(size > 0, "i2d_X509_CRL");
    QByteArray bytes(reinterpret_cast<const char *>(der), size);
    OPENSSL_free(der);
    return bytes;
}

// The authority in the key store; the signer Петрова (serial 1234, valid 05.03.2024 to
// 21.11.2027), and Сидоров (serial 5678, valid in 2020 only).
struct Fixture {
    // The order of the members matters: petrova is initialized from authority and must come after
    // it.
    QTemporaryDir keys;
    QTemporaryDir crls;
    Made authority = makeAuthority();
    Made petrova =
        makeSigner(authority, QStringLiteral("Петрова А.С."), newEcKey(), QByteArray::fromHex("1234"));
    Made sidorov;
    TSimpleSignVerify engine;

    Fixture()
    {
        require(keys.isValid() && crls.isValid(), "temporary folders");
        CertSpec spec;
        // Only a common name is given here, while makeSigner also sets the country, as
        // goodSignature shows.
        spec.subject = {{QStringLiteral("2.5.4.3"), QStringLiteral("Сидоров П.П.")}};
        spec.serial = QByteArray::fromHex("5678");
        spec.notBefore = "200101000000Z";
        spec.notAfter = "201231235959Z";
        sidorov = makeCertificate(spec, newEcKey(), &authority);
        // This certificate is what makes the chains trusted. The trust test removes it to get an
        // unknown authority.
        writeFile(keys.filePath(QStringLiteral("ca.cer")), authority.der);
        engine.setKeyStoreFolder(keys.path());
        // The name appears at the start of the engine's own error texts; crlFolderRequired
        // compares it.
        engine.setObjectName(QStringLiteral("SimpleSignVerify1"));
    }

    // Runs the long form of Verify over fresh buffers and returns the result. A signature that
    // does not fit the content raises, so the caller gets a result only for a matching one.
    TEDInfo verify(const QByteArray &signature, TCertInfo *info = nullptr,
                   const QByteArray &content = kContent)
    {
        QBuffer text;
        text.setData(content);
        QBuffer sig;
        sig.setData(signature);
        TEDInfo result;
        // Must be gone afterwards, also when the chain is refused; otherwise text of an earlier
        // verification would be shown with this one.
        result.CertTrustStatusInfoDescription = QStringLiteral("left over");
        // The last argument gives no time of its own, so the chain is judged at the signing time
        // in the message, or now if there is none.
        engine.Verify(text, sig, result, info, 1200, QDateTime());
        return result;
    }
};

} // namespace

// Each test makes its own fixture, so changed engine settings and added or removed files do not
// reach the next one.
class TestVerify : public QObject {
    Q_OBJECT

private slots:
    void goodSignature();
    void trust_data();
    void trust();
    void changedContentRaises();
    void notASignatureRaises(); // and a message without signers
    void revokedInFolder();
    void crlFolderRequired();
    void fiveArgumentFormUsesOpenSslPath();
    void signaturesOfTheOpensslCommand_data();
    void signaturesOfTheOpensslCommand();
};

void TestVerify::goodSignature()
{
    Fixture f;
    TCertInfo info;
    const TEDInfo result = f.verify(sign(f.petrova, utc(2025, 6, 7, 8, 9, 10)), &info);
    QCOMPARE(result.SignValid, true);
    QCOMPARE(result.CertValid, true);
    // Valid sums up the two flags above it: in these tests it is true only when both the signature
    // and the certificate are.
    QCOMPARE(result.Valid, true);
    QCOMPARE(result.CertTrustStatusErrorDescription, QString());
    QCOMPARE(result.CertTrustStatusInfoDescription, kPreferredIssuerLine);
    QCOMPARE(info.SerialNumber(), QStringLiteral("1234"));
    QCOMPARE(info.SigningTime(), utc(2025, 6, 7, 8, 9, 10));
    QCOMPARE(info.ProviderType(), 1200u);
    QCOMPARE(info.SubjectX500String(), QStringLiteral("C=BY\nCN=Петрова А.С."));
}

// What the chain says, by the signing time (none: now).
void TestVerify::trust_data()
{
    QTest::addColumn<QString>("signer");
    QTest::addColumn<QDateTime>("signingTime"); // null: a signature without signing time
    QTest::addColumn<bool>("authorityKnown");
    QTest::addColumn<QString>("error"); // empty: trusted

    QTest::newRow("unknown authority") << "petrova" << utc(2025, 6, 7, 8, 9, 10) << false << kUntrustedRoot;
    // The certificate ended on 21.11.2027, so this time is past its end although the signature
    // itself is correct.
    QTest::newRow("expired at the signing time") << "petrova" << utc(2028, 1, 1) << true << kExpired;
    // Validity begins at 08:09:10, so 08:09:09 is one second too early; the next row takes the
    // first second that counts.
    QTest::newRow("not yet valid at the signing time")
        << "petrova" << utc(2024, 3, 5, 8, 9, 9) << true << kExpired;
    QTest::newRow("first second of validity") << "petrova" << utc(2024, 3, 5, 8, 9, 10) << true << QString();
    // Signed in June 2020, the certificate that ran out at the end of that year is still good,
    // because the signing time decides and not today.
    QTest::newRow("valid in 2020, signed then") << "sidorov" << utc(2020, 6, 1) << true << QString();
    // Without a signing time the chain is built for now, when the 2020 certificate is over.
    QTest::newRow("valid in 2020, no signing time") << "sidorov" << QDateTime() << true << kExpired;
}

void TestVerify::trust()
{
    QFETCH(QString, signer);
    QFETCH(QDateTime, signingTime);
    QFETCH(bool, authorityKnown);
    QFETCH(QString, error);
    Fixture f;
    // Without the authority's certificate the chain has no known root, while the signature itself
    // can still be checked with the signer's certificate in the message.
    if (!authorityKnown)
        QVERIFY(QFile::remove(f.keys.filePath(QStringLiteral("ca.cer"))));
    const Made &made = signer == QLatin1String("petrova") ? f.petrova : f.sidorov;
    // An invalid time selects the signature without attributes, as the other kind is made with a
    // time.
    const QByteArray signature =
        signingTime.isValid() ? sign(made, signingTime) : signWithoutAttributes(made, kContent);
    TCertInfo info;
    info.setSigningTime(utc(2001, 1, 1)); // overwritten, also by "none"
    const TEDInfo result = f.verify(signature, &info);
    // An untrusted, expired or not yet valid certificate does not spoil this flag: the signature
    // still fits the content.
    QCOMPARE(result.SignValid, true);
    QCOMPARE(result.CertValid, error.isEmpty());
    QCOMPARE(result.Valid, error.isEmpty());
    QCOMPARE(result.CertTrustStatusErrorDescription, error);
    // The issuer line belongs to a trusted chain; otherwise the description is empty and not the
    // preset text.
    QCOMPARE(result.CertTrustStatusInfoDescription, error.isEmpty() ? kPreferredIssuerLine : QString());
    // In the row without a signing time both sides are invalid, which shows that the year 2001 has
    // been cleared.
    QCOMPARE(info.SigningTime(), signingTime);
}

// Altered content is reported by an exception and not by a result with SignValid set to false.
void TestVerify::changedContentRaises()
{
    Fixture f;
    const QByteArray signature = sign(f.petrova, utc(2025, 6, 7));
    QByteArray changed = kContent;
    // Flips one bit and keeps the length: the second byte of the letter "о" goes from 0xBE to
    // 0xBF.
    changed[3] = char(changed[3] ^ 1);
    try {
        f.verify(signature, nullptr, changed);
        QFAIL("a signature over other content was accepted");
    } catch (const ECryptoError &e) {
        QCOMPARE(e.ErrorCode(), 0x80090006u);
        QCOMPARE(e.Message(), QStringLiteral("Подпись не верна."));
    }
}

// Separates two failures that look alike: bytes that are no message at all, and a readable message
// that nobody signed. They raise different exceptions with different texts.
void TestVerify::notASignatureRaises()
{
    Fixture f;
    try {
        f.verify("это не подпись");
        QFAIL("no error");
    } catch (const ECryptoError &e) {
        QCOMPARE(e.ErrorMessage(), QStringLiteral("CRYPT_E_BAD_MSG"));
    }

    // A signed message that carries a certificate but no signer: a signature without its signer.
    const QByteArray signature = sign(f.petrova, utc(2025, 6, 7));
    // The decoder moves this pointer past what it has read, so a separate variable is used.
    const unsigned char *p = reinterpret_cast<const unsigned char *>(signature.constData());
    CMS_ContentInfo *cms = d2i_CMS_ContentInfo(nullptr, &p, long(signature.size()));
    QVERIFY(cms != nullptr);
    // Takes the signer out of the list without freeing it, so that the message can be encoded
    // without any signer while the certificate stays in it.
    CMS_SignerInfo *removed = sk_CMS_SignerInfo_delete(CMS_get0_SignerInfos(cms), 0);
    unsigned char *der = nullptr;
    const int size = i2d_CMS_ContentInfo(cms, &der);
    sk_CMS_SignerInfo_push(CMS_get0_SignerInfos(cms), removed); // freed with the message
    CMS_ContentInfo_free(cms);
    QVERIFY(size > 0);
    const QByteArray noSigner(reinterpret_cast<const char *>(der), size);
    OPENSSL_free(der);
    try {
        f.verify(noSigner);
        QFAIL("no error");
    } catch (const ECryptoError &) {
        // Handlers are tried in order, so the message error is caught before the general one and
        // cannot pass for the expected exception.
        QFAIL("the message itself is readable");
    } catch (const std::runtime_error &e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Нет ни одного подписчика"));
    }
}

// Revocation lists of the folder and its subfolders: a current one that lists the signer, one
// whose next update has passed, one of another serial, and a file that is no list.
void TestVerify::revokedInFolder()
{
    Fixture f;
    // The folders are nested two deep and one has a Cyrillic name, so both the descent and the
    // file names are tested.
    QVERIFY(QDir(f.crls.path()).mkpath(QStringLiteral("ЦС/2025")));
    // Only the path for now; the file is written after the first verification.
    const QString current = f.crls.filePath(QStringLiteral("ЦС/2025/current.crl"));
    // A current list of the same authority that names another serial: it must not affect the
    // signer.
    writeFile(f.crls.filePath(QStringLiteral("other.crl")),
              makeCrl(f.authority, "200101000000Z", "20991231000000Z",
                      {{QByteArray::fromHex("9999"), "210101000000Z", 4}}));
    // Names the signer, but its next update was due on 1 January 2021, so the list no longer
    // counts.
    writeFile(f.crls.filePath(QStringLiteral("expired.crl")),
              makeCrl(f.authority, "200101000000Z", "210101000000Z",
                      {{QByteArray::fromHex("1234"), "200601000000Z", 2}}));
    // A file that cannot be read as a list is passed over and does not make the verification fail.
    writeFile(f.crls.filePath(QStringLiteral("junk.crl")), "not a revocation list");
    // Current and naming the signer, yet the first verification below still succeeds: the
    // extension decides whether a file is taken as a list.
    writeFile(f.crls.filePath(QStringLiteral("ЦС/listed.txt")),
              makeCrl(f.authority, "200101000000Z", "20991231000000Z",
                      {{QByteArray::fromHex("1234"), "200601000000Z", 5}}));
    // This setting needs the folder set next; without one, verification raises an error, see
    // crlFolderRequired.
    f.engine.setSiteCRL(scFile);
    f.engine.setDirectoryCRL(f.crls.path());

    const QByteArray signature = sign(f.petrova, utc(2025, 6, 7));
    TEDInfo result = f.verify(signature);
    QCOMPARE(result.CertValid, true); // only the expired list names the signer
    QCOMPARE(result.Valid, true);
    QCOMPARE(result.CertTrustStatusInfoDescription, kPreferredIssuerLine);

    // Two entries, so the signer must be found by serial and not by position. Its revocation on 2
    // January 2025 lies before the signing on 7 June 2025.
    writeFile(current, makeCrl(f.authority, "200101000000Z", "20991231000000Z",
                               {{QByteArray::fromHex("0777"), "220101000000Z", 0},
                                {QByteArray::fromHex("1234"), "250102030405Z", 1}}));
    // The new file takes effect with the same engine, so the folder has to be read again at each
    // verification.
    result = f.verify(signature);
    QCOMPARE(result.SignValid, true);
    QCOMPARE(result.CertValid, false);
    QCOMPARE(result.Valid, false);
    // Revocation is told in the other description; this one is for faults of the chain, and the
    // chain itself is in order.
    QCOMPARE(result.CertTrustStatusErrorDescription, QString());
    // The time 250102030405Z is shown as 02.01.2025 3:04:05: day and month have two digits, the
    // hour has no leading zero. Reason 1 is key compromise.
    QCOMPARE(
        result.CertTrustStatusInfoDescription,
        kPreferredIssuerLine +
            QStringLiteral("\r\nСертификат или подпись была отозвана.\r\nПричина : Компрометация ключа\r\n"
                           "Время : 02.01.2025 3:04:05 (UTC)"));

    // Listed without a reason: "unspecified".
    writeFile(current, makeCrl(f.authority, "200101000000Z", "20991231000000Z",
                               {{QByteArray::fromHex("1234"), "250102131415Z", -1}}));
    // The list was overwritten under the same name, so the reason and the time must both come from
    // its new content.
    result = f.verify(signature);
    QCOMPARE(result.CertTrustStatusInfoDescription,
             kPreferredIssuerLine +
                 QStringLiteral("\r\nСертификат или подпись была отозвана.\r\nПричина : Не указана\r\n"
                                "Время : 02.01.2025 13:14:15 (UTC)"));

    // The store setting reads no folder.
    f.engine.setSiteCRL(scStore);
    // The folder and its list are still in place; only the setting has changed, and the signer
    // counts as good again.
    result = f.verify(signature);
    QCOMPARE(result.Valid, true);
}

// The signature and chain are good here, so the error comes from the missing folder alone. Reading
// no lists in silence would hide a revocation.
void TestVerify::crlFolderRequired()
{
    Fixture f;
    f.engine.setSiteCRL(scFile);
    try {
        f.verify(sign(f.petrova, utc(2025, 6, 7)));
        QFAIL("no error");
    } catch (const std::runtime_error &e) {
        // The text begins with the engine's object name and ends with a blank, which belongs to
        // the comparison.
        QCOMPARE(QString::fromUtf8(e.what()),
                 QStringLiteral("SimpleSignVerify1: Не задано свойство DirectoryCRL "));
    }
}

// The short form verifies as provider 421, which without the AVEST library is the OpenSSL path;
// the crypto-service settings are not used for it.
void TestVerify::fiveArgumentFormUsesOpenSslPath()
{
    Fixture f;
    f.engine.setCryptoPort(1);
    QBuffer text;
    text.setData(kContent);
    QBuffer sig;
    sig.setData(sign(f.petrova, utc(2025, 6, 7)));
    TEDInfo result;
    TCertInfo info;
    f.engine.Verify(text, sig, result, &info, QDateTime());
    QCOMPARE(result.Valid, true);
    // Reports the provider of the short form and not the 1200 that the fixture's verify passes.
    QCOMPARE(info.ProviderType(), 421u);
}

// Signatures made by the openssl command verify here, with and without the signing time.
void TestVerify::signaturesOfTheOpensslCommand_data()
{
    QTest::addColumn<bool>("withAttributes");
    QTest::newRow("with signing time") << true;
    QTest::newRow("without attributes") << false;
}

void TestVerify::signaturesOfTheOpensslCommand()
{
    QFETCH(bool, withAttributes);
    Fixture f;
    // Valid from 2020 to 2049, so that now (the command's signing time) lies inside.
    CertSpec spec;
    spec.subject = {{QStringLiteral("2.5.4.3"), QStringLiteral("Ковальчук Е.В.")}};
    spec.serial = QByteArray::fromHex("4242");
    spec.notBefore = "200101000000Z";
    // The last second a UTCTime can express, as its two-digit years from 50 on mean 19xx.
    spec.notAfter = "491231235959Z";
    const Made signer = makeCertificate(spec, newEcKey(), &f.authority);
    // The folder for lists serves as a working folder here. The engine keeps its default scStore,
    // so whatever the command leaves there is not read as a list.
    const QByteArray signature = opensslSignature(f.crls.path(), signer, kContent, withAttributes);

    TCertInfo info;
    const TEDInfo result = f.verify(signature, &info);
    QCOMPARE(result.SignValid, true);
    QCOMPARE(result.CertValid, true);
    QCOMPARE(result.Valid, true);
    QCOMPARE(result.CertTrustStatusErrorDescription, QString());
    QCOMPARE(info.SerialNumber(), QStringLiteral("4242"));
    // The command uses the current time, so only its presence can be compared.
    QCOMPARE(info.SigningTime().isValid(), withAttributes);
    // Nor does it verify another content.
    try {
        // Matters for both rows: with attributes the digest stored in them no longer fits, without
        // them the signature over the content itself fails.
        f.verify(signature, nullptr, kContent + "!");
        QFAIL("a signature over other content was accepted");
    } catch (const ECryptoError &e) {
        QCOMPARE(e.Message(), QStringLiteral("Подпись не верна."));
    }
}

QTEST_GUILESS_MAIN(TestVerify)
#include "test_verify.moc"
