/*
 * Checks the SOAP envelope writer and reader against each other and against fixed wire texts. Some
 * tests build Value trees, write them with writeRequest, writeResponse or writeFault and read them
 * back; others feed hand-written XML to readResponse and compare the decoded message, or the error
 * thrown, with an expected text. A decoded tree is turned into one line by dump, so that many
 * cases fit in a table of input and expected picture. The tests share only constants and helper
 * functions, no state, so they can run in any order.
 */
#include "soap/envelope.h"
#include "soap/errors.h"

#include <QTest>
#include <QTimeZone>

#include <cmath>

using namespace soap;

// QTest keeps the cells of its data tables by metatype. The three types declared here are used as
// columns: Value in scalarRoundTrip_data, ReadLimits where a row sets its own limits, QName in
// arrayOfArraysRoundTrip_data.
Q_DECLARE_METATYPE(soap::Value)
Q_DECLARE_METATYPE(soap::ReadLimits)
Q_DECLARE_METATYPE(soap::QName)

namespace {

// As the namespace of the operation it gets the prefix NS1 in written messages. The expected texts
// with NS1 in them, such as "NS1:ArrayofWString[3]", rely on that.
const QString kTradingNs = QStringLiteral("urn:LOADER_OFFERTSIntf-ILOADER_OFFERTS");
// The namespace of the record types. In the fixed wire text it is met after the trading and
// Borland ones and so becomes NS3 there.
const QString kLoginNs = QStringLiteral("urn:LoginClasses");
// Used for an attribute, VarArrayType, not for an element: it shows that namespaces of attributes
// are declared on write and resolved on read.
const QString kBorlandNs = QStringLiteral("http://www.borland.com/namespaces/Types");

// The envelope as the operator's servers open it.
QByteArray envelope(const QByteArray &body)
{
    // The body goes in as it stands, with no escaping, so a caller can pass broken markup on
    // purpose. The prefixes xsd, xsi, SOAP-ENC and SOAP-ENV are declared on the root and may be
    // used in the body freely. The XML declaration is exactly 21 characters long; rows that put
    // another one in its place cut it off with mid(21), so a change to this first line must change
    // those calls too.
    return R"(<?xml version="1.0"?>)"
           R"(<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/")"
           R"( xmlns:xsd="http://www.w3.org/2001/XMLSchema")"
           R"( xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance")"
           R"( xmlns:SOAP-ENC="http://schemas.xmlsoap.org/soap/encoding/">)"
           R"(<SOAP-ENV:Body SOAP-ENV:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/">)" +
           body + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// A compact picture of a value tree, so that a whole decoded message is one comparison.
QString dump(const Value &v)
{
    // The picture tells the kinds apart by their marks: nil, "text", b64:text, {name=value} and
    // [item]. Types and attributes are not in it, so tests that care for them compare them
    // separately. Quotes inside a text are not escaped.
    QStringList parts;
    // There is no default branch, so a compiler that warns about unhandled enumerators can point
    // here when a new kind is added. The empty return after the switch serves only a value outside
    // the enumeration.
    switch (v.kind()) {
    case Value::Kind::Nil:
        return QStringLiteral("nil");
    case Value::Kind::Scalar:
        return u'"' + v.toString() + u'"';
    case Value::Kind::Bytes:
        // The text of a bytes value is its Base64 without blanks: "AA E=" with a line break after
        // it in the input is expected as b64:AAE=.
        return QStringLiteral("b64:") + v.toString();
    case Value::Kind::Struct:
        // Fields keep their order and repeated names, so a record that comes back with its fields
        // reordered or merged gives another picture.
        for (const Value::Field &f : v.fields())
            parts << f.first + u'=' + dump(f.second);
        return u'{' + parts.join(u',') + u'}';
    case Value::Kind::Array:
        for (const Value &item : v.items())
            parts << dump(item);
        return u'[' + parts.join(u',') + u']';
    }
    return {};
}

// An operation "op" with an array part "a" of one text and one empty text gives op(a=["x",""]).
// The namespace of the operation is left out; tests compare m.ns on its own.
QString dump(const Message &m)
{
    QStringList parts;
    for (const Parameter &p : m.parts)
        parts << p.name + u'=' + dump(p.value);
    return m.operation + u'(' + parts.join(u',') + u')';
}

// A payload whose Base64 text (6 000 letters) is long enough to be read from the envelope's
// bytes as they stand rather than through the XML reader.
QByteArray longPayload()
{
    // 4500 is a multiple of 3, so the Base64 text is 4500 / 3 * 4 = 6000 letters with no '=' at
    // the end. That lets rows put other text right after it. The bytes may start uninitialised
    // because the loop below writes every one of them.
    QByteArray bytes(4500, Qt::Uninitialized);
    // Since 7 and 251 have no common factor, the values run through all of 0 to 250 before they
    // repeat. A piece that is lost, doubled or shifted by less than 251 bytes therefore shows in a
    // comparison.
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 % 251);
    return bytes;
}

// Its text in lines of 76 letters, each ending with `lineEnd`.
QByteArray inLines(const QByteArray &text, const QByteArray &lineEnd)
{
    QByteArray out;
    // The last, shorter line gets its line end too. For the 6000 letters of the long payload that
    // makes 78 full lines and one of 72 letters, so 79 line ends, and whatever follows stands on
    // the 80th line.
    for (qsizetype i = 0; i < text.size(); i += 76)
        out += text.mid(i, 76) + lineEnd;
    return out;
}

// Sends the value as the only part, "v", of a request and gives back that part as read. A mistake
// that the writer and the reader share cancels out here, which is why
// writtenRequestHasTheWireShape compares with a fixed text as well.
Value roundTrip(const Value &v)
{
    return readRequest(writeRequest(kTradingNs, QStringLiteral("Echo"), {{QStringLiteral("v"), v}}))
        .part("v");
}

} // namespace

// QTest finds the tests as private slots. Where a slot has a twin ending in _data, the twin runs
// first and fills a table, and the slot then runs once for each row, taking its cells with QFETCH
// by column name and type. The names and types in both must agree.
class TestEnvelope : public QObject {
    Q_OBJECT

private slots:
    void writtenRequestHasTheWireShape();
    void writerRejectsBadNames();
    void scalarRoundTrip_data();
    void scalarRoundTrip();
    void unsendableCharactersBecomeReplacementCharacters();
    void recordRoundTrip();
    void stringArrayRoundTrip();
    void arrayOfArraysRoundTrip_data();
    void arrayOfArraysRoundTrip();
    void responseAndParts();
    void operationInNoNamespace();
    void operatorServerRecords();
    void operatorServerDepositTable_data();
    void operatorServerDepositTable();
    void otherServers_data();
    void otherServers();
    void extraAttributesAreRead();
    void nilForms_data();
    void nilForms();
    void faults_data();
    void faults();
    void faultInRequestIsRejected();
    void absentMembersFillTheDeclaredSize_data();
    void absentMembersFillTheDeclaredSize();
    void sharedRecordsAreNotCopied();
    void envelopeLengthIsLimited();
    void hostileInput_data();
    void hostileInput();
    void longTexts_data();
    void longTexts();
    void longTextsInBrokenEnvelopes_data();
    void longTextsInBrokenEnvelopes();
};

// Pins the request byte for byte: order of attributes, prefixes, ids and the way each kind of
// value is written. A harmless-looking change in the writer, such as another attribute order,
// fails here.
void TestEnvelope::writtenRequestHasTheWireShape()
{
    const Value certificate =
        Value::structure({kLoginNs, QStringLiteral("TSignerCertificateData")},
                         {{QStringLiteral("Serial"), Value::string(QStringLiteral("42"))}});
    const Value auth = Value::structure({kLoginNs, QStringLiteral("TAuthorisationData")},
                                        {{QStringLiteral("Login"), Value::string(QStringLiteral("иван"))},
                                         {QStringLiteral("Cert"), certificate},
                                         {QStringLiteral("Extra"), Value::nil()}});
    // The order of these parameters fixes the numbers in the expected text. The attribute on
    // "data" is met before "auth", so the Borland namespace is NS2 and the login one NS3. "auth"
    // is the first record reached and gets id 1, the certificate inside it id 2. Reordering the
    // list means renumbering the expected text.
    const QList<Parameter> params = {
        {QStringLiteral("send"), Value::stringArray({}, {QStringLiteral("1"), QStringLiteral("a&b<c>")})},
        {QStringLiteral("MaxPrice"), Value::string({})},
        {QStringLiteral("count"), Value::integer(5)},
        {QStringLiteral("flag"), Value::boolean(true)},
        {QStringLiteral("data"),
         Value::bytes("\x01\x02")
             .withAttribute({kBorlandNs, QStringLiteral("VarArrayType"), QStringLiteral("8209")})},
        {QStringLiteral("when"),
         Value::dateTime(QDateTime(QDate(2026, 12, 17), QTime(10, 30), Qt::OffsetFromUTC, 3 * 3600))},
        {QStringLiteral("price"), Value::real(12.5)},
        {QStringLiteral("auth"), auth},
        {QStringLiteral("again"), auth},
    };
    // Records do not stand where they are used: "auth" and "again" are both href="#1", and the
    // record follows once, after the operation element, with its own encodingStyle. An empty
    // string keeps its xsi:type on an empty element, while nil is written with xsi:nil and no
    // type.
    const QByteArray expected =
        R"(<?xml version="1.0" encoding="UTF-8"?>)"
        R"(<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/")"
        R"( xmlns:xsd="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance")"
        R"( xmlns:SOAP-ENC="http://schemas.xmlsoap.org/soap/encoding/")"
        R"( xmlns:NS1="urn:LOADER_OFFERTSIntf-ILOADER_OFFERTS")"
        R"( xmlns:NS2="http://www.borland.com/namespaces/Types" xmlns:NS3="urn:LoginClasses">)"
        R"(<SOAP-ENV:Body>)"
        R"(<NS1:Check SOAP-ENV:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/">)"
        R"(<send xsi:type="SOAP-ENC:Array" SOAP-ENC:arrayType="xsd:string[2]">)"
        R"(<item>1</item><item>a&amp;b&lt;c&gt;</item></send>)"
        R"(<MaxPrice xsi:type="xsd:string"/>)"
        R"(<count xsi:type="xsd:int">5</count>)"
        R"(<flag xsi:type="xsd:boolean">true</flag>)"
        R"(<data xsi:type="xsd:base64Binary" NS2:VarArrayType="8209">AQI=</data>)"
        R"(<when xsi:type="xsd:dateTime">2026-12-17T10:30:00.000+03:00</when>)"
        R"(<price xsi:type="xsd:double">12.5</price>)"
        R"(<auth href="#1"/><again href="#1"/>)"
        R"(</NS1:Check>)"
        R"(<NS3:TAuthorisationData id="1" xsi:type="NS3:TAuthorisationData")"
        R"( SOAP-ENV:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/">)"
        R"(<Login xsi:type="xsd:string">иван</Login><Cert href="#2"/><Extra xsi:nil="true"/>)"
        R"(</NS3:TAuthorisationData>)"
        R"(<NS3:TSignerCertificateData id="2" xsi:type="NS3:TSignerCertificateData")"
        R"( SOAP-ENV:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/">)"
        R"(<Serial xsi:type="xsd:string">42</Serial>)"
        R"(</NS3:TSignerCertificateData>)"
        R"(</SOAP-ENV:Body></SOAP-ENV:Envelope>)";
    QCOMPARE(QString::fromUtf8(writeRequest(kTradingNs, QStringLiteral("Check"), params)),
             QString::fromUtf8(expected));
}

// A name goes into the XML as markup and cannot be escaped the way a text can, so a bad one has to
// stop the message. The three calls cover the places a name comes from: operation, part and
// attribute. A blank inside a name and a digit at its start are both against the XML rules for
// names.
void TestEnvelope::writerRejectsBadNames()
{
    QVERIFY_THROWS_EXCEPTION(Error, writeRequest(kTradingNs, QStringLiteral("Bad name"), {}));
    QVERIFY_THROWS_EXCEPTION(
        Error, writeRequest(kTradingNs, QStringLiteral("Op"), {{QStringLiteral("1st"), Value::integer(1)}}));
    QVERIFY_THROWS_EXCEPTION(
        Error, writeRequest(kTradingNs, QStringLiteral("Op"),
                            {{QStringLiteral("p"),
                              Value::integer(1).withAttribute({{}, QStringLiteral("a b"), {}})}}));
}

void TestEnvelope::scalarRoundTrip_data()
{
    QTest::addColumn<Value>("value");
    // Holds the characters that mean something in markup, both kinds of quotes, Cyrillic and a
    // character beyond U+FFFF, which a QString keeps as two surrogates and the wire must carry as
    // one character.
    QTest::newRow("string") << Value::string(QStringLiteral("Заявка № 5: \"<a&b>\" 'x' \U0001F600"));
    // An XML reader turns a raw CR, alone or before LF, into LF. The "\r" here comes back only if
    // it is written as a character reference. The two blanks at the end check that texts are not
    // trimmed.
    QTest::newRow("string with line breaks") << Value::string(QStringLiteral("a\r\nb\rc\nd\te  "));
    QTest::newRow("empty string") << Value::string({});
    // A text of nothing but blanks looks like the indentation between elements, which the reader
    // drops; as the content of a leaf element it has to stay.
    QTest::newRow("blank string") << Value::string(QStringLiteral("  \n "));
    // The least 32-bit integer. The next row, 1 << 40 or 1099511627776, no longer fits into 32
    // bits and has to travel as a wider type.
    QTest::newRow("int") << Value::integer(-2147483648LL);
    QTest::newRow("long") << Value::integer(1LL << 40);
    QTest::newRow("true") << Value::boolean(true);
    QTest::newRow("false") << Value::boolean(false);
    QTest::newRow("double") << Value::real(0.1);
    // Seventeen significant digits are what a double may need to come back as the same number; a
    // shorter form would change the text compared in scalarRoundTrip.
    QTest::newRow("tiny double") << Value::real(-1.2345678901234567e-300);
    QTest::newRow("infinity") << Value::real(-INFINITY);
    QTest::newRow("date-time east") << Value::dateTime(
        QDateTime(QDate(2026, 12, 17), QTime(10, 30, 0, 123), Qt::OffsetFromUTC, 3 * 3600));
    // The offset is -19800 seconds, that is -05:30. The sign belongs to the minutes as well as to
    // the hours: reading it as -5 hours plus 30 minutes would give -04:30.
    QTest::newRow("date-time west") << Value::dateTime(
        QDateTime(QDate(1999, 1, 2), QTime(23, 59, 59, 999), Qt::OffsetFromUTC, -(5 * 3600 + 30 * 60)));
    QTest::newRow("date-time utc") << Value::dateTime(
        QDateTime(QDate(2000, 2, 29), QTime(0, 0), QTimeZone::utc()));
    // The length 11 is given because the zero bytes at the start and the end would otherwise cut
    // the data short: three bytes, seven for " packet" and one more zero.
    QTest::newRow("bytes") << Value::bytes(QByteArray("\x00\xff\x10 packet\x00", 11));
    QTest::newRow("no bytes") << Value::bytes({});
    QTest::newRow("other scalar") << Value::scalar(QStringLiteral("Red"),
                                                   {kTradingNs, QStringLiteral("TColor")});
    QTest::newRow("untyped") << Value::scalar(QStringLiteral("x"), {});
    QTest::newRow("nil") << Value::nil();
}

// All the accessors are compared, also those that do not suit the kind of the value: whatever
// toBytes or toBool gives for a string before the trip, it must give after it.
void TestEnvelope::scalarRoundTrip()
{
    QFETCH(Value, value);
    const Value read = roundTrip(value);
    QCOMPARE(read.kind(), value.kind());
    QCOMPARE(read.type(), value.type());
    QCOMPARE(read.toString(), value.toString());
    QCOMPARE(read.toBytes(), value.toBytes());
    QCOMPARE(read.toBool(), value.toBool());
    bool ok = false;
    // toInt is checked against the number parsed from the value's own text, and only for the
    // integer types, since ok says nothing useful for a text such as "Red".
    if (value.type() == xsdType(QStringLiteral("int")) || value.type() == xsdType(QStringLiteral("long"))) {
        QCOMPARE(read.toInt(&ok), value.toString().toLongLong());
        QVERIFY(ok);
    }
    if (value.type() == xsdType(QStringLiteral("double"))) {
        // The schema spells infinity "-INF", so the expected number for that row is chosen by
        // hand. QCOMPARE lets doubles differ by a tiny relative amount; the exact check is the
        // comparison of toString above.
        QCOMPARE(read.toDouble(&ok), value.toString() == u"-INF" ? -INFINITY : value.toString().toDouble());
        QVERIFY(ok);
    }
    if (value.type() == xsdType(QStringLiteral("dateTime"))) {
        QVERIFY(read.toDateTime().isValid());
        QCOMPARE(read.toDateTime(), value.toDateTime());
        // QDateTime counts two values as equal when they are the same instant, so 10:30+03:00
        // equals 07:30 UTC. Only this line notices an offset that was lost on the way.
        QCOMPARE(read.toDateTime().offsetFromUtc(), value.toDateTime().offsetFromUtc());
    }
}

// XML 1.0 has no way to carry these characters, not even as character references. They are
// replaced one for one with U+FFFD, so the rest of the text arrives and keeps its positions.
void TestEnvelope::unsendableCharactersBecomeReplacementCharacters()
{
    // The literal is split after \x01 because a hexadecimal escape takes every hex digit that
    // follows: "\x01b" would be the single character 0x1B.
    QString text = QStringLiteral("a\x01"
                                  "b\x0B\x1F");
    text += QChar(0xFFFF);
    text += QChar(0xD800); // a lone surrogate
    text += QStringLiteral("\r\n\t\U0001F600");
    // Five replacements: for 0x01, 0x0B, 0x1F, U+FFFF and the lone surrogate. CR, LF and tab are
    // allowed in XML and stay, and so does the last character, whose two surrogates form a proper
    // pair.
    const QString expected = QStringLiteral("a\uFFFDb\uFFFD\uFFFD\uFFFD\uFFFD\r\n\t\U0001F600");
    QCOMPARE(roundTrip(Value::string(text)).toString(), expected);
    // Attributes need more care than element texts: an XML reader turns a raw tab, CR or LF in an
    // attribute into a blank, so these come back only when written as character references.
    const Value attributed = Value::string({}).withAttribute({{}, QStringLiteral("note"), text});
    QCOMPARE(roundTrip(attributed).attributes().value(0).value, expected);
}

void TestEnvelope::recordRoundTrip()
{
    const QName rowType{kLoginNs, QStringLiteral("TRow")};
    const Value row1 = Value::structure(rowType, {{QStringLiteral("n"), Value::integer(1)}});
    const Value row2 = Value::structure(rowType, {{QStringLiteral("n"), Value::integer(2)}});
    const Value inner =
        Value::structure({kLoginNs, QStringLiteral("TInner")},
                         {{QStringLiteral("when"),
                           Value::dateTime(QDateTime(QDate(2026, 1, 1), QTime(8, 0), QTimeZone::utc()))},
                          {QStringLiteral("blob"), Value::bytes("xyz")}});
    // Gathers the awkward cases in one record: a record inside it, an array holding row1 twice, a
    // nil, an array of strings and two fields with the same name, both of which have to survive in
    // their places.
    const Value record = Value::structure(
        {kLoginNs, QStringLiteral("TOuter")},
        {{QStringLiteral("name"), Value::string(QStringLiteral("Сталь"))},
         {QStringLiteral("inner"), inner},
         {QStringLiteral("rows"), Value::array({}, {kLoginNs, QStringLiteral("TRow")}, {row1, row2, row1})},
         {QStringLiteral("none"), Value::nil()},
         {QStringLiteral("tags"), Value::stringArray({}, {QStringLiteral("a")})},
         {QStringLiteral("name"), Value::string(QStringLiteral("второе поле с тем же именем"))}});
    const Value read = roundTrip(record);
    QCOMPARE(read.kind(), Value::Kind::Struct);
    QCOMPARE(read.type(), record.type());
    // This covers names, order and contents all the way down. Types are not in the picture, hence
    // the separate checks of the outer, the inner and the row type.
    QCOMPARE(dump(read), dump(record));
    QCOMPARE(read.field("inner").type(), inner.type());
    QCOMPARE(read.field("inner").field("blob").toBytes(), QByteArray("xyz"));
    QCOMPARE(read.field("inner").field("when").toDateTime(),
             QDateTime(QDate(2026, 1, 1), QTime(8, 0), QTimeZone::utc()));
    QCOMPARE(read.field("rows").items().at(1).type(), rowType);
    // One record referenced twice is one value again.
    QCOMPARE(read.field("rows").items().at(0).identity(), read.field("rows").items().at(2).identity());
}

void TestEnvelope::stringArrayRoundTrip()
{
    QStringList bid;
    // Every seventh text is empty: 0, 7 and so on up to 49. The last item of the array is thus an
    // empty one, which must be sent and read as an item and not dropped from the end.
    for (int i = 0; i < 50; ++i)
        bid << (i % 7 == 0 ? QString() : QStringLiteral("элемент %1").arg(i));
    const Value send = Value::stringArray({}, bid);
    const QByteArray wire =
        writeRequest(kTradingNs, QStringLiteral("Zajav"), {{QStringLiteral("send"), send}});
    // The size stands in the wire text as well as in the items; a reader on the other side may
    // take the length of the array from it.
    QVERIFY(wire.contains(R"(SOAP-ENC:arrayType="xsd:string[50]")"));
    const Message m = readRequest(wire);
    QCOMPARE(m.ns, kTradingNs);
    QCOMPARE(m.operation, QStringLiteral("Zajav"));
    const Value read = m.part("send");
    QCOMPARE(read.kind(), Value::Kind::Array);
    QCOMPARE(read.itemType(), xsdType(QStringLiteral("string")));
    QCOMPARE(read.toStringList(), bid);
}

void TestEnvelope::arrayOfArraysRoundTrip_data()
{
    QTest::addColumn<QName>("itemType");
    QTest::addColumn<QString>("arrayType");
    // A named item type takes the prefix of its namespace, here that of the operation. In the
    // bracketed form of the next row the first pair of brackets belongs to the item type and the
    // last one holds the size: xsd:string[][3] is three arrays of strings.
    QTest::newRow("named item type") << QName{kTradingNs, QStringLiteral("ArrayofWString")}
                                     << QStringLiteral("NS1:ArrayofWString[3]");
    QTest::newRow("bracketed item type")
        << xsdType(QStringLiteral("string[]")) << QStringLiteral("xsd:string[][3]");
}

void TestEnvelope::arrayOfArraysRoundTrip()
{
    QFETCH(QName, itemType);
    QFETCH(QString, arrayType);
    // Columns of one, two and no items. The second ends with an empty text, and the third has to
    // come back as an array of nothing, not as nil or a text.
    const QList<QStringList> columns = {{QStringLiteral("2")}, {QStringLiteral("100"), {}}, {}};
    QList<Value> items;
    // A named item type is also the type of the inner arrays. "string[]" is a notation for
    // arrayType only and not the name of a type, so the inner arrays get an empty name then.
    for (const QStringList &c : columns)
        items << Value::stringArray(itemType.name.endsWith(u"[]") ? QName{} : itemType, c);
    const Value table = Value::array({}, itemType, items);
    // "Deposit" is both the operation and a part of it. The two do not clash, because the response
    // element is named DepositResponse.
    const QByteArray wire =
        writeResponse(kTradingNs, QStringLiteral("Deposit"),
                      {{QStringLiteral("return"), Value::integer(0)}, {QStringLiteral("Deposit"), table}});
    QVERIFY2(wire.contains("SOAP-ENC:arrayType=\"" + arrayType.toUtf8() + '"'), wire.constData());
    const Value read = readResponse(wire).part("Deposit");
    QCOMPARE(read.itemType(), itemType);
    QCOMPARE(read.items().size(), columns.size());
    for (qsizetype c = 0; c < columns.size(); ++c)
        QCOMPARE(read.items().at(c).toStringList(), columns.at(c));
}

// writeResponse adds "Response" to the operation's name, and the reader leaves it there. result()
// gives the part "return", which also stands first here.
void TestEnvelope::responseAndParts()
{
    const QByteArray wire = writeResponse(
        kTradingNs, QStringLiteral("GetFirmRez"),
        {{QStringLiteral("return"), Value::boolean(true)}, {QStringLiteral("TypeRez"), Value::integer(2)}});
    const Message m = readResponse(wire);
    QCOMPARE(m.operation, QStringLiteral("GetFirmRezResponse"));
    QVERIFY(m.result().toBool());
    QCOMPARE(m.part("typerez").toInt(), 2); // the case of a part name is the server's business
    QVERIFY(m.has("TYPEREZ"));
    QVERIFY(!m.has("Other"));
    // Asking for a part that is not there gives nil and throws nothing. A caller that has to tell
    // an absent part from a nil one needs has().
    QVERIFY(m.part("Other").isNil());
}

// A request whose operation has no namespace (some clients send one) is answered in kind: the
// answer's operation has none either and reads back.
void TestEnvelope::operationInNoNamespace()
{
    const QByteArray wire = writeResponse(QString(), QStringLiteral("Echo"),
                                          {{QStringLiteral("return"), Value::string(QStringLiteral("эхо"))}});
    // The blank after the name matters: a prefixed element would read "<NS1:EchoResponse " and not
    // contain this text.
    QVERIFY2(wire.contains("<EchoResponse "), wire.constData());
    const Message m = readResponse(wire);
    QCOMPARE(m.ns, QString());
    QCOMPARE(m.operation, QStringLiteral("EchoResponse"));
    QCOMPARE(m.result().toString(), QStringLiteral("эхо"));
}

void TestEnvelope::operatorServerRecords()
{
    // Records and an array as multi-reference values beside the response element, one
    // referenced before its definition; each declares its own prefix.
    const Message m = readResponse(envelope(
        R"(<NS1:LoginResponse xmlns:NS1="urn:LoginIntf-ILogin"><return href="#1"/></NS1:LoginResponse>)"
        R"(<NS2:TAuthorisationResult id="1" xsi:type="NS2:TAuthorisationResult" xmlns:NS2="urn:LoginClasses">)"
        R"(<FirmID xsi:type="xsd:int">12</FirmID><Cert href="#2"/><Paths href="#3"/>)"
        R"(<Since xsi:type="xsd:dateTime">2026-12-17T10:30:00.000+03:00</Since></NS2:TAuthorisationResult>)"
        R"(<NS3:TSignerCertificateData id="2" xsi:type="NS3:TSignerCertificateData" xmlns:NS3="urn:LoginClasses">)"
        R"(<Serial xsi:type="xsd:string">0A1B</Serial></NS3:TSignerCertificateData>)"
        R"(<SOAP-ENC:Array id="3" SOAP-ENC:arrayType="xsd:string[2]"><item>a</item><item>b</item></SOAP-ENC:Array>)"));
    QCOMPARE(m.ns, QStringLiteral("urn:LoginIntf-ILogin"));
    const Value r = m.result();
    // The braces with a comma inside are wrapped in parentheses because the preprocessor would
    // otherwise split them into two arguments of QCOMPARE.
    QCOMPARE(r.type(), (QName{kLoginNs, QStringLiteral("TAuthorisationResult")}));
    QCOMPARE(r.field("FirmID").toInt(), 12);
    // The answer declares NS2 for one record and NS3 for the other, both for the same namespace.
    // Types are compared by namespace, so the prefix chosen by the server plays no part.
    QCOMPARE(r.field("Cert").type(), (QName{kLoginNs, QStringLiteral("TSignerCertificateData")}));
    QCOMPARE(r.field("Cert").field("Serial").toString(), QStringLiteral("0A1B"));
    QCOMPARE(r.field("Paths").toStringList(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // The same instant as 10:30 with the offset +03:00 in the answer.
    QCOMPARE(r.field("Since").toDateTime(), QDateTime(QDate(2026, 12, 17), QTime(7, 30), QTimeZone::utc()));
}

// One table of three columns, 2 / 100 and an empty text / RUB and USD, in the three forms it can
// arrive in. The test runs the same checks on all of them, so code that uses the table need not
// know the form.
void TestEnvelope::operatorServerDepositTable_data()
{
    QTest::addColumn<QByteArray>("deposit");
    QTest::addColumn<QByteArray>("multiRefs");
    // Two of the columns stand in place and one is only referenced. The reference has to be put in
    // as the second column, between the other two.
    QTest::newRow("array of arrays, one column referenced")
        << QByteArray(
               R"(<Deposit xsi:type="SOAP-ENC:Array" SOAP-ENC:arrayType="xsd:string[][3]">)"
               R"(<item xsi:type="SOAP-ENC:Array" SOAP-ENC:arrayType="xsd:string[1]"><item>2</item></item>)"
               R"(<item href="#1"/>)"
               R"(<item xsi:type="SOAP-ENC:Array" SOAP-ENC:arrayType="xsd:string[2]">)"
               R"(<item>RUB</item><item>USD</item></item></Deposit>)")
        << QByteArray(R"(<SOAP-ENC:Array id="1" SOAP-ENC:arrayType="xsd:string[2]">)"
                      R"(<item>100</item><item></item></SOAP-ENC:Array>)");
    // The columns are defined in the order c1, c0, c2 but referenced as c0, c1, c2. The order of
    // the references counts, not that of the definitions.
    QTest::newRow("referenced array of named arrays")
        << QByteArray(R"(<Deposit href="#t"/>)")
        << QByteArray(
               R"(<SOAP-ENC:Array id="t" SOAP-ENC:arrayType="NS2:ArrayofWString[3]" xmlns:NS2="urn:x">)"
               R"(<item href="#c0"/><item href="#c1"/><item href="#c2"/></SOAP-ENC:Array>)"
               R"(<NS2:ArrayofWString id="c1" xmlns:NS2="urn:x" xsi:type="SOAP-ENC:Array")"
               R"( SOAP-ENC:arrayType="xsd:string[2]"><item>100</item><item/></NS2:ArrayofWString>)"
               R"(<NS2:ArrayofWString id="c0" xmlns:NS2="urn:x" xsi:type="SOAP-ENC:Array")"
               R"( SOAP-ENC:arrayType="xsd:string[1]"><item>2</item></NS2:ArrayofWString>)"
               R"(<NS2:ArrayofWString id="c2" xmlns:NS2="urn:x" xsi:type="SOAP-ENC:Array")"
               R"( SOAP-ENC:arrayType="xsd:string[2]"><item>RUB</item><item>USD</item></NS2:ArrayofWString>)");
    // One flat list of six texts is cut into rows by the last dimension: text number k goes to [k
    // / 2][k % 2], so the third one, 100, lands in [1][0]. Mixing up the dimensions would give two
    // columns of three.
    QTest::newRow("two-dimensional, first index outer")
        << QByteArray(
               R"(<Deposit xsi:type="SOAP-ENC:Array" SOAP-ENC:arrayType="xsd:string[3,2]">)"
               R"(<item>2</item><item/><item>100</item><item></item><item>RUB</item><item>USD</item></Deposit>)")
        << QByteArray();
}

void TestEnvelope::operatorServerDepositTable()
{
    QFETCH(QByteArray, deposit);
    QFETCH(QByteArray, multiRefs);
    const Message m =
        readResponse(envelope(R"(<NS1:DepositResponse xmlns:NS1="urn:LOADER_OFFERTSIntf-ILOADER_OFFERTS">)"
                              R"(<return xsi:type="xsd:int">0</return>)" +
                              deposit + "</NS1:DepositResponse>" + multiRefs));
    const Value table = m.part("Deposit");
    QCOMPARE(table.kind(), Value::Kind::Array);
    // [c][r]: column c, row r; a short column stays short.
    auto at = [&](int c, int r) { return table.items().value(c).items().value(r).toString(); };
    // The size of the first column is not compared: it is 1 in the array forms but 2 in the
    // two-dimensional form, where all columns have the same length.
    QCOMPARE(table.items().size(), 3);
    QCOMPARE(at(0, 0), QStringLiteral("2"));
    QCOMPARE(at(1, 0), QStringLiteral("100"));
    QCOMPARE(table.items().at(1).items().size(), 2);
    QCOMPARE(at(1, 1), QString());
    QCOMPARE(at(2, 0), QStringLiteral("RUB"));
    QCOMPARE(at(2, 1), QStringLiteral("USD"));
    QCOMPARE(table.items().at(2).itemType(), xsdType(QStringLiteral("string")));
}

// Each row is a whole answer in the style of some other SOAP library, with the picture it must
// decode to. What differs between them, such as prefixes, layout and names of items, must leave no
// trace in the picture.
void TestEnvelope::otherServers_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("expected");

    // Indentation between elements vanishes, but the blanks around "spaced" are part of a value
    // and stay. The type 'int' has no prefix and so falls into the default namespace urn:svc, not
    // the schema's; the value is still read as a text. The header is passed over even though it is
    // marked mustUnderstand.
    QTest::newRow("other prefixes, default namespace, header, whitespace")
        << QByteArray(
               "<?xml version='1.0' encoding='utf-8'?>\n"
               "<env:Envelope xmlns:env='http://schemas.xmlsoap.org/soap/envelope/'>\n"
               "  <env:Header><t:Trans xmlns:t='urn:t' env:mustUnderstand='1'>5</t:Trans></env:Header>\n"
               "  <env:Body>\n"
               "    <GetResponse xmlns='urn:svc'>\n"
               "      <return xmlns:q='http://www.w3.org/2001/XMLSchema'\n"
               "              xmlns:i='http://www.w3.org/2001/XMLSchema-instance' i:type='q:string'>"
               "  spaced  </return>\n"
               "      <count xmlns:i='http://www.w3.org/2001/XMLSchema-instance' i:type='int'>3</count>\n"
               "    </GetResponse>\n"
               "  </env:Body>\n"
               "</env:Envelope>\n")
        << QString::fromUtf8(R"(GetResponse(return="  spaced  ",count="3"))");
    // Without types the shape is guessed from the children: none makes a scalar, repeated children
    // of one name make an array, other children a record. A single child cannot show a repetition,
    // so <one> becomes a record with one field and not an array of one.
    QTest::newRow("no xsi:type anywhere")
        << envelope("<r><a>1</a><rec>\n <x>1</x>\n "
                    "<y>2</y>\n</rec><list><v>1</v><v>2</v></list><one><v>1</v></one>"
                    "<empty/><blank>  </blank></r>")
        << QString::fromUtf8(R"(r(a="1",rec={x="1",y="2"},list=["1","2"],one={v="1"},empty="",blank="  "))");
    // The first item is a reference to an element that comes only after the whole record, so
    // references can be resolved only once the body has been read. The names of the items, here
    // "items" again, mean nothing.
    QTest::newRow("multiRef style, forward reference inside an array")
        << QByteArray(
               R"(<soapenv:Envelope xmlns:soapenv="http://schemas.xmlsoap.org/soap/envelope/")"
               R"( xmlns:xsd="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">)"
               R"(<soapenv:Body><ns1:getResponse xmlns:ns1="urn:svc"><getReturn href="#id0"/></ns1:getResponse>)"
               R"(<multiRef id="id0" soapenc:root="0" xsi:type="ns2:Rec" xmlns:ns2="urn:types")"
               R"( xmlns:soapenc="http://schemas.xmlsoap.org/soap/encoding/">)"
               R"(<name xsi:type="soapenc:string">x</name>)"
               R"(<items soapenc:arrayType="xsd:int[2]" xsi:type="soapenc:Array">)"
               R"(<items href="#id1"/><items>7</items></items></multiRef>)"
               R"(<multiRef id="id1" xsi:type="xsd:int">5</multiRef>)"
               R"(</soapenv:Body></soapenv:Envelope>)")
        << QString::fromUtf8(R"(getResponse(getReturn={name="x",items=["5","7"]}))");
    // The operation is not simply the first element of the body. An element with an id is a
    // definition for references and is passed over in the search; the row "no operation" in
    // hostileInput_data shows the other side of this.
    QTest::newRow("record before the call")
        << envelope(
               R"(<NS2:T id="9" xsi:type="NS2:T" xmlns:NS2="urn:t"><f>v</f></NS2:T>)"
               R"(<NS1:OpResponse xmlns:NS1="urn:op"><return href="#9"/><same href="#9"/></NS1:OpResponse>)")
        << QString::fromUtf8(R"(OpResponse(return={f="v"},same={f="v"}))");
    // One text put together from a CDATA section, an entity and a character reference (&#x41; is
    // A). The comment inside the element neither ends the text nor adds to it.
    QTest::newRow("comments, processing instructions, CDATA")
        << envelope("<!-- c --><op><?pi x?><return><![CDATA[a<b]]>&amp;&#x41;<!-- inside --></return></op>")
        << QString::fromUtf8(R"(op(return="a<b&A"))");
    // The 1999 namespaces are read like those of 2001, and xsi:null like xsi:nil. Blanks and the
    // line break inside the Base64 are dropped. The last element has no xsi:type: its own name,
    // enc:string, tells its type.
    QTest::newRow("1999 schema, encoding types")
        << QByteArray(
               R"(<e:Envelope xmlns:e="http://schemas.xmlsoap.org/soap/envelope/")"
               R"( xmlns:xsi="http://www.w3.org/1999/XMLSchema-instance" xmlns:xsd="http://www.w3.org/1999/XMLSchema")"
               R"( xmlns:enc="http://schemas.xmlsoap.org/soap/encoding/"><e:Body><op>)"
               R"(<a xsi:type="xsd:base64Binary">AA E=&#10;</a><b xsi:type="enc:base64">/w==</b>)"
               R"(<c xsi:null="1"/><d href="#s"/></op>)"
               R"(<enc:string id="s">txt</enc:string></e:Body></e:Envelope>)")
        << QString::fromUtf8(R"(op(a=b64:AAE=,b=b64:/w==,c=nil,d="txt"))");
    // With offset [2] the two texts take places 2 and 3 of five. In the second array the positions
    // come out of order and place 1 stays empty. In the third, [1,0] is the first cell of the
    // second row. The places nobody filled hold empty texts because the items are strings.
    QTest::newRow("offset and positions")
        << envelope(R"(<op><a SOAP-ENC:arrayType="xsd:string[5]" SOAP-ENC:offset="[2]"><i>c</i><i>d</i></a>)"
                    R"(<b SOAP-ENC:arrayType="xsd:string[3]"><i SOAP-ENC:position="[2]">z</i>)"
                    R"(<i SOAP-ENC:position="[0]">x</i></b>)"
                    R"(<c SOAP-ENC:arrayType="xsd:string[2,2]"><i SOAP-ENC:position="[1,0]">q</i></c></op>)")
        << QString::fromUtf8(R"(op(a=["","","c","d",""],b=["x","","z"],c=[["",""],["q",""]]))");
    // The last index runs fastest: [2,1,2] is two blocks of one row of two, so 1 and 2 go into the
    // first block and 3 and 4 into the second.
    QTest::newRow("three dimensions")
        << envelope(R"(<op><a SOAP-ENC:arrayType="xsd:int[2,1,2]"><i>1</i><i>2</i><i>3</i><i>4</i></a></op>)")
        << QString::fromUtf8(R"(op(a=[[["1","2"]],[["3","4"]]]))");
}

void TestEnvelope::otherServers()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, expected);
    QCOMPARE(dump(readResponse(xml)), expected);
}

// xsi:type and the namespace declaration are used up by the reader itself. What is left, with a
// namespace or without, is handed on in document order, so that a caller can see marks such as
// VarArrayType.
void TestEnvelope::extraAttributesAreRead()
{
    const Value data = readResponse(envelope(R"(<op><data xsi:type="xsd:base64Binary" foo="bar")"
                                             R"( xmlns:b="http://www.borland.com/namespaces/Types")"
                                             R"( b:VarArrayType="8209">AQI=</data></op>)"))
                           .part("data");
    QCOMPARE(data.kind(), Value::Kind::Bytes);
    QCOMPARE(data.toBytes(), QByteArray("\x01\x02"));
    // Two, not four: neither xsi:type nor xmlns:b counts among them.
    QCOMPARE(data.attributes().size(), 2);
    QCOMPARE(data.attributes().at(0).name, QStringLiteral("foo"));
    QCOMPARE(data.attributes().at(1).ns, kBorlandNs);
    QCOMPARE(data.attributes().at(1).name, QStringLiteral("VarArrayType"));
    QCOMPARE(data.attributes().at(1).value, QStringLiteral("8209"));
}

void TestEnvelope::nilForms_data()
{
    QTest::addColumn<QByteArray>("element");
    QTest::addColumn<bool>("isNil");
    QTest::newRow("xsi:nil true") << QByteArray(R"(<v xsi:type="xsd:int" xsi:nil="true"/>)") << true;
    // The mark wins over the content: the text "ignored" must not show up in the value, as the
    // check of toString in nilForms makes sure.
    QTest::newRow("xsi:nil 1") << QByteArray(R"(<v xsi:nil="1">ignored</v>)") << true;
    QTest::newRow("xsi:null 1") << QByteArray(R"(<v xsi:null="1"/>)") << true;
    QTest::newRow("xsi:nil false") << QByteArray(R"(<v xsi:nil="false"/>)") << false;
    // An empty element of type int is not nil, yet it reads as 0 with ok set, just as a nil does.
    // Only isNil tells the two apart.
    QTest::newRow("empty int") << QByteArray(R"(<v xsi:type="xsd:int"/>)") << false;
    QTest::newRow("empty untyped") << QByteArray(R"(<v></v>)") << false;
}

// Apart from isNil, all rows must answer alike: an empty text, the number 0 with ok set to true,
// false and no items. Code that reads a field can thus treat nil and empty the same.
void TestEnvelope::nilForms()
{
    QFETCH(QByteArray, element);
    QFETCH(bool, isNil);
    const Value v = readResponse(envelope("<op>" + element + "</op>")).part("v");
    QCOMPARE(v.isNil(), isNil);
    QCOMPARE(v.toString(), QString());
    bool ok = false;
    QCOMPARE(v.toInt(&ok), 0);
    QVERIFY(ok);
    QVERIFY(!v.toBool());
    QVERIFY(v.items().isEmpty());
}

// The expected code starts with SOAP-ENV: whatever the envelope used, so callers can compare codes
// without looking at prefixes.
void TestEnvelope::faults_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("detail");
    // The code is given without a prefix and comes back with one; the next row gives it with the
    // prefix, which must not be added a second time. The text has markup characters and the detail
    // a line break, and both have to survive.
    QTest::newRow("written, with detail")
        << writeFault(QStringLiteral("Server"), QStringLiteral("Сессия закрыта <1>"),
                      QStringLiteral("стек\nвызовов"))
        << QStringLiteral("SOAP-ENV:Server") << QStringLiteral("Сессия закрыта <1>")
        << QStringLiteral("стек\nвызовов");
    QTest::newRow("written, without detail")
        << writeFault(QStringLiteral("SOAP-ENV:Client"), QStringLiteral("Нет"))
        << QStringLiteral("SOAP-ENV:Client") << QStringLiteral("Нет") << QString();
    // A detail made of elements is reduced to its texts, one to a line: "one" and "two" become
    // "one\ntwo", and the blank between the two elements is dropped. The prefix s in the code is
    // resolved to the envelope's namespace and given as SOAP-ENV.
    QTest::newRow("other prefix, structured detail")
        << QByteArray(
               R"(<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body><s:Fault>)"
               R"(<faultcode>s:Server</faultcode><faultstring>Access violation</faultstring>)"
               R"(<faultactor>x</faultactor><detail><e:Ex xmlns:e="urn:e"><m>one</m> <m>two</m></e:Ex></detail>)"
               R"(</s:Fault></s:Body></s:Envelope>)")
        << QStringLiteral("SOAP-ENV:Server") << QStringLiteral("Access violation")
        << QStringLiteral("one\ntwo");
    // 6000 letters, long enough to be taken from the bytes of the envelope. The fault string has
    // to arrive whole on that path too.
    const QByteArray letters = longPayload().toBase64();
    QTest::newRow("long fault string")
        << QByteArray(R"(<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body><s:Fault>)"
                      R"(<faultcode>s:Client</faultcode><faultstring>)" +
                      letters + R"(</faultstring></s:Fault></s:Body></s:Envelope>)")
        << QStringLiteral("SOAP-ENV:Client") << QString::fromLatin1(letters) << QString();
}

void TestEnvelope::faults()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, code);
    QFETCH(QString, text);
    QFETCH(QString, detail);
    try {
        // A fault does not come back as a message: readResponse throws it, so the values are
        // checked in the handler. message() and faultString() give the same text.
        readResponse(xml);
        QFAIL("no Fault thrown");
    } catch (const Fault &f) {
        QCOMPARE(f.faultCode(), code);
        QCOMPARE(f.faultString(), text);
        QCOMPARE(f.message(), text);
        QCOMPARE(f.detail(), detail);
    }
}

// A fault is only an answer. The envelope itself is well formed and readResponse would report it
// as a Fault, but in the place of a request it counts as undecodable.
void TestEnvelope::faultInRequestIsRejected()
{
    QVERIFY_THROWS_EXCEPTION(DecodeError,
                             readRequest(writeFault(QStringLiteral("Server"), QStringLiteral("x"))));
}

// SOAP 1.1: an array has the size its arrayType declares; members left out at the end (other
// writers leave out nulls) are absent, not missing.
void TestEnvelope::absentMembersFillTheDeclaredSize_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<ReadLimits>("limits");
    QTest::addColumn<QString>("expected");
    const ReadLimits defaults;
    // The filler depends on the item type: strings get an empty text and other types get nil, as
    // the row with integers and records shows.
    QTest::newRow("texts, the last two left out")
        << envelope(R"(<op><a xsi:type="SOAP-ENC:Array" SOAP-ENC:arrayType="xsd:string[4]">)"
                    R"(<item>a</item><item>b</item></a></op>)")
        << defaults << QStringLiteral(R"(op(a=["a","b","",""]))");
    // The encoding schema has a string type of its own beside xsd:string. It has to be taken for a
    // string as well, or the filler here would be nil.
    QTest::newRow("encoding's own string type")
        << envelope(R"(<op><a SOAP-ENC:arrayType="SOAP-ENC:string[2]"><item>a</item></a></op>)") << defaults
        << QStringLiteral(R"(op(a=["a",""]))");
    QTest::newRow("integers and records: nil")
        << envelope(R"(<op><a SOAP-ENC:arrayType="xsd:int[3]"><i>1</i><i>2</i></a>)"
                    R"(<b xmlns:t="urn:t" SOAP-ENC:arrayType="t:Rec[2]"><i><x>1</x><y>2</y></i></b></op>)")
        << defaults << QStringLiteral(R"(op(a=["1","2",nil],b=[{x="1",y="2"},nil]))");
    QTest::newRow("nothing sent") << envelope(R"(<op><a SOAP-ENC:arrayType="xsd:string[3]"/></op>)")
                                  << defaults << QStringLiteral(R"(op(a=["","",""]))");
    // Four texts for two rows of three: the fourth is [1][0], and the rest of that row is filled
    // up. In the next row of the table the second and third rows are made of fillers entirely.
    QTest::newRow("two-dimensional, the last row short")
        << envelope(
               R"(<op><a SOAP-ENC:arrayType="xsd:string[2,3]"><i>a</i><i>b</i><i>c</i><i>d</i></a></op>)")
        << defaults << QStringLiteral(R"(op(a=[["a","b","c"],["d","",""]]))");
    QTest::newRow("two-dimensional, whole rows left out")
        << envelope(R"(<op><a SOAP-ENC:arrayType="xsd:string[3,2]"><i>a</i><i>b</i></a></op>)") << defaults
        << QStringLiteral(R"(op(a=[["a","b"],["",""],["",""]]))");
    // Two rows of no columns have no cells at all, yet the two rows are there and each is an empty
    // array.
    QTest::newRow("two-dimensional, rows of nothing")
        << envelope(R"(<op><a SOAP-ENC:arrayType="xsd:string[2,0]"/></op>)") << defaults
        << QStringLiteral(R"(op(a=[[],[]]))");
    // The rule applies at each level by its own item type. The first column declares two strings
    // and sends one, so an empty text follows. The third column as a whole is absent, and its type
    // is an array, so it is nil.
    QTest::newRow("array of arrays: a short column and a column left out")
        << envelope(R"(<op><a SOAP-ENC:arrayType="xsd:string[][3]">)"
                    R"(<i SOAP-ENC:arrayType="xsd:string[2]"><i>2</i></i>)"
                    R"(<i SOAP-ENC:arrayType="xsd:string[1]"><i>x</i></i></a></op>)")
        << defaults << QStringLiteral(R"(op(a=[["2",""],["x"],nil]))");
    QTest::newRow("referenced, the last one left out")
        << envelope(R"(<op><a href="#1"/></op><SOAP-ENC:Array id="1" SOAP-ENC:arrayType="xsd:string[3]">)"
                    R"(<item>a</item><item>b</item></SOAP-ENC:Array>)")
        << defaults << QStringLiteral(R"(op(a=["a","b",""]))");
    // op, a and the one item sent, and seven absent members: ten values.
    ReadLimits ten;
    // The limit is meant to be met exactly. The same array with nine declared members, one value
    // more, is refused in hostileInput_data; the two rows together pin the boundary.
    ten.maxItems = 10;
    QTest::newRow("declared size just within the item limit")
        << envelope(R"(<op><a SOAP-ENC:arrayType="xsd:string[8]"><i>a</i></a></op>)") << ten
        << QStringLiteral(R"(op(a=["a","","","","","","",""]))");
}

void TestEnvelope::absentMembersFillTheDeclaredSize()
{
    QFETCH(QByteArray, xml);
    QFETCH(ReadLimits, limits);
    QFETCH(QString, expected);
    QCOMPARE(dump(readResponse(xml, limits)), expected);
}

void TestEnvelope::sharedRecordsAreNotCopied()
{
    // Each record refers twice to the next: copied subtrees would number 2^60.
    const int levels = 60;
    QByteArray body = R"(<op><p href="#r0"/></op>)";
    // Record i points to record i + 1 with both of its fields, so there are 2^60 ways to the last
    // one but only 61 elements in the body. The number %2 is used twice and filled by one arg
    // call.
    for (int i = 0; i < levels; ++i)
        body += QString::fromUtf8(R"(<r id="r%1"><a href="#r%2"/><b href="#r%2"/></r>)")
                    .arg(i)
                    .arg(i + 1)
                    .toUtf8();
    // The last record is a plain text, which ends the chain and gives the walk below something to
    // find.
    body += QString::fromUtf8(R"(<r id="r%1" xsi:type="xsd:string">end</r>)").arg(levels).toUtf8();
    ReadLimits limits;
    // The depth limit counts the steps taken through references too, not just nested elements, so
    // a chain of 60 records needs room. 4 * 60 = 240 leaves enough.
    limits.maxDepth = 4 * levels;
    Value v = readResponse(envelope(body), limits).part("p");
    // One path down is enough: if both fields are the same value at each level, nothing was copied
    // at any of them. Comparing the whole tree with dump would walk all 2^60 paths.
    for (int i = 0; i < levels; ++i) {
        QCOMPARE(v.field("a").identity(), v.field("b").identity());
        v = v.field("a");
    }
    QCOMPARE(v.toString(), QStringLiteral("end"));
}

// What a small value written out at each of its references would make is refused before
// anything is built; records go once however often they are reached.
void TestEnvelope::envelopeLengthIsLimited()
{
    Value nested = Value::string(QStringLiteral("x"));
    // In memory this is tiny, because both items of a level share one value. Arrays without a type
    // are written out in place, so only a count made beforehand can stop the writing before it
    // runs out of memory.
    for (int i = 0; i < 40; ++i) // each level holds the next twice: 2^40 items written out
        nested = Value::array({}, {}, {nested, nested});
    try {
        writeResponse(kTradingNs, QStringLiteral("SAS_Execute"), {{QStringLiteral("Params"), nested}});
        QFAIL("no Error thrown");
    } catch (const Error &e) {
        // The message names the operation and the default limit, 268435456 = 256 * 1024 * 1024
        // bytes. An answer and a request begin with different words, so both texts are compared in
        // full.
        QCOMPARE(e.message(), QStringLiteral("Ответ на «SAS_Execute» получился бы длиннее допустимых "
                                             "268435456 байт и не отправлен."));
    }

    // The letter takes two bytes in UTF-8, so one text is 2 MiB on the wire and 300 of them about
    // 600 MiB, well over the limit. Sharing the value keeps the test itself small in memory.
    const Value megabyte = Value::string(QString(1024 * 1024, u'ж'));
    try {
        writeRequest(kTradingNs, QStringLiteral("Zajav"),
                     {{QStringLiteral("send"), Value::array({}, {}, QList<Value>(300, megabyte))}});
        QFAIL("no Error thrown");
    } catch (const Error &e) {
        QCOMPARE(e.message(), QStringLiteral("Запрос «Zajav» получился бы длиннее допустимых 268435456 байт "
                                             "и не отправлен."));
    }

    // The same doubling as above, but with records. They are written once and referenced by href,
    // so 60 levels make 60 records rather than 2^60, and the envelope has to stay under 16 KiB.
    Value record = Value::string(QStringLiteral("end"));
    for (int i = 0; i < 60; ++i)
        record = Value::structure({}, {{QStringLiteral("a"), record}, {QStringLiteral("b"), record}});
    const QByteArray chain =
        writeRequest(kTradingNs, QStringLiteral("Echo"), {{QStringLiteral("p"), record}});
    QVERIFY2(chain.size() < 16 * 1024, QByteArray::number(chain.size()).constData());

    // The limit is the envelope's length in bytes, not an estimate of it.
    const QList<Parameter> parts{{QStringLiteral("send"), Value::stringArray({}, {QStringLiteral("ж&")})}};
    // The two characters of the text are seven bytes on the wire: two for the letter and five for
    // "&amp;". A limit that counted characters would be off here.
    const QByteArray whole = writeResponse(kTradingNs, QStringLiteral("Zajav"), parts);
    // A limit equal to the length still lets the envelope through; one byte less, below, refuses
    // it.
    QCOMPARE(writeResponse(kTradingNs, QStringLiteral("Zajav"), parts, whole.size()), whole);
    QVERIFY_THROWS_EXCEPTION(Error,
                             writeResponse(kTradingNs, QStringLiteral("Zajav"), parts, whole.size() - 1));
}

// Each row is an answer that must end in a DecodeError, with a part of the message a user would
// see. The part is chosen so that the row cannot pass for another reason, such as a plain XML
// error in place of a limit.
void TestEnvelope::hostileInput_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<ReadLimits>("limits");
    QTest::addColumn<QString>("message"); // a part of the expected message

    const ReadLimits defaults;
    // An answer of nothing but blanks counts as empty and gets its own message instead of an XML
    // error.
    QTest::newRow("empty") << QByteArray(" \r\n") << defaults << QStringLiteral("Ответ сервера пуст");
    QTest::newRow("not XML") << QByteArray("Service Unavailable") << defaults
                             << QStringLiteral("Ответ сервера не является корректным XML");
    // The 20 characters cut off are exactly the closing tag of the envelope. The body is complete,
    // and still the answer must be refused, since the end of the document was not seen.
    QTest::newRow("truncated") << envelope("<op><a>1</a></op>").chopped(20) << defaults
                               << QStringLiteral("не является корректным XML");
    QTest::newRow("garbage after the envelope")
        << envelope("<op/>") + "<more/>" << defaults << QStringLiteral("не является корректным XML");
    QTest::newRow("undeclared entity")
        << envelope("<op><a>&lol;</a></op>") << defaults << QStringLiteral("не является корректным XML");
    QTest::newRow("undeclared prefix")
        << envelope("<op><x:a>1</x:a></op>") << defaults << QStringLiteral("не является корректным XML");
    QTest::newRow("HTML page") << QByteArray("<html><body>502</body></html>") << defaults
                               << QStringLiteral("не является конвертом SOAP 1.1: корневой элемент «html»");
    // SOAP 1.2 uses the same element names in another namespace, so the root has to be checked by
    // its namespace as well as its name.
    QTest::newRow("SOAP 1.2 envelope")
        << QByteArray(
               R"(<e:Envelope xmlns:e="http://www.w3.org/2003/05/soap-envelope"><e:Body/></e:Envelope>)")
        << defaults << QStringLiteral("не является конвертом SOAP 1.1");
    QTest::newRow("no Body")
        << QByteArray(
               R"(<e:Envelope xmlns:e="http://schemas.xmlsoap.org/soap/envelope/"><e:Header/></e:Envelope>)")
        << defaults << QStringLiteral("нет элемента Body");
    QTest::newRow("two Bodies")
        << QByteArray(
               R"(<e:Envelope xmlns:e="http://schemas.xmlsoap.org/soap/envelope/"><e:Body><op/></e:Body>)"
               R"(<e:Body><op/></e:Body></e:Envelope>)")
        << defaults << QStringLiteral("два элемента Body");
    QTest::newRow("no operation") << envelope(R"(<r id="1">x</r>)") << defaults
                                  << QStringLiteral("не содержит элемента операции");
    // Each entity is ten of the one before, which would make 1000 letters here and grow tenfold
    // with each further line. The refusal comes for the DTD itself, not for the size it expands
    // to.
    QTest::newRow("billion laughs")
        << QByteArray(
               R"(<?xml version="1.0"?><!DOCTYPE e:Envelope [<!ENTITY a "aaaaaaaaaa">)"
               R"(<!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;"><!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">]>)"
               R"(<e:Envelope xmlns:e="http://schemas.xmlsoap.org/soap/envelope/"><e:Body><op>&c;</op>)"
               R"(</e:Body></e:Envelope>)")
        << defaults << QStringLiteral("DTD");
    // The expected message is again the one about the DTD, so the entity and the file it points to
    // play no part.
    QTest::newRow("external entity")
        << QByteArray(
               R"(<!DOCTYPE e [<!ENTITY x SYSTEM "file:///etc/passwd">]>)"
               R"(<e:Envelope xmlns:e="http://schemas.xmlsoap.org/soap/envelope/"><e:Body><op>&x;</op>)"
               R"(</e:Body></e:Envelope>)")
        << defaults << QStringLiteral("DTD");
    // A '>' is allowed inside an attribute value, so the end of this tag cannot be found by
    // looking for the next '>'. The 65 attributes all have different names; a repeated name would
    // be an XML error and hide the limit.
    QByteArray attributes = "<op><a";
    for (int i = 0; i < 65; ++i)
        attributes += " a" + QByteArray::number(i) + "='>'";
    QTest::newRow("too many attributes")
        << envelope(attributes + "/></op>") << defaults << QStringLiteral("большим числом атрибутов");
    // No element declares more than 50 namespaces, but they are nested and 150 are in force at the
    // innermost one. The limit must not be one for single elements.
    QByteArray namespaces = "<op>";
    for (int level = 0; level < 3; ++level) {
        namespaces += "<a";
        for (int i = 0; i < 50; ++i)
            namespaces += " xmlns:p" + QByteArray::number(level) + '_' + QByteArray::number(i) + "=\"urn:x\"";
        namespaces += '>';
    }
    QTest::newRow("too many namespaces")
        << envelope(namespaces + "</a></a></a></op>") << defaults << QStringLiteral("пространств имён");
    // The contents of a header are not decoded, but its elements are still walked through, so the
    // depth limit has to hold there as well as in the body.
    QByteArray deepHeader = R"(<e:Envelope xmlns:e="http://schemas.xmlsoap.org/soap/envelope/"><e:Header>)";
    for (int i = 0; i < 100; ++i)
        deepHeader += "<h>";
    for (int i = 0; i < 100; ++i)
        deepHeader += "</h>";
    QTest::newRow("deep header") << deepHeader + "</e:Header><e:Body><op/></e:Body></e:Envelope>" << defaults
                                 << QStringLiteral("глубоко вложено");
    QTest::newRow("record refers to itself")
        << envelope(R"(<op><p href="#1"/></op><T id="1"><self href="#1"/></T>)") << defaults
        << QStringLiteral("циклическую ссылку");
    // The way back to record 1 leads through a plain element, m, inside record 2. A check that
    // compared only a record with its own direct references would not see the circle.
    QTest::newRow("records refer to each other")
        << envelope(
               R"(<op><p href="#1"/></op><T id="1"><n href="#2"/></T><T id="2"><m><n href="#1"/></m></T>)")
        << defaults << QStringLiteral("циклическую ссылку");
    // Here the elements hold nothing but references to each other, so the circle closes before any
    // value has been built.
    QTest::newRow("reference chain to itself")
        << envelope(R"(<op><p href="#1"/></op><T id="1" href="#2"/><T id="2" href="#1"/>)") << defaults
        << QStringLiteral("циклическую ссылку");
    QTest::newRow("array item refers to its array")
        << envelope(R"(<op><p href="#1"/></op><SOAP-ENC:Array id="1" SOAP-ENC:arrayType="xsd:anyType[1]">)"
                    R"(<item href="#1"/></SOAP-ENC:Array>)")
        << defaults << QStringLiteral("циклическую ссылку");
    // The body does hold a definition, only under another id. The message has to name the
    // reference that leads nowhere.
    QTest::newRow("reference to nothing")
        << envelope(R"(<op><p href="#7"/></op><T id="1"/>)") << defaults << QStringLiteral("«#7»");
    QTest::newRow("external reference")
        << envelope(R"(<op><p href="http://x/y"/></op>)") << defaults << QStringLiteral("Внешняя ссылка");
    QTest::newRow("duplicate ids") << envelope(R"(<op><p href="#1"/></op><T id="1"/><U id="1"/>)") << defaults
                                   << QStringLiteral("дважды");

    QByteArray deep = "<op>";
    for (int i = 0; i < 100; ++i)
        deep += "<a>";
    for (int i = 0; i < 100; ++i)
        deep += "</a>";
    QTest::newRow("deep nesting") << envelope(deep + "</op>") << defaults
                                  << QStringLiteral("глубоко вложено");
    // All these records stand side by side in the body, so the nesting of the XML is small. The
    // depth arises only when the references are followed from one to the next, 100 of them.
    QByteArray chain = R"(<op><p href="#0"/></op>)";
    for (int i = 0; i < 100; ++i)
        chain += QString::fromUtf8(R"(<T id="%1"><n href="#%2"/></T>)").arg(i).arg(i + 1).toUtf8();
    chain += R"(<T id="100"/>)";
    QTest::newRow("deep through references")
        << envelope(chain) << defaults << QStringLiteral("глубоко вложено");

    // A valid envelope, only too big: refused before any parsing.
    QByteArray big = "<op><a>";
    big += QByteArray(64 * 1024, 'x');
    big += "</a></op>";
    ReadLimits small;
    small.maxEnvelopeBytes = 4096;
    QTest::newRow("envelope too big") << envelope(big) << small << QStringLiteral("слишком велик");

    // All 200 items are really sent here and the declared size is right; the limit is on the
    // number of values. The rows after this one reach it by the declared size alone.
    QByteArray many = R"(<op><a SOAP-ENC:arrayType="xsd:string[200]">)";
    for (int i = 0; i < 200; ++i)
        many += "<item/>";
    many += "</a></op>";
    ReadLimits fewItems;
    fewItems.maxItems = 100;
    QTest::newRow("too many items") << envelope(many) << fewItems << QStringLiteral("слишком много значений");
    // A declared size is trusted only as far as the item limit: beyond it, the array is
    // refused rather than read short.
    ReadLimits ten;
    // The operation, the array, the one item sent and eight absent ones make eleven values. With
    // eight declared members the array is just accepted, see
    // absentMembersFillTheDeclaredSize_data.
    ten.maxItems = 10;
    QTest::newRow("declared size one beyond the item limit")
        << envelope(R"(<op><a SOAP-ENC:arrayType="xsd:string[9]"><i>a</i></a></op>)") << ten
        << QStringLiteral("слишком много значений (больше 10)");
    QTest::newRow("declared size beyond belief")
        << envelope(R"(<op><a SOAP-ENC:arrayType="xsd:string[1000000000]"><i>a</i><i>b</i></a></op>)")
        << defaults << QStringLiteral("слишком много значений");
    // Either dimension fits into a signed 64-bit number but their product does not. Multiplying
    // them without a check would overflow and might give a number that looks small enough.
    QTest::newRow("two-dimensional declared size beyond belief")
        << envelope(R"(<op><b SOAP-ENC:arrayType="xsd:string[9000000000000000000,9000000000000000000]">)"
                    R"(<i>a</i><i>b</i></b></op>)")
        << defaults << QStringLiteral("слишком много значений");
    // The product is zero here, so a check of the number of cells alone would let it pass, though
    // it asks for 9000000000000000000 empty rows. The rows themselves have to be counted as
    // values.
    QTest::newRow("rows of nothing beyond belief")
        << envelope(R"(<op><b SOAP-ENC:arrayType="xsd:string[9000000000000000000,0]"/></op>)") << defaults
        << QStringLiteral("слишком много значений");
    // The position lies within the declared size, so it is no error of bounds. Reaching it would
    // take a billion values, and the item limit has to stop that.
    QTest::newRow("position far away")
        << envelope(
               R"(<op><a SOAP-ENC:arrayType="xsd:string[1000000000]"><i SOAP-ENC:position="[999999999]"/></a></op>)")
        << defaults << QStringLiteral("слишком много значений");
    QTest::newRow("two-dimensional position far away")
        << envelope(R"(<op><a SOAP-ENC:arrayType="xsd:string[9000000000000000000,9000000000000000000]">)"
                    R"(<i SOAP-ENC:position="[8000000000000000000,0]"/></a></op>)")
        << defaults << QStringLiteral("слишком много значений");
    // As a flat number [0,2] would be 0 * 2 + 2 = 2, which is a real cell, [1,0]. Each index has
    // to be compared with its own dimension to notice this.
    QTest::newRow("position out of bounds")
        << envelope(R"(<op><a SOAP-ENC:arrayType="xsd:string[2,2]"><i SOAP-ENC:position="[0,2]"/></a></op>)")
        << defaults << QStringLiteral("выходит за границы");
    QTest::newRow("position taken twice")
        << envelope(R"(<op><a SOAP-ENC:arrayType="xsd:string[3]"><i SOAP-ENC:position="[1]"/>)"
                    R"(<i SOAP-ENC:position="[1]"/></a></op>)")
        << defaults << QStringLiteral("занята дважды");
    QTest::newRow("more items than declared")
        << envelope(R"(<op><a SOAP-ENC:arrayType="xsd:string[1]"><i/><i/></a></op>)") << defaults
        << QStringLiteral("больше элементов, чем объявлено");
    // The two cells of the only row are taken, so the third item would begin a second row that was
    // not declared.
    QTest::newRow("more rows than declared")
        << envelope(R"(<op><a SOAP-ENC:arrayType="xsd:string[1,2]"><i/><i/><i/></a></op>)") << defaults
        << QStringLiteral("больше элементов, чем объявлено");
    QTest::newRow("arrayType without size") << envelope(R"(<op><a SOAP-ENC:arrayType="xsd:string"/></op>)")
                                            << defaults << QStringLiteral("Некорректный тип массива");
    QTest::newRow("arrayType with a bad size")
        << envelope(R"(<op><a SOAP-ENC:arrayType="xsd:string[-1]"/></op>)") << defaults
        << QStringLiteral("Некорректный размер");
    // Unlike a prefix in an element name, one inside an attribute value is plain text to the XML
    // reader. It has to be looked up and refused by the decoder, which is why the message differs
    // from that of the row "undeclared prefix".
    QTest::newRow("undeclared type prefix")
        << envelope(R"(<op><a xsi:type="zz:T">1</a></op>)") << defaults << QStringLiteral("не объявлен");
    // The reason is ours; a name like a place marker in the input changes nothing of it.
    QTest::newRow("encoding name like a place marker")
        << QByteArray(R"(<?xml version="1.0" encoding="x%1"?><SOAP-ENV:Envelope/>)") << defaults
        << QStringLiteral(
               "Ответ сервера не является корректным XML: нарушена разметка XML (строка 1, столбец 36).");
    QTest::newRow("type name with an empty prefix")
        << envelope(R"(<op><a SOAP-ENC:arrayType=":sd:string[2]"/></op>)") << defaults
        << QStringLiteral("Некорректное имя типа «:sd:string» в элементе «a»");
    QTest::newRow("type name with two colons")
        << envelope(R"(<op><a xsi:type="xsd:a:b">1</a></op>)") << defaults
        << QStringLiteral("Некорректное имя типа «xsd:a:b» в элементе «a»");
    // Three ways a Base64 text can be damaged: a letter outside the alphabet, a length that is not
    // a multiple of four, and padding before the end. A lenient decoder would accept them and hand
    // on wrong bytes.
    QTest::newRow("bad base64") << envelope(R"(<op><a xsi:type="xsd:base64Binary">AQ*=</a></op>)") << defaults
                                << QStringLiteral("base64Binary");
    QTest::newRow("base64 without padding") << envelope(R"(<op><a xsi:type="xsd:base64Binary">AQI</a></op>)")
                                            << defaults << QStringLiteral("base64Binary");
    QTest::newRow("base64 with padding inside")
        << envelope(R"(<op><a xsi:type="xsd:base64Binary">AQ==AQ==</a></op>)") << defaults
        << QStringLiteral("base64Binary");
}

void TestEnvelope::hostileInput()
{
    QFETCH(QByteArray, xml);
    QFETCH(ReadLimits, limits);
    QFETCH(QString, message);
    try {
        readResponse(xml, limits);
        QFAIL("no DecodeError thrown");
    } catch (const DecodeError &e) {
        // Only a part of the message is compared, so the wording around it may change. On failure
        // the whole message is printed.
        QVERIFY2(e.message().contains(message), qPrintable(e.message()));
    }
}

// Long Base64 texts (data packets) are taken from the envelope's bytes; the values are those
// the XML reader gives, wherever such a text stands.
void TestEnvelope::longTexts_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("expected");
    // The picture of a bytes value is its Base64 text without blanks, so one expected string
    // serves the packets in one line and those broken into lines.
    const QByteArray letters = longPayload().toBase64();
    const QString bytes = QStringLiteral("b64:") + QString::fromLatin1(letters);
    const QByteArray packet = R"(<return xsi:type="xsd:base64Binary" foo="bar">)" + letters + "</return>";

    QTest::newRow("a packet in one line") << envelope("<op>" + packet + R"(<n xsi:type="xsd:int">7</n></op>)")
                                          << QStringLiteral("op(return=%1,n=\"7\")").arg(bytes);
    // Each line ends with a blank, CR, LF and a tab. All of that is allowed between Base64 letters
    // and must leave nothing behind in the value.
    QTest::newRow("a packet in lines, CR LF and blanks")
        << envelope(R"(<op><return xsi:type="xsd:base64Binary">)" + inLines(letters, " \r\n\t") +
                    "</return></op>")
        << QStringLiteral("op(return=%1)").arg(bytes);
    QTest::newRow("a packet reached by a reference")
        << envelope(R"(<op><return href="#p"/></op><data id="p" xsi:type="SOAP-ENC:base64">)" + letters +
                    "</data>")
        << QStringLiteral("op(return=%1)").arg(bytes);
    QTest::newRow("two packets and a comment after one")
        << envelope("<op>" + packet + R"(<second xsi:type="xsd:base64Binary">)" + letters +
                    "<!-- end --></second></op>")
        << QStringLiteral("op(return=%1,second=%1)").arg(bytes);
    // For a string the line ends are content. XML turns CR LF and a lone CR into LF, and a text
    // taken from the bytes has to be changed in the same way to match.
    QTest::newRow("a string: its line ends as XML reads them")
        << envelope(R"(<op><s xsi:type="xsd:string">)" + inLines(letters, "\r\n") + "A\rB\n</s></op>")
        << QStringLiteral("op(s=\"%1A\nB\n\")").arg(QString::fromLatin1(inLines(letters, "\n")));
    // Both texts stand between '>' and '<' like the text of an element, but neither is one. The
    // comment must vanish, and the CDATA section must keep its '>' and '<' as letters.
    QTest::newRow("in a comment and in a CDATA section")
        << envelope("<op><!-- >" + letters + "< --><c><![CDATA[>" + letters + "<x]]></c></op>")
        << QStringLiteral("op(c=\">%1<x\")").arg(QString::fromLatin1(letters));
    // The long text turns out to belong to an element with a child. Text mixed with elements is
    // dropped, so the value is a record with the one field.
    QTest::newRow("before a child element")
        << envelope("<op><v>" + letters + "<c>1</c></v></op>") << QStringLiteral("op(v={c=\"1\"})");
    // The value is joined from two pieces of which only one is long; the next row has them the
    // other way round. Either piece on its own would be a wrong value.
    QTest::newRow("after a CDATA section")
        << envelope("<op><v><![CDATA[x]]>" + letters + "</v></op>")
        << QStringLiteral("op(v=\"x%1\")").arg(QString::fromLatin1(letters));
    QTest::newRow("before a CDATA section")
        << envelope("<op><v>" + letters + "<![CDATA[y]]></v></op>")
        << QStringLiteral("op(v=\"%1y\")").arg(QString::fromLatin1(letters));
    // Text directly in the body belongs to no element that is decoded, so it is passed over,
    // however long it is.
    QTest::newRow("between the elements of the body")
        << envelope(letters + "<op><a>1</a></op>" + letters) << QStringLiteral("op(a=\"1\")");
    // The instruction comes from the input itself, ahead of a long text in a comment and a real
    // packet. It must give an empty text and must not draw in the letters of either.
    QTest::newRow("in a comment, and the instruction that stands in for such a text in a value")
        << envelope("<op><s><?vaskrel-raw-text?></s><!-- >" + letters + "< -->" + packet + "</op>")
        << QStringLiteral("op(s=\"\",return=%1)").arg(bytes);
    // In UTF-7, '+' begins letters written in Base64 ("+ZeVnLIqe" is 日本語).
    QTest::newRow("in UTF-7")
        << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-7\"?>" +
                      envelope("<op><s>" + QByteArray(5000, 'A') + "+ZeVnLIqe</s></op>").mid(21))
        << QStringLiteral("op(s=\"%1日本語\")").arg(QString(5000, u'A'));
}

void TestEnvelope::longTexts()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, expected);
    const Message m = readResponse(xml);
    QCOMPARE(dump(m), expected);
    // Rows about packets name the part "return". For them the bytes are compared with the payload
    // itself, not only the text.
    if (m.has(QStringLiteral("return"))) {
        QCOMPARE(m.part("return").toBytes(), longPayload());
        // One row declares the packet as SOAP-ENC:base64 and must still give this type: the
        // encoding's own name for it is read as the schema's.
        QCOMPARE(m.part("return").type(), xsdType(QStringLiteral("base64Binary")));
    }
}

// An envelope that cannot be read is told of as the XML reader sees it: where it breaks counts
// the lines of a long text before.
void TestEnvelope::longTextsInBrokenEnvelopes_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("message");
    const QByteArray letters = longPayload().toBase64();
    QTest::newRow("mismatched tag after a packet in lines")
        << envelope(R"(<op><return xsi:type="xsd:base64Binary">)" + inLines(letters, "\n") + "</retour></op>")
        << QStringLiteral("Ответ сервера не является корректным XML: нарушена разметка XML "
                          "(строка 80, столбец 9).");
    // The '>' before the letters stands inside an attribute value, so the letters are not the text
    // of an element. The quote is never closed, and the answer must fail as XML.
    QTest::newRow("a packet in an attribute that is not closed")
        << envelope(R"(<op><return a=">)" + letters + "</return></op>")
        << QStringLiteral("Ответ сервера не является корректным XML: ");
    // The XML declaration has to come first, so the helper's own one is cut off and another is put
    // before the letters. Text outside the root element is not allowed.
    QTest::newRow("a packet before the root element")
        << QByteArray("<?xml version=\"1.0\"?>\n" + inLines(letters, "\n")) + envelope("<op/>").mid(21)
        << QStringLiteral("Ответ сервера не является корректным XML: ");
    // As XML this envelope is in order; only the Base64 is broken, by padding in front of the long
    // run. The message therefore speaks of the value "return" and not of the markup.
    QTest::newRow("padding inside a packet")
        << envelope(R"(<op><return xsi:type="xsd:base64Binary">AQ==)" + letters + "</return></op>")
        << QStringLiteral("Значение «return» типа base64Binary в сообщении SOAP повреждено.");
}

void TestEnvelope::longTextsInBrokenEnvelopes()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, message);
    try {
        readResponse(xml);
        QFAIL("no DecodeError thrown");
    } catch (const DecodeError &e) {
        // The start of the message is compared: two of the rows give only the common beginning and
        // leave open what the reason after it says.
        QVERIFY2(e.message().startsWith(message), qPrintable(e.message()));
    }
}

// Runs the tests with a QCoreApplication, so no display is needed. The include after it brings in
// the code moc makes for the Q_OBJECT class, which is needed because the class is declared in a
// source file and not in a header.
QTEST_GUILESS_MAIN(TestEnvelope)
#include "test_envelope.moc"
