// The engine over the sandbox's crypto service: its certificates in the container list,
// signing and verifying with them, batch signing, signing by a subject name, and the checks
// that the service answers.

#include "sigfixtures.h"

#include "signature/cryptoerror.h"
#include "signature/simplesignverify.h"

#include "cryptoservicesandbox.h"

#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace signature;
using namespace sigtest;

namespace {

// The signing times and validity dates below are given in UTC, so the same moments are expected on
// a machine in another time zone.
QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

// Common names as the certificates carry them. service() turns one into a container, and the list
// test builds its expected texts from them.
const QString kIvanov = QStringLiteral("Иванов Сергей Петрович");
const QString kPetrova = QStringLiteral("Петрова Анна Викторовна");
const QString kKuznetsov = QStringLiteral("Кузнецов Дмитрий Александрович");

// A loopback port nobody listens on (one just given back by the system).
quint16 closedPort()
{
    // Port zero lets the system pick a free port.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    // Has to be read before close(), as a server that is not listening reports port zero.
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

} // namespace

// The tests share the sandbox and two views of the same certificates. m_list starts with the key
// store's container, so m_serviceList[i] is the same certificate as m_list[i + 1]. Each test makes
// its own engine, which lets it change the port or the folder without touching the others.
class TestEngineCryptoService : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void containerListAppendsServiceCertificates();
    void containerListWithoutService();
    void signByContThroughService();
    void signByContRefused();
    void verifyThroughService();
    void batchThroughService_data();
    void batchThroughService();
    void batchRefusals_data();
    void batchRefusals();
    void signByCert();
    void serviceChecks();

private:
    // Points an engine at both sources, the key store folder and the service's port. A test that
    // needs a different one sets it after this call.
    void configure(TSimpleSignVerify &engine, quint16 port) const;
    // The reference points into m_list, so it holds as long as that list is not filled again.
    const TContainerInfo &service(const QString &commonName) const;
    // openssl cms -verify of a DER signature over the content with the sandbox's authority.
    Run opensslVerify(const QByteArray &signature, const QByteArray &content);

    std::unique_ptr<CryptoServiceSandbox> m_sandbox;
    // The key store folder, holding a single PKCS#12 file. It is removed together with the test
    // object.
    QTemporaryDir m_keys;
    TArrayCertificateInfo m_serviceList; // as the client reads it
    TContainerList m_list;               // as the engine lists it
};

// The engine gets everything through setters and keeps no link to this class, so a test can
// override single values later.
void TestEngineCryptoService::configure(TSimpleSignVerify &engine, quint16 port) const
{
    engine.setKeyStoreFolder(m_keys.path());
    engine.setCryptoPort(port);
    engine.setCryptoSendTimeOut(60);
    engine.setCryptoReciveTimeOut(60);
}

void TestEngineCryptoService::initTestCase()
{
    QVERIFY(m_keys.isValid());
    const Made authority = makeAuthority();
    // The last argument is the name stored in the container. The list tests expect it as the text
    // of the first entry, and batchRefusals_data() uses the password "pw".
    writeFile(m_keys.filePath(QStringLiteral("lebedev.p12")),
              makePkcs12(makeSigner(authority, QStringLiteral("Лебедев К.К."), newEcKey()), "pw", "Лебедев"));
    m_sandbox = std::make_unique<CryptoServiceSandbox>();
    QVERIFY2(m_sandbox->port() != 0, qPrintable(m_sandbox->errorText()));
    CryptoServiceSettings settings;
    // Only the port is set here; the other settings keep their defaults.
    settings.CryptoPort = m_sandbox->port();
    QString error;
    QVERIFY(CryptoServiceGetCertificateList(settings, m_serviceList, error));
    // The tests index this list from 0 to 2 without further checks, so its size is settled here.
    QCOMPARE(m_serviceList.size(), 3);

    TSimpleSignVerify engine;
    configure(engine, m_sandbox->port());
    // The list outlives the engine that filled it: the tests hand its containers to engines of
    // their own.
    engine.GetContainerList(m_list, coListWithCert);
}

const TContainerInfo &TestEngineCryptoService::service(const QString &commonName) const
{
    for (const auto &item : m_list) {
        // 99999 is the provider type of the service's certificates, so the key store's container
        // is passed over. The space after the name keeps a longer name with the same beginning
        // from matching.
        if (item.Object->ProviderType() == 99999 && item.Text.startsWith(commonName + u' '))
            return *item.Object;
    }
    // There is no empty container to return by reference, so an unknown name stops the test with
    // an exception.
    throw std::runtime_error("no such service certificate");
}

// Gives a verdict that does not pass through the engine or the service. Callers look at the exit
// code: zero when the signature fits the content and its chain leads to the sandbox's authority.
Run TestEngineCryptoService::opensslVerify(const QByteArray &signature, const QByteArray &content)
{
    // A new folder for each call, so files of an earlier check cannot be picked up. The file names
    // are relative, hence the folder is passed to runOpenssl() as well.
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("sig.der")), signature);
    writeFile(dir.filePath(QStringLiteral("content.bin")), content);
    return runOpenssl({QStringLiteral("cms"), QStringLiteral("-verify"), QStringLiteral("-binary"),
                       QStringLiteral("-inform"), QStringLiteral("DER"), QStringLiteral("-in"),
                       QStringLiteral("sig.der"), QStringLiteral("-content"), QStringLiteral("content.bin"),
                       QStringLiteral("-CAfile"),
                       QDir(m_sandbox->keyFolder()).filePath(QStringLiteral("ca.crt")),
                       QStringLiteral("-out"), QStringLiteral("/dev/null")},
                      dir.path());
}

void TestEngineCryptoService::containerListAppendsServiceCertificates()
{
    // The key store's container first, then the service's certificates in the service's order.
    QStringList texts;
    for (const auto &item : m_list)
        texts << item.Text;
    // One container from the key store and three certificates from the service.
    QCOMPARE(texts.size(), 4);
    QCOMPARE(texts[0], QStringLiteral("Лебедев"));
    QCOMPARE(m_list[0].Object->ProviderType(), 1200u);
    // The third signer has no organization, so the text goes from the name straight to the period.
    // The dates that follow are left out here and covered by the comparison with the client's
    // list.
    const QString prefixes[] = {kIvanov + QStringLiteral(" (ООО «Северсталь-Метиз Трейд») на период с "),
                                kPetrova + QStringLiteral(" (АО «Уральская сталь — сбыт») на период с "),
                                kKuznetsov + QStringLiteral(" на период с ")};
    for (int i = 0; i < 3; ++i) {
        // Skips the key store's container: for i = 0 this is m_list[1], which belongs to
        // m_serviceList[0].
        const TContainerInfo &info = *m_list[size_t(i + 1)].Object;
        QVERIFY2(texts[i + 1].startsWith(prefixes[i]), qPrintable(texts[i + 1]));
        QVERIFY2(texts[i + 1].endsWith(QStringLiteral(" Тестовый удостоверяющий центр ОРВУ")),
                 qPrintable(texts[i + 1]));
        // The whole text, dates included, has to be the one the client gives.
        QCOMPARE(texts[i + 1], m_serviceList[i].CertSubjectName);
        QCOMPARE(info.ContainerName(), texts[i + 1]);
        QCOMPARE(info.ProviderType(), 99999u);
        QCOMPARE(info.ProviderName(), QStringLiteral("Contact"));
        QCOMPARE(info.IsPasswordSet(), true);
        // The container's name is only for display. What identifies the certificate to the service
        // is the identifier kept here.
        QCOMPARE(info.FQCN(), m_serviceList[i].IDCertificate);
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{40}$")).match(info.FQCN()).hasMatch());
        QCOMPARE(info.CertData().IsAvailable, false); // kept although the list asks for certificates
    }

    // An empty key store: the service's certificates all the same.
    QTemporaryDir empty;
    TSimpleSignVerify engine;
    configure(engine, m_sandbox->port());
    // Overrides the folder that configure() has just set.
    engine.setKeyStoreFolder(empty.path());
    TContainerList list;
    // A different filter from the one in initTestCase(), and the service's certificates come
    // through it as well.
    engine.GetContainerList(list, coListOnlyContainerCert);
    QCOMPARE(list.size(), size_t(3));
    // With no container from the key store the positions shift by one: index 2 is now the
    // service's third certificate.
    QCOMPARE(list[2].Object->FQCN(), m_serviceList[2].IDCertificate);
}

// A service that cannot be reached does not spoil the list: no exception comes out, and the key
// store's container is still there.
void TestEngineCryptoService::containerListWithoutService()
{
    TSimpleSignVerify engine;
    configure(engine, closedPort());
    TContainerList list;
    // An entry from before the call. The expected size of 1 shows that the list is replaced and
    // not added to.
    list.push_back({QStringLiteral("старое"), std::make_unique<TContainerInfo>()});
    engine.GetContainerList(list, coListAll);
    QCOMPARE(list.size(), size_t(1));
    QCOMPARE(list[0].Text, QStringLiteral("Лебедев"));
    QCOMPARE(list[0].Object->ProviderType(), 1200u);
}

// Besides the signature this checks how the certificate's fields are laid out in the engine's
// strings. Their order and line breaks are compared literally, so a change of format has to be
// repeated here.
void TestEngineCryptoService::signByContThroughService()
{
    TSimpleSignVerify engine;
    configure(engine, m_sandbox->port());
    const QByteArray content = "Временный ключ 9C41-0D2E\r\n";
    QBuffer text;
    text.setData(content);
    QBuffer signature;
    // Leftover bytes that the new signature has to replace; if they stayed, OpenSSL could not read
    // the result as DER.
    signature.setData("old signature");
    TCertInfo info;
    // A leftover value, to show that the information is filled in anew.
    info.setSubjectString(QStringLiteral("stale"));
    engine.SignByCont(&service(kIvanov), QStringLiteral("ivanov123"), text, signature, &info,
                      utc(2024, 3, 5, 9, 7, 3));

    // The engine hands out DER, so the bytes go to OpenSSL as they are, while the client's
    // signature is Base64.
    const Run run = opensslVerify(signature.data(), content);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    // Only the last character of the key text differs, E against F.
    QVERIFY2(opensslVerify(signature.data(), "Временный ключ 9C41-0D2F\r\n").exitCode != 0, "other content");

    const TCertificateInfo &ivanov = m_serviceList[0];
    QCOMPARE(info.ProviderType(), 99999u);
    QCOMPARE(info.CertName(), ivanov.CertSubjectName);
    // For a service certificate this field holds the identifier that the service knows it by.
    QCOMPARE(info.SerialNumber(), ivanov.IDCertificate);
    // Counts the characters of the hexadecimal text, not bytes or bits: a point of 65 bytes gives
    // 130.
    QCOMPARE(info.PublicKeyLength(), 130);
    QCOMPARE(info.PublicKey(), ivanov.PublicKey);
    QCOMPARE(info.ValidFrom(), ivanov.ValidFrom);
    QCOMPARE(info.SubjectX500String(),
             QStringLiteral("CN=Иванов Сергей Петрович\nO=ООО «Северсталь-Метиз Трейд»\nC=RU\n"
                            "S=35 Вологодская область\nL=Череповец\nSTREET=ул. Мира, д. 30\nOU=Дирекция\n"
                            "T=Генеральный директор\nSN=Иванов Сергей Петрович\nE=ca@orvu.test"));
    QCOMPARE(info.IssuerX500String(),
             QStringLiteral("CN=Тестовый удостоверяющий центр ОРВУ\nO=АО «ОРВУ»\nC=RU\nS=77 г. Москва\n"
                            "L=Москва\nSTREET=ул. Биржевая, д. 1\nE=ca@orvu.test"));
    QCOMPARE(info.IssuerString(), info.IssuerOIDString());
    QVERIFY(info.IssuerString().startsWith(QStringLiteral("2.5.4.3=Тестовый удостоверяющий центр ОРВУ\n")));
    // Fields follow a fixed order, and an empty one keeps its line: 1.3.6.1.4.1.12156.2.2.5 stands
    // with nothing after the equals sign.
    QVERIFY2(info.SubjectString().startsWith(
                 QStringLiteral("2.5.4.3=Иванов Сергей Петрович\n2.5.4.10=ООО «Северсталь-Метиз Трейд»\n"
                                "2.5.4.6=RU\n2.5.4.8=35 Вологодская область\n2.5.4.7=Череповец\n"
                                "2.5.4.9=ул. Мира, д. 30\n2.5.4.4=Иванов\n2.5.4.11=Дирекция\n"
                                "2.5.4.12=Генеральный директор\n2.5.4.41=Сергей Петрович\n2.5.4.17=162600\n"
                                "1.3.6.1.4.1.12156.2.2.5=\n1.2.840.113549.1.9.1=ca@orvu.test\n"
                                "1.3.6.1.4.1.12656.104.3=3528000001\n")),
             qPrintable(info.SubjectString()));
    // The last value is 11 for this signer and 99 for the one in verifyThroughService(), who has
    // the visitor's permission.
    QVERIFY2(info.SubjectString().endsWith(
                 QStringLiteral("\n1.2.643.6.3.1.2.1=Юридическое лицо\n1.3.6.1.4.1.40346.1=11")),
             qPrintable(info.SubjectString()));
    QCOMPARE(info.SubjectOIDString(), info.SubjectString());
    // Three extensions are pinned by place: the authority's key identifier first, then, at the
    // very end, the subject's key identifier and the extended key usage.
    QVERIFY(info.ExtensionsOIDString().startsWith(QStringLiteral("2.5.29.35=KeyID=")));
    QVERIFY(info.ExtensionsOIDString().endsWith(QStringLiteral("\n2.5.29.14=") + ivanov.IDCertificate +
                                                QStringLiteral("\n2.5.29.37=") + ivanov.ExtendedKeyUsage));
}

// The password belongs to another signer, so the service refuses. The engine turns the refusal
// into an exception that carries the service's text.
void TestEngineCryptoService::signByContRefused()
{
    TSimpleSignVerify engine;
    configure(engine, m_sandbox->port());
    QBuffer text;
    text.setData("данные");
    QBuffer signature;
    // Must survive the failed call: the output is replaced only once there is a signature.
    signature.setData("untouched");
    try {
        engine.SignByCont(&service(kPetrova), QStringLiteral("ivanov123"), text, signature, nullptr,
                          utc(2024, 3, 5));
        // Ends the test, so a call that returns quietly cannot pass.
        QFAIL("no error");
    } catch (const std::runtime_error &e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Неверный пароль ключа"));
    }
    QCOMPARE(signature.data(), QByteArray("untouched"));
}

// Signs once and verifies three times: the right content, altered content, and a service that is
// out of reach. The date numbers expected in the subject count days from 30 December 1899: 15
// January 2026 is 46037, and 31 December, 350 days later, is 46387.
void TestEngineCryptoService::verifyThroughService()
{
    TSimpleSignVerify engine;
    configure(engine, m_sandbox->port());
    const QByteArray content = "Заявка 700041: прокат листовой, 120 т";
    QBuffer text;
    text.setData(content);
    QBuffer signature;
    engine.SignByCont(&service(kPetrova), QStringLiteral("petrova123"), text, signature, nullptr,
                      utc(2025, 11, 12, 13, 14, 15));

    TEDInfo result;
    TCertInfo info;
    // The provider type 99999 is what sends the check to the service, as no container is passed
    // here.
    engine.Verify(text, signature, result, &info, 99999, QDateTime());
    QCOMPARE(result.SignValid, true);
    QCOMPARE(result.CertValid, true);
    // The overall verdict needs both parts: true and true here, but false further down, where only
    // the certificate is valid.
    QCOMPARE(result.Valid, true);
    QCOMPARE(result.CertTrustStatusErrorDescription, QString());
    // The two descriptions take turns: a valid signature fills this one and leaves the error
    // empty, an invalid one does the reverse.
    QCOMPARE(result.CertTrustStatusInfoDescription,
             QStringLiteral("Сертификат или цепочка сертификатов имеет предпочитаемого издателя"));
    QCOMPARE(info.SigningTime(), utc(2025, 11, 12, 13, 14, 15));
    QCOMPARE(info.ProviderType(), 99999u);
    QCOMPARE(info.SerialNumber(), m_serviceList[1].IDCertificate);
    // Her power of attorney's dates as date numbers, and the visitor's permission.
    QVERIFY2(info.SubjectString().endsWith(QStringLiteral(
                 "\n1.3.6.1.4.1.12156.2.2.2.1=Доверенность\n1.3.6.1.4.1.12156.2.2.2.2=47/2026\n"
                 "1.2.643.6.3.1.2.1=Юридическое лицо\n1.3.6.1.4.1.12156.2.2.2.3=46037\n"
                 "1.3.6.1.4.1.12156.2.2.2.4=46037\n1.3.6.1.4.1.12156.2.2.2.5=46387\n"
                 "1.3.6.1.4.1.40346.1=99")),
             qPrintable(info.SubjectString()));

    QBuffer other;
    other.setData("Заявка 700041: прокат листовой, 121 т");
    // The same result and information objects are passed again, so what the successful check left
    // in them has to be overwritten.
    engine.Verify(other, signature, result, &info, 99999, QDateTime());
    QCOMPARE(result.SignValid, false);
    QCOMPARE(result.CertValid, true);
    QCOMPARE(result.Valid, false);
    QCOMPARE(result.CertTrustStatusErrorDescription, QStringLiteral("Подпись не соответствует данным"));
    QCOMPARE(result.CertTrustStatusInfoDescription, QString());

    // A service that does not answer: its client's text.
    engine.setCryptoPort(closedPort());
    // No connection is an exception, not a negative verdict, so a caller can tell it from a bad
    // signature.
    try {
        engine.Verify(text, signature, result, &info, 99999, QDateTime());
        QFAIL("no error");
    } catch (const std::runtime_error &e) {
        QCOMPARE(QString::fromUtf8(e.what()),
                 QStringLiteral("Winsock НЕ удалось установить связь с CryptoServise"));
    }
}

// Items of a batch are joined by @!@!@!. The third column holds the exact bytes that each
// signature must cover, in the order of the items.
void TestEngineCryptoService::batchThroughService_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<bool>("base64");
    QTest::addColumn<QList<QByteArray>>("contents"); // what each signature is over

    // Plain items are signed as windows-1251, one byte per character. The first is 8 bytes long,
    // where UTF-8 would need 14, so signing the wrong encoding fails the check.
    QTest::newRow("plain, in the ANSI code page")
        << QStringLiteral("Заявка 1@!@!@!Заявка 2 — лом") << false
        << QList<QByteArray>{QByteArray("\xc7\xe0\xff\xe2\xea\xe0 1"),
                             QByteArray("\xc7\xe0\xff\xe2\xea\xe0 2 \x97 \xeb\xee\xec")};
    // With the flag set, the decoded bytes are signed and not the Base64 text: AAEC/w== stands for
    // 00 01 02 FF. The length 4 is given because the literal starts with a zero byte, at which the
    // array would otherwise end.
    QTest::newRow("Base64") << QStringLiteral("AAEC/w==@!@!@!QUJD@!@!@!0KQ=") << true
                            << QList<QByteArray>{QByteArray("\x00\x01\x02\xff", 4), QByteArray("ABC"),
                                                 QByteArray("\xd0\xa4")};
    // With no separator the whole string is a single item.
    QTest::newRow("one item") << QStringLiteral("единственный") << false
                              << QList<QByteArray>{
                                     QByteArray("\xe5\xe4\xe8\xed\xf1\xf2\xe2\xe5\xed\xed\xfb\xe9")};
}

void TestEngineCryptoService::batchThroughService()
{
    QFETCH(QString, list);
    QFETCH(bool, base64);
    QFETCH(QList<QByteArray>, contents);
    TSimpleSignVerify engine;
    configure(engine, m_sandbox->port());
    // The old text has to go: if it stayed in front, the first item would not begin with the
    // provider type.
    QString signatures = QStringLiteral("old");
    TCertInfo info;
    engine.SignStringArrayByCont(&service(kKuznetsov), QStringLiteral("kuznetsov123"), list, signatures,
                                 &info, utc(2026, 2, 3, 4, 5, 6), base64);
    const QStringList items = signatures.split(QStringLiteral("@!@!@!"));
    // One signature for each item. This also guards the loop, which indexes contents by the
    // position in items.
    QCOMPARE(items.size(), contents.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        QVERIFY2(items[i].startsWith(QStringLiteral("99999!!!")), qPrintable(items[i]));
        // The prefix 99999!!! is 5 + 3 = 8 characters long; the Base64 text starts right after it.
        const auto decoded = QByteArray::fromBase64Encoding(items[i].mid(8).toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        QVERIFY(decoded);
        // Verifying item i against contents[i] also proves the order: two swapped signatures would
        // both fail.
        const Run run = opensslVerify(decoded.decoded, contents[i]);
        QVERIFY2(run.exitCode == 0, run.err.constData());
    }
    // The batch has one signer, so the information is filled once and not for each item.
    QCOMPARE(info.ProviderType(), 99999u);
    QCOMPARE(info.SerialNumber(), m_serviceList[2].IDCertificate);
}

// A batch is refused as a whole, and the rows also fix which error wins when more than one
// applies.
void TestEngineCryptoService::batchRefusals_data()
{
    QTest::addColumn<int>("container"); // 0: Кузнецов on the service, 1: the PKCS#12 container
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("list");
    QTest::addColumn<bool>("base64");
    QTest::addColumn<QString>("error");

    const QString empty = QStringLiteral("Нельзя подписывать пустые файлы");
    // An empty list has a message of its own, different from the one for an empty item.
    QTest::newRow("empty list") << 0 << "kuznetsov123" << QString() << false
                                << QStringLiteral("Не передан объект для подписания");
    // A trailing separator is not ignored: the string splits into the word and an empty second
    // item.
    QTest::newRow("empty last item") << 0 << "kuznetsov123" << QStringLiteral("один@!@!@!") << false << empty;
    // Two separators in a row enclose an empty item, so the three parts are QUJD, nothing and
    // QUJD.
    QTest::newRow("empty middle item")
        << 0 << "kuznetsov123" << QStringLiteral("QUJD@!@!@!@!@!@!QUJD") << true << empty;
    // Splits into two empty items, so it is reported as an empty item and not as an empty list.
    QTest::newRow("separator only") << 0 << "kuznetsov123" << QStringLiteral("@!@!@!") << false << empty;
    // An empty item is found before the wrong password is tried.
    QTest::newRow("empty item, wrong password")
        << 0 << "wrong" << QStringLiteral("@!@!@!два") << false << empty;
    // All items are good here, so the request gets as far as the password.
    QTest::newRow("wrong password") << 0 << "wrong" << QStringLiteral("один@!@!@!два") << false
                                    << QStringLiteral("Неверный пароль ключа");
    // The first item decodes well, yet the second one stops the whole batch.
    QTest::newRow("not Base64")
        << 0 << "kuznetsov123" << QStringLiteral("QUJD@!@!@!не base64") << true
        << QStringLiteral("Элемент списка для подписания не является текстом в кодировке Base64");
    // The password is the right one for this container: it is the kind of container that is
    // refused, not the key.
    QTest::newRow("key store container")
        << 1 << "pw" << QStringLiteral("один") << false
        << QStringLiteral(
               "Пакетное подписание доступно только для криптографического ПО ЗАО \"НТЦ Контакт\" и ЗАО "
               "\"Авест\"");
}

void TestEngineCryptoService::batchRefusals()
{
    QFETCH(int, container);
    QFETCH(QString, password);
    QFETCH(QString, list);
    QFETCH(bool, base64);
    QFETCH(QString, error);
    TSimpleSignVerify engine;
    configure(engine, m_sandbox->port());
    // m_list[0] is the key store's container. Both branches refer to objects owned by m_list, so
    // the pointer passed below stays good.
    const TContainerInfo &chosen = container == 0 ? service(kKuznetsov) : *m_list[0].Object;
    QString signatures = QStringLiteral("old");
    try {
        engine.SignStringArrayByCont(&chosen, password, list, signatures, nullptr, utc(2026, 1, 1), base64);
        QFAIL("no error");
    } catch (const std::runtime_error &e) {
        QCOMPARE(QString::fromUtf8(e.what()), error);
    }
    // Holds for each row: no signatures of the items before the bad one are handed out.
    QCOMPARE(signatures, QStringLiteral("old"));
}

// Here the certificate is looked up by a piece of text instead of being passed as a container. The
// piece used is from the organization's name, so the search is not limited to the common name.
void TestEngineCryptoService::signByCert()
{
    TSimpleSignVerify engine;
    configure(engine, m_sandbox->port());
    const QByteArray content = "Протокол торгов №12";
    QBuffer text;
    text.setData(content);
    QBuffer signature;
    TCertInfo info;
    // Found by a part of its subject, in any case.
    engine.SignByCert(QStringLiteral("уральская СТАЛЬ"), QStringLiteral("petrova123"), text, signature,
                      &info);
    const Run run = opensslVerify(signature.data(), content);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    // Shows which certificate the search settled on, the second in the service's list.
    QCOMPARE(info.SerialNumber(), m_serviceList[1].IDCertificate);
    QCOMPARE(info.CertName(), m_serviceList[1].CertSubjectName);

    // A search without a match raises ECryptoError with the name of a system error code, while the
    // refusals in the other tests are caught as std::runtime_error and compared by their text.
    try {
        engine.SignByCert(QStringLiteral("Сидоров"), QStringLiteral("petrova123"), text, signature, &info);
        QFAIL("no error");
    } catch (const ECryptoError &e) {
        QCOMPARE(e.ErrorMessage(), QStringLiteral("CRYPT_E_NOT_FOUND"));
    }
}

// Covers the two ways of reporting trouble: the check for a live service answers through its
// arguments, while key generation throws.
void TestEngineCryptoService::serviceChecks()
{
    TSimpleSignVerify engine;
    configure(engine, m_sandbox->port());
    bool live = false;
    // Filled beforehand, as a live service has to leave the message empty.
    QString message = QStringLiteral("old");
    engine.CheckIsCryptoServiceLive(live, message);
    QCOMPARE(live, true);
    QCOMPARE(message, QString());

    // The sandbox makes no key pairs: its refusal is the engine's failure.
    QBuffer subscriber;
    subscriber.setData("<Subscriber/>");
    QBuffer request;
    QByteArray signKey = "old";
    QByteArray crptKey = "old";
    try {
        engine.GenerateContactKeys(subscriber, request, signKey, crptKey);
        QFAIL("no error");
    } catch (const std::runtime_error &e) {
        // The service's text arrives unchanged and names the operation that was refused.
        QCOMPARE(QString::fromUtf8(e.what()),
                 QStringLiteral("Операция «createIAP» не поддерживается службой песочницы"));
    }

    // The port is changed on an engine that has already talked to the service, so the next call
    // has to use the new value.
    engine.setCryptoPort(closedPort());
    engine.CheckIsCryptoServiceLive(live, message);
    // The flag still held true from the first check, so the failed one must have written to it.
    QCOMPARE(live, false);
    QCOMPARE(message, QStringLiteral("Winsock НЕ удалось установить связь с CryptoServise"));
}

// The engine and the sandbox need an event loop's application object but no display, so the test
// can run on a machine without a screen.
QTEST_GUILESS_MAIN(TestEngineCryptoService)
#include "test_engine_cryptoservice.moc"
