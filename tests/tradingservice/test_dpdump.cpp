/*
 * Checks how data packets are printed as tab-separated text, at two levels. The cell tests build a
 * packet in memory and compare the result of dumpPacket directly; the program tests write a packet
 * to a file in a temporary directory, run dpdump on it as a child process and compare exit code,
 * standard output and standard error. Success is code 0 with nothing on standard error, failure is
 * code 1 with no output and a one-line message. Slots ending in _data supply the rows for the slot
 * of the same name.
 */
#include "tradingservice/packetdump.h"

#include "frameworkpacket.h"
#include "sandboxprocess.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace tradingservice;

namespace {

// Builds a column in one expression, so that a table row or a packet can state its columns inline.
// Size and subtype stay 0 and empty where a test does not depend on them.
FieldDef def(const QString &name, FieldKind kind, int size = 0, const QString &subtype = {})
{
    FieldDef f;
    f.name = name;
    f.kind = kind;
    f.size = size;
    f.subtype = subtype;
    return f;
}

struct Run {
    // Stays -1 when the program does not finish in time or crashes, a value that matches neither
    // the 0 nor the 1 the tests expect.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Run runDpdump(const QStringList &args)
{
    QProcess process;
    process.start(binDir() + QStringLiteral("/dpdump"), args);
    Run run;
    // Also false when the program cannot be started. Leaving here destroys the QProcess, which
    // kills a child that is still running.
    if (!process.waitForFinished(60000))
        return run;
    // QProcess::exitCode() is meaningful only after a normal exit, so a crash is mapped to -1.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

} // namespace

class TestDpdump : public QObject {
    Q_OBJECT

private slots:
    void formatsCells_data();
    void formatsCells();
    void namesAndRows();
    void programPrintsBothFormats_data();
    void programPrintsBothFormats();
    void programPrintsFrameworkMemo();
    void programFailures_data();
    void programFailures();
};

void TestDpdump::formatsCells_data()
{
    QTest::addColumn<FieldDef>("field");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("expected");
    const FieldDef text = def("T", FieldKind::String);
    QTest::newRow("null") << text << QVariant() << QByteArray("\\N");
    // Doubling the backslash keeps a text of these two characters apart from the null marker in
    // the row above.
    QTest::newRow("text \\N is not null") << text << QVariant("\\N") << QByteArray("\\\\N");
    // Tab separates cells and a line feed ends a row, so both must be escaped for the output to
    // keep its shape.
    QTest::newRow("escapes") << text << QVariant("a\tb\r\nc\\") << QByteArray("a\\tb\\r\\nc\\\\");
    QTest::newRow("russian") << def("W", FieldKind::WideString) << QVariant("Цена ₽")
                             << QString("Цена ₽").toUtf8();
    // Beyond the 32-bit range, so the value must stay 64 bits wide all the way to the text.
    QTest::newRow("int") << def("I", FieldKind::Int, 8) << QVariant(-9000000000LL)
                         << QByteArray("-9000000000");
    // The largest unsigned 64-bit value; passing through a signed type would print -1.
    QTest::newRow("uint8") << def("U", FieldKind::UInt, 8) << QVariant(18446744073709551615ULL)
                           << QByteArray("18446744073709551615");
    // The sum is 0.30000000000000004 as a double; rounding to 15 significant digits gives 0.3.
    QTest::newRow("float 15 digits") << def("F", FieldKind::Float, 8) << QVariant(0.1 + 0.2)
                                     << QByteArray("0.3");
    // Twelve digits stand before the point, which leaves three of the 15 for the fraction: .345678
    // becomes .346.
    QTest::newRow("float large") << def("F", FieldKind::Float, 8) << QVariant(123456789012.345678)
                                 << QByteArray("123456789012.346");
    QTest::newRow("float exponent") << def("F", FieldKind::Float, 8) << QVariant(1e-20)
                                    << QByteArray("1e-20");
    QTest::newRow("bcd") << def("B", FieldKind::Bcd, 34) << QVariant(-12.5) << QByteArray("-12.5");
    QTest::newRow("true") << def("B", FieldKind::Bool, 2) << QVariant(true) << QByteArray("TRUE");
    QTest::newRow("false") << def("B", FieldKind::Bool, 2) << QVariant(false) << QByteArray("FALSE");
    QTest::newRow("date") << def("D", FieldKind::Date, 4) << QVariant(QDate(2026, 12, 7))
                          << QByteArray("2026-12-07");
    // The year is padded to four digits.
    QTest::newRow("date year 1") << def("D", FieldKind::Date, 4) << QVariant(QDate(1, 1, 1))
                                 << QByteArray("0001-01-01");
    // Milliseconds are cut off, not rounded: 999 ms does not turn 03 into 04.
    QTest::newRow("time") << def("T", FieldKind::Time, 4) << QVariant(QTime(9, 5, 3, 999))
                          << QByteArray("09:05:03");
    // Half a second before midnight must not roll over into the next day.
    QTest::newRow("date-time") << def("DT", FieldKind::DateTime, 8)
                               << QVariant(QDateTime(QDate(2026, 12, 17), QTime(23, 59, 59, 500)))
                               << QByteArray("2026-12-17T23:59:59");
    // The subtype decides how a Bytes column prints: Text and WideText as escaped text, Binary or
    // no subtype as a byte count.
    QTest::newRow("memo") << def("M", FieldKind::Bytes, 4, "Text") << QVariant("строка 1\nстрока 2")
                          << QString("строка 1\\nстрока 2").toUtf8();
    QTest::newRow("wide memo") << def("M", FieldKind::Bytes, 4, "WideText") << QVariant("x\ty")
                               << QByteArray("x\\ty");
    QTest::newRow("blob") << def("B", FieldKind::Bytes, 4, "Binary") << QVariant(QByteArray(1234, '\n'))
                          << QByteArray("bytes:1234");
    // An empty but non-null value prints as a count of 0, not as the null marker.
    QTest::newRow("empty blob") << def("B", FieldKind::Bytes, 4) << QVariant(QByteArray(""))
                                << QByteArray("bytes:0");
}

void TestDpdump::formatsCells()
{
    QFETCH(FieldDef, field);
    QFETCH(QVariant, value);
    QFETCH(QByteArray, expected);
    // With one column and one row, the dump is the header line followed by the cell line.
    DataPacket packet({field});
    packet.appendRow({value});
    QCOMPARE(dumpPacket(packet), escapeDumpText(field.name) + '\n' + expected + '\n');
}

void TestDpdump::namesAndRows()
{
    // The tab inside the second name must come out escaped, or the header would show four columns
    // instead of three.
    DataPacket packet(
        {def("ID", FieldKind::Int, 4), def("Имя\tполя", FieldKind::String), def("P", FieldKind::Float, 8)});
    packet.appendRow({1, "Лист", 2.5});
    packet.appendRow({2, QVariant(), QVariant()});
    QCOMPARE(dumpPacket(packet), QString("ID\tИмя\\tполя\tP\n1\tЛист\t2.5\n2\t\\N\t\\N\n").toUtf8());
    // A packet without fields still gets its header line, which is then empty.
    QCOMPARE(dumpPacket(DataPacket()), QByteArray("\n"));
}

void TestDpdump::programPrintsBothFormats_data()
{
    QTest::addColumn<bool>("binary");
    QTest::newRow("binary") << true;
    QTest::newRow("xml") << false;
}

void TestDpdump::programPrintsBothFormats()
{
    QFETCH(bool, binary);
    DataPacket packet({def("ID", FieldKind::Int, 4), def("NAME_GOOD", FieldKind::String),
                       def("D_ON", FieldKind::DateTime, 8), def("SPECIF", FieldKind::Bytes, 4)});
    packet.appendRow(
        {7, "Труба\r\nстальная", QDateTime(QDate(2026, 12, 17), QTime(10, 0)), QByteArray("abc")});
    // Nulls have to survive writing and reading in both formats, and not come back as empty text,
    // a zero date or zero bytes.
    packet.appendRow({8, QVariant(), QVariant(), QVariant()});
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The name has no extension and is the same for both formats, so the program can tell them
    // apart only by content.
    const QString path = dir.filePath("packet");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(binary ? writeBinaryPacket(packet) : writeXmlPacket(packet));
    // Closing flushes the buffered data before the child process opens the file.
    file.close();

    const Run run = runDpdump({path});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.out, QString("ID\tNAME_GOOD\tD_ON\tSPECIF\n"
                              "7\tТруба\\r\\nстальная\t2026-12-17T10:00:00\tbytes:3\n"
                              "8\t\\N\t\\N\t\\N\n")
                          .toUtf8());
}

// A memo of a packet written by the framework (SUBTYPE "Text\0") prints as its text.
void TestDpdump::programPrintsFrameworkMemo()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("packet");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(testutil::frameworkMemoPacket());
    file.close();

    const Run run = runDpdump({path});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.out, QString("ID_GOOD\tNAME_GOOD\tADD_INFORMATION\tSPECIF\n"
                              "700010\tЛист\tРезка в размер\\r\\nпо чертежу\t\\N\n"
                              "700011\tТруба\t\\N\tbytes:3\n")
                          .toUtf8());
}

void TestDpdump::programFailures_data()
{
    QTest::addColumn<QByteArray>("content"); // written to the file named on the command line
    QTest::addColumn<QStringList>("args");   // "FILE" stands for that file
    const QByteArray good = writeBinaryPacket(DataPacket({def("ID", FieldKind::Int, 4)}));
    QTest::newRow("truncated binary") << good.left(good.size() - 3) << QStringList{"FILE"};
    QTest::newRow("broken xml") << QByteArray("<DATAPACKET><METADATA>") << QStringList{"FILE"};
    QTest::newRow("not a packet") << QByteArray("hello") << QStringList{"FILE"};
    // The 50,000 attribute names a0 to a49999 are all different, so the row is well-formed XML and
    // none of them is a duplicate.
    QByteArray flood = "<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"A\" fieldtype=\"i4\"/></FIELDS>"
                       "</METADATA><ROWDATA><ROW";
    for (int i = 0; i < 50000; ++i)
        flood += " a" + QByteArray::number(i) + "=\"\"";
    QTest::newRow("50 000 attributes on a row") << flood + "/></ROWDATA></DATAPACKET>" << QStringList{"FILE"};
    // The path does not contain FILE, so it reaches the program unchanged and the file written by
    // the test is not used.
    QTest::newRow("missing file") << QByteArray() << QStringList{"/nonexistent/dir/packet"};
    QTest::newRow("no arguments") << QByteArray() << QStringList{};
    QTest::newRow("two arguments") << good << QStringList{"FILE", "FILE"};
}

void TestDpdump::programFailures()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, args);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("packet");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    // Replaces the placeholder in each argument; the real path is known only once the temporary
    // directory exists.
    args.replaceInStrings(QStringLiteral("FILE"), path);

    const Run run = runDpdump(args);
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.out, QByteArray());
    QVERIFY(run.err.startsWith("dpdump: "));
    // Exactly one line feed, at the very end, means the message is a single line.
    QVERIFY2(run.err.endsWith('\n') && run.err.count('\n') == 1, run.err.constData());
}

// The class with Q_OBJECT is declared in this source file, so its generated code has to be
// included after it.
QTEST_GUILESS_MAIN(TestDpdump)
#include "test_dpdump.moc"
