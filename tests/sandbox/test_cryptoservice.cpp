// The sandbox's crypto service against hostile and malformed packages: the framing (zero and
// oversized lengths, cut packages, idle peers, several at once) over sockets, and the documents
// through the service's answer to one package.

#include "sandbox/cryptoservice.h"
#include "sandbox/cryptoservicekeys.h"
#include "sandbox/database.h"

#include <QFile>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using sandbox::CryptoKeyStore;
using sandbox::CryptoService;

namespace {

// Five bytes come out: the type, then the length with its lowest byte first. header(97, 300) gives
// 61 2C 01 00 00 in hexadecimal, since 300 is 0x012C. The length is free of any real document, so
// a row can announce more than it sends.
QByteArray header(quint8 type, quint32 length)
{
    QByteArray bytes(1, char(type));
    for (int shift = 0; shift < 32; shift += 8)
        bytes.append(char((length >> shift) & 0xFF));
    return bytes;
}

// The length counts bytes, not characters: a Cyrillic letter in UTF-8 adds two.
QByteArray package(quint8 type, const QByteArray &xml)
{
    return header(type, quint32(xml.size())) + xml;
}

// Type and children are pasted in without escaping, so a caller passes finished XML and can just
// as well pass a wrong value.
QByteArray request(const QByteArray &type, const QByteArray &children)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><OperationRequest Type=\"" + type + "\">" + children +
           "</OperationRequest>";
}

// Accepted under type 97. Other rows send the same bytes under another type or cut them short, so
// that only this one thing is wrong.
const QByteArray kListRequest = request("privateKeysEnumeration", "<KeyUsageMask>0x80</KeyUsageMask>"
                                                                  "<Restrictions>valid</Restrictions>"
                                                                  "<ReturnCertType>xml</ReturnCertType>");

// Compared byte for byte in documents(), so the line break after the XML declaration counts. Each
// error has type 96, whatever the request's type was. The text is not escaped here; an expected
// message with an ampersand or an angle bracket would need that.
QByteArray errorAnswer(const QString &text)
{
    return package(
        96, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<OperationResponse Type=\"errorReport\"><Error>" +
                text.toUtf8() + "</Error></OperationResponse>");
}

// Sends bytes on a new connection and gathers what comes back until the service closes it.
struct Exchange {
    QByteArray answer;
    // Stays false when the connection was never made, too. Tests that expect an empty answer check
    // this first, or a failed connection would look like a silent refusal.
    bool closed = false;
};

// The waits run this thread's event loop instead of blocking, because the socket sends and
// receives only while events are handled.
Exchange talk(quint16 port, const QByteArray &bytes, int closeWithinMs = 30000)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    Exchange result;
    if (!QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 30000))
        return result;
    // Only queues the bytes; they leave during the wait below.
    socket.write(bytes);
    // Each round reads before it looks at the state, so bytes that arrive together with the close
    // are gathered before the wait ends.
    result.closed = QTest::qWaitFor(
        [&] {
            result.answer += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        closeWithinMs);
    result.answer += socket.readAll();
    return result;
}

} // namespace

class TestCryptoServiceSandboxService : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this once before the tests, then runs them in the order declared here. A slot
    // ending in _data is no test: it fills the table of rows for the slot it is named after.
    void initTestCase();
    void documents_data();
    void documents();
    void framing_data();
    void framing();
    void idlePeerIsLetGo();
    void manyPeersAtOnce();
    void keysSurviveARestart();

private:
    // Declared first and so destroyed last: the services and the key store are gone before the
    // folder is removed.
    QTemporaryDir m_dir;
    // For calling answer() directly, without a socket.
    std::unique_ptr<CryptoKeyStore> m_keys;
    std::unique_ptr<CryptoService> m_service;
    std::unique_ptr<CryptoService> m_quickService; // lets idle peers go after 300 ms
};

void TestCryptoServiceSandboxService::initTestCase()
{
    sandbox::prepareDatabase(m_dir.path());
    // Idle peers are let go only after a minute here: a connection closed sooner was refused.
    m_service = std::make_unique<CryptoService>(m_dir.path());
    // Twice the 30000 ms that talk() waits, so in framing() an idle time-out cannot pass for a
    // refusal. Set before listen(), so that no peer is taken under another value.
    m_service->setIdleTimeout(60000);
    // Port 0 lets the system pick a free one; the tests ask port() for it.
    QVERIFY(m_service->listen(QHostAddress::LocalHost, 0));
    m_quickService = std::make_unique<CryptoService>(m_dir.path());
    m_quickService->setIdleTimeout(300);
    QVERIFY(m_quickService->listen(QHostAddress::LocalHost, 0));
    m_keys = std::make_unique<CryptoKeyStore>(m_dir.path());
}

void TestCryptoServiceSandboxService::documents_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("error");
    // Leaves out CertificateId, so that a row can omit it or put its own in front.
    const QByteArray signChildren = "<Password>x</Password><SigningTime>2024-3-5T9:7:3Z</SigningTime>"
                                    "<Content>YWJj</Content><ReturnCertType>xml</ReturnCertType>";
    QTest::newRow("unknown package type") << 42 << kListRequest << "Неизвестный тип пакета 42";
    QTest::newRow("answer type as request") << 96 << kListRequest << "Неизвестный тип пакета 96";
    QTest::newRow("not xml") << 97 << QByteArray("\x01\x02\x03 GET / HTTP/1.1")
                             << "Запрос не является xml-документом OperationRequest";
    // The declaration takes 38 bytes, so 60 ends inside the root's start tag, right after the
    // attribute name Type.
    QTest::newRow("cut xml") << 97 << kListRequest.left(60)
                             << "Запрос не является xml-документом OperationRequest";
    QTest::newRow("other root") << 97 << QByteArray("<OperationResponse Type=\"privateKeysEnumeration\"/>")
                                << "Запрос не является xml-документом OperationRequest";
    QTest::newRow("type of another package")
        << 98 << kListRequest << "Тип запроса «privateKeysEnumeration» не соответствует типу пакета 98";
    QTest::newRow("no mask") << 97
                             << request("privateKeysEnumeration", "<ReturnCertType>xml</ReturnCertType>")
                             << "В запросе нет элемента KeyUsageMask";
    QTest::newRow("bad mask") << 97
                              << request(
                                     "privateKeysEnumeration",
                                     "<KeyUsageMask>0x1FF</KeyUsageMask><ReturnCertType>xml</ReturnCertType>")
                              << "Неверная маска использования ключа «0x1FF»";
    QTest::newRow("certificates not as xml")
        << 97
        << request("privateKeysEnumeration",
                   "<KeyUsageMask>0x80</KeyUsageMask><ReturnCertType>der</ReturnCertType>")
        << "Служба описывает сертификаты только в виде xml";
    QTest::newRow("sign without identifier")
        << 98 << request("sign", signChildren) << "В запросе нет элемента CertificateId";
    // The form is right but February has no 30th, so checking the pattern alone would not catch
    // it. replace() changes its object, hence the copy.
    QTest::newRow("sign with a bad time")
        << 98
        << request("sign", "<CertificateId>AA</CertificateId>" +
                               QByteArray(signChildren).replace("2024-3-5", "2024-2-30"))
        << "Неверное время подписи «2024-2-30T9:7:3Z»";
    // The asterisk is outside the Base64 alphabet. QByteArray's default decoding skips such
    // characters, so only a strict check gives this error.
    QTest::newRow("sign content not base64")
        << 98
        << request("sign",
                   "<CertificateId>AA</CertificateId>" + QByteArray(signChildren).replace("YWJj", "Y*Jj"))
        << "Content не в кодировке Base64";
    QTest::newRow("sign empty content")
        << 98
        << request("sign", "<CertificateId>AA</CertificateId>" + QByteArray(signChildren).replace("YWJj", ""))
        << "Нет данных для подписи";
    // The three rows above carry the same unknown AA yet expect their own errors: time and content
    // have to be checked before the certificate is looked up.
    QTest::newRow("sign unknown certificate")
        << 98 << request("sign", "<CertificateId>AA</CertificateId>" + signChildren)
        << "Сертификат с идентификатором «AA» не найден";
    // The signature is well-formed Base64, so the refusal has to come from reading what it decodes
    // to.
    QTest::newRow("verify garbage")
        << 99
        << request(
               "verify",
               "<Content>YWJj</Content><Signature>MIIBAAAA</Signature><ReturnCertType>xml</ReturnCertType>")
        << "Подпись повреждена или имеет неверный формат";
    QTest::newRow("verify without signature")
        << 99 << request("verify", "<Content>YWJj</Content><ReturnCertType>xml</ReturnCertType>")
        << "В запросе нет элемента Signature";
    // Name and package number belong together here and in the next row; otherwise the mismatch
    // error would come instead.
    QTest::newRow("envelop") << 100 << request("envelopSubscriber", "<CertificateId>AA</CertificateId>")
                             << "Операция «envelopSubscriber» не поддерживается службой песочницы";
    QTest::newRow("iap") << 101 << request("createIAP", "<SOAP Encoding=\"Base64\">PHM+</SOAP>")
                         << "Операция «createIAP» не поддерживается службой песочницы";
    // Entities b, c and d each repeat the one before about 20 times and the mask repeats d four
    // times: some 32000 copies of a, over a million characters from a tiny request. It has to be
    // refused like broken XML.
    QTest::newRow("entity expansion")
        << 97
        << QByteArray(
               "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">"
               "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
               "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
               "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
               "<OperationRequest Type=\"privateKeysEnumeration\"><KeyUsageMask>&d;&d;&d;&d;</KeyUsageMask>"
               "</OperationRequest>")
        << "Запрос не является xml-документом OperationRequest";
}

void TestCryptoServiceSandboxService::documents()
{
    QFETCH(int, type);
    QFETCH(QByteArray, document);
    QFETCH(QString, error);
    QCOMPARE(CryptoService::answer(*m_keys, quint8(type), document), errorAnswer(error));
}

void TestCryptoServiceSandboxService::framing_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("type"); // of the answer; 0: none
    QTest::addColumn<QByteArray>("text");
    const QByteArray list = "<Certificates ValidAmount=\"3\">";
    QTest::newRow("whole list request") << package(97, kListRequest) << 97 << list;
    QTest::newRow("zero length") << header(97, 0) << 0 << QByteArray();
    // Only five bytes follow the header, so the refusal must rest on the announced length, not on
    // what arrives.
    QTest::newRow("beyond the limit")
        << header(98, CryptoService::kMaxRequestBytes + 1) + "<?xml" << 0 << QByteArray();
    // Read as a signed 32-bit number this length would be -1 and slip under an upper limit.
    QTest::newRow("4 GiB") << header(98, 0xFFFFFFFF) << 0 << QByteArray();
    // The limit itself is allowed: the body is read whole and fails only as XML. With the row one
    // byte above, this fixes the boundary.
    QTest::newRow("at the limit") << package(98, QByteArray(CryptoService::kMaxRequestBytes, 'x')) << 96
                                  << QByteArray("Запрос не является xml-документом OperationRequest");
    // Only the first package is answered; a second answer would break the size check in framing().
    QTest::newRow("two packages on one connection")
        << package(97, kListRequest) + package(97, kListRequest) << 97 << list;
}

void TestCryptoServiceSandboxService::framing()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, type);
    QFETCH(QByteArray, text);
    // Well before the idle time-out: a refused package is not waited for.
    const Exchange e = talk(m_service->port(), bytes, 30000);
    QVERIFY(e.closed);
    if (type == 0) {
        QCOMPARE(e.answer, QByteArray());
        return;
    }
    // One answer, then the connection closes.
    QVERIFY(e.answer.size() > 5);
    // Through quint8 first, because a plain char may be signed and turn a type above 127 negative.
    QCOMPARE(int(quint8(e.answer.at(0))), type);
    const auto *h = reinterpret_cast<const uchar *>(e.answer.constData());
    // The reverse of header(): 2C 01 00 00 gives 44 + 256 = 300.
    const qsizetype length = h[1] | h[2] << 8 | h[3] << 16 | h[4] << 24;
    // Equality, not a minimum, shows that nothing follows the one answer.
    QCOMPARE(e.answer.size(), 5 + length);
    QVERIFY2(e.answer.contains(text), e.answer.left(300).constData());
}

void TestCryptoServiceSandboxService::idlePeerIsLetGo()
{
    // A cut header, a cut document: closed after the idle time-out without an answer.
    for (const QByteArray &bytes : {QByteArray("\x61\x10", 2), package(97, kListRequest).left(30)}) {
        // The first case has two of the header's five bytes, the second a whole header and 25
        // bytes of its document.
        const Exchange e = talk(m_quickService->port(), bytes);
        QVERIFY(e.closed);
        QCOMPARE(e.answer, QByteArray());
    }
    // The service still answers.
    const Exchange after = talk(m_quickService->port(), package(97, kListRequest));
    QVERIFY(after.answer.contains("ValidAmount=\"3\""));
}

void TestCryptoServiceSandboxService::manyPeersAtOnce()
{
    // More idle peers than the service keeps open: the others wait, then are served.
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    // These sockets never send anything, and the vector keeps them open while the real request
    // waits its turn.
    for (int i = 0; i < CryptoService::kMaxConnections + 5; ++i) {
        idle.push_back(std::make_unique<QTcpSocket>());
        idle.back()->connectToHost(QHostAddress::LocalHost, m_quickService->port());
    }
    // Has to outlast the 300 ms idle time-out of the peers ahead of it, well within the 30 s that
    // talk() allows.
    const Exchange e = talk(m_quickService->port(), package(97, kListRequest));
    QVERIFY(e.closed);
    QVERIFY(e.answer.contains("ValidAmount=\"3\""));
}

void TestCryptoServiceSandboxService::keysSurviveARestart()
{
    // The files are made once; a second start reads them and lists the same certificates.
    const QByteArray before = CryptoService::answer(*m_keys, 97, kListRequest);
    QFile ivanov(CryptoKeyStore::keyFolder(m_dir.path()) + QStringLiteral("/ivanov.p12"));
    QVERIFY(ivanov.open(QIODevice::ReadOnly));
    const QByteArray file = ivanov.readAll();
    // A second store on the same folder stands in for the restart; m_keys stays alive beside it.
    CryptoKeyStore again(m_dir.path());
    QCOMPARE(CryptoService::answer(again, 97, kListRequest), before);
    // Opening by name again reads from the start and also notices a file put in place of the old
    // one, which the open handle could miss.
    ivanov.close();
    QVERIFY(ivanov.open(QIODevice::ReadOnly));
    QCOMPARE(ivanov.readAll(), file);
}

// Gives the sockets an event loop without needing a display.
QTEST_GUILESS_MAIN(TestCryptoServiceSandboxService)
#include "test_cryptoservice.moc"
