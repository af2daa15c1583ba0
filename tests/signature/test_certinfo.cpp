/*
 * Checks how a DER certificate is turned into the fields of TCertInfo: names, serial, key,
 * validity, extensions and the display name. Most tests describe a certificate in a CertSpec, let
 * makeCertificate build and sign it, pass the DER to FillCertInfo and compare the resulting
 * strings. One authority, made on first use, is shared as the issuer. The rest cover undecodable
 * input, loading from streams and files, the small hex and OID helpers, and which of two
 * certificates a TContainerInfo offers.
 */
#include "sigfixtures.h"

#include "signature/containerinfo.h"
#include "signature/cryptoerror.h"
#include "signature/simplesignverify.h"

#include <QTemporaryDir>
#include <QTest>

using namespace signature;
using namespace sigtest;

namespace {

// Encodes a DER UTF8String by hand: tag 0c, one length byte, the text. The single length byte
// limits the text to 127 bytes, since DER needs the long form beyond that. Устав has five letters
// of two bytes each and becomes 0c 0a and ten bytes.
QByteArray utf8String(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    return QByteArray(1, char(0x0c)) + char(bytes.size()) + bytes;
}

// Encodes a DER BMPString: tag 1e, one length byte, then each UTF-16 unit with its high byte
// first, so П (U+041F) becomes 04 1f. At two bytes a unit, the one-byte length allows 63 units;
// the 22 characters used below take 44 bytes.
QByteArray bmpString(const QString &text)
{
    QByteArray bytes;
    for (const QChar c : text)
        bytes.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xff));
    return QByteArray(1, char(0x1e)) + char(bytes.size()) + bytes;
}

// The static is built on the first call and lives until the program ends, so callers may keep the
// reference or pass its address as an issuer.
const Made &authority()
{
    static const Made made = makeAuthority();
    return made;
}

// A person of an organisation with the personal-data extensions and a few standard ones.
QByteArray personOfOrganisation()
{
    CertSpec spec;
    // The order matters: the expected subject strings list the attributes in exactly this
    // sequence.
    spec.subject = {
        {QStringLiteral("2.5.4.6"), QStringLiteral("BY"), V_ASN1_PRINTABLESTRING},
        {QStringLiteral("2.5.4.8"), QStringLiteral("Минская обл.")},
        {QStringLiteral("2.5.4.7"), QStringLiteral("Минск")},
        {QStringLiteral("2.5.4.9"), QStringLiteral("ул. Лесная, 7")},
        {QStringLiteral("2.5.4.10"), QStringLiteral("ООО \"Вектор\"")},
        {QStringLiteral("2.5.4.11"), QStringLiteral("Бухгалтерия")},
        {QStringLiteral("2.5.4.12"), QStringLiteral("Директор")},
        {QStringLiteral("2.5.4.3"), QStringLiteral("Петрова Анна")},
        {QStringLiteral("2.5.4.4"), QStringLiteral("Петрова")},
        {QStringLiteral("2.5.4.41"), QStringLiteral("Анна Сергеевна")},
        {QStringLiteral("1.2.840.113549.1.9.1"), QStringLiteral("petrova@vektor.by"), V_ASN1_IA5STRING},
        {QStringLiteral("2.5.4.5"), QStringLiteral("BY1234567"), V_ASN1_PRINTABLESTRING}};
    spec.serial = QByteArray::fromHex("030201");
    // These four are given as OpenSSL configuration text, unlike the raw ones below, which bring
    // their own DER value.
    spec.extensions = {{NID_basic_constraints, "CA:FALSE"},
                       {NID_key_usage, "critical,digitalSignature,nonRepudiation"},
                       {NID_ext_key_usage, "emailProtection,clientAuth"},
                       {NID_subject_alt_name, "email:petrova@vektor.by"}};
    // Each entry is an OID with a ready DER value. The first five are expected in the subject's
    // OID list and the last one among the extensions. In \x13\x09MP1234567 the bytes are the
    // PrintableString tag and the length 9; M is no hex digit, so the escape ends before it.
    spec.raw = {
        {QStringLiteral("1.3.6.1.4.1.12656.104.3"), utf8String(QStringLiteral("190654321"))},
        {QStringLiteral("1.2.112.1.2.1.1.1.1.2"), bmpString(QStringLiteral("Петрова Анна Сергеевна"))},
        {QStringLiteral("1.3.6.1.4.1.12656.5.3"), QByteArray("\x13\x09MP1234567")},
        {QStringLiteral("1.3.6.1.4.1.12656.113.1"), utf8String(QStringLiteral("Устав"))},
        {QStringLiteral("1.3.6.1.4.1.12656.5.1"), QByteArray::fromHex("020105")},
        {QStringLiteral("1.2.643.6.3.1.2.2"), utf8String(QStringLiteral("ИП"))}};
    // The key is a fixed one because the test compares the public key and its SHA-1 with literal
    // values; a new key would change both on every run.
    return makeCertificate(spec, keyFromPem(kFixedKeyPem), &authority()).der;
}

} // namespace

class TestCertInfo : public QObject {
    Q_OBJECT

private slots:
    void describesPersonOfOrganisation()
    {
        const QByteArray der = personOfOrganisation();
        TCertInfo info;
        // Set before the fill, to show further down that FillCertInfo leaves the provider type
        // alone.
        info.setProviderType(1200);
        FillCertInfo(der, info);

        QCOMPARE(info.CertRawData(), der);
        QCOMPARE(info.SerialNumber(), QStringLiteral("030201"));
        // An uncompressed curve point: the byte 04 and two coordinates of 32 bytes, 65 in all,
        // hence 130 hex digits below.
        QCOMPARE(info.PublicKeyLength(), 65);
        QCOMPARE(info.PublicKey(),
                 QStringLiteral("04763B2D5C0767B28771E48E4DF1D49BF1806E9CED221D648303568C9F8E12D4"
                                "046633F0CC5A3BCFD07B04A3FCC1906B71BD80329E4CC67F0463ABB7DF834E3DB8"));
        QCOMPARE(info.PublicKeySHA1(), QStringLiteral("9012C588E7E7DF693A57F7169474A108E0BF9059"));
        // The spec sets no validity, so these are the fixture's default dates, the same ones that
        // appear in every display name here.
        QCOMPARE(info.ValidFrom(), QDateTime(QDate(2024, 3, 5), QTime(8, 9, 10), Qt::UTC));
        QCOMPARE(info.ValidTo(), QDateTime(QDate(2027, 11, 21), QTime(20, 21, 22), Qt::UTC));
        QCOMPARE(info.ProviderType(), quint32(1200)); // kept

        QCOMPARE(info.SubjectX500String(), QStringLiteral("C=BY\n"
                                                          "S=Минская обл.\n"
                                                          "L=Минск\n"
                                                          "STREET=ул. Лесная, 7\n"
                                                          "O=ООО \"Вектор\"\n"
                                                          "OU=Бухгалтерия\n"
                                                          "T=Директор\n"
                                                          "CN=Петрова Анна\n"
                                                          "SN=Петрова\n"
                                                          "OID.2.5.4.41=Анна Сергеевна\n"
                                                          "E=petrova@vektor.by\n"
                                                          "SERIALNUMBER=BY1234567"));
        // The twelve name attributes are followed by five extensions in certificate order. Three
        // of these are decoded to plain text, whatever their string type. 1.3.6.1.4.1.12656.113.1
        // is listed under its mapped OID and, like the integer after it, as a hex dump of the
        // whole DER value: 0c 0a is the header of Устав.
        const QString subject =
            QStringLiteral("2.5.4.6=BY\n"
                           "2.5.4.8=Минская обл.\n"
                           "2.5.4.7=Минск\n"
                           "2.5.4.9=ул. Лесная, 7\n"
                           "2.5.4.10=ООО \"Вектор\"\n"
                           "2.5.4.11=Бухгалтерия\n"
                           "2.5.4.12=Директор\n"
                           "2.5.4.3=Петрова Анна\n"
                           "2.5.4.4=Петрова\n"
                           "2.5.4.41=Анна Сергеевна\n"
                           "1.2.840.113549.1.9.1=petrova@vektor.by\n"
                           "2.5.4.5=BY1234567\n"
                           "1.3.6.1.4.1.12656.104.3=190654321\n"
                           "1.2.112.1.2.1.1.1.1.2=Петрова Анна Сергеевна\n"
                           "1.3.6.1.4.1.12656.5.3=MP1234567\n"
                           "1.3.6.1.4.1.12156.2.2.2.1=0c 0a d0 a3 d1 81 d1 82 d0 b0 d0 b2\n"
                           "1.3.6.1.4.1.12656.5.1=02 01 05");
        QCOMPARE(info.SubjectOIDString(), subject);
        QCOMPARE(info.SubjectString(), subject);
        // Standard extensions appear as readable text, without the critical mark of the key usage.
        // The raw one has no such form and is dumped with its header: 0c 04, then two bytes each
        // for И and П.
        QCOMPARE(info.ExtensionsOIDString(),
                 QStringLiteral("2.5.29.19=CA:FALSE\n"
                                "2.5.29.15=Digital Signature, Non Repudiation\n"
                                "2.5.29.37=E-mail Protection, TLS Web Client Authentication\n"
                                "2.5.29.17=email:petrova@vektor.by\n"
                                "1.2.643.6.3.1.2.2=0c 04 d0 98 d0 9f"));
        const QString issuer = QStringLiteral("2.5.4.6=BY\n2.5.4.10=РУП Тестовый УЦ\n2.5.4.3=Тестовый УЦ 2");
        QCOMPARE(info.IssuerOIDString(), issuer);
        QCOMPARE(info.IssuerString(), issuer);
        QCOMPARE(info.IssuerX500String(), QStringLiteral("C=BY\nO=РУП Тестовый УЦ\nCN=Тестовый УЦ 2"));
        // The issuer is shown by its organisation, not by its common name Тестовый УЦ 2, and the
        // dates are written day first.
        QCOMPARE(info.CertName(),
                 QStringLiteral("Петрова Анна Сергеевна (ООО \"Вектор\") на период с 05.03.2024 по "
                                "21.11.2027 выдан РУП Тестовый УЦ"));
    }

    // The display name's owner and issuer, by the subject's and the issuer's attributes.
    void displayName_data()
    {
        // The rows fit one rule. The person is the surname, or the common name if there is none,
        // then a space and the trimmed name. The organisation, or the common name if there is
        // none, follows in brackets. If the two are equal regardless of case, only the second is
        // shown, without brackets.
        QTest::addColumn<QList<NameEntry>>("subject");
        QTest::addColumn<bool>("issuerWithOrganisation");
        QTest::addColumn<QString>("expected");
        const auto e = [](const char *oid, const char *value) {
            return NameEntry{QString::fromLatin1(oid), QString::fromUtf8(value)};
        };
        // The surname and the trimmed name give Иванов Иван Петрович, which differs from the
        // common name only in case, so the common name is shown once, in its own spelling. The
        // issuer has no organisation and is named by its common name.
        QTest::newRow("person whose common name is surname and name")
            << QList<NameEntry>{e("2.5.4.3", "ИВАНОВ Иван Петрович"), e("2.5.4.4", "Иванов"),
                                e("2.5.4.41", " Иван Петрович ")}
            << false
            << QStringLiteral(
                   "ИВАНОВ Иван Петрович на период с 05.03.2024 по 21.11.2027 выдан Тестовый УЦ 3");
        // The two spaces before the bracket are intended: one precedes the name, which is empty
        // here, and one precedes the bracket.
        QTest::newRow("organisation alone")
            << QList<NameEntry>{e("2.5.4.10", "ОАО Сталь"), e("2.5.4.3", "ОАО Сталь Минск")} << true
            << QStringLiteral(
                   "ОАО Сталь Минск  (ОАО Сталь) на период с 05.03.2024 по 21.11.2027 выдан РУП Тестовый УЦ");
        QTest::newRow("organisation and person")
            << QList<NameEntry>{e("2.5.4.10", "ЧУП Ромашка"), e("2.5.4.3", "Котов"), e("2.5.4.4", "Котов"),
                                e("2.5.4.41", "Олег Ильич")}
            << true
            << QStringLiteral("Котов Олег Ильич (ЧУП Ромашка) на период с 05.03.2024 по 21.11.2027 выдан РУП "
                              "Тестовый УЦ");
        // The common name serves twice: as the missing surname it gives Сидоров Пётр, and as the
        // missing organisation it fills the brackets.
        QTest::newRow("common name other than surname and name")
            << QList<NameEntry>{e("2.5.4.3", "Сидоров"), e("2.5.4.41", "Пётр")} << false
            << QStringLiteral(
                   "Сидоров Пётр (Сидоров) на период с 05.03.2024 по 21.11.2027 выдан Тестовый УЦ 3");
        // The person would be ЗАЙЦЕВ Олег; the organisation matches it without regard to case, so
        // its lower-case spelling is what remains.
        QTest::newRow("organisation equal to surname and name, any case")
            << QList<NameEntry>{e("2.5.4.10", "зайцев олег"), e("2.5.4.3", "Зайцев"), e("2.5.4.4", "ЗАЙЦЕВ"),
                                e("2.5.4.41", "Олег")}
            << true
            << QStringLiteral("зайцев олег на период с 05.03.2024 по 21.11.2027 выдан РУП Тестовый УЦ");
    }
    void displayName()
    {
        QFETCH(QList<NameEntry>, subject);
        QFETCH(bool, issuerWithOrganisation);
        QFETCH(QString, expected);
        CertSpec issuerSpec;
        // A common name alone, so that the display name has no issuer organisation to use.
        issuerSpec.subject = {{QStringLiteral("2.5.4.3"), QStringLiteral("Тестовый УЦ 3")}};
        const Made plainIssuer = makeCertificate(issuerSpec, newEcKey());
        CertSpec spec;
        spec.subject = subject;
        // Both issuers outlive this call: one is static, the other a local of this test.
        const Made made =
            makeCertificate(spec, newEcKey(), issuerWithOrganisation ? &authority() : &plainIssuer);
        TCertInfo info;
        FillCertInfo(made.der, info);
        QCOMPARE(info.CertName(), expected);
    }

    void serialAsStored_data()
    {
        QTest::addColumn<QByteArray>("serial");
        QTest::addColumn<QString>("expected");
        QTest::newRow("three bytes") << QByteArray::fromHex("030201") << QStringLiteral("030201");
        // DER integers are signed. 8F has its top bit set, so a positive serial needs a 00 in
        // front, and that byte is part of the expected text. 03 and 7E are below 80 and get none.
        QTest::newRow("high bit: the sign byte is kept")
            << QByteArray::fromHex("8F01") << QStringLiteral("008F01");
        QTest::newRow("one byte") << QByteArray::fromHex("7E") << QStringLiteral("7E");
    }
    void serialAsStored()
    {
        QFETCH(QByteArray, serial);
        QFETCH(QString, expected);
        CertSpec spec;
        spec.subject = {{QStringLiteral("2.5.4.3"), QStringLiteral("Серийный")}};
        spec.serial = serial;
        TCertInfo info;
        FillCertInfo(makeCertificate(spec, newEcKey()).der, info);
        QCOMPARE(info.SerialNumber(), expected);
    }

    void helpers()
    {
        // SerialToHex reverses the bytes, 01 02 03 becoming 030201, whereas BlobToHex keeps their
        // order. Mixing them up would turn serials round.
        QCOMPARE(SerialToHex(QByteArray::fromHex("010203")), QStringLiteral("030201"));
        QCOMPARE(BlobToHex(QByteArray::fromHex("00ab10ff")), QStringLiteral("00AB10FF"));
        QCOMPARE(MapOID(QStringLiteral("1.3.6.1.4.1.12656.113.4.2")),
                 QStringLiteral("1.3.6.1.4.1.12156.2.2.2.5"));
        QCOMPARE(MapOID(QStringLiteral("1.2.643.6.3.1.2.3")), QStringLiteral("1.2.643.6.3.1.2.1"));
        QCOMPARE(MapOID(QStringLiteral("1.3.6.1.4.1.12656.113.6")),
                 QStringLiteral("1.3.6.1.4.1.12156.2.2.17"));
        QCOMPARE(MapOID(QStringLiteral("1.3.6.1.4.1.12656.113.5")),
                 QStringLiteral("1.3.6.1.4.1.12156.2.2.5"));
        QCOMPARE(MapOID(QStringLiteral("2.5.4.3")), QStringLiteral("2.5.4.3"));
    }

    void undecodableCertificate_data()
    {
        QTest::addColumn<QByteArray>("der");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("garbage") << QByteArray("not a certificate");
        // The certificate itself is whole here; the one extra byte after it is enough for a
        // refusal.
        QTest::newRow("trailing bytes") << personOfOrganisation() + QByteArray(1, '\0');
        // Ten bytes are missing at the end, so the outer DER length points past the data.
        QTest::newRow("truncated") << personOfOrganisation().chopped(10);
    }
    void undecodableCertificate()
    {
        QFETCH(QByteArray, der);
        TCertInfo info;
        // A good fill comes first. Without it the empty fields checked below would prove nothing,
        // since they would be empty anyway.
        FillCertInfo(personOfOrganisation(), info);
        info.setSigningTime(QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5), Qt::UTC));
        info.setProviderType(77);
        try {
            FillCertInfo(der, info);
            // QFAIL records the failure and returns; it does not rely on the catch block below.
            QFAIL("no exception");
        } catch (const ECryptoError &e) {
            QCOMPARE(e.ErrorMessage(), QStringLiteral("CRYPT_E_BAD_ENCODE"));
        }
        // A failed fill must not leave the previous certificate's data behind, or a caller that
        // catches the error could show the wrong owner.
        QVERIFY(info.CertRawData().isEmpty());
        QVERIFY(info.SubjectOIDString().isEmpty());
        QVERIFY(info.CertName().isEmpty());
        QCOMPARE(info.PublicKeyLength(), 0);
        QVERIFY(info.ValidFrom().isNull());
        // kept by Clear
        QVERIFY(info.SubjectString().startsWith(QLatin1String("2.5.4.6=BY\n")));
        // SubjectString and SubjectOIDString were equal after the good fill, yet only the latter
        // is emptied. The provider type and signing time, set by the caller, survive as well.
        QCOMPARE(info.ProviderType(), quint32(77));
        QCOMPARE(info.SigningTime(), QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5), Qt::UTC));
    }

    void lineListsAsText()
    {
        TCertInfo info;
        info.setSubjectOIDString(QStringLiteral("2.5.4.3=Первый\r\n2.5.4.3=Второй\n2.5.4.10=Орг=1\n"));
        QCOMPARE(info.SubjectOIDString(), QStringLiteral("2.5.4.3=Первый\n2.5.4.3=Второй\n2.5.4.10=Орг=1"));
        info.setExtensionsOIDString(QString());
        QCOMPARE(info.ExtensionsOIDString(), QString());
    }

    void certificateFromStreamAndFile()
    {
        const QByteArray der = personOfOrganisation();
        // The buffer is not opened here, so GetCertificateInfoFromStream has to accept a closed
        // one.
        QBuffer stream;
        stream.setData(der);
        TCertInfo fromStream;
        TSimpleSignVerify::GetCertificateInfoFromStream(stream, fromStream);
        QCOMPARE(fromStream.SerialNumber(), QStringLiteral("030201"));

        QTemporaryDir dir;
        // The Cyrillic name also checks that the path survives the trip to the file system.
        const QString path = dir.filePath(QStringLiteral("петрова.cer"));
        writeFile(path, der);
        TCertInfo fromFile;
        TSimpleSignVerify::GetCertificateInfoFromFile(path, fromFile);
        QCOMPARE(fromFile.CertRawData(), der);

        const QString missing = dir.filePath(QStringLiteral("нет.cer"));
        try {
            // The error is a std::runtime_error whose UTF-8 text includes the full path, and a
            // file that does not exist gets this wording too.
            TSimpleSignVerify::GetCertificateInfoFromFile(missing, fromFile);
            QFAIL("no exception");
        } catch (const std::runtime_error &e) {
            QCOMPARE(QString::fromUtf8(e.what()),
                     QStringLiteral("Выполнение операции невозможно, т.к. файл ") + missing +
                         QStringLiteral(" используется другим процессом."));
        }
    }

    void loadCertFromStreamReplacesRawBytesOnly()
    {
        TCertInfo info;
        QBuffer stream;
        stream.setData("abc");
        stream.open(QIODevice::ReadOnly);
        // The stream stands at its third byte, yet all of abc is expected: loading starts from the
        // beginning, not from the current position.
        stream.seek(2);
        info.LoadCertFromStream(stream);
        QCOMPARE(info.CertRawData(), QByteArray("abc"));
        // The bytes are stored without being parsed, so abc raises no error and the other fields
        // stay empty.
        QVERIFY(info.SerialNumber().isEmpty());
        // An empty context is ignored and does not wipe the stored bytes.
        info.GetCertificateRawDataFromCertContext(QByteArray());
        QCOMPARE(info.CertRawData(), QByteArray("abc"));
    }

    void containerCertificateChoice()
    {
        TContainerInfo info;
        QVERIFY(!info.CertData().IsAvailable);
        QCOMPARE(info.CertData().CertEncodedSize, quint32(0));
        // The name is set apart from the bytes; CertData later returns the two together.
        info.setCertStorName(QStringLiteral("из хранилища"));
        info.LoadCertAsCertStor("STORE");
        // With nothing from the container yet, the store's certificate is the one offered.
        QCOMPARE(info.CertData().CertName, QStringLiteral("из хранилища"));
        QCOMPARE(info.CertData().CertEncodedData, QByteArray("STORE"));
        info.setCertContName(QStringLiteral("из контейнера"));
        info.LoadCertAsCertCont("CONTAINER");
        info.LoadCertAsCertCont(QByteArray()); // changes nothing
        const TCertEncodedData data = info.CertData();
        QVERIFY(data.IsAvailable);
        // The container's certificate now takes precedence, although the store's was loaded first
        // and is still held.
        QCOMPARE(data.CertName, QStringLiteral("из контейнера"));
        QCOMPARE(data.CertEncodedData, QByteArray("CONTAINER"));
        QCOMPARE(data.CertEncodedSize, quint32(9));
        QVERIFY(info.IsCertInCont());
        QVERIFY(info.IsCertInStor());
        // A flag of its own: loading a certificate through LoadCertAsCertCont does not set it.
        QVERIFY(!info.IsCertOnContainer());
    }
};

QTEST_GUILESS_MAIN(TestCertInfo)
#include "test_certinfo.moc"
