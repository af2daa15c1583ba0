#include "frameworkpacket.h"
#include "tradingservice/datapacket.h"

#include <QRegularExpression>
#include <QTest>

#include <cmath>
#include <cstring>
#include <limits>

using namespace tradingservice;

namespace {

// Little-endian bytes written one by one, to pin the binary layout independently of the writer.
struct Bytes {
    QByteArray b;
    Bytes &u8(int v)
    {
        b.append(char(v & 0xFF));
        return *this;
    }
    Bytes &u16(int v) { return u8(v).u8(v >> 8); }
    Bytes &u32(quint32 v) { return u8(int(v)).u8(int(v >> 8)).u8(int(v >> 16)).u8(int(v >> 24)); }
    Bytes &f64(double v)
    {
        quint64 bits;
        std::memcpy(&bits, &v, 8);
        return u32(quint32(bits)).u32(quint32(bits >> 32));
    }
    Bytes &raw(const QByteArray &bytes)
    {
        b.append(bytes);
        return *this;
    }
    Bytes &name(const QByteArray &n) { return u8(int(n.size())).raw(n); }
    // A field descriptor without properties.
    Bytes &field(const QByteArray &n, int size, int type)
    {
        return name(n).u16(size).u16(type).u16(0).u16(0);
    }
};

// Header + metadata + records, the record offset pointing right after the metadata.
QByteArray packet(int fieldCount, quint32 recordCount, const QByteArray &metadata, const QByteArray &records)
{
    Bytes h;
    h.raw(QByteArray::fromHex("9619E0BD")).u32(1).u32(24).u16(fieldCount).u32(recordCount).u32(3);
    h.u16(24 + int(metadata.size()));
    return h.b + metadata + records;
}

bool isRussian(const QString &text)
{
    static const QRegularExpression cyrillic(QStringLiteral("[А-Яа-яЁё]"));
    return text.contains(cyrillic);
}

FieldDef def(const QString &name, FieldKind kind, int size = 0, const QString &subtype = {}, int width = 0)
{
    FieldDef f;
    f.name = name;
    f.kind = kind;
    f.size = size;
    f.subtype = subtype;
    f.width = width;
    return f;
}

QList<FieldDef> everyKind(bool withNested)
{
    QList<FieldDef> fields{
        def("I1", FieldKind::Int, 1),
        def("I2", FieldKind::Int, 2),
        def("I4", FieldKind::Int, 4),
        def("I8", FieldKind::Int, 8),
        def("U1", FieldKind::UInt, 1),
        def("U2", FieldKind::UInt, 2),
        def("U4", FieldKind::UInt, 4),
        def("FLAG", FieldKind::Bool, 2),
        def("PRICE", FieldKind::Float, 8),
        def("AMOUNT", FieldKind::Bcd, 34),
        def("DAY", FieldKind::Date, 4),
        def("AT", FieldKind::Time, 4),
        def("D_ON", FieldKind::DateTime, 8),
        def("NAME_GOOD", FieldKind::String, 0, {}, 400),
        def("NAME_ENG", FieldKind::WideString, 0, {}, 100),
        def("NOTE", FieldKind::Bytes, 4, QStringLiteral("Text")),
        def("WNOTE", FieldKind::Bytes, 4, QStringLiteral("WideText")),
        def("SPECIF", FieldKind::Bytes, 4, QStringLiteral("Binary")),
        def("Цена, руб.", FieldKind::String, 0, {}, 20),
    };
    fields[9].decimals = 2;
    fields[9].width = 15;
    fields[13].attributes = 4;
    if (withNested)
        fields.append(def("DETAILS", FieldKind::Nested, 4));
    return fields;
}

QByteArray sampleNested()
{
    DataPacket inner({def("N", FieldKind::Int, 4)});
    inner.appendRow({7});
    return writeBinaryPacket(inner);
}

QList<QVariantList> everyKindRows(bool withNested)
{
    const QString longText = QString(300, QChar(u'ж')) + QStringLiteral("\r\n\tконец");
    QList<QVariantList> rows{
        {-5, -300, 123456789, qlonglong(-9000000000LL), 200, 60000, 4000000000u, true, 1234.5678, 99.95,
         QDate(2026, 12, 17), QTime(10, 30, 15, 250), QDateTime(QDate(2026, 12, 17), QTime(9, 0, 1, 5)),
         QStringLiteral("Арматура «А500С» №12, Ёлка"), QStringLiteral("Rebar — ø12 ☃"), longText,
         QStringLiteral("Широкий memo 𝄞"), QByteArray("\x00\x01\xFF", 3), QStringLiteral("100")},
        {}, // all null
        {std::numeric_limits<qint8>::min(), std::numeric_limits<qint16>::max(),
         std::numeric_limits<qint32>::min(), std::numeric_limits<qint64>::max(), 0, 0, 0, false, -0.001,
         -12.5, QDate(1, 1, 1), QTime(0, 0), QDateTime(QDate(1, 1, 1), QTime(0, 0)), QString(""), QString(""),
         QString(""), QString(""), QByteArray(""), QString("")},
    };
    if (withNested) {
        rows[0].append(sampleNested());
        rows[2].append(QVariant());
    }
    return rows;
}

void compareValue(const QVariant &actual, const QVariant &expected, const FieldDef &field)
{
    if (!expected.isValid()) {
        QVERIFY2(!actual.isValid(), qPrintable(field.name));
        return;
    }
    QVERIFY2(actual.isValid(), qPrintable(field.name));
    switch (field.kind) {
    case FieldKind::Float:
    case FieldKind::Bcd:
        QCOMPARE(actual.toDouble(), expected.toDouble());
        break;
    case FieldKind::DateTime:
        QCOMPARE(actual.toDateTime().date(), expected.toDateTime().date());
        QCOMPARE(actual.toDateTime().time(), expected.toDateTime().time());
        break;
    case FieldKind::Int:
    case FieldKind::UInt:
        QCOMPARE(actual.toLongLong(), expected.toLongLong());
        break;
    case FieldKind::Bytes:
    case FieldKind::Nested:
        if (field.isMemo())
            QCOMPARE(actual.toString(), expected.toString());
        else
            QCOMPARE(actual.toByteArray(), expected.toByteArray());
        break;
    default:
        QCOMPARE(actual, expected);
    }
}

template <typename Read> void expectPacketError(Read read)
{
    try {
        read();
    } catch (const PacketError &e) {
        QVERIFY2(isRussian(e.message()), qPrintable(e.message()));
        return;
    }
    QFAIL("no PacketError");
}

// An XML packet of i4 fields F0, F1, … with the given ROWDATA content.
QByteArray xmlPacketOf(int fieldCount, const QByteArray &rows)
{
    QByteArray out = "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>";
    for (int i = 0; i < fieldCount; ++i)
        out += "<FIELD attrname=\"F" + QByteArray::number(i) + "\" fieldtype=\"i4\"/>";
    return out + "</FIELDS></METADATA><ROWDATA>" + rows + "</ROWDATA></DATAPACKET>";
}

QByteArray repeated(const QByteArray &piece, int times)
{
    QByteArray out;
    out.reserve(piece.size() * times);
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// A start tag with the given attributes name0="value", name1="value", …
QByteArray tagWith(const QByteArray &element, const QByteArray &name, int count, const QByteArray &value = {})
{
    QByteArray tag = "<" + element;
    for (int i = 0; i < count; ++i)
        tag += " " + name + QByteArray::number(i) + "=\"" + value + "\"";
    return tag;
}

} // namespace

class TestDataPacket : public QObject {
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void emptyPackets_data();
    void emptyPackets();
    void unchangedCellsSurviveBinary();

    void headerAndNullBitmap();
    void lengthPrefixes();
    void epochs();
    void propertiesSkippedAndKept();
    void frameworkTextProperties();
    void textPropertiesEndAtNul();
    void bcdAndBooleans();
    void nestedIsKeptAsPacket();

    void malformedBinary_data();
    void malformedBinary();
    void namesLikePlaceMarkers_data();
    void namesLikePlaceMarkers();
    void everyTruncationIsAnError();

    void xmlReading();
    void xmlNumbersKeepEveryDigit();
    void xmlWriterReplacesWhatXmlCannotCarry();
    void malformedXml_data();
    void malformedXml();
    void formatDetection();
    void xmlLimits_data();
    void xmlLimits();
    void nullCellsTakeNoValueSlot();
    void sparseNullsReadBack();

    void appendRowRejectsBadValues();
    void copiesAreIndependent();
};

void TestDataPacket::roundTrip_data()
{
    QTest::addColumn<bool>("binary");
    QTest::newRow("binary") << true;
    QTest::newRow("xml") << false;
}

void TestDataPacket::roundTrip()
{
    QFETCH(bool, binary);
    DataPacket source(everyKind(binary));
    const QList<QVariantList> rows = everyKindRows(binary);
    const quint8 statuses[] = {0, 4, 8};
    for (int i = 0; i < rows.size(); ++i)
        source.appendRow(rows[i], statuses[i]);
    source.setProperty(QStringLiteral("LCID"), 1049);
    source.setProperty(QStringLiteral("DEFAULT_ORDER"), QVariantList{1, 3});

    const QByteArray bytes = binary ? writeBinaryPacket(source) : writeXmlPacket(source);
    QCOMPARE(looksLikeBinaryPacket(bytes), binary);
    const DataPacket read = readPacket(bytes);

    QCOMPARE(read.fields().size(), source.fields().size());
    for (int f = 0; f < source.fields().size(); ++f) {
        const FieldDef &a = read.fields()[f];
        const FieldDef &e = source.fields()[f];
        QCOMPARE(a.name, e.name);
        QCOMPARE(a.kind, e.kind);
        QCOMPARE(a.subtype, e.subtype);
        QCOMPARE(a.width, e.width);
        QCOMPARE(a.attributes, e.attributes);
    }
    QCOMPARE(read.fieldIndex(QStringLiteral("name_good")), 13);
    QCOMPARE(read.fieldIndex(QStringLiteral("Цена, руб.")), 18);
    QCOMPARE(read.fieldIndex(QStringLiteral("nope")), -1);
    QCOMPARE(read.rowCount(), rows.size());
    for (int r = 0; r < rows.size(); ++r) {
        QCOMPARE(read.rowStatus(r), statuses[r]);
        for (int f = 0; f < source.fields().size(); ++f) {
            const QVariant expected = f < rows[r].size() ? rows[r][f] : QVariant();
            compareValue(read.value(r, f), expected, source.fields()[f]);
            QCOMPARE(read.isNull(r, f), !expected.isValid());
            if (QTest::currentTestFailed()) {
                qWarning() << "row" << r << "field" << source.fields()[f].name;
                return;
            }
        }
    }
    QCOMPARE(read.properties().value("LCID").toInt(), 1049);
    if (binary)
        QCOMPARE(read.properties().value("DEFAULT_ORDER").toList(), (QVariantList{1, 3}));
    else
        QCOMPARE(read.properties().value("DEFAULT_ORDER").toString(), QStringLiteral("1 3"));
    // Written again from what was read, the packet is the same.
    QCOMPARE(binary ? writeBinaryPacket(read) : writeXmlPacket(read), bytes);
}

void TestDataPacket::emptyPackets_data()
{
    QTest::addColumn<bool>("binary");
    QTest::addColumn<bool>("withFields");
    QTest::newRow("binary, no fields") << true << false;
    QTest::newRow("binary, no rows") << true << true;
    QTest::newRow("xml, no fields") << false << false;
    QTest::newRow("xml, no rows") << false << true;
}

void TestDataPacket::emptyPackets()
{
    QFETCH(bool, binary);
    QFETCH(bool, withFields);
    const DataPacket source = withFields ? DataPacket(everyKind(false)) : DataPacket();
    const DataPacket read = readPacket(binary ? writeBinaryPacket(source) : writeXmlPacket(source));
    QCOMPARE(read.fields().size(), source.fields().size());
    QCOMPARE(read.rowCount(), 0);
    QVERIFY(!read.value(0, 0).isValid());
}

void TestDataPacket::unchangedCellsSurviveBinary()
{
    DataPacket delta({def("ID", FieldKind::Int, 4), def("NAME", FieldKind::String, 0, {}, 10),
                      def("PRICE", FieldKind::Float, 8)});
    delta.appendRow({5, QVariant(), 1.5}, 8);
    delta.setUnchanged(0, 0);
    const DataPacket read = readBinaryPacket(writeBinaryPacket(delta));
    QVERIFY(read.isUnchanged(0, 0) && read.isNull(0, 0));
    QVERIFY(!read.isUnchanged(0, 1) && read.isNull(0, 1));
    QCOMPARE(read.value(0, 2).toDouble(), 1.5);
}

void TestDataPacket::headerAndNullBitmap()
{
    // Six 4-byte integers: the bitmap takes (2*6+7)/8 = 2 bytes.
    Bytes meta;
    for (int i = 0; i < 6; ++i)
        meta.field("F" + QByteArray::number(i), 4, 1);
    meta.u16(0);
    Bytes records;
    // Row 0: F1 null (byte 0, shift 2), F4 null (byte 1, shift 0), F5 unchanged (byte 1, shift 2).
    records.u8(8).u8(0b0000'0100).u8(0b0000'1001);
    records.u32(10).u32(12).u32(quint32(-13));
    // Row 1: F3 null (byte 0, shift 6), everything else present.
    records.u8(4).u8(0b0100'0000).u8(0);
    for (int v : {20, 21, 22, 24, 25})
        records.u32(quint32(v));
    const DataPacket p = readBinaryPacket(packet(6, 2, meta.b, records.b));

    QCOMPARE(p.fields().size(), 6);
    QCOMPARE(p.fields()[2].name, QStringLiteral("F2"));
    QCOMPARE(p.fields()[2].kind, FieldKind::Int);
    QCOMPARE(p.rowCount(), 2);
    QCOMPARE(p.rowStatus(0), quint8(8));
    QCOMPARE(p.rowStatus(1), quint8(4));
    const QList<QVariant> row0{10, QVariant(), 12, -13, QVariant(), QVariant()};
    const QList<QVariant> row1{20, 21, 22, QVariant(), 24, 25};
    for (int f = 0; f < 6; ++f) {
        QCOMPARE(p.value(0, f), row0[f].isValid() ? QVariant(qlonglong(row0[f].toInt())) : QVariant());
        QCOMPARE(p.value(1, f), row1[f].isValid() ? QVariant(qlonglong(row1[f].toInt())) : QVariant());
    }
    QVERIFY(p.isUnchanged(0, 5));
    QVERIFY(!p.isUnchanged(0, 4));
    QVERIFY(p.isNull(0, 5));
}

void TestDataPacket::lengthPrefixes()
{
    Bytes meta;
    meta.field("S1", 1, 0x49).field("S2", 2, 0x49).field("S4", 4, 0x49);
    meta.name("W").u16(1).u16(0x4A).u16(0).u16(1).name("WIDTH").u16(2).u16(2).u16(
        20); // 20 bytes, 10 characters
    meta.field("FIX", 6, 9);
    meta.u16(0);
    Bytes records;
    records.u8(0).u8(0).u8(0);
    records.u8(4).raw(QByteArray::fromHex("d6e5ede0")); // "Цена"
    records.u16(2).raw(QByteArray::fromHex("a8e6"));    // "Ёж"
    records.u32(1).raw(QByteArray::fromHex("b9"));      // "№"
    records.u8(4).raw(QByteArray::fromHex("1f043e04")); // "По" in UTF-16LE
    records.raw(QByteArray("ab\0\0\0\0", 6));           // fixed, NUL-padded
    const DataPacket p = readBinaryPacket(packet(5, 1, meta.b, records.b));
    QCOMPARE(p.fields()[1].size, 2);
    QVERIFY(p.fields()[1].varying);
    QCOMPARE(p.value(0, 0).toString(), QStringLiteral("Цена"));
    QCOMPARE(p.value(0, 1).toString(), QStringLiteral("Ёж"));
    QCOMPARE(p.value(0, 2).toString(), QStringLiteral("№"));
    QCOMPARE(p.value(0, 3).toString(), QStringLiteral("По"));
    QCOMPARE(p.fields()[3].width, 10);
    QCOMPARE(p.value(0, 4).toString(), QStringLiteral("ab"));
}

void TestDataPacket::epochs()
{
    Bytes meta;
    meta.field("D", 4, 6).field("T", 4, 7).field("DT", 8, 8);
    meta.u16(0);
    Bytes records;
    records.u8(0).u8(0).u32(1).u32(0).f64(86400000.0); // day 1, midnight, 0001-01-01 00:00
    // 2026-12-17 is day 739967; 10:30:15.250 is 37815250 ms.
    records.u8(0).u8(0).u32(739967).u32(37815250).f64(63933186615250.0);
    const DataPacket p = readBinaryPacket(packet(3, 2, meta.b, records.b));
    QCOMPARE(p.value(0, 0).toDate(), QDate(1, 1, 1));
    QCOMPARE(p.value(0, 1).toTime(), QTime(0, 0));
    QCOMPARE(p.value(0, 2).toDateTime(), QDateTime(QDate(1, 1, 1), QTime(0, 0)));
    QCOMPARE(p.value(1, 0).toDate(), QDate(2026, 12, 17));
    QCOMPARE(p.value(1, 1).toTime(), QTime(10, 30, 15, 250));
    QCOMPARE(p.value(1, 2).toDateTime(), QDateTime(QDate(2026, 12, 17), QTime(10, 30, 15, 250)));

    // The writer uses the same epochs.
    const QByteArray written = writeBinaryPacket(p);
    QCOMPARE(written.mid(written.size() - 2 * (2 + 4 + 4 + 8)), records.b);
}

void TestDataPacket::propertiesSkippedAndKept()
{
    Bytes meta;
    meta.name("PRICE").u16(8).u16(4).u16(4).u16(4);
    meta.name("ORIGIN").u16(2).u16(0x82).u32(3).u16(1).u16(2).u16(3); // array property, skipped
    meta.name("WIDTH").u16(2).u16(2).u16(15);                         // fixed uint16
    meta.name("NOTE").u16(2).u16(0x49).u16(5).raw("12345");           // varying with 2-byte length
    meta.name("DECIMALS").u16(1).u16(2).u8(2);
    meta.name("TEXT").u16(4).u16(0x4B).u16(0).u16(1);
    meta.name("SUBTYPE").u16(1).u16(0x49).u8(4).raw("Text");
    meta.u16(3);
    meta.name("DEFAULT_ORDER").u16(2).u16(0x82).u32(2).u16(1).u16(0);
    meta.name("LCID").u16(4).u16(1).u32(1049);
    meta.name("CAPTION").u16(1).u16(0x49).u8(4).raw(QByteArray::fromHex("cff0e8ec")); // "Прим"
    Bytes records;
    records.u8(0).u8(0).f64(2.5).u32(3).raw(QByteArray::fromHex("e4e0"));
    const QByteArray bytes = packet(2, 1, meta.b, records.b + QByteArray::fromHex("ee"));
    const DataPacket p = readBinaryPacket(bytes);
    QCOMPARE(p.fields()[0].attributes, quint16(4));
    QCOMPARE(p.fields()[0].width, 15);
    QCOMPARE(p.fields()[0].decimals, 2);
    QCOMPARE(p.fields()[1].subtype, QStringLiteral("Text"));
    QVERIFY(p.fields()[1].isMemo());
    QCOMPARE(p.value(0, 0).toDouble(), 2.5);
    QCOMPARE(p.value(0, 1), QVariant(QStringLiteral("дао")));
    QCOMPARE(p.properties().value("DEFAULT_ORDER").toList(), (QVariantList{1, 0}));
    QCOMPARE(p.properties().value("LCID").toInt(), 1049);
    QCOMPARE(p.properties().value("CAPTION").toString(), QStringLiteral("Прим"));
}

// A memo of a packet written by the framework (SUBTYPE "Text\0") reads as text, and the writer
// lays the same packet out byte for byte as the framework did.
void TestDataPacket::frameworkTextProperties()
{
    const QByteArray bytes = testutil::frameworkMemoPacket();
    QCOMPARE(bytes.size(), 222);
    const DataPacket p = readBinaryPacket(bytes);
    QCOMPARE(p.fields().size(), 4);
    QCOMPARE(p.fields()[1].width, 40);
    QCOMPARE(p.fields()[2].subtype, QStringLiteral("Text"));
    QVERIFY(p.fields()[2].isMemo());
    QCOMPARE(p.fields()[3].subtype, QStringLiteral("Binary"));
    QVERIFY(!p.fields()[3].isMemo());
    QCOMPARE(p.rowCount(), 2);
    QCOMPARE(p.value(0, 0), QVariant(qlonglong(700010)));
    QCOMPARE(p.value(0, 1), QVariant(QStringLiteral("Лист")));
    QCOMPARE(p.value(0, 2), QVariant(QStringLiteral("Резка в размер\r\nпо чертежу")));
    QVERIFY(p.isNull(0, 3));
    QCOMPARE(p.value(1, 0), QVariant(qlonglong(700011)));
    QCOMPARE(p.value(1, 1), QVariant(QStringLiteral("Труба")));
    QVERIFY(p.isNull(1, 2));
    QCOMPARE(p.value(1, 3), QVariant(QByteArray("\x01\x02\x03")));
    QCOMPARE(p.properties(), (QVariantMap{{QStringLiteral("LCID"), qlonglong(1049)}}));

    QCOMPARE(writeBinaryPacket(p).toHex(' '), bytes.toHex(' '));
}

// Text properties are read up to their terminating NUL, when there is one, whether 8-bit or
// UTF-16; the writer terminates every text property.
void TestDataPacket::textPropertiesEndAtNul()
{
    Bytes meta;
    meta.u16(4);
    meta.name("CAPTION").u16(1).u16(0x49).u8(5).raw(QByteArray::fromHex("cff0e8ec00")); // "Прим\0"
    meta.name("TITLE").u16(2).u16(0x49).u16(3).raw(QByteArray::fromHex("d0e5e7"));      // "Рез"
    meta.name("WIDE").u16(1).u16(0x4A).u8(6).raw(QByteArray::fromHex("1f0440040000"));  // "Пр\0"
    meta.name("PADDED").u16(1).u16(0x49).u8(4).raw(QByteArray("ab\0\0", 4));
    const DataPacket p = readBinaryPacket(packet(0, 0, meta.b, {}));
    QCOMPARE(p.properties().value("CAPTION"), QVariant(QStringLiteral("Прим")));
    QCOMPARE(p.properties().value("TITLE"), QVariant(QStringLiteral("Рез")));
    QCOMPARE(p.properties().value("WIDE"), QVariant(QStringLiteral("Пр")));
    QCOMPARE(p.properties().value("PADDED"), QVariant(QStringLiteral("ab")));

    DataPacket written({def("NOTE", FieldKind::Bytes, 4, QStringLiteral("WideText"))});
    written.setProperty(QStringLiteral("CAPTION"), QStringLiteral("Прим"));
    const QByteArray out = writeBinaryPacket(written);
    QVERIFY2(out.contains(QByteArray::fromHex("07535542545950450100490009576964655465787400")),
             out.toHex(' ').constData()); // SUBTYPE, length 9, "WideText\0"
    QVERIFY2(out.contains(QByteArray::fromHex("0743415054494f4e0100490005cff0e8ec00")),
             out.toHex(' ').constData()); // CAPTION, length 5, "Прим\0"
    const DataPacket back = readBinaryPacket(out);
    QCOMPARE(back.fields()[0].subtype, QStringLiteral("WideText"));
    QCOMPARE(back.properties().value("CAPTION"), QVariant(QStringLiteral("Прим")));

    // A SUBTYPE whose kind says integer is still the text up to its NUL: the field is a memo.
    Bytes odd;
    odd.name("NOTE").u16(4).u16(0x4B).u16(0).u16(1);
    odd.name("SUBTYPE").u16(1).u16(0x41).u8(9).raw(QByteArray("WideText\0", 9));
    odd.u16(0);
    Bytes row;
    row.u8(0).u8(0).u32(4).raw(QByteArray::fromHex("3e043a04")); // "ок" in UTF-16
    const DataPacket memo = readBinaryPacket(packet(1, 1, odd.b, row.b));
    QCOMPARE(memo.fields()[0].subtype, QStringLiteral("WideText"));
    QVERIFY(memo.fields()[0].isMemo());
    QCOMPARE(memo.value(0, 0), QVariant(QStringLiteral("ок")));

    // Texts that the code page cannot hold are written in UTF-16 and read back whole.
    DataPacket wide({def("NOTE", FieldKind::Bytes, 4, QStringLiteral("Текст ✓"))});
    wide.setProperty(QStringLiteral("CAPTION"), QStringLiteral("中文 и 𝄞"));
    const DataPacket wideBack = readBinaryPacket(writeBinaryPacket(wide));
    QCOMPARE(wideBack.fields()[0].subtype, QStringLiteral("Текст ✓"));
    QCOMPARE(wideBack.properties().value("CAPTION"), QVariant(QStringLiteral("中文 и 𝄞")));

    // Sent as bytes of a kind the reader does not know, a SUBTYPE is 8-bit text all the same.
    Bytes unknown;
    unknown.name("NOTE").u16(4).u16(0x4B).u16(0).u16(1);
    unknown.name("SUBTYPE").u16(1).u16(0x60).u8(6).raw(QByteArray::fromHex("d2e5eaf1f200")); // "Текст\0"
    unknown.u16(0);
    QCOMPARE(readBinaryPacket(packet(1, 0, unknown.b, {})).fields()[0].subtype, QStringLiteral("Текст"));
}

void TestDataPacket::bcdAndBooleans()
{
    Bytes meta;
    meta.field("A", 34, 5).field("B", 34, 5).field("Z", 2, 5).field("OK", 2, 3).field("NO", 2, 3);
    meta.u16(0);
    Bytes records;
    records.u8(0).u8(0).u8(0);
    Bytes a; // 123.45: precision 5, 2 places, digits 1 2 3 4 5
    a.u8(5).u8(2).u8(0x12).u8(0x34).u8(0x50);
    a.raw(QByteArray(34 - 5, '\0'));
    Bytes b; // -0.07: precision 3, sign bit, 2 places, digits 0 0 7
    b.u8(3).u8(0x82).u8(0x00).u8(0x70);
    b.raw(QByteArray(34 - 4, '\0'));
    records.raw(a.b).raw(b.b).u8(0).u8(0).u16(0xFFFF).u16(0);
    const DataPacket p = readBinaryPacket(packet(5, 1, meta.b, records.b));
    QCOMPARE(p.value(0, 0).toDouble(), 123.45);
    QCOMPARE(p.value(0, 1).toDouble(), -0.07);
    QCOMPARE(p.value(0, 2).toDouble(), 0.0);
    QCOMPARE(p.value(0, 3), QVariant(true));
    QCOMPARE(p.value(0, 4), QVariant(false));

    // Past fifteen digits the value is still the double nearest to the decimal number.
    Bytes wide;
    wide.field("W", 34, 5).field("F", 34, 5).u16(0);
    Bytes longer;
    longer.u8(0).u8(0);
    // 123456789012345678.25: precision 20, 2 places
    longer.u8(20).u8(2).raw(QByteArray::fromHex("12345678901234567825")).raw(QByteArray(34 - 12, '\0'));
    // -0.000000000000000000001 (precision 21, all of it places)
    longer.u8(21).u8(0x80 | 21).raw(QByteArray::fromHex("00000000000000000000")).u8(0x10);
    longer.raw(QByteArray(34 - 13, '\0'));
    const DataPacket l = readBinaryPacket(packet(2, 1, wide.b, longer.b));
    QVERIFY2(l.value(0, 0).toDouble() == 123456789012345678.25, qPrintable(l.value(0, 0).toString()));
    QVERIFY2(l.value(0, 1).toDouble() == -1e-21, qPrintable(l.value(0, 1).toString()));
}

void TestDataPacket::nestedIsKeptAsPacket()
{
    Bytes meta;
    meta.field("ID", 4, 1).field("LINES", 4, 0x4E);
    meta.u16(0);
    const QByteArray inner = sampleNested();
    Bytes records;
    records.u8(0).u8(0).u32(1).u32(quint32(inner.size())).raw(inner);
    const DataPacket p = readBinaryPacket(packet(2, 1, meta.b, records.b));
    const DataPacket lines = readBinaryPacket(p.value(0, 1).toByteArray());
    QCOMPARE(lines.rowCount(), 1);
    QCOMPARE(lines.value(0, 0).toInt(), 7);
}

void TestDataPacket::malformedBinary_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const auto one = [](const Bytes &fields, const Bytes &records, quint32 count = 1) {
        return packet(1, count, fields.b + QByteArray(2, '\0'), records.b);
    };
    Bytes intField;
    intField.field("N", 4, 1);
    Bytes intRow;
    intRow.u8(0).u8(0).u32(5);

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("short header") << packet(0, 0, {}, {}).left(20);
    QTest::newRow("no field descriptor") << packet(1, 0, {}, {});
    QTest::newRow("huge field count") << packet(0xFFFF, 0, QByteArray(2, '\0'), {});
    QTest::newRow("records missing") << one(intField, intRow, 2);
    QTest::newRow("huge record count") << one(intField, intRow, 0xFFFFFFFFu);
    QTest::newRow("value cut") << one(intField, intRow).chopped(1);
    {
        QByteArray b = one(intField, intRow);
        b[22] = char(0xFF); // record offset past the end
        QTest::newRow("offset past end") << b;
        b[22] = char(30); // inside the metadata
        b[23] = 0;
        QTest::newRow("offset inside metadata") << b;
    }
    for (int kind : {0, 16, 63}) {
        Bytes f;
        f.field("X", 4, kind);
        QTest::newRow(qPrintable(QStringLiteral("unknown kind %1").arg(kind))) << one(f, intRow);
    }
    {
        Bytes f;
        f.field("S", 3, 0x49);
        QTest::newRow("length prefix of 3 bytes") << one(f, intRow);
        Bytes i;
        i.field("I", 3, 1);
        QTest::newRow("integer of 3 bytes") << one(i, intRow);
    }
    {
        Bytes f;
        f.field("S", 2, 0x49);
        Bytes r;
        r.u8(0).u8(0).u16(500).raw("abc");
        QTest::newRow("text length past end") << one(f, r);
        Bytes w;
        w.field("W", 1, 0x4A);
        Bytes wr;
        wr.u8(0).u8(0).u8(3).raw("abc");
        QTest::newRow("odd UTF-16 length") << one(w, wr);
        Bytes blob;
        blob.field("B", 4, 0x4B);
        Bytes br;
        br.u8(0).u8(0).u32(0xFFFFFFF0u).raw("x");
        QTest::newRow("BLOB length past end") << one(blob, br);
    }
    {
        Bytes t;
        t.field("T", 4, 7);
        Bytes r;
        r.u8(0).u8(0).u32(86400000);
        QTest::newRow("time past midnight") << one(t, r);
        Bytes dt;
        dt.field("DT", 8, 8);
        Bytes nan;
        nan.u8(0).u8(0).f64(std::nan(""));
        QTest::newRow("date-time NaN") << one(dt, nan);
        Bytes big;
        big.u8(0).u8(0).f64(1e300);
        QTest::newRow("date-time huge") << one(dt, big);
    }
    {
        Bytes f;
        f.field("B", 34, 5);
        Bytes r;
        r.u8(0).u8(0).u8(2).u8(0).u8(0x1A).raw(QByteArray(31, '\0'));
        QTest::newRow("BCD nibble over 9") << one(f, r);
        Bytes p;
        p.u8(0).u8(0).u8(70).u8(0).raw(QByteArray(32, '\0'));
        QTest::newRow("BCD precision over 64") << one(f, p);
    }
    for (int kind : {12, 13, 15}) {
        Bytes f;
        f.field("X", 4, kind);
        QTest::newRow(qPrintable(QStringLiteral("value of kind %1").arg(kind))) << one(f, intRow);
    }
    {
        Bytes f;
        f.field("X", 4, 0x81);
        QTest::newRow("value of an array field") << one(f, intRow);
    }
    {
        Bytes f;
        f.name("N").u16(4).u16(1).u16(0).u16(1).name("P").u16(0).u16(0x82).u32(0xFFFFFFFFu);
        QTest::newRow("array property of empty elements") << one(f, intRow);
        Bytes g;
        g.name("N").u16(4).u16(1).u16(0).u16(1).name("P").u16(4).u16(0x82).u32(0x10000000u);
        QTest::newRow("array property past end") << one(g, intRow);
        Bytes h;
        h.name("N").u16(4).u16(1).u16(0).u16(1).name("P").u16(3).u16(0x49).raw("abc");
        QTest::newRow("property length of 3 bytes") << one(h, intRow);
    }
}

void TestDataPacket::malformedBinary()
{
    QFETCH(QByteArray, bytes);
    expectPacketError([&] { readBinaryPacket(bytes); });
}

// Names in a packet are the sender's: one that looks like a place marker ("%1") is quoted as it
// stands, and the numbers after it still land where they belong.
void TestDataPacket::namesLikePlaceMarkers_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    const QByteArray noRecords;
    {
        Bytes f;
        f.field("%1", 4, 63);
        QTest::newRow("unknown kind")
            << packet(1, 0, f.b + QByteArray(2, '\0'), noRecords)
            << QStringLiteral(
                   "Пакет данных повреждён: у поля с нечитаемым именем неизвестный вид значения 63.");
    }
    {
        Bytes f;
        f.field("%1", 3, 1);
        QTest::newRow("integer of 3 bytes")
            << packet(1, 0, f.b + QByteArray(2, '\0'), noRecords)
            << QStringLiteral("Пакет данных повреждён: поле с нечитаемым именем вида Int с размером 3.");
    }
    {
        Bytes f;
        f.name("N").u16(4).u16(1).u16(0).u16(1).name("%2").u16(3).u16(0x49).raw("abc");
        QTest::newRow("property length of 3 bytes")
            << packet(1, 0, f.b + QByteArray(2, '\0'), noRecords)
            << QStringLiteral("Пакет данных повреждён: у свойства с нечитаемым именем длина в 3 байтах.");
    }
    // The reason is ours, in Russian; the encoding's name is not repeated.
    QTest::newRow("XML of an unknown encoding")
        << QByteArray("<?xml version=\"1.0\" encoding=\"x%1\"?><DATAPACKET/>")
        << QStringLiteral("Пакет XML повреждён: нарушена разметка XML (строка 1).");
}

void TestDataPacket::namesLikePlaceMarkers()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    try {
        readPacket(bytes);
        QFAIL("no PacketError");
    } catch (const PacketError &e) {
        QCOMPARE(e.message(), message);
    }
}

void TestDataPacket::everyTruncationIsAnError()
{
    DataPacket source(everyKind(true));
    for (const QVariantList &row : everyKindRows(true))
        source.appendRow(row);
    source.setProperty(QStringLiteral("DEFAULT_ORDER"), QVariantList{1});
    const QByteArray bytes = writeBinaryPacket(source);
    for (qsizetype cut = 0; cut < bytes.size(); ++cut) {
        try {
            readBinaryPacket(bytes.left(cut));
            QFAIL(qPrintable(QStringLiteral("no error when cut at %1 of %2").arg(cut).arg(bytes.size())));
        } catch (const PacketError &) {
        }
    }
}

void TestDataPacket::xmlReading()
{
    const QByteArray xml = R"(<?xml version="1.0" standalone="yes"?>
<DATAPACKET Version="2.0"><METADATA><FIELDS>
<FIELD attrname="ID" fieldtype="i4" required="true"/>
<FIELD attrname="PRICE" fieldtype="r8"/>
<FIELD attrname="AMOUNT" fieldtype="fixed" WIDTH="15" DECIMALS="2"/>
<FIELD attrname="OK" fieldtype="boolean"/>
<FIELD attrname="DAY" fieldtype="date"/>
<FIELD attrname="D_ON" fieldtype="dateTime"/>
<FIELD attrname="NAME" fieldtype="string" WIDTH="400"/>
<FIELD attrname="ENG" fieldtype="string.uni" WIDTH="200"/>
<FIELD attrname="NOTE" fieldtype="bin.hex" SUBTYPE="Text"/>
<FIELD attrname="SPECIF" fieldtype="bin.hex" SUBTYPE="Binary"/>
<FIELD attrname="_____" fieldname="Цена!" fieldtype="ui2"><PARAM Name="x" Value="y"/></FIELD>
</FIELDS><PARAMS LCID="1049" DEFAULT_ORDER="1"/></METADATA>
<ROWDATA>
<ROW RowState="4" ID="1" PRICE="1.5" AMOUNT="10.25" OK="TRUE" DAY="20261217" D_ON="20261217T10:30:15250" NAME="Лист &amp; &quot;рулон&quot;" ENG="a&#13;&#10;b" NOTE="plain &lt;memo&gt;" SPECIF="AAH/" _____="7"/>
<ROW ID="2" OK="FALSE" D_ON="20260101T00:00:00"/>
</ROWDATA></DATAPACKET>)";
    const DataPacket p = readXmlPacket(xml);
    QCOMPARE(p.fields().size(), 11);
    QCOMPARE(p.fields()[0].attributes, quint16(4));
    QCOMPARE(p.fields()[2].kind, FieldKind::Bcd);
    QCOMPARE(p.fields()[2].decimals, 2);
    QCOMPARE(p.fields()[6].width, 400);
    QCOMPARE(p.fields()[7].width, 100); // string.uni WIDTH counts bytes
    QCOMPARE(p.fields()[10].name, QStringLiteral("Цена!"));
    QCOMPARE(p.fieldIndex(QStringLiteral("цена!")), 10);
    QCOMPARE(p.rowCount(), 2);
    QCOMPARE(p.rowStatus(0), quint8(4));
    QCOMPARE(p.rowStatus(1), quint8(0));
    QCOMPARE(p.value(0, 0), QVariant(qlonglong(1)));
    QCOMPARE(p.value(0, 1).toDouble(), 1.5);
    QCOMPARE(p.value(0, 2).toDouble(), 10.25);
    QCOMPARE(p.value(0, 3), QVariant(true));
    QCOMPARE(p.value(0, 4).toDate(), QDate(2026, 12, 17));
    QCOMPARE(p.value(0, 5).toDateTime(), QDateTime(QDate(2026, 12, 17), QTime(10, 30, 15, 250)));
    QCOMPARE(p.value(0, 6).toString(), QStringLiteral("Лист & \"рулон\""));
    QCOMPARE(p.value(0, 7).toString(), QStringLiteral("a\r\nb"));
    QCOMPARE(p.value(0, 8).toString(), QStringLiteral("plain <memo>"));
    QCOMPARE(p.value(0, 9).toByteArray(), QByteArray("\x00\x01\xFF", 3));
    QCOMPARE(p.value(0, 10).toInt(), 7);
    QCOMPARE(p.value(1, 3), QVariant(false));
    QCOMPARE(p.value(1, 5).toDateTime(), QDateTime(QDate(2026, 1, 1), QTime(0, 0)));
    for (int f : {1, 2, 4, 6, 7, 8, 9, 10})
        QVERIFY(p.isNull(1, f));
    QCOMPARE(p.properties().value("LCID").toInt(), 1049);
}

// Numbers are written in the shortest form that reads back as the same double: no digit is
// lost, none is added.
void TestDataPacket::xmlNumbersKeepEveryDigit()
{
    const QList<double> numbers{0.1 + 0.2, 1.0 / 3, 1e300 / 7, 18446744073709551615.0, -2.5e-308, 1.5};
    DataPacket source({def("PRICE", FieldKind::Float, 8), def("AMOUNT", FieldKind::Bcd, 34)});
    for (double n : numbers)
        source.appendRow({n, n});
    const QByteArray xml = writeXmlPacket(source);
    QVERIFY2(xml.contains(R"(<ROW PRICE="1.5" AMOUNT="1.5"/>)"), xml.constData());
    const DataPacket read = readXmlPacket(xml);
    QCOMPARE(read.rowCount(), numbers.size());
    // Exactly: QCOMPARE of doubles would forgive the last digits.
    for (int r = 0; r < numbers.size(); ++r) {
        for (int f = 0; f < 2; ++f)
            QVERIFY2(read.value(r, f).toDouble() == numbers[r],
                     qPrintable(QString::number(read.value(r, f).toDouble(), 'g', 17)));
    }
}

// Characters that XML cannot carry (control characters, U+FFFF, lone surrogates) are written
// as U+FFFD: the packet reads back, texts keep their length, the rest of them is kept.
void TestDataPacket::xmlWriterReplacesWhatXmlCannotCarry()
{
    const QChar lone(0xD800);
    DataPacket source(
        {def(QStringLiteral("N") + QChar(2) + QStringLiteral("AME"), FieldKind::String, 0, {}, 40),
         def("NOTE", FieldKind::Bytes, 4, QStringLiteral("Text"))});
    source.appendRow({QStringLiteral("a") + QChar(1) + QStringLiteral("b") + QChar(0xFFFF),
                      QStringLiteral("𝄞\t\r\n") + lone + QStringLiteral("end")});
    source.setProperty(QStringLiteral("CAPTION"), QStringLiteral("x") + lone + QStringLiteral("y"));
    DataPacket read;
    try {
        read = readXmlPacket(writeXmlPacket(source));
    } catch (const PacketError &e) {
        QFAIL(qPrintable(e.message()));
    }
    const QChar r(QChar::ReplacementCharacter);
    QCOMPARE(read.fields()[0].name, QStringLiteral("N") + r + QStringLiteral("AME"));
    QCOMPARE(read.value(0, 0), QVariant(QStringLiteral("a") + r + QStringLiteral("b") + r));
    QCOMPARE(read.value(0, 1), QVariant(QStringLiteral("𝄞\t\r\n") + r + QStringLiteral("end")));
    QCOMPARE(read.properties().value("CAPTION"), QVariant(QStringLiteral("x") + r + QStringLiteral("y")));
}

void TestDataPacket::malformedXml_data()
{
    QTest::addColumn<QByteArray>("xml");
    const auto packetWith = [](const QByteArray &field, const QByteArray &row) {
        return "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>" + field + "</FIELDS></METADATA><ROWDATA>" +
               row + "</ROWDATA></DATAPACKET>";
    };
    QTest::newRow("DTD") << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE DATAPACKET [<!ENTITY x \"xx\">]>"
                                       "<DATAPACKET/>");
    QTest::newRow("not well-formed") << packetWith("<FIELD attrname=\"A\" fieldtype=\"i4\">", "");
    QTest::newRow("another root") << QByteArray("<ROWDATA/>");
    QTest::newRow("no metadata") << QByteArray("<DATAPACKET><ROWDATA/></DATAPACKET>");
    QTest::newRow("unknown fieldtype") << packetWith("<FIELD attrname=\"A\" fieldtype=\"money\"/>", "");
    QTest::newRow("field without name") << packetWith("<FIELD fieldtype=\"i4\"/>", "");
    QTest::newRow("bad integer") << packetWith("<FIELD attrname=\"A\" fieldtype=\"i4\"/>", "<ROW A=\"1x\"/>");
    QTest::newRow("bad float") << packetWith("<FIELD attrname=\"A\" fieldtype=\"r8\"/>", "<ROW A=\"1,5\"/>");
    QTest::newRow("bad boolean") << packetWith("<FIELD attrname=\"A\" fieldtype=\"boolean\"/>",
                                               "<ROW A=\"yes\"/>");
    QTest::newRow("bad date") << packetWith("<FIELD attrname=\"A\" fieldtype=\"date\"/>",
                                            "<ROW A=\"20261317\"/>");
    QTest::newRow("bad date-time") << packetWith("<FIELD attrname=\"A\" fieldtype=\"dateTime\"/>",
                                                 "<ROW A=\"20261217 10:00:00\"/>");
    QTest::newRow("bad base64") << packetWith("<FIELD attrname=\"A\" fieldtype=\"bin.hex\"/>",
                                              "<ROW A=\"***\"/>");
    QTest::newRow("bad RowState") << packetWith("<FIELD attrname=\"A\" fieldtype=\"i4\"/>",
                                                "<ROW RowState=\"x\"/>");
    QTest::newRow("undeclared entity")
        << packetWith("<FIELD attrname=\"A\" fieldtype=\"string\"/>", "<ROW A=\"&bomb;\"/>");
}

void TestDataPacket::malformedXml()
{
    QFETCH(QByteArray, xml);
    expectPacketError([&] { readXmlPacket(xml); });
}

void TestDataPacket::formatDetection()
{
    DataPacket source({def("N", FieldKind::Int, 4)});
    source.appendRow({42});
    const QByteArray xml = writeXmlPacket(source);
    QVERIFY(xml.startsWith("<?xml"));
    for (const QByteArray &prefix :
         {QByteArray(), QByteArray("\xEF\xBB\xBF"), QByteArray(" \r\n\t"), QByteArray("\xEF\xBB\xBF\n")})
        QCOMPARE(readPacket(prefix + xml).value(0, 0).toInt(), 42);
    QCOMPARE(readPacket(writeBinaryPacket(source)).value(0, 0).toInt(), 42);
    expectPacketError([] { readPacket(QByteArray("DATAPACKET")); });
    expectPacketError([] { readPacket(QByteArray()); });
}

// What a small XML packet may make the reader do is bounded: attributes per element and
// namespaces in scope as in SOAP messages, fields of a row, rows times fields.
void TestDataPacket::xmlLimits_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("error"); // start of the message; empty when the packet is read
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("lastValue"); // of the last field in the only row, when there is one

    const QString tooManyAttributes = QStringLiteral("Пакет XML содержит элемент с недопустимо большим "
                                                     "числом атрибутов (допустимо до 257 у строки ROW и до "
                                                     "64 у прочих элементов).");
    QTest::newRow("50 000 attributes on one row")
        << xmlPacketOf(1, tagWith("ROW", "a", 50000) + "/>") << tooManyAttributes << 0 << 0;
    QTest::newRow("50 000 empty rows of 3 000 fields")
        << xmlPacketOf(3000, repeated("<ROW/>", 50000))
        << QStringLiteral("Пакет XML: полей больше 256 — таких списков не бывает.") << 0 << 0;
    QTest::newRow("rows times fields beyond 2^24")
        << xmlPacketOf(256, repeated("<ROW/>", 65537))
        << QStringLiteral("Пакет XML слишком велик: больше 65536 строк по 256 полей (допустимо не больше "
                          "16777216 значений).")
        << 0 << 0;
    QTest::newRow("rows times fields at 2^24")
        << xmlPacketOf(256, repeated("<ROW/>", 65536)) << QString() << 65536 << 0;

    QByteArray fullRow = "<ROW RowState=\"4\"";
    for (int i = 0; i < 256; ++i)
        fullRow += " F" + QByteArray::number(i) + "=\"" + QByteArray::number(i) + "\"";
    QTest::newRow("row of 256 fields and RowState")
        << xmlPacketOf(256, fullRow + "/>") << QString() << 1 << 255;
    QTest::newRow("row of 258 attributes")
        << xmlPacketOf(256, fullRow + " X=\"\" Y=\"\"/>") << tooManyAttributes << 0 << 0;
    QTest::newRow("65 attributes on a field")
        << QByteArray("<DATAPACKET><METADATA><FIELDS>" + tagWith("FIELD", "x", 63) +
                      " attrname=\"A\" fieldtype=\"i4\"/></FIELDS></METADATA></DATAPACKET>")
        << tooManyAttributes << 0 << 0;
    QTest::newRow("64 attributes on a field")
        << QByteArray("<DATAPACKET><METADATA><FIELDS>" + tagWith("FIELD", "x", 62) +
                      " attrname=\"A\" fieldtype=\"i4\"/></FIELDS></METADATA><ROWDATA><ROW A=\"5\"/>"
                      "</ROWDATA></DATAPACKET>")
        << QString() << 1 << 5;
    // Three elements of 50 declarations each, nested inside an element that is skipped.
    const QByteArray declarations = tagWith("E", "xmlns:p", 50, "urn:x");
    QTest::newRow("150 namespaces in scope")
        << xmlPacketOf(1, "<X>" + repeated(declarations + ">", 3) + "</E></E></E></X>")
        << QStringLiteral("Пакет XML объявляет слишком много пространств имён (больше 128).") << 0 << 0;
    QTest::newRow("100 namespaces in scope, 150 in turn")
        << xmlPacketOf(1, "<X>" + repeated(declarations + "/>", 3) + repeated(declarations + ">", 2) +
                              "</E></E></X><ROW F0=\"1\"/>")
        << QString() << 1 << 1;
}

void TestDataPacket::xmlLimits()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, error);
    QFETCH(int, rows);
    QFETCH(int, lastValue);
    try {
        const DataPacket p = readXmlPacket(xml);
        QVERIFY2(error.isEmpty(), "no error");
        QCOMPARE(p.rowCount(), rows);
        if (rows == 1)
            QCOMPARE(p.value(0, int(p.fields().size()) - 1), QVariant(qlonglong(lastValue)));
    } catch (const PacketError &e) {
        QCOMPARE(e.message(), error);
    }
}

// A null keeps no value, only a bit: rows of nulls cost less than the packet that holds them
// (binary, two bits a cell) or a bit a cell (XML, where a null costs no input).
void TestDataPacket::nullCellsTakeNoValueSlot()
{
    QList<FieldDef> fields;
    for (int i = 0; i < 8; ++i)
        fields.append(def(QStringLiteral("F%1").arg(i), i % 2 ? FieldKind::Float : FieldKind::Int, 8));
    fields.append(def(QStringLiteral("NAME"), FieldKind::String, 0, {}, 20));
    DataPacket nulls(fields);
    for (int row = 0; row < 100000; ++row)
        nulls.appendRow({}, 0);
    const QByteArray binary = writeBinaryPacket(nulls);
    QVERIFY(binary.size() < 200 + 100000 * 4); // metadata; status and a 3-byte bitmap a row
    const DataPacket fromBinary = readBinaryPacket(binary);
    QCOMPARE(fromBinary.rowCount(), 100000);
    QVERIFY(fromBinary.isNull(99999, 8));
    QVERIFY2(fromBinary.memoryUsage() < binary.size(),
             QByteArray::number(fromBinary.memoryUsage()).constData());

    const QByteArray xml = xmlPacketOf(256, repeated("<ROW/>", 50000));
    const DataPacket fromXml = readXmlPacket(xml);
    QCOMPARE(fromXml.rowCount(), 50000);
    QVERIFY(fromXml.isNull(49999, 255));
    // 12 800 000 cells: a bit each (1.6 MB) and little besides, where values would take 100 MB.
    QVERIFY2(fromXml.memoryUsage() < 2500000, QByteArray::number(fromXml.memoryUsage()).constData());
}

// Nulls scattered over many rows, in runs and alone, leave every value where it belongs, through
// both writers and readers and when a cell is made "unchanged" afterwards.
void TestDataPacket::sparseNullsReadBack()
{
    const QList<FieldDef> fields{def("ID", FieldKind::Int, 4), def("PRICE", FieldKind::Float, 8),
                                 def("NAME", FieldKind::String, 0, {}, 30),
                                 def("SPECIF", FieldKind::Bytes, 4, QStringLiteral("Binary"))};
    const auto expected = [](int row, int field) -> QVariant {
        if ((row >= 300 && row < 700 && field == 0) || (row * 7 + field * 3) % 5 == 0 || row >= 1100)
            return {};
        switch (field) {
        case 0:
            return qlonglong(row * 10 + 1);
        case 1:
            return row * 0.5 + 0.25;
        case 2:
            return QStringLiteral("Лист №%1").arg(row);
        default:
            return QByteArray(row % 4, char('a' + row % 26));
        }
    };
    constexpr int kRows = 1200;
    DataPacket built(fields);
    for (int row = 0; row < kRows; ++row)
        built.appendRow({expected(row, 0), expected(row, 1), expected(row, 2), expected(row, 3)});
    const auto check = [&](const DataPacket &p, const char *what, int unchangedRow) {
        QCOMPARE(p.rowCount(), kRows);
        for (int row = 0; row < kRows; ++row) {
            for (int f = 0; f < 4; ++f) {
                const QVariant want = row == unchangedRow && f == 2 ? QVariant() : expected(row, f);
                const QVariant got = p.value(row, f);
                QVERIFY2(got == want && p.isNull(row, f) == !want.isValid(),
                         qPrintable(QStringLiteral("%1: row %2, field %3: %4 instead of %5")
                                        .arg(what)
                                        .arg(row)
                                        .arg(f)
                                        .arg(got.toString(), want.toString())));
            }
        }
    };
    check(built, "built", -1);
    check(readBinaryPacket(writeBinaryPacket(built)), "binary", -1);
    check(readXmlPacket(writeXmlPacket(built)), "XML", -1);

    DataPacket delta = built;
    delta.setUnchanged(513, 2); // a value in the middle of the column goes
    QVERIFY(delta.isUnchanged(513, 2));
    check(delta, "unchanged", 513);
    check(readBinaryPacket(writeBinaryPacket(delta)), "unchanged, binary", 513);
    check(built, "built, after the copy changed", -1);
}

void TestDataPacket::appendRowRejectsBadValues()
{
    DataPacket p({def("N", FieldKind::Int, 4), def("D", FieldKind::Date, 4)});
    p.appendRow({1, QDate(2026, 1, 2)});
    expectPacketError([&] { p.appendRow({QStringLiteral("abc"), QDate(2026, 1, 2)}); });
    expectPacketError([&] { p.appendRow({2, QStringLiteral("вчера")}); });
    expectPacketError([&] { p.appendRow({1, 2, 3}); });
    QCOMPARE(p.rowCount(), 1);
    p.appendRow({QStringLiteral("17"), QStringLiteral("2026-12-17")});
    QCOMPARE(p.value(1, 0), QVariant(qlonglong(17)));
    QCOMPARE(p.value(1, 1).toDate(), QDate(2026, 12, 17));
    // A value too wide for its declared size is refused by the writer rather than cut.
    DataPacket narrow({def("B", FieldKind::Int, 1)});
    narrow.appendRow({300});
    expectPacketError([&] { writeBinaryPacket(narrow); });
}

void TestDataPacket::copiesAreIndependent()
{
    DataPacket a({def("N", FieldKind::Int, 4)});
    a.appendRow({1});
    DataPacket b = a;
    b.appendRow({2});
    b.setProperty(QStringLiteral("LCID"), 1049);
    QCOMPARE(a.rowCount(), 1);
    QVERIFY(a.properties().isEmpty());
    QCOMPARE(b.rowCount(), 2);
    QCOMPARE(b.value(0, 0).toInt(), 1);
}

QTEST_GUILESS_MAIN(TestDataPacket)
#include "test_datapacket.moc"
