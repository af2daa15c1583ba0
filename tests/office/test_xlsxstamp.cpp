// The .xlsx stamping of specifications on small workbooks built here: B2 of the active sheet
// holds the heading, the sheet's other bytes and every other part stay as they were stored
// (compressed bytes compared), and what is not a workbook is refused with a clear text. A
// second reader, xlrd, reads the stamped books back.

#include "office/xlsxstamp.h"
#include "xlsxfixture.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Two spaces stand after the № sign on purpose: the expected cell has to carry
// xml:space="preserve", and any collapsing of blanks would break the byte comparisons.
const QString kHeading = QStringLiteral("СПЕЦИФИКАЦИЯ №  12/3");
const QByteArray kDecl = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                         "\r\n";
// No leading space here, so users of the constant add their own. The name xmlns takes the first
// five bytes, which the prefixed row in stampsB2_data cuts off with mid(5) to put xmlns:x in its
// place.
const QByteArray kMain = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
// Built from kDecl and kMain during static initialisation, which runs in the order of definition
// within one source file. It has to stay below both of them, and kOtherSheet, which calls sheet(),
// below this one.
const QByteArray kSheetOpen = kDecl + "<worksheet " + kMain + ">";
// The cell the stamping writes for kHeading, as the tests expect it.
const QByteArray kB2 =
    "<c r=\"B2\" t=\"inlineStr\"><is><t xml:space=\"preserve\">СПЕЦИФИКАЦИЯ №  12/3</t></is></c>";

// The result for false serves twice: as a part of the plain workbook and as the text expected
// after the stamping has removed the calculation chain. The two results may therefore differ by
// nothing but the calcChain Override, without so much as a space around it.
QByteArray contentTypes(bool calcChain)
{
    return kDecl +
           R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
           R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
           R"(<Default Extension="xml" ContentType="application/xml"/>)"
           R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
           R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
           R"(<Override PartName="/xl/worksheets/sheet2.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
           R"(<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>)" +
           (calcChain
                ? QByteArray(
                      R"(<Override PartName="/xl/calcChain.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml"/>)")
                : QByteArray()) +
           "</Types>";
}

// The two sheets are addressed differently: rId1 by a target relative to xl/, rId2 by an absolute
// one starting with a slash, so both forms have to be resolved. secondType replaces the last word
// of the relationship type of rId2; its content type stays that of a worksheet, so "chartsheet" is
// told by the relationship alone.
QByteArray workbookRels(bool calcChain, const QByteArray &secondType = "worksheet")
{
    return kDecl +
           R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
           R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
           R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/)" +
           secondType +
           "\" Target=\"/xl/worksheets/sheet2.xml\"/>"
           R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>)" +
           (calcChain
                ? QByteArray(
                      R"(<Relationship Id="rId4" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/calcChain" Target="calcChain.xml"/>)")
                : QByteArray()) +
           "</Relationships>";
}

// A workbook of two sheets; the second one listed first in the workbook so that the active
// tab is found by the order of <sheets>, not by the part's name. activeTab < 0: none given.
QList<XlsxPart> workbook(const QByteArray &sheet1, const QByteArray &sheet2, int activeTab = -1,
                         bool calcChain = false, const QByteArray &secondType = "worksheet")
{
    // A missing activeTab means tab 0, the default of the format. Tabs count from zero along
    // <sheets>: 0 leads through rId1 to sheet1.xml, 1 through rId2 to sheet2.xml.
    const QByteArray view = activeTab < 0
                                ? QByteArray("<workbookView xWindow=\"0\"/>")
                                : "<workbookView activeTab=\"" + QByteArray::number(activeTab) + "\"/>";
    // Tests address the parts by position: 0 is the content types, 4 the workbook's relationships,
    // 5 and 6 the two sheets. A part inserted before these shifts the indexes and breaks those
    // tests. The image header holds zero bytes, hence its explicit length of 16; without it the
    // array would end at the first zero.
    QList<XlsxPart> parts{
        {"[Content_Types].xml", contentTypes(calcChain)},
        {"_rels/.rels",
         kDecl +
             R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
             R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
             R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="docProps/core.xml"/>)"
             "</Relationships>"},
        {"docProps/core.xml",
         kDecl + "<cp:coreProperties xmlns:cp=\"urn:x\"><title>Спецификация</title></cp:coreProperties>", 0},
        {"xl/workbook.xml",
         kDecl + "<workbook " + kMain +
             R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><bookViews>)" +
             view +
             R"(</bookViews><sheets><sheet name="Первый" sheetId="1" r:id="rId1"/><sheet name="Второй" sheetId="2" r:id="rId2"/></sheets></workbook>)"},
        {"xl/_rels/workbook.xml.rels", workbookRels(calcChain, secondType)},
        {"xl/worksheets/sheet1.xml", sheet1},
        {"xl/worksheets/sheet2.xml", sheet2},
        {"xl/sharedStrings.xml",
         kDecl + "<sst " + kMain +
             R"( count="2" uniqueCount="2"><si><t>Общая строка</t></si><si><t>Вторая строка</t></si></sst>)"},
        {"xl/media/image1.png", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + QByteArray(300, '\x07'), 0},
    };
    // Appended last, so the positions of the other parts are the same with and without the chain.
    if (calcChain)
        parts << XlsxPart{"xl/calcChain.xml", kDecl + "<calcChain " + kMain +
                                                  R"(><c r="B2" i="1"/><c r="B3"/><c r="C4"/></calcChain>)"};
    return parts;
}

// Adds no whitespace around the body, so expected sheets can be compared byte for byte.
QByteArray sheet(const QByteArray &body)
{
    return kSheetOpen + body + "</worksheet>";
}

// B2 is filled here, with shared string 1, so a stamp put on the wrong sheet would replace visible
// content instead of passing unnoticed.
const QByteArray kOtherSheet =
    sheet(R"(<sheetData><row r="2"><c r="B2" t="s"><v>1</v></c></row></sheetData>)");

// B2 of every sheet and the active one, read by xlrd (a reader of its own).
QJsonObject readByXlrd(const QByteArray &xlsx)
{
    // Removes the directory and the book in it when the function returns, so the reader has to be
    // finished by then.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("stamped.xlsx"));
    QFile file(path);
    // Every failure in this function gives an empty object; the caller checks for that before
    // looking at any cell.
    if (!file.open(QIODevice::WriteOnly) || file.write(xlsx) != xlsx.size())
        return {};
    // Closing flushes what QFile still buffers. Without it the other process could open a book cut
    // short.
    file.close();
    QProcess python;
    // With -c the next argument is the script and the path after it becomes sys.argv[1]. xlrd
    // counts rows and columns from zero, so (1, 1) is B2 and (0, 0) is A1. A sheet too small to
    // have the cell gives None, which arrives as a JSON null and keeps the lists aligned with the
    // sheet order.
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QStringLiteral(R"(import json, sys, xlrd
b = xlrd.open_workbook(sys.argv[1])
out = {"b2": [], "a1": []}
for s in b.sheets():
    out["b2"].append(s.cell_value(1, 1) if s.nrows > 1 and s.ncols > 1 else None)
    out["a1"].append(s.cell_value(0, 0) if s.nrows > 0 and s.ncols > 0 else None)
print(json.dumps(out))
)"),
                  path});
    // waitForFinished is also false when python could not be started, not just after the 60
    // seconds; a script that fails, for instance because xlrd is not installed, is seen by its
    // exit code.
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        qWarning("xlrd: %s", python.readAllStandardError().constData());
        return {};
    }
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

} // namespace

// Qt Test runs each private slot as a test and calls the slot of the same name ending in _data
// first to fill its table; renaming one of such a pair means renaming both.
class TestXlsxStamp : public QObject {
    Q_OBJECT
private slots:
    void stampsB2_data();
    void stampsB2();
    void anotherSheetActive();
    void formulaInB2DropsTheCalculationChain();
    void textIsEscaped();
    void readByAnotherReader();
    void sourceFileUnchanged();
    void refusals_data();
    void refusals();
};

// Each row gives the whole XML of the active sheet before and after the stamping. The comparison
// is by bytes, so attribute order, whitespace and the form of untouched tags are part of what is
// expected.
void TestXlsxStamp::stampsB2_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");

    // The dimension A1:C3 already covers B2 and has to come out unchanged.
    QTest::newRow("no row 2: a row between rows 1 and 3")
        << sheet(R"(<dimension ref="A1:C3"/><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c></row>)"
                 R"(<row r="3"><c r="C3"><v>7</v></c></row></sheetData>)")
        << sheet(R"(<dimension ref="A1:C3"/><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c></row>)"
                 R"(<row r="2">)" +
                 kB2 + R"(</row><row r="3"><c r="C3"><v>7</v></c></row></sheetData>)");
    // The space between A2 and C2 stays where it was and the new cell goes directly before C2.
    // Cells of a row must stand in column order. The spans 1:3 include column 2 already, so they
    // are kept.
    QTest::newRow("row 2 without B2: the cell between A2 and C2")
        << sheet(
               R"(<sheetData><row r="2" spans="1:3"><c r="A2"><v>1</v></c> <c r="C2"><v>3</v></c></row></sheetData>)")
        << sheet(R"(<sheetData><row r="2" spans="1:3"><c r="A2"><v>1</v></c> )" + kB2 +
                 R"(<c r="C2"><v>3</v></c></row></sheetData>)");
    QTest::newRow("row 2 ends before column B: the cell at its end")
        << sheet("<sheetData>\n  <row r=\"2\"><c r=\"A2\"><v>1</v></c></row>\n</sheetData>")
        << sheet("<sheetData>\n  <row r=\"2\"><c r=\"A2\"><v>1</v></c>" + kB2 + "</row>\n</sheetData>");
    // Of the old attributes s survives and cm goes together with the old value; t="inlineStr" is
    // added after s.
    QTest::newRow("B2 a number: replaced, its style kept")
        << sheet(
               R"(<sheetData><row r="2"><c r="A2" s="4"><v>1</v></c><c r="B2" s="4" cm="1"><v>42</v></c></row></sheetData>)")
        << sheet(
               R"(<sheetData><row r="2"><c r="A2" s="4"><v>1</v></c><c r="B2" s="4" t="inlineStr"><is><t xml:space="preserve">СПЕЦИФИКАЦИЯ №  12/3</t></is></c></row></sheetData>)");
    // The old index in <v> gives way to the text itself. C2 still refers to string 0, which is why
    // the shared table must not be renumbered or trimmed.
    QTest::newRow("B2 a shared string: an inline string now, the table left alone")
        << sheet(
               R"(<sheetData><row r="2"><c r="B2" t="s"><v>0</v></c><c r="C2" t="s"><v>0</v></c></row></sheetData>)")
        << sheet(R"(<sheetData><row r="2">)" + kB2 + R"(<c r="C2" t="s"><v>0</v></c></row></sheetData>)");
    // A cell without content has no closing tag to write before, so the element itself has to be
    // opened up; its style stays.
    QTest::newRow("B2 an inline string written as <c/>")
        << sheet(R"(<sheetData><row r="2"><c r="B2" s="2"/></row></sheetData>)")
        << sheet(
               R"(<sheetData><row r="2"><c r="B2" s="2" t="inlineStr"><is><t xml:space="preserve">СПЕЦИФИКАЦИЯ №  12/3</t></is></c></row></sheetData>)");
    QTest::newRow("only row 1: a row at the end")
        << sheet(R"(<sheetData><row r="1"><c r="A1"><v>1</v></c></row></sheetData><pageMargins left="0.7"/>)")
        << sheet(R"(<sheetData><row r="1"><c r="A1"><v>1</v></c></row><row r="2">)" + kB2 +
                 R"(</row></sheetData><pageMargins left="0.7"/>)");
    // The new range is the smallest one holding the old range and B2: A1 and B2 give A1:B2. The
    // self-closed sheetData has to become a pair of tags to take the row.
    QTest::newRow("empty sheet: sheetData opened, dimension widened")
        << sheet(R"(<dimension ref="A1"/><sheetViews/><sheetData/>)")
        << sheet(R"(<dimension ref="A1:B2"/><sheetViews/><sheetData><row r="2">)" + kB2 +
                 "</row></sheetData>");
    // Here the range grows towards the top left: from C3:D4 the first column goes down to B and
    // the first row to 2, while the end D4 stays, giving B2:D4.
    QTest::newRow("dimension elsewhere: widened to B2")
        << sheet(R"(<dimension ref="C3:D4"/><sheetData><row r="3"><c r="C3"><v>1</v></c></row></sheetData>)")
        << sheet(R"(<dimension ref="B2:D4"/><sheetData><row r="2">)" + kB2 +
                 R"(</row><row r="3"><c r="C3"><v>1</v></c></row></sheetData>)");
    // Spans 3:5 do not include column 2, so the start becomes 2 and the end stays 5. The rewritten
    // attribute moves behind the others, while ht and customHeight are kept.
    QTest::newRow("empty row 2 written as <row/>, spans widened")
        << sheet(R"(<sheetData><row r="2" spans="3:5" ht="20" customHeight="1"/><row r="3"/></sheetData>)")
        << sheet(R"(<sheetData><row r="2" ht="20" customHeight="1" spans="2:5">)" + kB2 +
                 R"(</row><row r="3"/></sheetData>)");
    // Without r a position follows from counting: the second row is row 2 and its second cell, the
    // boolean, is B2. The new cell carries an r even so, and the cell after it still counts as C.
    QTest::newRow("rows and cells without r")
        << sheet(
               R"(<sheetData><row><c><v>1</v></c></row><row><c><v>2</v></c><c t="b"><v>1</v></c><c><v>3</v></c></row></sheetData>)")
        << sheet(R"(<sheetData><row><c><v>1</v></c></row><row><c><v>2</v></c>)" + kB2 +
                 R"(<c><v>3</v></c></row></sheetData>)");
    // A cell without the prefix would fall outside the spreadsheet namespace, since here only x is
    // bound to it. The expected cell is written out because kB2 has no prefix.
    QTest::newRow("prefixed elements: the new ones take the prefix")
        << kDecl + "<x:worksheet xmlns:x" + kMain.mid(5) +
               R"(><x:sheetData><x:row r="1"><x:c r="A1"><x:v>1</x:v></x:c></x:row></x:sheetData></x:worksheet>)"
        << kDecl + "<x:worksheet xmlns:x" + kMain.mid(5) +
               R"(><x:sheetData><x:row r="1"><x:c r="A1"><x:v>1</x:v></x:c></x:row><x:row r="2"><x:c r="B2" t="inlineStr"><x:is><x:t xml:space="preserve">СПЕЦИФИКАЦИЯ №  12/3</x:t></x:is></x:c></x:row></x:sheetData></x:worksheet>)";
    // Byte and character offsets part ways before B2: the six letters of the Cyrillic word take
    // twelve bytes, the emoji four, and &amp; five for one character. A splice at a character
    // position would cut the sheet in the wrong place, and the three bytes of the mark shift it
    // further.
    QTest::newRow("text before B2 with Cyrillic, an emoji and an entity; a byte order mark")
        << "\xEF\xBB\xBF" +
               sheet(
                   R"(<sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>Привет 😀 &amp; мир</t></is></c></row>)"
                   R"(<row r="2"><c r="B2"><v>5</v></c><c r="C2"><v>6</v></c></row></sheetData>)")
        << "\xEF\xBB\xBF" +
               sheet(
                   R"(<sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>Привет 😀 &amp; мир</t></is></c></row>)"
                   R"(<row r="2">)" +
                   kB2 + R"(<c r="C2"><v>6</v></c></row></sheetData>)");
}

void TestXlsxStamp::stampsB2()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    // No activeTab: the first sheet is the active one.
    const QList<XlsxPart> parts = workbook(before, kOtherSheet);
    // Has to outlive the QBuffer, which keeps a pointer to the array rather than a copy. The
    // const_cast merely meets the constructor's signature: the device is opened for reading, so
    // the bytes are not written to.
    const QByteArray source = zipOf(parts);
    QBuffer device(const_cast<QByteArray *>(&source));
    QVERIFY(device.open(QIODevice::ReadOnly));
    const QList<StoredPart> stamped = partsOf(office::stampXlsx(device, kHeading));
    const QList<StoredPart> original = partsOf(source);
    // Checked before the loop, because the loop indexes both lists, and parts as well, by the same
    // i. A failed QCOMPARE leaves the function.
    QCOMPARE(stamped.size(), original.size());
    for (int i = 0; i < original.size(); ++i) {
        QCOMPARE(stamped[i].name, original[i].name);
        QVERIFY2(stamped[i].crcOk, qPrintable(stamped[i].name));
        // The one part that may differ; it is compared unpacked, as its compressed bytes are bound
        // to change.
        if (stamped[i].name == u"xl/worksheets/sheet1.xml") {
            QCOMPARE(stamped[i].data, after);
            continue;
        }
        // Copied as stored: the same method, the same compressed bytes.
        QCOMPARE(stamped[i].method, original[i].method);
        QCOMPARE(stamped[i].raw, original[i].raw);
        // Ties the unpacked data to what the test put in, so equal raw bytes cannot hide a mistake
        // in packing or reading that both archives share.
        QCOMPARE(stamped[i].data, parts[i].data);
    }
}

// With activeTab 1 the stamp has to land in the second sheet. Both sheets have a filled B2, so a
// wrong choice shows in either comparison.
void TestXlsxStamp::anotherSheetActive()
{
    const QByteArray first = sheet(R"(<sheetData><row r="2"><c r="B2" t="s"><v>1</v></c></row></sheetData>)");
    const QByteArray second = sheet(R"(<sheetData><row r="2"><c r="B2"><v>42</v></c></row></sheetData>)");
    const QByteArray source = zipOf(workbook(first, second, 1));
    QBuffer device(const_cast<QByteArray *>(&source));
    QVERIFY(device.open(QIODevice::ReadOnly));
    const QList<StoredPart> stamped = partsOf(office::stampXlsx(device, kHeading));
    const QList<StoredPart> original = partsOf(source);
    QCOMPARE(stamped[5].name, QStringLiteral("xl/worksheets/sheet1.xml"));
    QCOMPARE(stamped[5].raw, original[5].raw);
    QCOMPARE(stamped[6].name, QStringLiteral("xl/worksheets/sheet2.xml"));
    QCOMPARE(stamped[6].data, sheet(R"(<sheetData><row r="2">)" + kB2 + "</row></sheetData>"));
}

// B2 holds the master of shared formula 0, which covers B2:B4; B3 and B4 only refer to it by si.
// Once the master is replaced by text they would refer to nothing, so they keep their last values
// 4 and 6 as plain numbers. Shared formula 1, with its master in C3, is not concerned and stays.
// The chain listed B2 and B3 as formula cells, so the whole part goes.
void TestXlsxStamp::formulaInB2DropsTheCalculationChain()
{
    const QByteArray before = sheet(
        R"(<sheetData><row r="2"><c r="A2"><v>1</v></c><c r="B2" s="3"><f t="shared" ref="B2:B4" si="0">A2*2</f><v>2</v></c></row>)"
        R"(<row r="3"><c r="B3"><f t="shared" si="0"/><v>4</v></c><c r="C3"><f t="shared" ref="C3:C4" si="1">B3+1</f><v>5</v></c></row>)"
        R"(<row r="4"><c r="B4"><f t="shared" si="0"/><v>6</v></c><c r="C4"><f t="shared" si="1"/><v>7</v></c></row></sheetData>)");
    const QByteArray after = sheet(
        R"(<sheetData><row r="2"><c r="A2"><v>1</v></c><c r="B2" s="3" t="inlineStr"><is><t xml:space="preserve">СПЕЦИФИКАЦИЯ №  12/3</t></is></c></row>)"
        R"(<row r="3"><c r="B3"><v>4</v></c><c r="C3"><f t="shared" ref="C3:C4" si="1">B3+1</f><v>5</v></c></row>)"
        R"(<row r="4"><c r="B4"><v>6</v></c><c r="C4"><f t="shared" si="1"/><v>7</v></c></row></sheetData>)");
    const QList<XlsxPart> parts = workbook(before, kOtherSheet, 0, true);
    const QByteArray source = zipOf(parts);
    QBuffer device(const_cast<QByteArray *>(&source));
    QVERIFY(device.open(QIODevice::ReadOnly));
    const QList<StoredPart> stamped = partsOf(office::stampXlsx(device, kHeading));

    QStringList names;
    for (const StoredPart &p : stamped)
        names << p.name;
    // The full list of names, in order: calcChain.xml is gone and nothing else was dropped, added
    // or moved.
    QCOMPARE(names, (QStringList{"[Content_Types].xml", "_rels/.rels", "docProps/core.xml", "xl/workbook.xml",
                                 "xl/_rels/workbook.xml.rels", "xl/worksheets/sheet1.xml",
                                 "xl/worksheets/sheet2.xml", "xl/sharedStrings.xml", "xl/media/image1.png"}));
    // Removing the part is not enough: its Override and its relationship must go too, or the
    // package would name a part it does not have. Both results have to equal, byte for byte, the
    // ones built without a chain.
    QCOMPARE(stamped[0].data, contentTypes(false));
    QCOMPARE(stamped[4].data, workbookRels(false));
    QCOMPARE(stamped[5].data, after);
}

void TestXlsxStamp::textIsEscaped()
{
    const QByteArray source = zipOf(workbook(sheet("<sheetData/>"), kOtherSheet, 0));
    QBuffer device(const_cast<QByteArray *>(&source));
    QVERIFY(device.open(QIODevice::ReadOnly));
    // Three kinds of characters: markup, which becomes entities; U+0001 and U+FFFF, which XML 1.0
    // does not allow and which are written as _x0001_ and _xFFFF_; and a literal _x0041_, which a
    // spreadsheet would read as the letter A. Its first underscore is therefore written as
    // _x005F_, giving _x005F_x0041_.
    const QString text = QStringLiteral("A&B <1> \"q\" \x01 _x0041_ ") + QChar(0xFFFF);
    const QList<StoredPart> stamped = partsOf(office::stampXlsx(device, text));
    QCOMPARE(
        stamped[5].data,
        sheet(
            R"(<sheetData><row r="2"><c r="B2" t="inlineStr"><is><t xml:space="preserve">)"
            R"(A&amp;B &lt;1&gt; &quot;q&quot; _x0001_ _x005F_x0041_ _xFFFF_</t></is></c></row></sheetData>)"));
}

void TestXlsxStamp::readByAnotherReader()
{
    const QByteArray first =
        sheet(R"(<dimension ref="A1:C3"/><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c></row>)"
              R"(<row r="2"><c r="B2"><v>42</v></c><c r="C2"><v>3</v></c></row></sheetData>)");
    const QByteArray second =
        sheet(R"(<sheetData><row r="1"><c r="A1" t="s"><v>1</v></c></row></sheetData>)");
    // Both sheets are stamped in turn, each from a freshly built book. For 0 the stamp replaces
    // the number 42; for 1 it adds a row 2 to a sheet that had only row 1.
    for (int active : {0, 1}) {
        const QByteArray source = zipOf(workbook(first, second, active));
        QBuffer device(const_cast<QByteArray *>(&source));
        QVERIFY(device.open(QIODevice::ReadOnly));
        const QJsonObject read = readByXlrd(office::stampXlsx(device, kHeading));
        QVERIFY2(!read.isEmpty(), "xlrd (python3-xlrd) could not read the book: ./run test installs it");
        const QJsonArray b2 = read.value(QStringLiteral("b2")).toArray();
        const QJsonArray a1 = read.value(QStringLiteral("a1")).toArray();
        QCOMPARE(b2.at(active).toString(), kHeading);
        // The sheet that is not active must read as before: the second has no row 2, so its B2 is
        // null, and the first still has its number 42.
        if (active == 0)
            QVERIFY(b2.at(1).isNull());
        else
            QCOMPARE(b2.at(0).toDouble(), 42.0);
        // The A1 cells refer to shared strings 0 and 1, so reading both texts shows that the
        // indexes and the table still match.
        QCOMPARE(a1.at(0).toString(), QStringLiteral("Общая строка"));
        QCOMPARE(a1.at(1).toString(), QStringLiteral("Вторая строка"));
    }
}

// Uses the overload that takes a path, unlike the other tests, which pass an open device.
void TestXlsxStamp::sourceFileUnchanged()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("спецификация.xlsx"));
    const QByteArray source = zipOf(workbook(kOtherSheet, kOtherSheet, 0));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(source);
    file.close();
    // Taken after close(), so the test's own writing is already included in the time.
    const QDateTime modified = QFileInfo(path).lastModified();
    QVERIFY(!office::stampXlsx(path, kHeading).isEmpty());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), source);
    QCOMPARE(QFileInfo(path).lastModified(), modified);
    // Hidden files are listed too, so a temporary or lock file left beside the source would fail
    // the test.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"спецификация.xlsx"});
}

void TestXlsxStamp::refusals_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("message");

    // Shared by the three rows where no workbook can be found at all, whether the bytes are no
    // archive, there are none, or the archive holds something else.
    const QString notABook = QStringLiteral("Файл не является книгой Excel в формате .xlsx.");
    QTest::newRow("not a zip") << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 an old book") << notABook;
    QTest::newRow("empty file") << QByteArray() << notABook;
    // A readable archive whose relationships name no main document, so the refusal has to come
    // from the contents and not from the ZIP structure.
    QTest::newRow("a zip without a workbook")
        << zipOf({{"word/document.xml", "<w:document/>"}, {"_rels/.rels", "<Relationships/>"}}) << notABook;
    // Tab 1 leads to rId2, whose relationship type is chartsheet here. The part itself still
    // contains cells, so the refusal depends on the type and not on the sheet's XML.
    QTest::newRow("the active sheet is a chart")
        << zipOf(workbook(kOtherSheet, kOtherSheet, 1, false, "chartsheet"))
        << QStringLiteral(
               "Активный лист книги Excel — не лист с ячейками (например, диаграмма): ячейку B2 на нём не "
               "заполнить.");
    // The row is never closed. The text in brackets is the wording of Qt's XML reader, so this
    // expectation depends on the Qt library as well as on the stamping.
    QTest::newRow("a sheet that is not XML")
        << zipOf(workbook(sheet("<sheetData><row r=\"1\"></sheetData>"), kOtherSheet))
        << QStringLiteral(
               "Книга Excel повреждена: часть «xl/worksheets/sheet1.xml» не читается (Opening and ending "
               "tag mismatch.).");
    // Well-formed XML but with no sheetData element. An empty <sheetData/> is a different case: it
    // is accepted and filled, as stampsB2_data shows.
    QTest::newRow("a sheet without cells")
        << zipOf(workbook(sheet(""), kOtherSheet))
        << QStringLiteral("Книга Excel повреждена: часть "
                          "«xl/worksheets/sheet1.xml» не читается (нет таблицы "
                          "ячеек).");
    // The part holds nothing but ASCII, so it is the declared encoding that causes the refusal,
    // not a byte that fails to decode.
    QTest::newRow("a sheet in another encoding")
        << zipOf(workbook(R"(<?xml version="1.0" encoding="windows-1251"?><worksheet/>)", kOtherSheet))
        << QStringLiteral("Книга Excel повреждена: часть «xl/worksheets/sheet1.xml» не читается (кодировка "
                          "windows-1251 не поддерживается).");
}

void TestXlsxStamp::refusals()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, message);
    QBuffer device(&file);
    QVERIFY(device.open(QIODevice::ReadOnly));
    try {
        office::stampXlsx(device, kHeading);
        // Reached when nothing was thrown. QFAIL records the failure and returns, so a book
        // stamped against expectation cannot pass.
        QFAIL("stamped");
    } catch (const office::StampError &e) {
        // The whole text is compared, so rewording a message in the stamping means changing the
        // row here as well.
        QCOMPARE(e.message(), message);
    }
}

QTEST_GUILESS_MAIN(TestXlsxStamp)
#include "test_xlsxstamp.moc"
