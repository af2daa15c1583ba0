// The crypto-service client on its own: time formats, request documents and packages, the
// reading of answers (every certificate rule, every error text), and the exchange against a
// scripted peer on loopback that answers with whatever bytes a case gives it.

#include "signature/cryptoservice.h"
#include "signature/cryptoservicewire.h"

#include "platform/ansicodepage.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <future>
#include <thread>

using namespace signature;
using namespace signature::cryptoservice;

namespace {

// Builds the expected moments, midnight unless a time is given. QDateTime compares instants, so a
// read value matches when it names the same moment, whatever time zone it carries.
QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

// The five bytes that open every package: the type, then the length as four bytes with the lowest
// first. header(97, 500) gives 61 F4 01 00 00. The length is a free argument, not measured from a
// body, so that cases can promise more than they send.
QByteArray header(quint8 type, quint32 length)
{
    QByteArray bytes(1, char(type));
    for (int shift = 0; shift < 32; shift += 8)
        bytes.append(char((length >> shift) & 0xFF));
    return bytes;
}

// A package whose length is true. The size counts bytes of UTF-8, not characters, so each Cyrillic
// letter in the document adds two.
QByteArray answerPackage(quint8 type, const QByteArray &xml)
{
    return header(type, quint32(xml.size())) + xml;
}

// Stands first in the built answers because the reader expects the root as the second child of the
// document. An answer with no node ahead of its root is refused, as the "no declaration" row
// shows.
const QByteArray kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

// Every field of a certificate element with a value of its own; the attribute "Oid" spelled in
// several cases, decoys with near OIDs, blank padding that the reader keeps and line feeds and
// tabs that it removes.
const QByteArray kFullCertificate = R"(<Certificate>
  <CertificateValidity><NotBefore>2025-02-03T04:05:06Z</NotBefore><NotAfter>2027-8-9T10:11:12Z</NotAfter></CertificateValidity>
  <Subject>
    <CN Oid="2.5.4.3">
	Иванов Сергей Петрович
</CN>
    <X OID="2.5.4.3.1">decoy</X>
    <O oid="2.5.4.10">ООО «Метиз»</O>
    <C Oid="2.5.4.6">RU</C>
    <L Oid="2.5.4.7">Череповец</L>
    <S Oid="2.5.4.8">Вологодская область</S>
    <D Oid="1.3.6.1.4.1.12156.2.2.5">Заречный район</D>
    <STREET Oid="2.5.4.9"> ул. Мира, д. 30 </STREET>
    <PC Oid="2.5.4.17">162600</PC>
    <T Oid="2.5.4.12">Генеральный директор</T>
    <OU Oid="2.5.4.11">Дирекция</OU>
    <SN Oid="2.5.4.4">Иванов</SN>
    <N Oid="2.5.4.41">Сергей Петрович</N>
    <P Oid="1.3.6.1.4.1.12156.2.2.17">паспорт 1904 123456</P>
  </Subject>
  <Issuer>
    <CN Oid="2.5.4.3">УЦ ОРВУ</CN>
    <O Oid="2.5.4.10">АО «ОРВУ»</O>
    <C Oid="2.5.4.6">BY</C>
    <L Oid="2.5.4.7">Москва</L>
    <S Oid="2.5.4.8">77 г. Москва</S>
    <STREET Oid="2.5.4.9">ул. Биржевая, д. 1</STREET>
    <E Oid="1.2.840.113549.1.9.1">ca@orvu.test</E>
  </Issuer>
  <Extensions>
    <SKI Oid="2.5.29.14">A1B2C3</SKI>
    <AKI Oid="2.5.29.35">KeyID=D4E5F6</AKI>
    <KU Oid="2.5.29.15">Цифровая подпись (80)</KU>
    <PS Oid="1.3.6.1.4.1.12656.5.3">MP1234567</PS>
    <PS2 Oid="1.2.112.1.2.1.1.1.1.1">ignored-serial</PS2>
    <IF Oid="1.2.643.6.3.1.2.1">Юридическое лицо</IF>
    <LegalStatus><PrivatePerson Description="ignored-status"/></LegalStatus>
    <U2 Oid="1.3.6.1.4.1.12656.104.3">ignored-unp</U2>
    <U1 Oid="1.3.6.1.4.1.12156.2.2.18">3528000001</U1>
    <BC Oid="2.5.29.19">Тип субъекта=Конечный субъект</BC>
    <EKU Oid="2.5.29.37">1.3.6.1.5.5.7.3.2</EKU>
    <ORVU-TradePermissions><ORVU-VisitorPermission/></ORVU-TradePermissions>
    <CD Oid="1.3.6.1.4.1.12156.2.2.2.1">Доверенность</CD>
    <CN2 Oid="1.3.6.1.4.1.12156.2.2.2.2">47/2026</CN2>
    <C3 Oid="1.3.6.1.4.1.12156.2.2.2.3">15-01-2026</C3>
    <C4 Oid="1.3.6.1.4.1.12156.2.2.2.4">16-01-2026 08:30</C4>
    <C5 Oid="1.3.6.1.4.1.12156.2.2.2.5">31-12-2026</C5>
  </Extensions>
  <SubjectPublicKeyInfo><PublicKey>04ABCDEF</PublicKey><SignPublicKey>ignored-key</SignPublicKey></SubjectPublicKeyInfo>
</Certificate>)";

// The second choices of every rule that has them.
const QByteArray kFallbackCertificate = R"(<Certificate>
  <CertificateValidity><NotBefore>2024-1-2</NotBefore></CertificateValidity>
  <Subject><CN Oid="2.5.4.3">Кузнецов Д. А.</CN></Subject>
  <Issuer><CN Oid="2.5.4.3">УЦ</CN></Issuer>
  <Extensions>
    <PS2 Oid="1.2.112.1.2.1.1.1.1.1">KH7654321</PS2>
    <ExtKeyUsage><SmallUndertaker Description="ИП"/></ExtKeyUsage>
    <U3 Oid="1.2.112.1.3.1.1.1.4.1"></U3>
    <U4 Oid="1.2.112.1.2.1.1.1.1.2">190000004</U4>
    <ORVU-TradePermissions><ORVU-TraderPermission/></ORVU-TradePermissions>
    <contact-Procuration>
      <A Oid="1.3.6.1.4.1.12156.2.2.2.1">Приказ</A>
      <B Oid="1.3.6.1.4.1.12156.2.2.2.3">01-02-2025</B>
    </contact-Procuration>
    <Procuration>
      <ProcurationType>ignored-type</ProcurationType>
      <ProcurationNumber>12-к</ProcurationNumber>
      <ProcurationIssueDate>2025-01-31</ProcurationIssueDate>
      <PrivilegesStartTime>2025-02-01T00:00:00Z</PrivilegesStartTime>
      <PrivilegesEndTime>2025-12-31T23:59:59Z</PrivilegesEndTime>
    </Procuration>
  </Extensions>
  <SubjectPublicKeyInfo><PublicKey></PublicKey><SignPublicKey>SPK-1</SignPublicKey></SubjectPublicKeyInfo>
</Certificate>)";

// Wraps raw XML in an answer that passes the root checks. Neither argument is escaped, so callers
// pass finished markup, and the children may be plain text where a case needs an answer without
// elements.
QByteArray response(const QByteArray &type, const QByteArray &children)
{
    return kDeclaration + "\n<OperationResponse Type=\"" + type + "\">" + children + "</OperationResponse>";
}

// The amount is text and is not derived from the certificates, so a case can make the two disagree
// or pass a word where a number belongs.
QByteArray listResponse(const QByteArray &amount, const QByteArray &certificates)
{
    return response("privateKeysEnumeration",
                    "<Certificates ValidAmount=\"" + amount + "\">" + certificates + "</Certificates>");
}

// A peer on loopback, on a thread of its own (the client blocks the test's thread): takes one
// connection, reads one whole request package and answers with the given bytes, then closes;
// or, when told to hold, answers nothing and waits for the client to go.
class ScriptedPeer {
public:
    // Answer sends the scripted bytes and closes. Hold reads the request just the same but stays
    // silent, which leaves the client to end the exchange.
    enum Mode { Answer, Hold };
    // Returns only when the peer is listening, so port() is valid at once and a client may connect
    // straight away.
    explicit ScriptedPeer(QByteArray answer, Mode mode = Answer) : m_answer(std::move(answer)), m_mode(mode)
    {
        // The promise is a local that run() takes by reference. The wait in ready.get() keeps it
        // in scope until run() has published the port, and run() does not use it again after that.
        std::promise<quint16> port;
        auto ready = port.get_future();
        m_thread = std::thread([this, &port] { run(port); });
        // Written here by the test's thread, not by run(), so port() reads a value that the peer's
        // thread never touches.
        m_port = ready.get();
    }
    // A std::thread that is still joinable when destroyed terminates the program, so the peer is
    // always waited for. If no client ever connects, this takes until the 60-second wait in run()
    // gives up.
    ~ScriptedPeer()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    quint16 port() const { return m_port; }
    // The request as the peer received it (after the client is done).
    QByteArray request()
    {
        // The join is what makes reading m_request without a lock correct: the peer's thread has
        // ended and all its writes are visible. It also leaves the thread no longer joinable, so a
        // second call and the destructor skip this step. Called too early, it blocks until the
        // client has gone or a wait runs out.
        if (m_thread.joinable())
            m_thread.join();
        return m_request;
    }

private:
    void run(std::promise<quint16> &port)
    {
        // Server and socket are created, used and destroyed on this thread, since Qt sockets
        // belong to the thread that made them. There is no event loop here, so every step below is
        // driven by a blocking waitFor call.
        QTcpServer server;
        // Port 0 lets the system choose a free port, so tests running side by side do not collide.
        server.listen(QHostAddress::LocalHost, 0);
        // Must come after listen(): this releases the constructor, and a client that connects
        // before the wait below is simply queued by the listening socket.
        port.set_value(server.serverPort());
        // The 60-second limits here and below only keep a failed test from hanging for good. In a
        // normal run the client acts long before.
        if (!server.waitForNewConnection(60000))
            return;
        // The server is the parent of this socket. Being declared later, the pointer deletes the
        // socket before the server goes, so it is not deleted twice.
        std::unique_ptr<QTcpSocket> socket(server.nextPendingConnection());
        while (true) {
            // The length can be decoded only once all five header bytes are in. TCP may deliver
            // the request in any pieces, so the check is repeated after each read.
            if (m_request.size() >= 5) {
                const auto *h = reinterpret_cast<const uchar *>(m_request.constData());
                // Each byte is widened before the shift, since a last byte of 0x80 or more moved
                // by 24 would not fit an int. The bytes A2 01 00 00 give 0x01A2, that is 418.
                const qint64 length =
                    qint64(h[1]) | qint64(h[2]) << 8 | qint64(h[3]) << 16 | qint64(h[4]) << 24;
                if (m_request.size() >= 5 + length)
                    break;
            }
            // Also fails when the client closes early. What has arrived stays in m_request, so the
            // comparison in the test then shows the incomplete request.
            if (!socket->waitForReadyRead(60000))
                return;
            m_request += socket->readAll();
        }
        // Reached only with a complete request in hand, so the client has sent everything before
        // it sees an answer or a close.
        if (m_mode == Answer) {
            // write() only fills a buffer. Without an event loop the bytes leave during
            // waitForBytesWritten, hence the loop until the buffer is empty. A client that refuses
            // the answer and closes makes the wait fail, which ends the loop too.
            socket->write(m_answer);
            while (socket->bytesToWrite() > 0 && socket->waitForBytesWritten(60000)) {
            }
            socket->disconnectFromHost();
        }
        // In Hold mode this is where the peer waits for the client to give up. In Answer mode the
        // close may already be complete, and waitForDisconnected must not be called on an
        // unconnected socket, hence the check of the state.
        if (socket->state() != QAbstractSocket::UnconnectedState)
            socket->waitForDisconnected(60000);
    }

    QByteArray m_answer;
    Mode m_mode;
    // Filled by the peer's thread alone. The test may look at it only through request(), which
    // joins first.
    QByteArray m_request;
    quint16 m_port = 0;
    // Starts empty and is assigned in the constructor's body, when all members are already
    // initialised. Starting it in the initialiser list would let run() work on members that do not
    // exist yet if the order of declaration changed.
    std::thread m_thread;
};

// A port on which nothing listens (just given up by a server of ours).
quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    // The number is taken before the server is destroyed on return, and destroying it closes the
    // port. Nobody connected to it, so a connection attempt is refused rather than left waiting.
    return server.serverPort();
}

} // namespace

// Qt Test runs the private slots in the order of their declaration, each on a fresh pass over its
// rows. A slot whose name ends in _data is not a test itself: it fills the table from which the
// slot of the same name fetches one row at a time. The cases share no members, so each one builds
// its own client, peer and streams.
class TestCryptoService : public QObject {
    Q_OBJECT

private slots:
    void signingTimeFormat_data();
    void signingTimeFormat();
    void dateReading_data();
    void dateReading();
    void requestDocuments();
    void fullCertificate();
    void fallbackCertificate();
    void certificateSubjectName();
    void answerChecks_data();
    void answerChecks();
    void certificateList_data();
    void certificateList();
    void signAnswer_data();
    void signAnswer();
    void verifyAnswer_data();
    void verifyAnswer();
    void soapAndIapAnswers();
    void packageReading_data();
    void packageReading();
    void oversizedLengthIsNotRead_data();
    void oversizedLengthIsNotRead();
    void exchange_data();
    void exchange();
    void slowPeerTimesOut();
    void unreachableService_data();
    void unreachableService();
    void signSendsItsRequest();
    void emptyContent();
    void missingFile();
};

void TestCryptoService::signingTimeFormat_data()
{
    QTest::addColumn<QDateTime>("moment");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no leading zeros") << utc(2024, 3, 5, 9, 7, 3) << "2024-3-5T9:7:3Z";
    QTest::newRow("two digits") << utc(2026, 12, 18, 23, 59, 58) << "2026-12-18T23:59:58Z";
    // The zone is three hours ahead of UTC, where this moment is 11:00:01. The expected text keeps
    // 14, so the fields come from the moment's own clock and the Z is added without any
    // conversion.
    QTest::newRow("local time written unchanged")
        << QDateTime(QDate(2025, 6, 1), QTime(14, 0, 1), QTimeZone(3 * 3600)) << "2025-6-1T14:0:1Z";
    // Below the range the date, hour and second are replaced by the start of 2000 while the minute
    // passes through: 23:45:59 becomes 0:45:0.
    QTest::newRow("before 2000: minute kept") << utc(1999, 12, 31, 23, 45, 59) << "2000-1-1T0:45:0Z";
    // Both end years belong to the range, so this row and the next come out unchanged, down to the
    // second.
    QTest::newRow("2000 itself") << utc(2000, 1, 1, 1, 2, 3) << "2000-1-1T1:2:3Z";
    QTest::newRow("2127 itself") << utc(2127, 12, 31, 1, 2, 3) << "2127-12-31T1:2:3Z";
    // Above the range the same happens at the other end: 5:06:07 becomes 23:6:59, with only the
    // minute taken from the input.
    QTest::newRow("from 2128: minute kept") << utc(2128, 1, 1, 5, 6, 7) << "2127-12-31T23:6:59Z";
    // A null QDateTime plays the part of the date-time 0, which lies before 2000 and has minute 0,
    // so it lands on the lower limit.
    QTest::newRow("date-time 0") << QDateTime() << "2000-1-1T0:0:0Z";
}

void TestCryptoService::signingTimeFormat()
{
    QFETCH(QDateTime, moment);
    QFETCH(QString, expected);
    QCOMPARE(FormattedTimeForCS(moment), expected);
}

void TestCryptoService::dateReading_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("dayFirst");
    QTest::addColumn<QDateTime>("expected"); // null with ok: the date-time 0
    QTest::addColumn<bool>("ok");
    QTest::newRow("year first with time")
        << "2026-01-15T10:20:30Z" << false << utc(2026, 1, 15, 10, 20, 30) << true;
    // The reader accepts the unpadded form that FormattedTimeForCS writes, so a time sent in a
    // request can be read back.
    QTest::newRow("short numbers") << "2024-3-5T9:7:3Z" << false << utc(2024, 3, 5, 9, 7, 3) << true;
    QTest::newRow("date only") << "2024-03-05" << false << utc(2024, 3, 5) << true;
    QTest::newRow("hours and minutes") << "05-03-2024 09:07" << true << utc(2024, 3, 5, 9, 7) << true;
    QTest::newRow("day first") << "15-01-2026" << true << utc(2026, 1, 15) << true;
    // The first T is taken as the separator of date and time. The second one remains in the text,
    // where only a closing Z is accepted, and the reading fails.
    QTest::newRow("only the first T goes") << "2026-01-15T10:20:30T" << false << QDateTime() << false;
    // An empty text is a valid answer, not an error: it gives the null date-time. Compare the last
    // row, where a lone Z leaves no date either and yet throws.
    QTest::newRow("empty is 0") << "" << false << QDateTime() << true;
    // The order of the fields is never guessed from the text. The same string is read correctly
    // two rows up from here with the day first, and throws when the year is expected first.
    QTest::newRow("day first read year first") << "15-01-2026" << false << QDateTime() << false;
    QTest::newRow("no such month") << "2026-13-01" << false << QDateTime() << false;
    // 2026 is not a leap year, so 29 February is refused instead of rolling over to 1 March.
    QTest::newRow("no such day") << "2026-02-29" << false << QDateTime() << false;
    QTest::newRow("hour 24") << "2026-01-01T24:00:00Z" << false << QDateTime() << false;
    QTest::newRow("words") << "вчера" << false << QDateTime() << false;
    QTest::newRow("Z alone") << "Z" << false << QDateTime() << false;
}

void TestCryptoService::dateReading()
{
    QFETCH(QString, text);
    QFETCH(bool, dayFirst);
    QFETCH(QDateTime, expected);
    QFETCH(bool, ok);
    const DatePattern pattern = dayFirst ? DatePattern::DayMonthYear : DatePattern::YearMonthDay;
    if (!ok) {
        // Passes only if a ReadError, or a type derived from it, is thrown. The callers that read
        // whole answers turn it into an error text, which the tables further down check.
        QVERIFY_THROWS_EXCEPTION(ReadError, ConvertDateTimeStringToTDateTime(text, pattern));
        return;
    }
    const QDateTime read = ConvertDateTimeStringToTDateTime(text, pattern);
    // Nullness is compared first, so a null result where a date was due fails here, and the
    // comparison of moments runs only on real dates.
    QCOMPARE(read.isNull(), expected.isNull());
    if (!expected.isNull())
        QCOMPARE(read, expected);
}

void TestCryptoService::requestDocuments()
{
    // Unlike kDeclaration, this one ends with a line feed. The documents are compared byte for
    // byte, so the order of the elements and the absence of blanks between them are fixed here as
    // well.
    const QByteArray decl = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    QCOMPARE(CreateBufForCertificateList(),
             decl +
                 "<OperationRequest Type=\"privateKeysEnumeration\"><KeyUsageMask>0x80</KeyUsageMask>"
                 "<Restrictions>valid</Restrictions><ReturnCertType>xml</ReturnCertType></OperationRequest>");
    // Shows the three treatments side by side: markup characters in the password are escaped, the
    // time takes the unpadded form, and the content goes out as Base64, "abc" becoming YWJj.
    QCOMPARE(CreateBufForSignString(QStringLiteral("A1B2"), QStringLiteral("пароль<&>"),
                                    utc(2024, 3, 5, 9, 7, 3), QByteArray("abc")),
             decl + "<OperationRequest Type=\"sign\"><CertificateId>A1B2</CertificateId>"
                    "<Password>пароль&lt;&amp;&gt;</Password><SigningTime>2024-3-5T9:7:3Z</SigningTime>"
                    "<Content>YWJj</Content><ReturnCertType>xml</ReturnCertType></OperationRequest>");
    // The signature is already Base64 text and is inserted as it stands, while the content is
    // encoded: "ab" becomes YWI=.
    QCOMPARE(CreateBufForVerifySignature(QByteArray("ab"), QStringLiteral("MIIB+/==")),
             decl + "<OperationRequest Type=\"verify\"><Content>YWI=</Content><Signature>MIIB+/==</Signature>"
                    "<ReturnCertType>xml</ReturnCertType></OperationRequest>");
    // The explicit size of 2 matters: built from the literal alone, the array would end before the
    // zero byte. FF 00 encodes to /wA=, so a zero inside the data survives.
    QCOMPARE(CreateBufForEnvelopSubscriberString(QStringLiteral("C3"), QStringLiteral("p"),
                                                 utc(2030, 10, 11, 12, 13, 14), QByteArray("\xff\x00", 2)),
             decl + "<OperationRequest Type=\"envelopSubscriber\"><CertificateId>C3</CertificateId>"
                    "<Password>p</Password><SigningTime>2030-10-11T12:13:14Z</SigningTime>"
                    "<Subscriber Encoding=\"Base64\">/wA=</Subscriber></OperationRequest>");
    QCOMPARE(CreateBufForCreateIapString(QByteArray("<soap/>")),
             decl + "<OperationRequest Type=\"createIAP\"><SOAP Encoding=\"Base64\">PHNvYXAvPg==</SOAP>"
                    "</OperationRequest>");
    // The list for signing is the default list, so a change to the default request changes this
    // one too. The two lists checked next differ from it in the key usage mask.
    QCOMPARE(CreateBufForSignCertificateList(), CreateBufForCertificateList());
    QVERIFY(CreateBufForCryptCertificateList().contains("<KeyUsageMask>0x08</KeyUsageMask>"));
    QVERIFY(CreateBufForAllCertificateList().contains("<KeyUsageMask>0xFF</KeyUsageMask>"));
    // The literal is split because \x00 followed directly by "abc" would be read as one long
    // hexadecimal escape. The size of 8, five header bytes and three of content, keeps the zeros
    // in the length from cutting it short.
    QCOMPARE(makePackage(97, "abc"), QByteArray("\x61\x03\x00\x00\x00"
                                                "abc",
                                                8));
    // A length above 255 proves the byte order: 0x01A2 is written as A2 01 00 00. With the 3 of
    // the previous check only the position of one byte was tested.
    QCOMPARE(makePackage(101, QByteArray(0x01A2, 'x')).left(5), QByteArray("\x65\xA2\x01\x00\x00", 5));
}

void TestCryptoService::fullCertificate()
{
    // The fixture has no declaration, so its first child element is the certificate itself.
    // Answers from the service reach readCertificate through their root instead.
    const std::optional<XmlNode> xml = loadXml(kFullCertificate);
    QVERIFY(xml);
    TCertificateInfo c;
    readCertificate(*xml->firstChildElement(), c, platform::AnsiCodePage());
    QCOMPARE(c.ValidFrom, utc(2025, 2, 3, 4, 5, 6));
    QCOMPARE(c.ValidTo, utc(2027, 8, 9, 10, 11, 12));
    // In the fixture this text is surrounded by line feeds and a tab, which are removed. The
    // neighbour with OID 2.5.4.3.1 must not be taken for it, so OIDs are compared whole and not by
    // their beginning.
    QCOMPARE(c.SubjectCommonName, QStringLiteral("Иванов Сергей Петрович"));
    // This element spells the attribute "oid" in lower case, so the name of the attribute is
    // matched without regard to case.
    QCOMPARE(c.SubjectOrganizationName, QStringLiteral("ООО «Метиз»"));
    QCOMPARE(c.SubjectCountryName, QStringLiteral("RU"));
    QCOMPARE(c.SubjectCity, QStringLiteral("Череповец"));
    QCOMPARE(c.SubjectRegion, QStringLiteral("Вологодская область"));
    QCOMPARE(c.SubjectDistrict, QStringLiteral("Заречный район"));
    // The blanks at both ends stay. Only line feeds and tabs are removed, and a general trim here
    // would change the stored address.
    QCOMPARE(c.SubjectStreet, QStringLiteral(" ул. Мира, д. 30 "));
    QCOMPARE(c.SubjectZip, QStringLiteral("162600"));
    QCOMPARE(c.SubjectTitle, QStringLiteral("Генеральный директор"));
    QCOMPARE(c.SubjectOrganizationUnit, QStringLiteral("Дирекция"));
    QCOMPARE(c.SubjectSurName, QStringLiteral("Иванов"));
    QCOMPARE(c.SubjectSubjectName, QStringLiteral("Сергей Петрович"));
    QCOMPARE(c.PassportInfo, QStringLiteral("паспорт 1904 123456"));
    QCOMPARE(c.IssuerCommonName, QStringLiteral("УЦ ОРВУ"));
    QCOMPARE(c.IssuerOrganizationName, QStringLiteral("АО «ОРВУ»"));
    QCOMPARE(c.IssuerCountryName, QStringLiteral("BY"));
    QCOMPARE(c.IssuerCity, QStringLiteral("Москва"));
    QCOMPARE(c.IssuerRegion, QStringLiteral("77 г. Москва"));
    QCOMPARE(c.IssuerStreet, QStringLiteral("ул. Биржевая, д. 1"));
    QCOMPARE(c.IssuerMail, QStringLiteral("ca@orvu.test"));
    QCOMPARE(c.IDCertificate, QStringLiteral("A1B2C3"));
    QCOMPARE(c.Keyldentifier, QStringLiteral("A1B2C3"));
    QCOMPARE(c.IssuerKeyldentifier, QStringLiteral("KeyID=D4E5F6"));
    QCOMPARE(c.KeyUsage, QStringLiteral("Цифровая подпись (80)"));
    // Two OIDs can supply the serial. The first choice has a text here, so "ignored-serial" must
    // not appear.
    QCOMPARE(c.PassportSerial, QStringLiteral("MP1234567"));
    // The element found by OID wins over the description under LegalStatus.
    QCOMPARE(c.IncorporationForm, QStringLiteral("Юридическое лицо"));
    // In the fixture the ignored number stands before the one taken. The choice therefore follows
    // the order of the rules, not the order of the elements in the document.
    QCOMPARE(c.UNP, QStringLiteral("3528000001"));
    QCOMPARE(c.SubjectType, QStringLiteral("Тип субъекта=Конечный субъект"));
    QCOMPARE(c.ExtendedKeyUsage, QStringLiteral("1.3.6.1.5.5.7.3.2"));
    QCOMPARE(c.IsCanBeVisitor, true);
    QCOMPARE(c.SubjectCredentialDocum, QStringLiteral("Доверенность"));
    QCOMPARE(c.SubjectCredentialNum, QStringLiteral("47/2026"));
    // The credential dates given under OIDs are read with the day first, unlike the validity dates
    // above: 15-01-2026 is 15 January. The next field shows that hours and minutes may follow.
    QCOMPARE(c.SubjectCredentialDate, utc(2026, 1, 15));
    QCOMPARE(c.SubjectCredentialDateBegin, utc(2026, 1, 16, 8, 30));
    QCOMPARE(c.SubjectCredentialDateEnd, utc(2026, 12, 31));
    // PublicKey is preferred, and SignPublicKey is used only when the former has no text, as the
    // fallback certificate shows.
    QCOMPARE(c.PublicKey, QStringLiteral("04ABCDEF"));
    // readCertificate composes this line itself from the fields just read, with the organisation
    // in brackets and the dates as day, month and year. It has to run after both validity dates
    // and the issuer are in place.
    QCOMPARE(
        c.CertSubjectName,
        QStringLiteral("Иванов Сергей Петрович (ООО «Метиз») на период с 03.02.2025 по 09.08.2027 УЦ ОРВУ"));
}

void TestCryptoService::fallbackCertificate()
{
    const std::optional<XmlNode> xml = loadXml(kFallbackCertificate);
    QVERIFY(xml);
    TCertificateInfo c;
    readCertificate(*xml->firstChildElement(), c, platform::AnsiCodePage());
    QCOMPARE(c.ValidFrom, utc(2024, 1, 2));
    // The fixture has no NotAfter. A missing date is no error and leaves the field null.
    QVERIFY(c.ValidTo.isNull());
    QCOMPARE(c.IDCertificate, QString());
    QCOMPARE(c.PassportSerial, QStringLiteral("KH7654321"));
    // With neither the OID nor a legal status, the description of SmallUndertaker under
    // ExtKeyUsage is the last choice.
    QCOMPARE(c.IncorporationForm, QStringLiteral("ИП"));
    // The element tried earlier exists but has no text. An empty text counts as missing, so the
    // search goes on to the next OID.
    QCOMPARE(c.UNP, QStringLiteral("190000004"));
    // The permissions element is there but holds the trader's permission, so its mere presence is
    // not enough.
    QCOMPARE(c.IsCanBeVisitor, false);
    QCOMPARE(c.SubjectCredentialDocum, QStringLiteral("Приказ"));
    // The fallback works field by field. The kind of document above came from contact-Procuration,
    // which has no number, so the number alone is taken from Procuration.
    QCOMPARE(c.SubjectCredentialNum, QStringLiteral("12-к"));
    // Read with the day first from 01-02-2025, so 1 February. The issue date in Procuration, 31
    // January, is passed over because the OID gave a date.
    QCOMPARE(c.SubjectCredentialDate, utc(2025, 2, 1));
    QCOMPARE(c.SubjectCredentialDateBegin, utc(2025, 2, 1));
    // The dates under Procuration have the year first and may carry a time, so the two sources of
    // one field need different patterns.
    QCOMPARE(c.SubjectCredentialDateEnd, utc(2025, 12, 31, 23, 59, 59));
    QCOMPARE(c.PublicKey, QStringLiteral("SPK-1"));
    // The null end date is printed as 30.12.1899, the day of the date-time 0. Without an
    // organisation the brackets vanish altogether, with no empty pair left behind.
    QCOMPARE(c.CertSubjectName, QStringLiteral("Кузнецов Д. А. на период с 02.01.2024 по 30.12.1899 УЦ"));

    // The legal status's first choice, and no "Extensions" at all.
    const std::optional<XmlNode> other =
        loadXml("<Certificate><Extensions><LegalStatus>"
                "<PrivatePerson Description=\"Физическое лицо\"/>"
                "<ArtificalPerson Description=\"Юридическое лицо\"/>"
                "</LegalStatus><ExtKeyUsage><SmallUndertaker Description=\"ИП\"/>"
                "</ExtKeyUsage></Extensions></Certificate>");
    QVERIFY(other);
    TCertificateInfo d;
    readCertificate(*other->firstChildElement(), d, platform::AnsiCodePage());
    // ArtificalPerson wins although PrivatePerson stands before it, and both come ahead of
    // SmallUndertaker. The element name is spelled as the reader looks for it, so correcting the
    // spelling here would break the match.
    QCOMPARE(d.IncorporationForm, QStringLiteral("Юридическое лицо"));

    const std::optional<XmlNode> bare = loadXml("<Certificate><Subject><CN Oid=\"2.5.4.3\">Б</CN></Subject>"
                                                "<ORVU-TradePermissions><ORVU-VisitorPermission/>"
                                                "</ORVU-TradePermissions></Certificate>");
    QVERIFY(bare);
    TCertificateInfo e;
    // A mark to tell "not touched" from "set to empty": in the fallback certificate, which has
    // Extensions but no key identifier, the same field ends up empty.
    e.IDCertificate = QStringLiteral("left over");
    readCertificate(*bare->firstChildElement(), e, platform::AnsiCodePage());
    QCOMPARE(e.SubjectCommonName, QStringLiteral("Б"));
    QCOMPARE(e.IDCertificate, QStringLiteral("left over")); // no "Extensions": not touched
    // The permission stands directly under Certificate in this document. It counts only inside
    // Extensions.
    QCOMPARE(e.IsCanBeVisitor, false);
}

void TestCryptoService::certificateSubjectName()
{
    TCertificateInfo c;
    c.SubjectCommonName = QStringLiteral("Петрова А. В.");
    // One minute before midnight: the description must still show 02.01.2026, so the time is
    // dropped without rounding or a shift to another zone.
    c.ValidFrom = utc(2026, 1, 2, 23, 59);
    c.ValidTo = utc(2029, 11, 30);
    c.IssuerCommonName = QStringLiteral("УЦ");
    QCOMPARE(CertSubjectName(c), QStringLiteral("Петрова А. В. на период с 02.01.2026 по 30.11.2029 УЦ"));
    // Only this field changes between the two comparisons, which ties the bracketed part to the
    // organisation being filled.
    c.SubjectOrganizationName = QStringLiteral("АО «Сбыт»");
    QCOMPARE(CertSubjectName(c),
             QStringLiteral("Петрова А. В. (АО «Сбыт») на период с 02.01.2026 по 30.11.2029 УЦ"));
}

void TestCryptoService::answerChecks_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("error");
    QTest::newRow("no declaration") << QByteArray("<OperationResponse Type=\"sign\"/>")
                                    << "НЕ удалось получить корневой элемент из xml: ";
    // The first child is skipped without a look at its kind, so a comment serves as well as a
    // declaration.
    QTest::newRow("comment instead of declaration")
        << QByteArray("<!-- x --><OperationResponse Type=\"x\"><Certificates "
                      "ValidAmount=\"0\"/></OperationResponse>")
        << "";
    QTest::newRow("other root") << kDeclaration + "<Response Type=\"errorReport\"/>"
                                << "НЕ удалось найти тэг: OperationResponse";
    // The root is taken by position, not searched for. With a comment after the declaration, the
    // second child is that comment, and the real root behind it is not considered.
    QTest::newRow("second child a comment") << kDeclaration + "<!-- c --><OperationResponse Type=\"x\"/>"
                                            << "НЕ удалось найти тэг: OperationResponse";
    // The name "type" in lower case does not count here, in contrast to the attribute "Oid". The
    // missing type is reported before the content is looked at, so the text "x" does not appear.
    QTest::newRow("no type") << kDeclaration +
                                    "<OperationResponse type=\"errorReport\"><E>x</E></OperationResponse>"
                             << "НЕ удалось определить тип ответа от CryptoService";
    // Only the first child element supplies the message, and its tabs and line feeds are removed
    // while the blanks between words remain.
    QTest::newRow("error report")
        << kDeclaration + "<OperationResponse Type=\"errorReport\"><Error>\n\tКлюч не найден\t\n</Error>"
                          "<Other>второй</Other></OperationResponse>"
        << "Ключ не найден";
    QTest::newRow("error report without text")
        << kDeclaration + "<OperationResponse Type=\"errorReport\"><Error/></OperationResponse>"
        << "НЕ удалось прочесть ошибку от CryptoService";
    // Text directly under the root is not taken as the message. There has to be an element to read
    // it from.
    QTest::newRow("error report without child")
        << kDeclaration + "<OperationResponse Type=\"errorReport\">текст</OperationResponse>"
        << "НЕ удалось прочесть ошибку от CryptoService";
}

void TestCryptoService::answerChecks()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, error);
    const std::optional<XmlNode> document = loadXml(xml);
    QVERIFY(document);
    const XmlNode *root = nullptr;
    QCOMPARE(checkAnswer(*document, &root), error);
    // The root is handed out exactly when there is no error, so callers may use the pointer once
    // they have checked the text. An error report gives no root either.
    QCOMPARE(root != nullptr, error.isEmpty());
}

void TestCryptoService::certificateList_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QStringList>("names"); // SubjectCommonName of each certificate read
    QTest::addColumn<QString>("error");
    const QByteArray a = "<Certificate><Subject><CN Oid=\"2.5.4.3\">Первый</CN></Subject></Certificate>";
    const QByteArray b = "<Certificate><Subject><CN Oid=\"2.5.4.3\">Второй</CN></Subject></Certificate>";
    // The validity dates are read with the year first, so this day-first date makes the reading of
    // the certificate throw.
    const QByteArray bad = "<Certificate><CertificateValidity><NotBefore>31-12-2026</NotBefore>"
                           "</CertificateValidity></Certificate>";
    // The amount is an upper limit, not a promise: 3 with two certificates present is accepted.
    // The foreign element between them is skipped.
    QTest::newRow("amount above the certificates")
        << listResponse("3", a + "<Other/>" + b) << QStringList{"Первый", "Второй"} << "";
    // The limit also cuts: with an amount of 1 the second certificate is left out without an
    // error.
    QTest::newRow("amount below the certificates") << listResponse("1", a + b) << QStringList{"Первый"} << "";
    QTest::newRow("none") << listResponse("0", a) << QStringList{} << "";
    // The list is taken as the first element under the root whatever it is called. The name
    // Certificates appears only in the error texts.
    QTest::newRow("any name of the certificates element")
        << response("x", "<Список ValidAmount=\"2\">" + b + "</Список>") << QStringList{"Второй"} << "";
    QTest::newRow("no certificates element")
        << response("x", "текст") << QStringList{} << "НЕ удалось найти тэг: Certificates";
    QTest::newRow("no amount") << response("x", "<Certificates>" + a + "</Certificates>") << QStringList{}
                               << "НЕ удалось найти aтрибут: ValidAmountв тэге: Certificates";
    QTest::newRow("amount not a number") << listResponse("два", a) << QStringList{}
                                         << "Ошибка при получении списка сертификатов из xml-буфера. ";
    QTest::newRow("not xml") << QByteArray("<?xml version=\"1.0\"?><OperationResponse") << QStringList{}
                             << "Ошибка при получении списка сертификатов из xml-буфера. ";
    // The first certificate is sound, yet no name is expected: the list is all or nothing, and a
    // failure part of the way empties it.
    QTest::newRow("a certificate with a bad date")
        << listResponse("2", a + bad) << QStringList{} << "Ошибка при заполнении списка сертификатов";
    QTest::newRow("error report") << response("errorReport", "<Error>Служба занята</Error>") << QStringList{}
                                  << "Служба занята";
}

void TestCryptoService::certificateList()
{
    QFETCH(QByteArray, xml);
    QFETCH(QStringList, names);
    QFETCH(QString, error);
    // Starts with one leftover entry, so every row also proves that the call clears the list, the
    // failing rows included. The message is preset for the same reason: success has to empty it.
    TArrayCertificateInfo list{TCertificateInfo()};
    QString message = QStringLiteral("before");
    QCOMPARE(XmlBufWithCertificatesToCertificateList(xml, list, message), error.isEmpty());
    QCOMPARE(message, error);
    QStringList read;
    for (const TCertificateInfo &c : list)
        read.append(c.SubjectCommonName);
    QCOMPARE(read, names);
}

void TestCryptoService::signAnswer_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QByteArray>("signature");
    QTest::addColumn<QString>("error");
    const QByteArray certificate =
        "<Certificate><Extensions><K Oid=\"2.5.29.14\">77AA</K></Extensions></Certificate>";
    // The line feeds around the signature go, but the Base64 stays undecoded: the caller receives
    // it as text.
    QTest::newRow("signed") << response("sign", certificate + "<Signature>\nMIIBsw==\n</Signature>")
                            << QByteArray("MIIBsw==") << "";
    // The signature is handed over in the 8-bit code page, not in UTF-8: seven letters give the
    // seven windows-1251 bytes expected here, where UTF-8 would give fourteen.
    QTest::newRow("8-bit text") << response("sign", certificate + "<Signature>подпись</Signature>")
                                << QByteArray("\xEF\xEE\xE4\xEF\xE8\xF1\xFC") << "";
    // The certificate is required even though a signature is present, and the signature is not
    // handed out without it.
    QTest::newRow("no certificate") << response("sign", "<Signature>MIIB</Signature>") << QByteArray()
                                    << "НЕ удалось найти тэг: Certificate";
    QTest::newRow("no signature") << response("sign", certificate) << QByteArray()
                                  << "НЕ удалось извлечь подпись из ответа CryptoService ";
    QTest::newRow("empty signature") << response("sign", certificate + "<Signature>\n\t</Signature>")
                                     << QByteArray() << "НЕ удалось извлечь подпись из ответа CryptoService ";
    QTest::newRow("not xml") << QByteArray("MIIB") << QByteArray()
                             << "Ошибка при получении подписи и информации о сертификате из xml-буфера";
    // 30 February makes the certificate throw. The answer does hold a signature, but the caller
    // must get none when its certificate cannot be read.
    QTest::newRow("certificate with a bad date")
        << response("sign",
                    "<Certificate><CertificateValidity><NotAfter>2026-02-30</NotAfter></CertificateValidity>"
                    "</Certificate><Signature>MIIB</Signature>")
        << QByteArray() << "Ошибка при получении подписи и информации о сертификате из xml-буфера";
}

void TestCryptoService::signAnswer()
{
    QFETCH(QByteArray, xml);
    QFETCH(QByteArray, signature);
    QFETCH(QString, error);
    QByteArray read;
    TCertificateInfo info;
    QString message;
    QCOMPARE(GetSignatureAndCertificateInfoFromXmlBuff(xml, read, info, message), error.isEmpty());
    QCOMPARE(message, error);
    QCOMPARE(read, signature);
    // The certificate's fields carry meaning only after success, so the failing rows do not look
    // at them.
    if (error.isEmpty())
        QCOMPARE(info.IDCertificate, QStringLiteral("77AA"));
}

void TestCryptoService::verifyAnswer_data()
{
    QTest::addColumn<QByteArray>("children");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("certificateValid");
    QTest::addColumn<QString>("certificateDescription");
    QTest::addColumn<bool>("signatureValid");
    QTest::addColumn<QString>("signatureDescription");
    const QByteArray certificate =
        "<Certificate><Subject><CN Oid=\"2.5.4.3\">Подписант</CN></Subject></Certificate>";
    // Every row that includes these carries both descriptions, the valid ones too. The empty texts
    // expected there show that a description is taken over only when its check has failed.
    const QByteArray descriptions = "<CertificateValidDescription>Срок истёк</CertificateValidDescription>"
                                    "<SignatureValidDescription>Данные изменены</SignatureValidDescription>"
                                    "<SigningTime>2024-03-05T09:07:03Z</SigningTime>";
    QTest::newRow("both valid") << certificate +
                                       "<CertificateValid>yes</CertificateValid>"
                                       "<SignatureValid>yes</SignatureValid>" +
                                       descriptions
                                << "" << true << "" << true << "";
    QTest::newRow("capital No is valid") << certificate +
                                                "<CertificateValid>No</CertificateValid>"
                                                "<SignatureValid>NO</SignatureValid>" +
                                                descriptions
                                         << "" << true << "" << true << "";
    QTest::newRow("both invalid") << certificate +
                                         "<CertificateValid>no</CertificateValid>"
                                         "<SignatureValid>no</SignatureValid>" +
                                         descriptions
                                  << "" << false << "Срок истёк" << false << "Данные изменены";
    QTest::newRow("no certificate validity")
        << certificate + "<SignatureValid>yes</SignatureValid>" + descriptions
        << "НЕ удалось извлечь валидность сертификата из ответа CryptoService " << false << "" << false << "";
    // An element without text counts as missing. The validity of the certificate has been read by
    // then, since it comes first.
    QTest::newRow("no signature validity")
        << certificate + "<CertificateValid>yes</CertificateValid><SignatureValid/>" + descriptions
        << "НЕ удалось извлечь валидность подписи из ответа CryptoService " << true << "" << false << "";
    QTest::newRow("no certificate") << QByteArray("<CertificateValid>yes</CertificateValid>")
                                    << "НЕ удалось найти тэг: Certificate" << false << "" << false << "";
    // The time is read last. The dots make it throw, so the call fails although both verdicts are
    // already filled in, which is why they are expected to be true.
    QTest::newRow("bad signing time")
        << certificate + "<CertificateValid>yes</CertificateValid><SignatureValid>yes</SignatureValid>"
                         "<SigningTime>05.03.2024</SigningTime>"
        << "Ошибка при проверке подписи. " << true << "" << true << "";
}

void TestCryptoService::verifyAnswer()
{
    QFETCH(QByteArray, children);
    QFETCH(QString, error);
    TVerifyInfo verify;
    TCertificateInfo info;
    QString message;
    QCOMPARE(GetVerifyInfoAndCertificateInfoFromXmlBuff(response("verify", children), verify, info, message),
             error.isEmpty());
    QCOMPARE(message, error);
    // After most errors the verdicts are not compared, so the last four columns of those rows have
    // no effect. The bad signing time is the exception, because there the verdicts were read
    // before the failure.
    if (!error.isEmpty() && error != u"Ошибка при проверке подписи. ")
        return;
    // QTEST compares with the column of the given name in the current row, so these four need no
    // QFETCH of their own.
    QTEST(verify.CertificateValid, "certificateValid");
    QTEST(verify.CertificateValidDescription, "certificateDescription");
    QTEST(verify.SignatureValid, "signatureValid");
    QTEST(verify.SignatureValidDescription, "signatureDescription");
    if (error.isEmpty()) {
        QCOMPARE(verify.SigningDate, utc(2024, 3, 5, 9, 7, 3));
        QCOMPARE(info.SubjectCommonName, QStringLiteral("Подписант"));
    }
}

void TestCryptoService::soapAndIapAnswers()
{
    QByteArray data;
    QString error;
    QVERIFY(GetSoapFromXmlBuff(response("envelopSubscriber", "<SOAP Encoding=\"Base64\">PHNvYXAvPg==</SOAP>"),
                               data, error));
    QCOMPARE(data, QByteArray("<soap/>"));
    QCOMPARE(error, QString());
    // The value of the attribute is matched exactly: "base64" in lower case is refused as an
    // unknown encoding.
    QVERIFY(!GetSoapFromXmlBuff(response("e", "<SOAP Encoding=\"base64\">PHNvYXAvPg==</SOAP>"), data, error));
    QCOMPARE(error, QStringLiteral("НЕизвестная кодировка контента"));
    // A missing SOAP element has no encoding to check either and ends in the same message. Only an
    // element with the right encoding and no content, tested next, is reported as missing soap.
    QVERIFY(!GetSoapFromXmlBuff(response("e", "<Other/>"), data, error));
    QCOMPARE(error, QStringLiteral("НЕизвестная кодировка контента"));
    QVERIFY(!GetSoapFromXmlBuff(response("e", "<SOAP Encoding=\"Base64\"></SOAP>"), data, error));
    QCOMPARE(error, QStringLiteral("НЕ удалось извлечь soap из ответа CryptoService "));
    QVERIFY(!GetSoapFromXmlBuff(response("e", "<SOAP Encoding=\"Base64\">не base64</SOAP>"), data, error));
    QCOMPARE(error, QStringLiteral("Ошибка при выполнении криптооперации"));

    QString sign, crypt;
    // A PublicKey settles the matter: it becomes the signing key, and the two separate keys are
    // ignored although both are present. The encryption key is then empty.
    QVERIFY(GetIapFromXmlBuff(
        response("createIAP", "<IAP Encoding=\"Base64\">SUFQ</IAP><PublicKey>PK</PublicKey>"
                              "<SignPublicKey>SPK</SignPublicKey><CrptPublicKey>CPK</CrptPublicKey>"),
        data, sign, crypt, error));
    QCOMPARE(data, QByteArray("IAP"));
    QCOMPARE(sign, QStringLiteral("PK"));
    QCOMPARE(crypt, QString());
    // Without a PublicKey the two separate keys are used, each for its own output.
    QVERIFY(GetIapFromXmlBuff(response("createIAP",
                                       "<IAP Encoding=\"Base64\">SUFQ</IAP><SignPublicKey>SPK</SignPublicKey>"
                                       "<CrptPublicKey>CPK</CrptPublicKey>"),
                              data, sign, crypt, error));
    QCOMPARE(sign, QStringLiteral("SPK"));
    QCOMPARE(crypt, QStringLiteral("CPK"));
    // The encryption key alone is not enough: the signing key is required once PublicKey is
    // missing.
    QVERIFY(!GetIapFromXmlBuff(
        response("createIAP", "<IAP Encoding=\"Base64\">SUFQ</IAP><CrptPublicKey>CPK</CrptPublicKey>"), data,
        sign, crypt, error));
    QCOMPARE(error, QStringLiteral("НЕ удалось извлечь SignPublicKey из ответа CryptoService "));
    // The content is checked before the keys, so with both missing the message speaks of the iap.
    QVERIFY(
        !GetIapFromXmlBuff(response("createIAP", "<IAP Encoding=\"Base64\"/>"), data, sign, crypt, error));
    QCOMPARE(error, QStringLiteral("НЕ удалось извлечь iap из ответа CryptoService "));
}

void TestCryptoService::packageReading_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("expectedType");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("document");
    QTest::newRow("own type") << answerPackage(98, "<a/>") << 98 << true << QByteArray("<a/>");
    // Type 96 is accepted whatever type was asked for, here 99, because errors come back under it.
    // Any other type has to match, as the next row shows.
    QTest::newRow("error type") << answerPackage(96, "<e/>") << 99 << true << QByteArray("<e/>");
    QTest::newRow("other type") << answerPackage(97, "<a/>") << 98 << false << QByteArray();
    QTest::newRow("zero length") << header(97, 0) << 97 << false << QByteArray();
    // 64u << 20 is 67108864, the largest length allowed, so the header passes and the failure
    // comes from the data ending after four bytes. The next row is one byte over and is refused by
    // the header alone.
    QTest::newRow("64 MiB promised, few sent")
        << header(97, 64u << 20) + "<a/>" << 97 << false << QByteArray();
    QTest::newRow("beyond 64 MiB") << header(97, (64u << 20) + 1) + "<a/>" << 97 << false << QByteArray();
    // Three bytes are the type and half of the length. The missing half must not be taken for
    // zeros, which would make a valid length of 4.
    QTest::newRow("length cut") << QByteArray("\x61\x04\x00", 3) << 97 << false << QByteArray();
    QTest::newRow("document cut") << header(97, 10) + "<a/>" << 97 << false << QByteArray();
    QTest::newRow("bytes beyond the package stay unread")
        << answerPackage(97, "<a/>") + "trailing" << 97 << true << QByteArray("<a/>");
    QTest::newRow("nothing") << QByteArray() << 97 << false << QByteArray();
}

void TestCryptoService::packageReading()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, expectedType);
    QFETCH(bool, ok);
    QFETCH(QByteArray, document);
    // Handed out in pieces of at most three bytes, as a slow network would.
    qsizetype at = 0;
    qint64 largestAsk = 0;
    // Stands in for the socket: gives at most three bytes per call and 0 once the data is used up,
    // which the reader has to treat as the end. Since even the five header bytes take two calls, a
    // reader that trusts a single call to fill its buffer fails in every good row.
    const auto read = [&](char *into, qint64 size) -> qint64 {
        largestAsk = std::max(largestAsk, size);
        const qint64 n = std::min<qint64>({size, 3, bytes.size() - at});
        memcpy(into, bytes.constData() + at, size_t(n));
        at += n;
        return n;
    };
    QByteArray read_;
    QCOMPARE(readAnswerPackage(read, quint8(expectedType), read_), ok);
    // After a failure the document has to be empty, even when part of it had arrived, as in the
    // cut rows.
    QCOMPARE(read_, document);
    QVERIFY(largestAsk <= 64 * 1024); // the claimed length is never asked for at once
}

void TestCryptoService::oversizedLengthIsNotRead_data()
{
    QTest::addColumn<quint32>("length");
    QTest::addColumn<bool>("ok");
    // The limit itself is allowed. This row really moves 64 MiB through the reader, so it costs
    // more time and memory than the others.
    QTest::newRow("64 MiB is read") << quint32(64u << 20) << true;
    QTest::newRow("one byte more is not") << quint32((64u << 20) + 1) << false;
    // The largest value four bytes can hold. Taken as a signed 32-bit number it would be -1 and
    // slip under the upper limit.
    QTest::newRow("4 GiB") << quint32(0xFFFFFFFF) << false;
    QTest::newRow("zero") << quint32(0) << false;
}

void TestCryptoService::oversizedLengthIsNotRead()
{
    // A peer with bytes without end after the header: a refused length takes none of them.
    QFETCH(quint32, length);
    QFETCH(bool, ok);
    const QByteArray head = header(97, length);
    qint64 given = 0;
    const auto read = [&](char *into, qint64 size) -> qint64 {
        // The header is used up before any filler is given, and one call never mixes the two. That
        // keeps the count of body bytes below exact.
        if (given < head.size()) {
            const qint64 n = std::min<qint64>(size, head.size() - given);
            memcpy(into, head.constData() + given, size_t(n));
            given += n;
            return n;
        }
        memset(into, 'x', size_t(size));
        given += size;
        return size;
    };
    QByteArray document;
    QCOMPARE(readAnswerPackage(read, 97, document), ok);
    // What was taken beyond the five header bytes: nothing for a refused length, and exactly the
    // promised length otherwise, so the reader does not run past the end of the package either.
    QCOMPARE(given - head.size(), ok ? qint64(length) : qint64(0));
    QCOMPARE(document.size(), ok ? qsizetype(length) : qsizetype(0));
}

void TestCryptoService::exchange_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("certificates");
    const QByteArray one = "<Certificate><Subject><CN Oid=\"2.5.4.3\">А</CN></Subject></Certificate>";
    QTest::newRow("list") << answerPackage(97, listResponse("2", one + one)) << true << "" << 2;
    // The text of the report reaches the caller as it is, but the call still counts as failed and
    // the list stays empty.
    QTest::newRow("error report on 96")
        << answerPackage(96, response("errorReport", "<Error>Служба не готова</Error>")) << false
        << "Служба не готова" << 0;
    QTest::newRow("zero length") << header(97, 0) << false << "НЕ удалось получить пакет от CryptoServise"
                                 << 0;
    QTest::newRow("beyond 64 MiB") << header(97, 0xFFFFFFFF) + "<?xml" << false
                                   << "НЕ удалось получить пакет от CryptoServise" << 0;
    // The header promises 500 bytes and 40 follow before the peer closes. The client must not try
    // to read the fragment as a document.
    QTest::newRow("cut package") << header(97, 500) + listResponse("0", "").left(40) << false
                                 << "НЕ удалось получить пакет от CryptoServise" << 0;
    // The document itself would pass as an empty list. The type of the package alone decides here,
    // before any XML is looked at.
    QTest::newRow("wrong type") << answerPackage(98, listResponse("0", "")) << false
                                << "НЕ удалось получить пакет от CryptoServise" << 0;
    QTest::newRow("closed without answer")
        << QByteArray() << false << "НЕ удалось получить пакет от CryptoServise" << 0;
    // The package is in order and the fault lies in the document, so the message comes from the
    // check of the root: html is the only child and nothing stands before it.
    QTest::newRow("wrong document") << answerPackage(97, "<html><body>Привет</body></html>") << false
                                    << "НЕ удалось получить корневой элемент из xml: " << 0;
    QTest::newRow("not xml") << answerPackage(97, "\x01\x02 junk") << false
                             << "Ошибка при получении списка сертификатов из xml-буфера. " << 0;
}

void TestCryptoService::exchange()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, ok);
    QFETCH(QString, error);
    QFETCH(int, certificates);
    ScriptedPeer peer(answer);
    CryptoServiceSettings settings;
    // Only the port is set. The default host therefore has to lead to the loopback address on
    // which the peer listens.
    settings.CryptoPort = peer.port();
    TArrayCertificateInfo list;
    QString message = QStringLiteral("before");
    QCOMPARE(CryptoServiceGetCertificateList(settings, list, message), ok);
    QCOMPARE(message, error);
    QCOMPARE(list.size(), certificates);
    // The request is compared in every row, so it must have gone out complete even where the
    // answer was refused. request() joins the peer's thread, which is why it comes after the
    // client's call.
    QCOMPARE(peer.request(), makePackage(97, CreateBufForCertificateList()));
}

void TestCryptoService::slowPeerTimesOut()
{
    ScriptedPeer peer({}, ScriptedPeer::Hold);
    // Declared after the peer and so destroyed before it. If the client still held its connection,
    // it would close it here first and release the peer's wait before the peer's destructor joins.
    TCryptoOperation client(QStringLiteral("127.0.0.1"), peer.port(), 5, 1);
    TArrayCertificateInfo list;
    QString message;
    QVERIFY(!client.GetCertificateList(list, message));
    // Running out of time gives the same message as a cut or refused package, so callers cannot
    // tell these apart by the text.
    QCOMPARE(message, QStringLiteral("НЕ удалось получить пакет от CryptoServise"));
}

void TestCryptoService::unreachableService_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    // Taken once for all rows, so those with a bad host fail because of the host or the closed
    // port, and in either case with the same message.
    const int port = closedPort();
    QTest::newRow("nothing listens") << "127.0.0.1" << port;
    QTest::newRow("a name is not resolved") << "localhost" << port;
    QTest::newRow("no port") << "127.0.0.1" << 0;
    // Kept as an int up to the settings, so the value arrives whole. Cut to 16 bits it would turn
    // into port 4464.
    QTest::newRow("port out of range") << "127.0.0.1" << 70000;
    QTest::newRow("IPv6 is no dotted address") << "::1" << port;
}

void TestCryptoService::unreachableService()
{
    QFETCH(QString, host);
    QFETCH(int, port);
    const CryptoServiceSettings settings{host, port, 5, 5};
    TArrayCertificateInfo list;
    QString message;
    QVERIFY(!CryptoServiceGetCertificateList(settings, list, message));
    QCOMPARE(message, QStringLiteral("Winsock НЕ удалось установить связь с CryptoServise"));

    // The content is not empty, so the stream check passes and the failure really comes from the
    // connection. The signature stream has to stay untouched.
    QBuffer content;
    content.setData("данные");
    content.open(QIODevice::ReadOnly);
    QBuffer signature;
    signature.open(QIODevice::ReadWrite);
    TCertificateInfo info;
    QVERIFY(!CryptoServiceSignStream(settings, QStringLiteral("A1"), "1", utc(2026, 1, 1), content, signature,
                                     info, message));
    QCOMPARE(message, QStringLiteral("Winsock НЕ удалось установить связь с CryptoServise"));
    QCOMPARE(signature.size(), qint64(0));
}

void TestCryptoService::signSendsItsRequest()
{
    // Extensions stands before Subject, the reverse of the big fixtures, and both are read, so the
    // order of the sections does not matter.
    const QByteArray certificate = "<Certificate><Extensions><K Oid=\"2.5.29.14\">77AA</K></Extensions>"
                                   "<Subject><CN Oid=\"2.5.4.3\">Подписант</CN></Subject></Certificate>";
    ScriptedPeer peer(answerPackage(98, response("sign", certificate + "<Signature>MIIBsw==</Signature>")));
    QByteArray content("заявка");
    QBuffer contentStream(&content);
    contentStream.open(QIODevice::ReadOnly);
    contentStream.seek(4); // the whole content is signed whatever the position
    QBuffer signature;
    signature.open(QIODevice::ReadWrite);
    TCertificateInfo info;
    QString message = QStringLiteral("before");
    const CryptoServiceSettings settings{QStringLiteral("127.0.0.1"), peer.port(), 5, 5};
    // The password comes in the 8-bit code page: "пароль" in windows-1251.
    QVERIFY(CryptoServiceSignStream(settings, QStringLiteral("77AA"), QByteArray("\xEF\xE0\xF0\xEE\xEB\xFC"),
                                    utc(2024, 3, 5, 9, 7, 3), contentStream, signature, info, message));
    QCOMPARE(message, QString());
    // The stream is rewound after writing, so a caller can read the signature from it at once.
    QCOMPARE(signature.pos(), qint64(0));
    QCOMPARE(signature.data(), QByteArray("MIIBsw=="));
    QCOMPARE(info.SubjectCommonName, QStringLiteral("Подписант"));
    QCOMPARE(info.IDCertificate, QStringLiteral("77AA"));
    // The whole round in one comparison. The 8-bit password appears as UTF-8 text, and the content
    // is the Base64 of all 12 bytes of the word, which is 16 characters without padding. Had the
    // position of 4 been respected, the first two letters would be missing.
    QCOMPARE(peer.request(),
             makePackage(98, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<OperationRequest Type=\"sign\">"
                             "<CertificateId>77AA</CertificateId><Password>пароль</Password>"
                             "<SigningTime>2024-3-5T9:7:3Z</SigningTime><Content>0LfQsNGP0LLQutCw</Content>"
                             "<ReturnCertType>xml</ReturnCertType></OperationRequest>"));
}

void TestCryptoService::emptyContent()
{
    // Nothing is sent: the stream is refused first.
    TCryptoOperation client(QStringLiteral("127.0.0.1"), closedPort(), 5, 5);
    QBuffer empty;
    empty.open(QIODevice::ReadOnly);
    // Never opened, in contrast to the empty one, which is open but has no bytes. Both end in the
    // same message.
    QBuffer closed;
    QBuffer out;
    out.open(QIODevice::ReadWrite);
    TCertificateInfo info;
    TVerifyInfo verify;
    QString message;
    // The closed port serves as a check of the order: had the client tried to connect first, the
    // message would be the one about the connection.
    QVERIFY(!client.SignStream(QStringLiteral("A"), "p", utc(2026, 1, 1), empty, out, info, message));
    QCOMPARE(message, QStringLiteral("Ошибка при считывании потока"));
    QVERIFY(!client.SignStream(QStringLiteral("A"), "p", utc(2026, 1, 1), closed, out, info, message));
    QCOMPARE(message, QStringLiteral("Ошибка при считывании потока"));
    QVERIFY(!client.VerifySignature(empty, out, verify, info, message));
    QCOMPARE(message, QStringLiteral("Ошибка при считывании потока"));
}

void TestCryptoService::missingFile()
{
    QTemporaryDir dir;
    // The directory is new and this file is never created in it, so the name cannot exist by
    // chance. The Cyrillic letters and the blank also have to come through unchanged in the
    // message.
    const QString name = dir.filePath(QStringLiteral("нет такого.txt"));
    TCryptoOperation client(QStringLiteral("127.0.0.1"), closedPort(), 5, 5);
    QBuffer out;
    out.open(QIODevice::ReadWrite);
    TCertificateInfo info;
    QString message;
    QVERIFY(!client.SignFile(QStringLiteral("A"), "p", utc(2026, 1, 1), name, out, info, message));
    QCOMPARE(message, QStringLiteral("Файл ") + name + QStringLiteral(" не найден"));
    QString sign, crypt;
    // The same check guards the other call that takes a file name. Here too the message about the
    // file, not about the connection, shows that the file is looked at first.
    QVERIFY(!client.CreateIAPFromFile(name, out, sign, crypt, message));
    QCOMPARE(message, QStringLiteral("Файл ") + name + QStringLiteral(" не найден"));
}

QTEST_GUILESS_MAIN(TestCryptoService)
#include "test_cryptoservice.moc"
