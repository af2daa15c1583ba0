/*
 * Checks how a folder of PKCS#12 files and loose certificates is listed as key containers and as a
 * certificate store. Fixture fills a temporary folder with containers that differ in password
 * protection, key and friendly name, along with matching, foreign and broken certificates. The
 * tests point an engine at a folder with setKeyStoreFolder, ask for a list and compare rows and
 * descriptions. No password is given to the engine, so the lists show what can be learned without
 * one.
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

// A common name alone: the owner is the common name, no name and the common name again.
const QString kPetrovaName =
    QStringLiteral("Петрова А.С.  (Петрова А.С.) на период с 05.03.2024 по 21.11.2027 выдан РУП Тестовый УЦ");

// The members are built in order, so the folder and the authority exist before the constructor
// body uses them. The folder is deleted with the fixture, which therefore has to outlive the
// engine's work on it.
struct Fixture {
    QTemporaryDir dir;
    Made authority = makeAuthority();
    Made petrova;
    Made ivanov;

    Fixture()
    {
        // Checked first, because the files below would otherwise have nowhere to go.
        require(dir.isValid(), "temporary folder");
        petrova =
            makeSigner(authority, QStringLiteral("Петрова А.С."), newEcKey(), QByteArray::fromHex("0101"));
        ivanov =
            makeSigner(authority, QStringLiteral("Иванов И.И."), newEcKey(), QByteArray::fromHex("0202"));
        // A local is enough: its certificate and key are only needed to write the files, and no
        // test compares them.
        const Made other =
            makeSigner(authority, QStringLiteral("Сидоров"), newEcKey(), QByteArray::fromHex("0303"));
        // the certificate unencrypted: listed without the password
        writeFile(path("a-petrova.p12"), makePkcs12(petrova, "пароль1", "Петрова А.С."));
        // the certificate under the password: only the store's certificate shows it
        writeFile(path("b-ivanov.p12"), makePkcs12(ivanov, "secret2", "Иванов", CertProtection::Password));
        // The extension fits but the content does not; such a file is left out of the lists
        // without spoiling them.
        writeFile(path("c-broken.p12"), "this is no PKCS#12 file");
        // Without a friendly name the container is listed by its file name less the extension,
        // d-nocert.
        writeFile(path("d-nocert.pfx"), makePkcs12(other, "secret3", QByteArray(), CertProtection::Password));
        // A certificate without a private key. It is still listed, but with another key
        // specification and no certificate on offer.
        writeFile(path("e-keyless.p12"),
                  makePkcs12(Made{other.der, nullptr}, "secret4", "Только сертификат"));
        writeFile(path("notes.txt"), "not a container");
        // the store "MY"
        writeFile(path("ИВАНОВ.cer"), pemOf(ivanov.der));
        // The name ends in a dot of its own, so only the last suffix may be cut off: Петрова
        // А.С..crt gives Петрова А.С. and matches the container.
        writeFile(path("Петрова А.С..crt"), petrova.der);
        // This is the certificate of the third and fifth containers, but under an unrelated name,
        // so neither is given it.
        writeFile(path("Чужой.cer"), other.der);
        writeFile(path("broken.pem"), "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n");
    }
    // Decodes the name as UTF-8, since some of the file names are Cyrillic.
    QString path(const char *name) const { return dir.filePath(QString::fromUtf8(name)); }
};

QStringList textsOf(const TContainerList &list)
{
    QStringList texts;
    for (const auto &item : list)
        texts << item.Text;
    return texts;
}

} // namespace

class TestContainerList : public QObject {
    Q_OBJECT

private slots:
    void kinds_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("expected");
        // The rows follow the file names a, b, d and e, not the displayed texts, which would sort
        // differently.
        QTest::newRow("all") << int(coListAll)
                             << QStringList{QStringLiteral("Петрова А.С."), QStringLiteral("Иванов"),
                                            QStringLiteral("d-nocert"), QStringLiteral("Только сертификат")};
        // A certificate from the store counts too, which is how Иванов gets in.
        QTest::newRow("with certificate")
            << int(coListWithCert) << QStringList{QStringLiteral("Петрова А.С."), QStringLiteral("Иванов")};
        // Only the container itself is looked at here, so Иванов is in this list and in the
        // previous one: the two kinds overlap.
        QTest::newRow("without certificate in the container")
            << int(coListWithoutCert)
            << QStringList{QStringLiteral("Иванов"), QStringLiteral("d-nocert"),
                           QStringLiteral("Только сертификат")};
        QTest::newRow("only the container's certificate")
            << int(coListOnlyContainerCert) << QStringList{QStringLiteral("Петрова А.С.")};
    }
    void kinds()
    {
        QFETCH(int, kind);
        QFETCH(QStringList, expected);
        Fixture fixture;
        TSimpleSignVerify engine;
        engine.setKeyStoreFolder(fixture.dir.path());
        TContainerList list;
        // A leftover row, to show that the call replaces the list instead of appending to it.
        list.push_back({QStringLiteral("старая строка"), std::make_unique<TContainerInfo>()});
        engine.GetContainerList(list, TSignContainerList(kind));
        QCOMPARE(textsOf(list), expected);
        for (const auto &item : list)
            QCOMPARE(item.Object->ContainerName(), item.Text);
    }

    void descriptions()
    {
        Fixture fixture;
        TSimpleSignVerify engine;
        engine.setKeyStoreFolder(fixture.dir.path());
        TContainerList list;
        engine.GetContainerList(list, coListAll);
        // Stops the test before list[0] to list[3] are read from a shorter list.
        QCOMPARE(list.size(), size_t(4));

        const TContainerInfo &petrova = *list[0].Object;
        QCOMPARE(petrova.FQCN(), fixture.path("a-petrova.p12"));
        QCOMPARE(petrova.ProviderName(), QStringLiteral("OpenSSL PKCS#12"));
        QCOMPARE(petrova.ProviderType(), quint32(1200));
        QVERIFY(petrova.IsPasswordSet());
        // The value is 2 for the containers with a key and 1 for the one without, as the last
        // block shows.
        QCOMPARE(petrova.KeySpecification(), quint32(2));
        // The bytes are readable with no password set because this container keeps its certificate
        // unencrypted.
        QCOMPARE(petrova.CertContData(), fixture.petrova.der);
        QCOMPARE(petrova.CertContName(), kPetrovaName);
        // the matching store certificate is kept too, the container's own is the one offered
        QCOMPARE(petrova.CertStorData(), fixture.petrova.der);
        QCOMPARE(petrova.CertStorName(), kPetrovaName);
        QCOMPARE(petrova.CertData().CertEncodedData, fixture.petrova.der);

        const TContainerInfo &ivanov = *list[1].Object;
        QCOMPARE(ivanov.FQCN(), fixture.path("b-ivanov.p12"));
        // The certificate is there but encrypted, so it counts as absent and the container's name
        // for it stays empty. The store's copy, found by name, takes its place.
        QVERIFY(!ivanov.IsCertInCont());
        QVERIFY(ivanov.CertContName().isEmpty());
        QCOMPARE(ivanov.CertStorData(), fixture.ivanov.der);
        const QString ivanovName = QStringLiteral(
            "Иванов И.И.  (Иванов И.И.) на период с 05.03.2024 по 21.11.2027 выдан РУП Тестовый УЦ");
        QCOMPARE(ivanov.CertStorName(), ivanovName);
        QCOMPARE(ivanov.CertData().CertName, ivanovName);

        const TContainerInfo &nocert = *list[2].Object;
        QCOMPARE(nocert.FQCN(), fixture.path("d-nocert.pfx"));
        QCOMPARE(nocert.KeySpecification(), quint32(2));
        QVERIFY(!nocert.CertData().IsAvailable);

        const TContainerInfo &keyless = *list[3].Object;
        QCOMPARE(keyless.KeySpecification(), quint32(1));
        QVERIFY(!keyless.CertData().IsAvailable);
    }

    void noStoreFolder()
    {
        QTemporaryDir dir;
        TSimpleSignVerify engine;
        // Several levels are missing, not just the last. The lists must come back empty, without
        // an exception and without their old rows.
        engine.setKeyStoreFolder(dir.filePath(QStringLiteral("нет/такой/папки")));
        for (const auto kind : {coListWithCert, coListWithoutCert, coListAll, coListOnlyContainerCert}) {
            TContainerList list;
            list.push_back({QStringLiteral("старая строка"), std::make_unique<TContainerInfo>()});
            engine.GetContainerList(list, kind);
            QVERIFY(list.empty());
        }
        QStringList certificates{QStringLiteral("старая")};
        engine.GetCertificateList(certificates);
        QVERIFY(certificates.isEmpty());
    }

    void storeWithoutContainersListsNothing()
    {
        Fixture fixture;
        // Removes every file with a container extension and keeps the certificates, which alone
        // must not produce rows.
        for (const char *name :
             {"a-petrova.p12", "b-ivanov.p12", "c-broken.p12", "d-nocert.pfx", "e-keyless.p12"})
            QVERIFY(QFile::remove(fixture.path(name)));
        TSimpleSignVerify engine;
        engine.setKeyStoreFolder(fixture.dir.path());
        TContainerList list;
        engine.GetContainerList(list, coListAll);
        QVERIFY(list.empty());
    }

    void providerTypes()
    {
        TSimpleSignVerify engine;
        QCOMPARE(engine.GetCryptoProvidersType(), (ArrayofProvidersType{1200}));
    }

    void containerInfoFailures()
    {
        Fixture fixture;
        TSimpleSignVerify engine;
        engine.setKeyStoreFolder(fixture.dir.path());
        TContainerInfo info;
        try {
            // The file exists but is no PKCS#12, and it is reported as a missing key set.
            engine.GetContainerInfo(fixture.path("c-broken.p12"), info, kPkcs12ProviderType);
            QFAIL("no exception");
        } catch (const ECryptoError &e) {
            QCOMPARE(e.ErrorMessage(), QStringLiteral("NTE_BAD_KEYSET"));
            QCOMPARE(e.Message(), QStringLiteral("Ключевой набор не существует"));
        }
        // The path and provider type are filled in before the failure, so a caller can still tell
        // which container was meant.
        QCOMPARE(info.FQCN(), fixture.path("c-broken.p12"));
        QCOMPARE(info.ProviderType(), quint32(1200));
        try {
            // The container is a good one this time; the unknown provider type 75 alone causes the
            // refusal.
            engine.GetContainerInfo(fixture.path("a-petrova.p12"), info, 75);
            QFAIL("no exception");
        } catch (const ECryptoError &e) {
            QCOMPARE(e.ErrorMessage(), QStringLiteral("NTE_PROV_TYPE_NOT_DEF"));
        }
    }

    void storeCertificateList()
    {
        Fixture fixture;
        TSimpleSignVerify engine;
        engine.setKeyStoreFolder(fixture.dir.path());
        QStringList certificates;
        engine.GetCertificateList(certificates);
        // file-name order: ИВАНОВ.cer, Петрова А.С..crt, Чужой.cer (broken.pem holds none)
        QCOMPARE(certificates,
                 (QStringList{QStringLiteral("BY, Иванов И.И."), QStringLiteral("BY, Петрова А.С."),
                              QStringLiteral("BY, Сидоров")}));
    }
};

QTEST_GUILESS_MAIN(TestContainerList)
#include "test_containerlist.moc"
