// Key containers on tokens (PKCS#11, here SoftHSM with a configuration of the test's own) listed
// beside the PKCS#12 key store, described, found again by their pkcs11: URI and signed with.

#include "sigfixtures.h"
#include "softhsmfixture.h"

#include "signature/cryptoerror.h"
#include "signature/keystore.h"
#include "signature/pkcs11token.h"
#include "signature/simplesignverify.h"

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace signature;
using namespace sigtest;

namespace {

// The one-digit day and hour matter: signsOnTheToken looks for this moment as openssl prints it,
// "Jun  7 08:09:10 2025 GMT", with the day padded by a space. UTC keeps the printed text the same
// in any time zone.
const QDateTime kSigningTime(QDate(2025, 6, 7), QTime(8, 9, 10), Qt::UTC);
const QByteArray kContent = "Временный ключ: 9D41-03BE\x00\x02\xfe";

// The token labels are also the part before the colon in the list's texts, and, percent-encoded,
// the token attribute of the URIs.
const QString kPetrovaToken = QStringLiteral("Токен Петровой");
const QString kWorkToken = QStringLiteral("Рабочий токен");
// The two PINs must differ, since wrongPin tries the working token's PIN on Petrova's token.
const QByteArray kPetrovaPin = "1234";
const QByteArray kWorkPin = "5678";

// The expected texts of the containers. A token's key reads "token label:key name", where the name
// is the key's own label, failing that its certificate's label, and failing both the key's id in
// upper-case hex, so the id byte b3 is listed as "B3".
const QString kFileKey = QStringLiteral("Файловый ключ");
const QString kPetrovaKey = QStringLiteral("Токен Петровой:Подпись Петровой");
const QString kSpareKey = QStringLiteral("Токен Петровой:Запасной");
const QString kRsaKey = QStringLiteral("Рабочий токен:Ключ RSA");
const QString kUnlabelledKey = QStringLiteral("Рабочий токен:Сертификат Бондаря");
const QString kBareKey = QStringLiteral("Рабочий токен:B3");

// The expected descriptions give the subject, the validity dates and the issuer. They are compared
// as whole strings, so the two spaces before the bracket count.
const QString kPetrovaName =
    QStringLiteral("Петрова А.С.  (Петрова А.С.) на период с 05.03.2024 по 21.11.2027 выдан РУП Тестовый УЦ");
const QString kSpareName = QStringLiteral(
    "Петрова (запасной)  (Петрова (запасной)) на период с 05.03.2024 по 21.11.2027 выдан РУП Тестовый УЦ");
const QString kSidorenkoName = QStringLiteral(
    "Сидоренко О.И.  (Сидоренко О.И.) на период с 05.03.2024 по 21.11.2027 выдан РУП Тестовый УЦ");

// Two tokens and an empty one, and a key store folder with one PKCS#12 container:
// - "Токен Петровой": the EC key "Подпись Петровой" (id 01) with its certificate, the EC key
//   "Запасной" (id 02) without one (its certificate is a file of the store "MY" named after the
//   container), and the authority's certificate (id 0F) without a key;
// - "Рабочий токен": the RSA key "Ключ RSA" (id A1) with its certificate, which has no label;
//   an EC key without a label (id B2) with its certificate "Сертификат Бондаря", and one without
//   a label or a certificate (id B3);
// - "Пустой токен": nothing.
struct Tokens {
    // The order of the members matters. They are built from the top down, so the authority is
    // ready when the constructor's body makes signers with it, and destroyed from the bottom up,
    // so the engine goes first, while the key store folder and the SoftHSM it was set to still
    // exist.
    SoftHsm hsm;
    QTemporaryDir store;
    Made authority = makeAuthority();
    Made petrova, spare, sidorenko, bondar, file;
    TSimpleSignVerify engine;

    Tokens()
    {
        require(store.isValid(), "key store folder");
        // The last argument differs for each signer made in this program. 0105 is not used here
        // because tokenRemovedAfterListing makes its own signer with it.
        petrova =
            makeSigner(authority, QStringLiteral("Петрова А.С."), newEcKey(), QByteArray::fromHex("0101"));
        spare = makeSigner(authority, QStringLiteral("Петрова (запасной)"), newEcKey(),
                           QByteArray::fromHex("0102"));
        // Key takes ownership of the new RSA key and frees it with EVP_PKEY_free. This is the only
        // RSA signer, so it alone covers the RSA row of signsOnTheToken.
        sidorenko = makeSigner(authority, QStringLiteral("Сидоренко О.И."),
                               Key(EVP_RSA_gen(2048), EVP_PKEY_free), QByteArray::fromHex("0103"));
        bondar = makeSigner(authority, QStringLiteral("Бондарь"), newEcKey(), QByteArray::fromHex("0106"));
        file = makeSigner(authority, QStringLiteral("Файлов Ф.Ф."), newEcKey(), QByteArray::fromHex("0104"));

        hsm.initToken(kPetrovaToken, kPetrovaPin);
        // The id is what ties a certificate to its key: the certificate added next has the same
        // "\x01" but another label, and the container is still named by the key's label.
        hsm.importKey(kPetrovaToken, kPetrovaPin, petrova.key, QStringLiteral("Подпись Петровой"), "\x01");
        hsm.addCertificate(kPetrovaToken, kPetrovaPin, petrova.der, QStringLiteral("Сертификат Петровой"),
                           "\x01");
        hsm.importKey(kPetrovaToken, kPetrovaPin, spare.key, QStringLiteral("Запасной"), "\x02");
        // No key on this token has the id 0f, so the certificate must not appear in any list, and
        // namesThatFindNoKey expects a search for it to fail.
        hsm.addCertificate(kPetrovaToken, kPetrovaPin, authority.der, QStringLiteral("Тестовый УЦ"), "\x0f");
        hsm.initToken(kWorkToken, kWorkPin);
        hsm.importKey(kWorkToken, kWorkPin, sidorenko.key, QStringLiteral("Ключ RSA"), "\xa1");
        // With a null label on the certificate, the container's name can only come from the key,
        // "Ключ RSA".
        hsm.addCertificate(kWorkToken, kWorkPin, sidorenko.der, QString(), "\xa1");
        // Here it is the other way round: the key has no label, so the container takes the
        // certificate's, found through the shared id b2.
        hsm.importKey(kWorkToken, kWorkPin, bondar.key, QString(), "\xb2");
        hsm.addCertificate(kWorkToken, kWorkPin, bondar.der, QStringLiteral("Сертификат Бондаря"), "\xb2");
        // The key is made on the spot and kept nowhere else, so no certificate in the fixture can
        // belong to it and its id is all there is to name it by.
        hsm.importKey(kWorkToken, kWorkPin, newEcKey(), QString(), "\xb3");
        // An initialised token without objects must add nothing to the lists and must not stop the
        // other tokens from being read.
        hsm.initToken(QStringLiteral("Пустой токен"), "0000");

        // The list is expected to show this container under the name stored inside it, kFileKey,
        // and not under the file's name.
        writeFile(store.filePath(QStringLiteral("file.p12")), makePkcs12(file, "пароль", kFileKey.toUtf8()));
        // The file's name is the container's whole list text, token label and colon included, plus
        // ".cer". Should kSpareKey and this name drift apart, the spare key would lose its
        // certificate and the rows that expect kSpareName would fail.
        writeFile(store.filePath(kSpareKey + QStringLiteral(".cer")), spare.der);
        // The file has two uses: verify() hands it to openssl as the trusted authority, and
        // modulesThatDoNotLoad offers it as a module that exists but is no library.
        writeFile(store.filePath(QStringLiteral("ca.pem")), pemOf(authority.der));
        engine.setKeyStoreFolder(store.path());
        engine.setPkcs11Modules(softHsmModule());
    }

    // The list is returned by value and owns its containers, so a caller that takes a pointer from
    // find() has to keep the list in a variable for as long as it uses the pointer.
    TContainerList list(TSignContainerList kind = coListAll)
    {
        TContainerList containers;
        engine.GetContainerList(containers, kind);
        return containers;
    }
};

// The texts stay in the order of the list. That is enough for a comparison when only one container
// is expected; with several tokens use sortedTokens.
QStringList textsOf(const TContainerList &list)
{
    QStringList texts;
    for (const auto &item : list)
        texts << item.Text;
    return texts;
}

// The list's texts, the tokens' part (whose order is the slots', which SoftHSM numbers by the
// tokens' random serial numbers) sorted; each token's keys must come together, in the order of
// their names.
QStringList sortedTokens(const TContainerList &list)
{
    // texts[i] and list[i] describe the same container until the sort at the end, and the checks
    // before it rely on that.
    QStringList texts = textsOf(list);
    QStringList tokensSeen;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (list[size_t(i)].Object->ProviderType() != kPkcs11ProviderType)
            continue;
        // The part before the first colon is the token's label: "Рабочий токен:B3" gives "Рабочий
        // токен". A text without a colon, such as kFileKey, gives itself whole and so is not taken
        // for the label of the token listed after it.
        const QString token = texts[i].section(u':', 0, 0);
        const bool continues = i > 0 && texts[i - 1].section(u':', 0, 0) == token;
        // Within a token a text may not be smaller than the one before it; at a change of token
        // the new label must not have been seen yet. For A:1, B:1, A:2 the third entry fails,
        // because A was left and came back. The marker is returned in place of the list, so the
        // caller's QCOMPARE fails and shows the reason.
        if (continues ? texts[i - 1] > texts[i] : tokensSeen.contains(token))
            return {QStringLiteral("<a token's keys apart or out of order>")};
        // A label is added once for each of its keys. The repeats do no harm, as the list is only
        // asked whether it contains a label.
        tokensSeen << token;
    }
    // If no token was listed this is the end of the list, and both the loop and the sort below
    // have nothing to do.
    const auto tokens = std::find_if(list.begin(), list.end(), [](const auto &item) {
        return item.Object->ProviderType() == kPkcs11ProviderType;
    });
    // the PKCS#12 containers come first, the tokens' after them
    for (auto i = tokens; i != list.end(); ++i) {
        if (i->Object->ProviderType() != kPkcs11ProviderType)
            return {QStringLiteral("<not all tokens after the key store>")};
    }
    // Only the tokens' part is sorted, from the same offset in texts as in list. QString compares
    // by character code, so the Latin "B3" comes before the Cyrillic "Ключ RSA", and "Рабочий
    // токен" before "Токен Петровой"; the expected lists are written in that order.
    std::sort(texts.begin() + (tokens - list.begin()), texts.end());
    return texts;
}

// Gives the first container with this text, or null if there is none, so callers check the result
// before using it. The pointer belongs to the list and must not be used after it.
const TContainerInfo *find(const TContainerList &list, const QString &text)
{
    for (const auto &item : list) {
        if (item.Text == text)
            return item.Object.get();
    }
    return nullptr;
}

// Lets the openssl command judge a detached signature, independently of the engine. The two files
// are overwritten by each call, and the names are relative because the command runs in the folder,
// which must also hold ca.pem.
Run verify(const QString &folder, const QByteArray &signature, const QByteArray &content)
{
    writeFile(folder + QStringLiteral("/content.bin"), content);
    writeFile(folder + QStringLiteral("/signature.p7s"), signature);
    // The moment given to -attime is 1 January 2026, 00:00 UTC, inside the certificates' validity
    // of 05.03.2024 to 21.11.2027, so the result does not depend on the day the test runs. -binary
    // keeps openssl from translating line ends, and -purpose any lifts its demand for a
    // certificate meant for S/MIME.
    return runOpenssl({QStringLiteral("cms"), QStringLiteral("-verify"), QStringLiteral("-binary"),
                       QStringLiteral("-inform"), QStringLiteral("DER"), QStringLiteral("-in"),
                       QStringLiteral("signature.p7s"), QStringLiteral("-content"),
                       QStringLiteral("content.bin"), QStringLiteral("-CAfile"), QStringLiteral("ca.pem"),
                       QStringLiteral("-purpose"), QStringLiteral("any"), QStringLiteral("-attime"),
                       QStringLiteral("1767225600"), QStringLiteral("-out"), QStringLiteral("/dev/null")},
                      folder);
}

// Gives openssl's text dump of the CMS structure without verifying it. The exit code is dropped:
// if the command fails, the caller notices because the text it looks for is missing.
QByteArray printed(const QString &folder, const QByteArray &signature)
{
    writeFile(folder + QStringLiteral("/printed.p7s"), signature);
    return runOpenssl({QStringLiteral("cms"), QStringLiteral("-cmsout"), QStringLiteral("-print"),
                       QStringLiteral("-inform"), QStringLiteral("DER"), QStringLiteral("-in"),
                       QStringLiteral("printed.p7s"), QStringLiteral("-noout")},
                      folder)
        .out;
}

// The code and text of the ECryptoError that `fn` raises.
template <typename Fn> std::pair<quint32, QString> cryptoFailureOf(Fn fn)
{
    // A failure of another kind comes back with the code 0 and its text. Since the tests expect
    // codes other than 0, both a foreign exception and a missing one fail their comparison.
    try {
        fn();
    } catch (const ECryptoError &e) {
        return {e.ErrorCode(), e.Message()};
    } catch (const std::exception &e) {
        return {0, QString::fromUtf8(e.what())};
    }
    return {0, QStringLiteral("<no exception>")};
}

} // namespace

// The tests share one set of tokens, which is slow to make, and leave it as they found it: a test
// that needs other modules sets up an engine of its own, and the one that deletes a token makes
// that token itself.
class TestPkcs11Token : public QObject {
    Q_OBJECT

    std::unique_ptr<Tokens> tokens;

    // Signs kContent with the shared engine at the fixed kSigningTime. The buffers are handed over
    // unopened, only filled or empty. An exception passes through to the caller, which is how
    // certificateNotOfTheKey gets its code.
    QByteArray sign(const TContainerInfo &container, const QByteArray &pin, TCertInfo *info = nullptr)
    {
        QBuffer text;
        text.setData(kContent);
        QBuffer signature;
        tokens->engine.SignByCont(&container, QString::fromUtf8(pin), text, signature, info, kSigningTime);
        return signature.data();
    }

private slots:
    // The fixture is built here and not with the test object, so a failure to set it up happens
    // inside the test run. Qt Test calls this once before the first test and cleanupTestCase once
    // after the last.
    void initTestCase() { tokens = std::make_unique<Tokens>(); }
    void cleanupTestCase() { tokens.reset(); }

    // The tokens' keys after the key store's containers, kept by the list kinds' rules: a key
    // without a certificate on the token has one only when the store "MY" gives it one.
    void listKinds_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("expected");
        // The expected texts follow the order that sortedTokens gives: the key store's container
        // first, then the tokens' keys sorted.
        QTest::newRow("all") << int(coListAll) << QStringList{kFileKey,       kBareKey,  kRsaKey,
                                                              kUnlabelledKey, kSpareKey, kPetrovaKey};
        QTest::newRow("with certificate")
            << int(coListWithCert) << QStringList{kFileKey, kRsaKey, kUnlabelledKey, kSpareKey, kPetrovaKey};
        // The spare key belongs here although the store has a certificate for it, because this
        // kind looks only at the container. The same key is therefore in the "with certificate"
        // row too.
        QTest::newRow("without certificate in the container")
            << int(coListWithoutCert) << QStringList{kBareKey, kSpareKey};
        // The spare key drops out here and the bare one with it: neither has a certificate on its
        // token.
        QTest::newRow("only the container's certificate")
            << int(coListOnlyContainerCert) << QStringList{kFileKey, kRsaKey, kUnlabelledKey, kPetrovaKey};
    }
    void listKinds()
    {
        QFETCH(int, kind);
        QFETCH(QStringList, expected);
        QCOMPARE(sortedTokens(tokens->list(TSignContainerList(kind))), expected);
        // The provider types do not depend on the kind asked for: 1200 remains when no module is
        // set, 1201 is the tokens'. The extra brackets keep the macro from splitting the braced
        // list at its comma.
        QCOMPARE(tokens->engine.GetCryptoProvidersType(), (ArrayofProvidersType{1200, 1201}));
    }

    // What a token's container tells, and its URI finds it again.
    void containerDescription_data()
    {
        // At most one of the two certificate names is filled in a row, which shows where the
        // certificate was found. uriId is the key's id as the URI writes it, each byte
        // percent-encoded, with upper-case hex digits.
        QTest::addColumn<QString>("container");
        QTest::addColumn<QString>("certContName");
        QTest::addColumn<QString>("certStorName");
        QTest::addColumn<QByteArray>("uriId");
        QTest::newRow("certificate on the token")
            << kPetrovaKey << kPetrovaName << QString() << QByteArray("id=%01");
        QTest::newRow("certificate in the store")
            << kSpareKey << QString() << kSpareName << QByteArray("id=%02");
        QTest::newRow("RSA key") << kRsaKey << kSidorenkoName << QString() << QByteArray("id=%A1");
        QTest::newRow("key without a label, named by its certificate")
            << kUnlabelledKey
            << QStringLiteral("Бондарь  (Бондарь) на период с 05.03.2024 по 21.11.2027 выдан РУП Тестовый УЦ")
            << QString() << QByteArray("id=%B2");
        QTest::newRow("key without a label or a certificate")
            << kBareKey << QString() << QString() << QByteArray("id=%B3");
    }
    void containerDescription()
    {
        QFETCH(QString, container);
        QFETCH(QString, certContName);
        QFETCH(QString, certStorName);
        QFETCH(QByteArray, uriId);
        const TContainerList list = tokens->list();
        const TContainerInfo *info = find(list, container);
        QVERIFY(info);
        QCOMPARE(info->ContainerName(), container);
        QCOMPARE(info->ProviderType(), quint32(1201));
        QCOMPARE(info->ProviderName(), QStringLiteral("PKCS#11"));
        // True tells the caller that a PIN has to be supplied. The token with a PIN pad in
        // failingTokens is the opposite case.
        QVERIFY(info->IsPasswordSet());
        QCOMPARE(info->KeySpecification(), quint32(2));
        QCOMPARE(info->CertContName(), certContName);
        QCOMPARE(info->CertStorName(), certStorName);
        // The general description follows the certificate on the token, or else the one from the
        // store. For the bare key both names are empty, so this one must be empty too.
        QCOMPARE(info->CertData().CertName, certContName.isEmpty() ? certStorName : certContName);

        const QString uri = info->FQCN();
        QVERIFY2(uri.startsWith(QLatin1String("pkcs11:")), qPrintable(uri));
        // The attributes are looked for one by one, so the test does not fix their order in the
        // URI.
        QVERIFY2(uri.contains(QLatin1String(uriId)), qPrintable(uri));
        QVERIFY2(uri.contains(QLatin1String("type=private")), qPrintable(uri));
        QVERIFY2(uri.contains(QLatin1String("model=SoftHSM%20v2")), qPrintable(uri));
        // The label goes into the URI as percent-encoded UTF-8: "Т" becomes %D0%A2 and a space
        // %20.
        const QByteArray tokenLabel = container.section(u':', 0, 0).toUtf8().toPercentEncoding();
        QVERIFY2(uri.contains(QLatin1String("token=" + tokenLabel)), qPrintable(uri));

        // The way back: the URI alone, with the provider's type, must lead to the same key, give
        // the same URI again and bring the same certificate from the token.
        TContainerInfo again;
        tokens->engine.GetContainerInfo(uri, again, kPkcs11ProviderType);
        QCOMPARE(again.ContainerName(), container);
        QCOMPARE(again.FQCN(), uri);
        QCOMPARE(again.CertContData(), info->CertContData());
        QCOMPARE(again.CertContName(), certContName);
    }

    // A signature made on the token: detached CMS over the content that the openssl command and
    // the engine verify, the hash of the certificate's signature algorithm and the signing time.
    void signsOnTheToken_data()
    {
        QTest::addColumn<QString>("container");
        QTest::addColumn<QByteArray>("pin");
        QTest::addColumn<QByteArray>("signatureAlgorithm");
        QTest::addColumn<QString>("certName");
        QTest::newRow("EC key, certificate on the token")
            << kPetrovaKey << kPetrovaPin << QByteArray("ecdsa-with-SHA256") << kPetrovaName;
        QTest::newRow("EC key, certificate in the store")
            << kSpareKey << kPetrovaPin << QByteArray("ecdsa-with-SHA256") << kSpareName;
        // For RSA, CMS names the key's algorithm here and leaves the hash to digestAlgorithm,
        // whereas the ECDSA name includes the hash. Hence "rsaEncryption" beside
        // "ecdsa-with-SHA256".
        QTest::newRow("RSA key") << kRsaKey << kWorkPin << QByteArray("rsaEncryption") << kSidorenkoName;
    }
    void signsOnTheToken()
    {
        QFETCH(QString, container);
        QFETCH(QByteArray, pin);
        QFETCH(QByteArray, signatureAlgorithm);
        QFETCH(QString, certName);
        // This kind includes the spare key, whose certificate comes from the store, so all three
        // rows find their container.
        const TContainerList list = tokens->list(coListWithCert);
        const TContainerInfo *info = find(list, container);
        QVERIFY(info);
        TCertInfo signer;
        const QByteArray signature = sign(*info, pin, &signer);
        // SignByCont fills in the description of the certificate it signed with, also when that
        // certificate is not on the token.
        QCOMPARE(signer.CertName(), certName);
        QCOMPARE(signer.ProviderType(), quint32(1201));

        const QString folder = tokens->store.path();
        const Run run = verify(folder, signature, kContent);
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QVERIFY(run.err.contains("Verification successful"));
        // The signature is detached: the content must not be carried inside it.
        QVERIFY(!signature.contains(kContent));
        // One byte more in the content has to break the verification; otherwise the success above
        // would prove nothing about the content.
        QVERIFY(verify(folder, signature, kContent + "!").exitCode != 0);

        const QByteArray print = printed(folder, signature);
        // The line break and the spaces are those of openssl's own layout, so the name is matched
        // right under its field and not somewhere else in the dump.
        QVERIFY2(print.contains("digestAlgorithm: \n          algorithm: sha256"), print.constData());
        QVERIFY2(print.contains("signatureAlgorithm: \n          algorithm: " + signatureAlgorithm),
                 print.constData());
        QVERIFY(print.contains("UTCTIME:Jun  7 08:09:10 2025 GMT"));
        // OpenSSL's CMS signing adds this attribute unless told to leave it out, and the engine's
        // signatures are expected to be without it.
        QVERIFY(!print.contains("SMIMECapabilities"));

        QBuffer text;
        text.setData(kContent);
        QBuffer signatureStream;
        signatureStream.setData(signature);
        TEDInfo result;
        TCertInfo verified;
        // The engine verifies what it signed, after openssl has. kSigningTime is not passed in, so
        // the time compared below can only have been read from the signature.
        tokens->engine.Verify(text, signatureStream, result, &verified, 1201, QDateTime());
        QVERIFY(result.SignValid);
        QVERIFY(result.CertValid);
        QCOMPARE(verified.CertName(), certName);
        QCOMPARE(verified.SigningTime(), kSigningTime);
    }

    // A wrong PIN is the smart card's wrong-PIN error; the stream keeps what it held, and the
    // right PIN signs afterwards.
    void wrongPin_data()
    {
        QTest::addColumn<QByteArray>("pin");
        QTest::newRow("another PIN") << QByteArray("4321");
        // This PIN is valid, but on another token, so the test fails if the login goes to any
        // token but the key's own.
        QTest::newRow("the other token's PIN") << kWorkPin;
        // An empty PIN is expected to be refused just like a wrong one.
        QTest::newRow("no PIN") << QByteArray();
    }
    void wrongPin()
    {
        QFETCH(QByteArray, pin);
        const TContainerList list = tokens->list();
        const TContainerInfo *info = find(list, kPetrovaKey);
        QVERIFY(info);
        QBuffer text;
        text.setData(kContent);
        QBuffer signature;
        // The stream is given some bytes beforehand, so that a failed signing which cleared it or
        // wrote to it would show.
        signature.setData("kept");
        const auto failure = cryptoFailureOf([&] {
            tokens->engine.SignByCont(info, QString::fromUtf8(pin), text, signature, nullptr, kSigningTime);
        });
        QCOMPARE(failure.first, quint32(0x8010006B));
        QCOMPARE(failure.second, QStringLiteral("Смарт-карта недоступна - указан неверный PIN-код."));
        QCOMPARE(signature.data(), QByteArray("kept"));
        // The same container is used again at once: the failed login must leave neither the engine
        // nor the token in a state that spoils the next one. It also means that no two wrong PINs
        // follow each other without a right one between them.
        QVERIFY(verify(tokens->store.path(), sign(*info, kPetrovaPin), kContent).exitCode == 0);
    }

    // A certificate that is not the key's is refused rather than signed with.
    void certificateNotOfTheKey()
    {
        const TContainerList list = tokens->list();
        const TContainerInfo *info = find(list, kPetrovaKey);
        QVERIFY(info);
        // Built by hand from the URI and the provider alone, since these are what leads to the
        // key; the certificate can then be chosen freely.
        TContainerInfo withWrongCertificate;
        withWrongCertificate.setFQCN(info->FQCN());
        withWrongCertificate.setProviderType(info->ProviderType());
        withWrongCertificate.setProviderName(info->ProviderName());
        // The spare certificate is also for an EC key, so the refusal must come from comparing the
        // keys themselves and not just their kinds. The PIN is the right one and cannot be the
        // cause.
        withWrongCertificate.LoadCertAsCertCont(tokens->spare.der);
        const auto failure = cryptoFailureOf([&] { sign(withWrongCertificate, kPetrovaPin); });
        QCOMPARE(failure.first, quint32(0x80090015)); // NTE_BAD_PUBLIC_KEY
    }

    // Modules that do not load leave the key store's containers listed; a module that loads is
    // still read beside one that does not.
    void modulesThatDoNotLoad_data()
    {
        // <store> and <softhsm> stand for paths known only at run time; the test fills them in. A
        // colon separates the modules.
        QTest::addColumn<QString>("modules");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<ArrayofProvidersType>("types");
        const QStringList fileOnly{kFileKey};
        QTest::newRow("no such file")
            << QStringLiteral("/nonexistent/libnothing.so") << fileOnly << ArrayofProvidersType{1200, 1201};
        QTest::newRow("not a library")
            << QStringLiteral("<store>/ca.pem") << fileOnly << ArrayofProvidersType{1200, 1201};
        // Only the setting "none" removes the provider type 1201. A module that is named but does
        // not load leaves it in place.
        QTest::newRow("none") << QStringLiteral("none") << fileOnly << ArrayofProvidersType{1200};
        QTest::newRow("a missing one beside SoftHSM")
            << QStringLiteral("/nonexistent/libnothing.so:<softhsm>")
            << QStringList{kFileKey, kBareKey, kRsaKey, kUnlabelledKey, kSpareKey, kPetrovaKey}
            << ArrayofProvidersType{1200, 1201};
    }
    void modulesThatDoNotLoad()
    {
        QFETCH(QString, modules);
        QFETCH(QStringList, expected);
        QFETCH(ArrayofProvidersType, types);
        // An engine of the test's own, so that the shared one keeps its modules for the tests that
        // follow.
        TSimpleSignVerify engine;
        engine.setKeyStoreFolder(tokens->store.path());
        engine.setPkcs11Modules(QString(modules)
                                    .replace(QLatin1String("<store>"), tokens->store.path())
                                    .replace(QLatin1String("<softhsm>"), softHsmModule()));
        TContainerList list;
        engine.GetContainerList(list, coListAll);
        QCOMPARE(sortedTokens(list), expected);
        QCOMPARE(engine.GetCryptoProvidersType(), types);
    }

    // A module whose tokens fail (fakepkcs11): each is passed over and the SoftHSM after it is
    // still read; the token that answers lists its key, whose locked PIN refuses signing. A
    // token with a PIN pad asks no PIN and logs in without one.
    void failingTokens()
    {
        TSimpleSignVerify engine;
        engine.setKeyStoreFolder(tokens->store.path());
        // The failing module is named first on purpose: SoftHSM's keys can only appear if reading
        // goes on after the failures.
        engine.setPkcs11Modules(QString::fromUtf8(FAKE_PKCS11_MODULE) + u':' + softHsmModule());
        TContainerList list;
        engine.GetContainerList(list, coListAll);
        const QString lockedKey = QStringLiteral("Заблокированный:Ключ");
        const QString pinPadKey = QStringLiteral("ПИН-панель:Ключ");
        // Of the fake module's tokens just two get into the list; those that fail leave no entry
        // and raise no exception.
        QCOMPARE(sortedTokens(list), (QStringList{kFileKey, lockedKey, pinPadKey, kBareKey, kRsaKey,
                                                  kUnlabelledKey, kSpareKey, kPetrovaKey}));

        const TContainerInfo *locked = find(list, lockedKey);
        QVERIFY(locked);
        QVERIFY(!locked->IsCertInCont());
        QVERIFY(locked->IsPasswordSet());
        // The certificate is put into a copy and the listed container stays as it was. It belongs
        // to Petrova's key and not to this one, but the expected error is the locked PIN's, so the
        // login has to fail before the mismatch could matter.
        TContainerInfo withCertificate = *locked;
        withCertificate.LoadCertAsCertCont(tokens->petrova.der);
        QBuffer content;
        content.setData(kContent);
        QBuffer signature;
        const auto failure = cryptoFailureOf([&] {
            engine.SignByCont(&withCertificate, QStringLiteral("1234"), content, signature, nullptr, {});
        });
        QCOMPARE(failure.first, quint32(0x8010006C));
        QCOMPARE(failure.second,
                 QStringLiteral("Смарт-карта недоступна - использованы все попытки ввода PIN-кода."));
        // The buffer was empty at the start, and the refused signing must not have written to it.
        QVERIFY(signature.data().isEmpty());

        const TContainerInfo *pinPad = find(list, pinPadKey);
        QVERIFY(pinPad);
        // False because the PIN is typed on the device itself, so the caller has nothing to ask
        // for.
        QVERIFY(!pinPad->IsPasswordSet());
        TContainerInfo pinPadWithCertificate = *pinPad;
        pinPadWithCertificate.LoadCertAsCertCont(tokens->petrova.der);
        // the login passes (no PIN sent), and the stand-in has no private key to sign with
        QCOMPARE(cryptoFailureOf([&] {
                     // A PIN is passed although the container asks for none; the engine has to
                     // leave it out of the login.
                     engine.SignByCont(&pinPadWithCertificate, QStringLiteral("1234"), content, signature,
                                       nullptr, {});
                 }).first,
                 quint32(0x80100030)); // SCARD_E_NO_KEY_CONTAINER
    }

    // Signing with a container listed earlier when its module is gone, or its token.
    void signingWithoutItsModuleOrToken_data()
    {
        QTest::addColumn<QString>("modules");
        QTest::addColumn<quint32>("code");
        QTest::addColumn<QString>("text");
        // The two settings must be told apart: a module that is named but cannot be loaded is a
        // missing provider library, while with no module at all the token is simply not there,
        // which is reported as a missing smart card.
        QTest::newRow("module missing") << QStringLiteral("/nonexistent/libnothing.so") << quint32(0x8009001E)
                                        << QStringLiteral("Библиотека поставщика не найдена.");
        QTest::newRow("no module") << QStringLiteral("none") << quint32(0x8010000C)
                                   << QStringLiteral(
                                          "Для выполнения операции требуется наличие в считывателе "
                                          "смарт-карты");
    }
    void signingWithoutItsModuleOrToken()
    {
        QFETCH(QString, modules);
        QFETCH(quint32, code);
        QFETCH(QString, text);
        // The container comes from the shared engine and already has its certificate. The engine
        // that signs has never listed it and has no key store folder, so it depends on its modules
        // to find the key.
        const TContainerList list = tokens->list();
        const TContainerInfo *info = find(list, kPetrovaKey);
        QVERIFY(info);
        TSimpleSignVerify engine;
        engine.setPkcs11Modules(modules);
        QBuffer content;
        content.setData(kContent);
        QBuffer signature;
        const auto failure = cryptoFailureOf([&] {
            engine.SignByCont(info, QString::fromUtf8(kPetrovaPin), content, signature, nullptr, {});
        });
        QCOMPARE(failure.first, code);
        QCOMPARE(failure.second, text);
    }

    // A token removed after the list was made: neither found again nor signed with.
    void tokenRemovedAfterListing()
    {
        SoftHsm hsm; // a token of this test's own, to be removed
        const Made signer = makeSigner(tokens->authority, QStringLiteral("Короткий Т.Т."), newEcKey(),
                                       QByteArray::fromHex("0105"));
        hsm.initToken(QStringLiteral("Съёмный"), "2468");
        hsm.importKey(QStringLiteral("Съёмный"), "2468", signer.key, QStringLiteral("Ключ"), "\x05");
        hsm.addCertificate(QStringLiteral("Съёмный"), "2468", signer.der, QStringLiteral("Ключ"), "\x05");
        TSimpleSignVerify engine;
        // The folder holds no PKCS#12 container, so the list is expected to consist of this one
        // token's key. The shared tokens are not in it either, although the module is the same.
        engine.setKeyStoreFolder(hsm.dir.path());
        engine.setPkcs11Modules(softHsmModule());
        TContainerList list;
        engine.GetContainerList(list, coListWithCert);
        QCOMPARE(textsOf(list), QStringList{QStringLiteral("Съёмный:Ключ")});

        hsm.deleteToken(QStringLiteral("Съёмный"));
        // A reference into the list, so the list must not be filled again while it is in use; the
        // second listing below goes into a variable of its own for that reason.
        const TContainerInfo &info = *list.front().Object;
        QBuffer content;
        content.setData(kContent);
        QBuffer signature;
        const auto signing = cryptoFailureOf(
            [&] { engine.SignByCont(&info, QStringLiteral("2468"), content, signature, nullptr, {}); });
        QCOMPARE(signing.first, quint32(0x8010000C)); // SCARD_E_NO_SMARTCARD
        TContainerInfo again;
        // The lookup by URI has to report the missing token with the same code as signing does.
        QCOMPARE(
            cryptoFailureOf([&] { engine.GetContainerInfo(info.FQCN(), again, kPkcs11ProviderType); }).first,
            quint32(0x8010000C));
        TContainerList after;
        // The same engine is asked again, so an answer remembered from the first listing would
        // show up here.
        engine.GetContainerList(after, coListAll);
        QVERIFY(after.empty());
    }

    // Names that are no key of a token.
    void namesThatFindNoKey_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<quint32>("code");
        // Three codes separate the outcomes: 0x80090016 for a name that cannot denote a key,
        // 0x8010000C for a token that is not present, and 0x80100030 for a token that is present
        // but lacks the key.
        QTest::newRow("no pkcs11: URI") << QStringLiteral("/tmp/key.p12") << quint32(0x80090016);
        // No token is called "Т" either, yet the expected code is the one for a bad name: a URI
        // that does not say which key is refused before the tokens matter.
        QTest::newRow("URI without the key") << QStringLiteral("pkcs11:token=%D0%A2") << quint32(0x80090016);
        // The label decodes to "Нет", which none of the fixture's tokens has. The id 01 does exist
        // on Petrova's token, so a search that ignored the label would find a key.
        QTest::newRow("no such token")
            << QStringLiteral("pkcs11:token=%D0%9D%D0%B5%D1%82;id=%01;type=private") << quint32(0x8010000C);
        // Petrova's token has objects with the ids 01, 02 and 0f only.
        QTest::newRow("no such key on the token")
            << QStringLiteral("pkcs11:token=<petrova>;id=%03;type=private") << quint32(0x80100030);
        QTest::newRow("the authority's certificate, which has no key")
            << QStringLiteral("pkcs11:token=<petrova>;id=%0F;type=private") << quint32(0x80100030);
    }
    void namesThatFindNoKey()
    {
        QFETCH(QString, name);
        QFETCH(quint32, code);
        // The label is encoded in the same way as in the URIs that containerDescription checks.
        // Rows without the placeholder pass unchanged.
        name.replace(QLatin1String("<petrova>"),
                     QString::fromLatin1(kPetrovaToken.toUtf8().toPercentEncoding()));
        TContainerInfo info;
        QCOMPARE(
            cryptoFailureOf([&] { tokens->engine.GetContainerInfo(name, info, kPkcs11ProviderType); }).first,
            code);
    }

    // What the token's return values become.
    void errorCodes_data()
    {
        QTest::addColumn<qulonglong>("rv");
        QTest::addColumn<quint32>("code");
        // A PIN of an impossible length counts as a wrong PIN, so both give the same code; a
        // locked or an expired PIN has a code of its own, since trying again would not help.
        QTest::newRow("CKR_PIN_INCORRECT") << qulonglong(0xA0) << quint32(0x8010006B);
        QTest::newRow("CKR_PIN_LEN_RANGE") << qulonglong(0xA2) << quint32(0x8010006B);
        QTest::newRow("CKR_PIN_LOCKED") << qulonglong(0xA4) << quint32(0x8010006C);
        QTest::newRow("CKR_PIN_EXPIRED") << qulonglong(0xA3) << quint32(0x8010006F);
        QTest::newRow("CKR_TOKEN_NOT_PRESENT") << qulonglong(0xE0) << quint32(0x8010000C);
        QTest::newRow("CKR_DEVICE_REMOVED") << qulonglong(0x32) << quint32(0x80100069);
        QTest::newRow("CKR_FUNCTION_CANCELED") << qulonglong(0x50) << quint32(0x8010006E);
        // The codes come from two Windows families: those starting with 0x8010 are smart card
        // errors, those with 0x8009 are errors of the cryptographic provider, used here for the
        // mechanism, the key's permissions and the general failure.
        QTest::newRow("CKR_MECHANISM_INVALID") << qulonglong(0x70) << quint32(0x80090008);
        QTest::newRow("CKR_KEY_FUNCTION_NOT_PERMITTED") << qulonglong(0x68) << quint32(0x80090010);
        QTest::newRow("CKR_DEVICE_ERROR") << qulonglong(0x30) << quint32(0x80100013);
        QTest::newRow("CKR_GENERAL_ERROR") << qulonglong(0x05) << quint32(0x80090020);
    }
    void errorCodes()
    {
        QFETCH(qulonglong, rv);
        QFETCH(quint32, code);
        // The table holds qulonglong, and PKCS#11 return values are unsigned long, hence the cast;
        // the values listed fit either type.
        QCOMPARE(TokenErrorCode(static_cast<unsigned long>(rv)), code);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The .moc file has to be
// included after the class because the class with Q_OBJECT is defined in a source file and not in
// a header.
QTEST_GUILESS_MAIN(TestPkcs11Token)
#include "test_pkcs11token.moc"
