// The Excel 97-2003 writer, read back by two independent readers (xlrd and FreeXL): texts in
// every script and of every length (shared-string records split across CONTINUE records), odd
// texts, numbers with their formats, dates, empty cells, a list spilling onto a second sheet
// with the header repeated (a file above 7 MB, whose FAT needs DIFAT sectors), and failures
// that leave no file behind.

#include "xlsreaders.h"

#include "office/xlswriter.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cmath>
#include <limits>

using namespace xlstest;
using office::XlsCell;
using office::XlsWriter;

namespace {

QString emoji()
{
    return QString::fromUtf16(u"\U0001F600");
}

// What FreeXL gives for an expected xlrd cell: no formats, no fonts, texts up to a NUL.
Cell asFreeXl(const Cell &cell)
{
    Cell out = cell;
    out.format.clear();
    out.bold = false;
    if (out.kind == Cell::Text && out.text.contains(QChar(0)))
        out.text = out.text.left(out.text.indexOf(QChar(0)));
    if (out.kind == Cell::Text && out.text.isEmpty())
        out = Cell::empty();
    return out;
}

QList<Row> asFreeXl(const QList<Row> &rows)
{
    QList<Row> out;
    for (const Row &row : rows) {
        Row r;
        for (const Cell &c : row)
            r << asFreeXl(c);
        while (!r.isEmpty() && r.last().kind == Cell::Empty)
            r.removeLast();
        out << r;
    }
    return out;
}

// The file's compound-file header: FAT and DIFAT sector counts, first DIFAT sector.
struct CfbHeader {
    quint32 fatSectors = 0;
    quint32 firstDifat = 0;
    quint32 difatSectors = 0;
    qint64 fileSize = 0;
};

CfbHeader headerOf(const QString &path)
{
    QFile f(path);
    CfbHeader h;
    if (!f.open(QIODevice::ReadOnly))
        return h;
    const QByteArray bytes = f.read(512);
    h.fatSectors = qFromLittleEndian<quint32>(bytes.constData() + 0x2C);
    h.firstDifat = qFromLittleEndian<quint32>(bytes.constData() + 0x44);
    h.difatSectors = qFromLittleEndian<quint32>(bytes.constData() + 0x48);
    h.fileSize = f.size();
    return h;
}

} // namespace

class TestXlsWriter : public QObject {
    Q_OBJECT
private slots:
    void texts();
    void sharedStringsSplitAcrossRecords();
    void numbersDatesAndEmptyCells();
    void longListSpillsOntoASecondSheet();
    void oddTexts();
    void oddSheetNamesAndFormats();
    void failuresLeaveNoFile();

private:
    QTemporaryDir m_dir;
};

void TestXlsWriter::texts()
{
    struct Case {
        const char *name;
        QString input;
        QString expected;
    };
    const QString nul = QStringLiteral("до") + QChar(0) + QStringLiteral("после");
    const QList<Case> cases = {
        {"Cyrillic", QStringLiteral("Труба стальная ГОСТ 10704-91"),
         QStringLiteral("Труба стальная ГОСТ 10704-91")},
        {"Latin-1, one byte a character", QStringLiteral("Café déjà vu ±½ ÿ"),
         QStringLiteral("Café déjà vu ±½ ÿ")},
        {"scripts mixed", QStringLiteral("Ёж 中文 ελληνικά עברית"), QStringLiteral("Ёж 中文 ελληνικά עברית")},
        {"surrogate pair", QStringLiteral("Сталь ") + emoji() + QStringLiteral(" ✓"),
         QStringLiteral("Сталь ") + emoji() + QStringLiteral(" ✓")},
        {"tab and line breaks", QStringLiteral("строка 1\nстрока 2\tтаб\r"),
         QStringLiteral("строка 1\nстрока 2\tтаб\r")},
        {"control characters",
         QStringLiteral("a\x01"
                        "b\x1f"
                        "c\x7f"),
         QStringLiteral("a\x01"
                        "b\x1f"
                        "c\x7f")},
        {"NUL inside", nul, nul},
        {"lone high surrogate", QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b"),
         QStringLiteral("a") + QChar(0xFFFD) + QStringLiteral("b")},
        {"lone low surrogate", QChar(0xDC00) + QStringLiteral("z"), QChar(0xFFFD) + QStringLiteral("z")},
        {"halves in the wrong order", QString(QChar(0xDE00)) + QChar(0xD83D),
         QString(QChar(0xFFFD)) + QChar(0xFFFD)},
        {"high surrogate at the end", QStringLiteral("x") + QChar(0xD83D),
         QStringLiteral("x") + QChar(0xFFFD)},
        {"32767 Cyrillic characters", QString(32767, u'ж'), QString(32767, u'ж')},
        {"40000 Cyrillic characters cut", QString(40000, u'ы'), QString(32767, u'ы')},
        {"40000 Latin characters cut", QString(40000, u'q'), QString(32767, u'q')},
        {"a pair at the cut left out", QString(32766, u'a') + emoji() + QStringLiteral("tail"),
         QString(32766, u'a')},
        {"a lone half at the cut replaced", QString(32766, u'b') + QChar(0xD800),
         QString(32766, u'b') + QChar(0xFFFD)},
        {"the first text again", QStringLiteral("Труба стальная ГОСТ 10704-91"),
         QStringLiteral("Труба стальная ГОСТ 10704-91")},
        {"empty", QString(), QString()},
        {"last", QStringLiteral("конец"), QStringLiteral("конец")},
    };

    // FreeXL (1.0.6) reads a string spread over at most two records: the texts beyond 8000
    // characters go to a file of their own that xlrd alone reads.
    struct File {
        QString path;
        QList<Row> expected;
        bool freeXl;
    };
    File shortTexts{m_dir.filePath(QStringLiteral("тексты.xls")), {}, true};
    File longTexts{m_dir.filePath(QStringLiteral("длинные тексты.xls")), {}, false};
    XlsWriter shortWriter(shortTexts.path);
    XlsWriter longWriter(longTexts.path);
    QVERIFY2(shortWriter.open(), qPrintable(shortWriter.errorString()));
    for (const Case &c : cases) {
        const bool isLong = c.input.size() > 8000;
        XlsWriter &writer = isLong ? longWriter : shortWriter;
        // The text in column B, its name in column A.
        QVERIFY(writer.addRow({XlsCell::fromText(QString::fromUtf8(c.name)), XlsCell::fromText(c.input)}));
        Row row{Cell::ofText(QString::fromUtf8(c.name))};
        if (!c.expected.isEmpty())
            row << Cell::ofText(c.expected);
        (isLong ? longTexts : shortTexts).expected << row;
    }
    QVERIFY2(shortWriter.finish(), qPrintable(shortWriter.errorString()));
    QVERIFY2(longWriter.finish(), qPrintable(longWriter.errorString()));

    for (const File &file : {shortTexts, longTexts}) {
        const Book book = readWithXlrd(file.path);
        QVERIFY2(book.ok(), qPrintable(book.error));
        QCOMPARE(book.warnings, QStringList());
        QCOMPARE(book.codePage, 1200);
        QCOMPARE(book.sheetCount, 1);
        QCOMPARE(book.sheets.value(0).name, QStringLiteral("Лист1"));
        QCOMPARE(book.sheets.value(0).rows, int(file.expected.size()));
        const QString difference = compareRows(book.sheets.value(0).cells, file.expected);
        QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("xlrd: ") + difference));
    }

    if (!haveFreeXl())
        QSKIP("FreeXL is not installed (libfreexl-dev); xlrd alone has read the file");
    const Book freeXl = readWithFreeXl(shortTexts.path);
    QVERIFY2(freeXl.ok(), qPrintable(freeXl.error));
    QCOMPARE(freeXl.sheetCount, 1);
    QCOMPARE(freeXl.sheets.value(0).name, QStringLiteral("Лист1"));
    const QString freeXlDifference = compareRows(freeXl.sheets.value(0).cells, asFreeXl(shortTexts.expected));
    QVERIFY2(freeXlDifference.isEmpty(), qPrintable(QStringLiteral("FreeXL: ") + freeXlDifference));
}

// The shared strings fill a record of 8224 bytes, then go on in CONTINUE records: a string's
// header and first character never part, the rest of a split string starts its CONTINUE record
// with the flags byte (1 for two bytes a character, 0 for one), and the two halves of a
// surrogate pair stay together. The texts are chosen so that each rule meets a record's end.
void TestXlsWriter::sharedStringsSplitAcrossRecords()
{
    const QStringList texts = {
        // 8 bytes of counts + 3 + 8211 = 8222: two bytes left, too few for the next header.
        QString(8211, u'A'),
        // In CONTINUE 1 from its header on: 3 + 20 bytes.
        QString(10, u'Б'),
        // From offset 26: 4099 characters fit, 901 go on in CONTINUE 2 after the flags byte 1.
        QString(5000, u'Ж'),
        // After 1 + 1802 bytes: 6418 one-byte characters fit, 582 go on after the flags byte 0.
        QString(7000, u'é'),
        // After 1 + 582 bytes: room for 3819 characters, the last of them the first half of a
        // pair: 3818 stay, the pair goes on in CONTINUE 4 (2 bytes left unused).
        QString(3818, u'Ы') + emoji() + QString(10, u'Ы'),
        // After 1 + 24 bytes: exactly the rest of CONTINUE 4.
        QString(8196, u'z'),
        // Its header opens CONTINUE 5.
        QStringLiteral("конец"),
    };
    const QString path = m_dir.filePath(QStringLiteral("строки.xls"));
    XlsWriter writer(path);
    QList<Row> expected;
    for (const QString &t : texts) {
        QVERIFY(writer.addRow({XlsCell::fromText(t)}));
        expected << Row{Cell::ofText(t)};
    }
    QVERIFY2(writer.finish(), qPrintable(writer.errorString()));

    const Records records = readRecords(path);
    QVERIFY2(records.error.isEmpty(), qPrintable(records.error));
    QCOMPARE(records.warnings, QStringList());
    QCOMPARE(records.largest, 8224);
    const QList<Records::Record> sst = records.named(QStringLiteral("SST"));
    QCOMPARE(sst.size(), 1);
    QCOMPARE(sst.at(0).size, 8222);
    const QList<Records::Record> continued = records.named(QStringLiteral("CONTINUE"));
    QList<int> sizes;
    QList<qint64> firstBytes;
    for (const Records::Record &r : continued) {
        sizes << r.size;
        firstBytes << r.first;
    }
    QCOMPARE(sizes, (QList<int>{8224, 8224, 8222, 8224, 13}));
    // A string's header (its length's low byte: 10, 5) or the flags byte of a string going on.
    QCOMPARE(firstBytes, (QList<qint64>{10, 1, 0, 1, 5}));
    QCOMPARE(continued.at(0).offset, sst.at(0).offset + 4 + 8222);
    // EXTSST: 8 strings a bucket, one bucket.
    QCOMPARE(records.named(QStringLiteral("EXTSST")).value(0).size, 2 + 8);

    const Book book = readWithXlrd(path);
    QVERIFY2(book.ok(), qPrintable(book.error));
    QCOMPARE(book.warnings, QStringList());
    QString difference = compareRows(book.sheets.value(0).cells, expected);
    QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("xlrd: ") + difference));
    if (!haveFreeXl())
        QSKIP("FreeXL is not installed (libfreexl-dev); xlrd alone has read the file");
    const Book freeXl = readWithFreeXl(path);
    QVERIFY2(freeXl.ok(), qPrintable(freeXl.error));
    difference = compareRows(freeXl.sheets.value(0).cells, asFreeXl(expected));
    QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("FreeXL: ") + difference));
}

void TestXlsWriter::numbersDatesAndEmptyCells()
{
    const QString path = m_dir.filePath(QStringLiteral("числа"));
    XlsWriter writer(path);
    const int twoPlaces = writer.style(QStringLiteral("#,##0.00"));
    const int upToTwo = writer.style(QStringLiteral("#,##0.##"));
    const int upToFour = writer.style(QStringLiteral("#,##0.####"));
    const int date = writer.style(QStringLiteral("dd.mm.yyyy"));
    const int dateTime = writer.style(QStringLiteral("dd.mm.yyyy hh:mm:ss"));
    QCOMPARE(writer.style(QStringLiteral("#,##0.00")), twoPlaces);
    writer.setHeader({QStringLiteral("Текст"), QStringLiteral("Цена"), QStringLiteral("Цена с НДС"),
                      QStringLiteral("Количество"), QStringLiteral("Дата"), QStringLiteral("Общий")});
    writer.setColumnWidths({30, 12, 12, 12, 11, 0});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QList<XlsCell> wide;
    for (int c = 0; c < 300; ++c)
        wide << XlsCell::fromNumber(c);
    const QList<QList<XlsCell>> rows = {
        {XlsCell::fromText(QStringLiteral("первая")), XlsCell::fromNumber(1234.5, twoPlaces),
         XlsCell::fromNumber(1234.5, upToTwo), XlsCell::fromNumber(1234.56789, upToFour),
         XlsCell::fromDate(QDate(2026, 2, 1), date), XlsCell::fromNumber(42)},
        {XlsCell::empty(), XlsCell::fromNumber(-0.125, twoPlaces), XlsCell::fromNumber(0, upToTwo),
         XlsCell::fromNumber(1e15, upToFour), XlsCell::fromDate(QDate(1900, 1, 1), date)},
        {XlsCell::fromText(QStringLiteral("нечисла")), XlsCell::fromNumber(nan, twoPlaces),
         XlsCell::fromNumber(inf, upToTwo), XlsCell::fromNumber(-inf),
         XlsCell::fromDate(QDate(1900, 2, 28), date), XlsCell::fromDate(QDate(1900, 3, 1), date)},
        {XlsCell::fromDate(QDate(1899, 12, 31), date),
         XlsCell::fromDateTime(QDateTime(QDate(2026, 2, 1), QTime(12, 0)), dateTime),
         XlsCell::fromDate(QDate(), date), XlsCell::fromDate(QDate(9999, 12, 31), date),
         XlsCell::fromNumber(7, 12345)}, // a style the writer never gave: the general one
        {},
        wide,
    };
    for (const auto &row : rows)
        QVERIFY(writer.addRow(row));
    QCOMPARE(writer.rowCount(), qint64(rows.size()));
    QVERIFY2(writer.finish(), qPrintable(writer.errorString()));

    const QString g = QStringLiteral("General");
    Row wideRow;
    for (int c = 0; c < 256; ++c)
        wideRow << Cell::ofNumber(c, g);
    const QList<Row> expected = {
        {Cell::ofBoldText(QStringLiteral("Текст")), Cell::ofBoldText(QStringLiteral("Цена")),
         Cell::ofBoldText(QStringLiteral("Цена с НДС")), Cell::ofBoldText(QStringLiteral("Количество")),
         Cell::ofBoldText(QStringLiteral("Дата")), Cell::ofBoldText(QStringLiteral("Общий"))},
        {Cell::ofText(QStringLiteral("первая")), Cell::ofNumber(1234.5, QStringLiteral("#,##0.00")),
         Cell::ofNumber(1234.5, QStringLiteral("#,##0.##")),
         Cell::ofNumber(1234.56789, QStringLiteral("#,##0.####")),
         Cell::ofDate(46054, QStringLiteral("dd.mm.yyyy")), Cell::ofNumber(42, g)},
        {Cell::empty(), Cell::ofNumber(-0.125, QStringLiteral("#,##0.00")),
         Cell::ofNumber(0, QStringLiteral("#,##0.##")), Cell::ofNumber(1e15, QStringLiteral("#,##0.####")),
         Cell::ofDate(1, QStringLiteral("dd.mm.yyyy"))},
        {Cell::ofText(QStringLiteral("нечисла")), Cell::ofText(QStringLiteral("nan")),
         Cell::ofText(QStringLiteral("inf")), Cell::ofText(QStringLiteral("-inf")),
         Cell::ofDate(59, QStringLiteral("dd.mm.yyyy")), Cell::ofDate(61, QStringLiteral("dd.mm.yyyy"))},
        {Cell::ofText(QStringLiteral("31.12.1899")),
         Cell::ofDate(46054.5, QStringLiteral("dd.mm.yyyy hh:mm:ss")), Cell::empty(),
         Cell::ofDate(2958465, QStringLiteral("dd.mm.yyyy")), Cell::ofNumber(7, g)},
        {},
        wideRow,
    };

    const Book book = readWithXlrd(path);
    QVERIFY2(book.ok(), qPrintable(book.error));
    QCOMPARE(book.warnings, QStringList());
    QCOMPARE(book.dateMode, 0);
    QCOMPARE(book.sheets.value(0).columns, 256);
    QString difference = compareRows(book.sheets.value(0).cells, expected);
    QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("xlrd: ") + difference));

    if (!haveFreeXl())
        QSKIP("FreeXL is not installed (libfreexl-dev); xlrd alone has read the file");
    const Book freeXl = readWithFreeXl(path);
    QVERIFY2(freeXl.ok(), qPrintable(freeXl.error));
    QList<Row> freeXlExpected = asFreeXl(expected);
    // FreeXL writes the dates as texts of its own.
    freeXlExpected[1][4] = Cell::ofFreeXlDate(QStringLiteral("2026-02-01"));
    freeXlExpected[2][4] = Cell::ofFreeXlDate(QStringLiteral("1900-01-01"));
    freeXlExpected[3][4] = Cell::ofFreeXlDate(QStringLiteral("1900-02-28"));
    freeXlExpected[3][5] = Cell::ofFreeXlDate(QStringLiteral("1900-03-01"));
    freeXlExpected[4][1] = Cell::ofFreeXlDate(QStringLiteral("2026-02-01 12:00:00"));
    // FreeXL's own calendar goes wrong in the year 9999 (it says 9999-11-01); xlrd has read the
    // day number 2958465 above, so that cell is left out here.
    QList<Row> freeXlGot = freeXl.sheets.value(0).cells;
    QVERIFY(freeXlGot.size() > 4 && freeXlGot[4].size() > 3 && freeXlGot[4][3].kind == Cell::Date);
    freeXlGot[4][3] = freeXlExpected[4][3] = Cell::empty();
    difference = compareRows(freeXlGot, freeXlExpected);
    QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("FreeXL: ") + difference));
}

// 70 000 rows of 30 columns: 65 535 rows and the header on "Лист1", the other 4 465 rows under
// the header again on "Лист2". The file is far above 7 MB: its FAT has more sectors than the
// header's 109 places and goes on in DIFAT sectors.
void TestXlsWriter::longListSpillsOntoASecondSheet()
{
    constexpr int kRows = 70000;
    constexpr int kColumns = 30;
    const QStringList words = {QStringLiteral("покупка"), QStringLiteral("продажа"), QStringLiteral("есть"),
                               QStringLiteral("BYN"),     QStringLiteral("тонна"),   QStringLiteral("Минск"),
                               QStringLiteral("Жлобин")};
    const QString path = m_dir.filePath(QStringLiteral("большой.xls"));
    {
        XlsWriter writer(path);
        const int money = writer.style(QStringLiteral("#,##0.00"));
        const int date = writer.style(QStringLiteral("dd.mm.yyyy"));
        QStringList captions;
        for (int c = 0; c < kColumns; ++c)
            captions << QStringLiteral("Столбец %1").arg(c + 1);
        writer.setHeader(captions);
        QList<XlsCell> cells;
        for (int r = 0; r < kRows; ++r) {
            cells.clear();
            for (int c = 0; c < kColumns; ++c) {
                switch (c % 5) {
                case 0:
                    cells << XlsCell::fromText(QStringLiteral("Заявка %1/%2").arg(r).arg(c));
                    break;
                case 1:
                    cells << XlsCell::fromNumber(r + c / 8.0, money);
                    break;
                case 2:
                    cells << XlsCell::fromText(words.at((r + c) % words.size()));
                    break;
                case 3:
                    cells << XlsCell::fromDate(QDate(2020, 1, 1).addDays(r % 3000), date);
                    break;
                default:
                    cells << (r % 4 == 0 ? XlsCell::empty() : XlsCell::fromNumber(-r));
                }
            }
            QVERIFY(writer.addRow(cells));
        }
        QVERIFY2(writer.finish(), qPrintable(writer.errorString()));
        QCOMPARE(writer.sheetCount(), 2);
    }

    const auto expectedRow = [&](int r, bool freeXl) {
        Row row;
        for (int c = 0; c < kColumns; ++c) {
            switch (c % 5) {
            case 0:
                row << Cell::ofText(QStringLiteral("Заявка %1/%2").arg(r).arg(c));
                break;
            case 1:
                row << (freeXl ? Cell::ofFreeXlNumber(r + c / 8.0)
                               : Cell::ofNumber(r + c / 8.0, QStringLiteral("#,##0.00")));
                break;
            case 2:
                row << Cell::ofText(words.at((r + c) % words.size()));
                break;
            case 3:
                row << (freeXl ? Cell::ofFreeXlDate(QDate(2020, 1, 1).addDays(r % 3000).toString(Qt::ISODate))
                               : Cell::ofDate(43831 + r % 3000, QStringLiteral("dd.mm.yyyy")));
                break;
            default:
                row << (r % 4 == 0 ? Cell::empty()
                        : freeXl   ? Cell::ofFreeXlNumber(-r)
                                   : Cell::ofNumber(-r, QStringLiteral("General")));
            }
        }
        while (!row.isEmpty() && row.last().kind == Cell::Empty)
            row.removeLast();
        return row;
    };
    Row header;
    for (int c = 0; c < kColumns; ++c)
        header << Cell::ofBoldText(QStringLiteral("Столбец %1").arg(c + 1));

    const auto check = [&](const QString &reader, bool freeXl) -> QString {
        QString difference;
        qint64 rows = 0;
        const auto sink = [&](int sheet, int row, const Row &got) {
            ++rows;
            if (!difference.isEmpty())
                return;
            Row expected;
            if (row == 0)
                expected = header;
            else
                expected = expectedRow(sheet * (XlsWriter::kSheetRows - 1) + row - 1, freeXl);
            if (freeXl && row == 0)
                for (Cell &c : expected)
                    c.bold = false;
            const QString d = compareRows({got}, {expected});
            if (!d.isEmpty())
                difference = QStringLiteral("%1, sheet %2, %3").arg(reader).arg(sheet + 1).arg(d);
        };
        const Book book = freeXl ? readWithFreeXl(path, sink) : readWithXlrd(path, sink);
        if (!book.ok())
            return reader + QStringLiteral(": ") + book.error;
        if (!book.warnings.isEmpty())
            return reader + QStringLiteral(" warned: ") + book.warnings.join(u'\n');
        if (book.sheets.size() != 2 || book.sheets[0].name != QStringLiteral("Лист1") ||
            book.sheets[1].name != QStringLiteral("Лист2"))
            return reader + QStringLiteral(": sheets wrong");
        if (book.sheets[0].rows != 65536 || book.sheets[1].rows != 4466 || book.sheets[0].columns != kColumns)
            return reader + QStringLiteral(": %1 and %2 rows of %3 columns")
                                .arg(book.sheets[0].rows)
                                .arg(book.sheets[1].rows)
                                .arg(book.sheets[0].columns);
        if (rows != 65536 + 4466)
            return reader + QStringLiteral(": %1 rows read").arg(rows);
        return difference;
    };
    QString difference = check(QStringLiteral("xlrd"), false);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));

    // The compound file: a FAT beyond the header's 109 places, continued in DIFAT sectors.
    const CfbHeader cfb = headerOf(path);
    QVERIFY2(cfb.fileSize > 7 * 1024 * 1024, qPrintable(QString::number(cfb.fileSize)));
    QCOMPARE(cfb.fileSize % 512, 0);
    const qint64 sectors = cfb.fileSize / 512 - 1;
    QCOMPARE(qint64(cfb.fatSectors), (sectors + 127) / 128);
    QVERIFY(cfb.fatSectors > 109);
    QCOMPARE(cfb.difatSectors, (cfb.fatSectors - 109 + 126) / 127);
    QCOMPARE(cfb.firstDifat, quint32(sectors - cfb.difatSectors));
    // The sheets are where the workbook's BOUNDSHEET records say they are.
    const Records records = readRecords(path);
    QVERIFY2(records.error.isEmpty(), qPrintable(records.error));
    QCOMPARE(records.warnings, QStringList());
    QVERIFY(records.largest <= 8224);
    const QList<Records::Record> bofs = records.named(QStringLiteral("BOF"));
    const QList<Records::Record> sheets = records.named(QStringLiteral("BOUNDSHEET"));
    QCOMPARE(bofs.size(), 3);
    QCOMPARE(sheets.size(), 2);
    QCOMPARE(sheets.at(0).first, bofs.at(1).offset);
    QCOMPARE(sheets.at(1).first, bofs.at(2).offset);

    if (!haveFreeXl())
        QSKIP("FreeXL is not installed (libfreexl-dev); xlrd alone has read the file");
    difference = check(QStringLiteral("FreeXL"), true);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

// Texts a fuzzer would send: random code units (halves of pairs among them, NULs, control
// characters), some far beyond the cell's limit; each comes back as the rule says: lone halves
// replaced by U+FFFD, cut to 32767 units, a pair never cut.
void TestXlsWriter::oddTexts()
{
    QRandomGenerator random(20260201); // fixed: the same texts every run
    const auto unit = [&random]() -> char16_t {
        switch (random.bounded(8)) {
        case 0:
            return char16_t(random.bounded(0x20)); // control characters and NUL
        case 1:
            return char16_t(0xD800 + random.bounded(0x800)); // a half of a pair
        case 2:
            return char16_t(0x80 + random.bounded(0x80));
        case 3:
            return char16_t(0x400 + random.bounded(0x100)); // Cyrillic
        case 4:
            return char16_t(0x4E00 + random.bounded(0x5000));
        default:
            return char16_t(0x20 + random.bounded(0x5F));
        }
    };
    // The rule, written out here independently of the writer.
    const auto expectedOf = [](const QString &in) {
        std::u16string out;
        for (qsizetype i = 0; i < in.size(); ++i) {
            const char16_t u = in.at(i).unicode();
            const bool high = u >= 0xD800 && u <= 0xDBFF;
            const bool lowNext =
                i + 1 < in.size() && in.at(i + 1).unicode() >= 0xDC00 && in.at(i + 1).unicode() <= 0xDFFF;
            if (high && lowNext) {
                if (out.size() + 2 > 32767)
                    break;
                out += u;
                out += in.at(++i).unicode();
            } else {
                if (out.size() + 1 > 32767)
                    break;
                out += (u >= 0xD800 && u <= 0xDFFF) ? char16_t(0xFFFD) : u;
            }
        }
        return QString::fromStdU16String(out);
    };

    // The texts beyond 8000 units in a file of their own, which FreeXL cannot read (see texts()).
    const QString shortPath = m_dir.filePath(QStringLiteral("странные.xls"));
    const QString longPath = m_dir.filePath(QStringLiteral("странные длинные.xls"));
    XlsWriter shortWriter(shortPath);
    XlsWriter longWriter(longPath);
    QList<Row> shortExpected;
    QList<Row> longExpected;
    for (int i = 0; i < 150; ++i) {
        const bool isLong = i % 25 == 0;
        const int length = isLong ? 32000 + int(random.bounded(8000)) : int(random.bounded(300));
        QString text;
        text.reserve(length);
        for (int k = 0; k < length; ++k)
            text.append(QChar(unit()));
        QVERIFY((isLong ? longWriter : shortWriter).addRow({XlsCell::fromText(text)}));
        const QString e = expectedOf(text);
        (isLong ? longExpected : shortExpected) << (e.isEmpty() ? Row{} : Row{Cell::ofText(e)});
    }
    QVERIFY2(shortWriter.finish(), qPrintable(shortWriter.errorString()));
    QVERIFY2(longWriter.finish(), qPrintable(longWriter.errorString()));

    for (const auto &[path, expected] :
         {std::pair{shortPath, shortExpected}, std::pair{longPath, longExpected}}) {
        const Book book = readWithXlrd(path);
        QVERIFY2(book.ok(), qPrintable(book.error));
        QCOMPARE(book.warnings, QStringList());
        const QString difference = compareRows(book.sheets.value(0).cells, expected);
        QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("xlrd: ") + difference));
        const Records records = readRecords(path);
        QVERIFY2(records.error.isEmpty(), qPrintable(records.error));
        QVERIFY(records.largest <= 8224);
    }

    if (!haveFreeXl())
        QSKIP("FreeXL is not installed (libfreexl-dev); xlrd alone has read the file");
    const Book freeXl = readWithFreeXl(shortPath);
    QVERIFY2(freeXl.ok(), qPrintable(freeXl.error));
    const QString difference = compareRows(freeXl.sheets.value(0).cells, asFreeXl(shortExpected));
    QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("FreeXL: ") + difference));
}

// The other texts a caller hands over: a sheet name with the characters sheet names cannot
// have, a lone surrogate and more than 31 characters; a number format and a caption with a lone
// surrogate.
void TestXlsWriter::oddSheetNamesAndFormats()
{
    const QString path = m_dir.filePath(QStringLiteral("имена.xls"));
    XlsWriter writer(path);
    writer.setSheetBaseName(QStringLiteral("'Лист[1]:*?/\\") + QChar(0xD800) + QString(40, u'x'));
    const int odd = writer.style(QStringLiteral("0.00") + QChar(0xDC00) + QStringLiteral("\"т\""));
    writer.setHeader({QStringLiteral("Цена") + QChar(0xD83D)});
    QVERIFY(writer.addRow({XlsCell::fromNumber(5, odd)}));
    QVERIFY2(writer.finish(), qPrintable(writer.errorString()));

    const Book book = readWithXlrd(path);
    QVERIFY2(book.ok(), qPrintable(book.error));
    QCOMPARE(book.warnings, QStringList());
    QCOMPARE(book.sheets.value(0).name,
             QStringLiteral("_Лист_1______") + QChar(0xFFFD) + QString(16, u'x') + u'1');
    const QString difference =
        compareRows(book.sheets.value(0).cells,
                    {{Cell::ofBoldText(QStringLiteral("Цена") + QChar(0xFFFD))},
                     {Cell::ofNumber(5, QStringLiteral("0.00") + QChar(0xFFFD) + QStringLiteral("\"т\""))}});
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestXlsWriter::failuresLeaveNoFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());

    // A folder that is not there.
    const QString missing = dir.filePath(QStringLiteral("нет такой папки/отчёт.xls"));
    XlsWriter nowhere(missing);
    QVERIFY(!nowhere.open());
    QCOMPARE(nowhere.errorString(),
             QStringLiteral("Не удалось сохранить файл «%1»: папка «%2» не найдена.")
                 .arg(QDir::toNativeSeparators(missing),
                      QDir::toNativeSeparators(dir.filePath(QStringLiteral("нет такой папки")))));
    QVERIFY(!nowhere.addRow({XlsCell::fromText(QStringLiteral("x"))}));
    QVERIFY(!nowhere.finish());

    // A file in place of the folder.
    QFile plain(dir.filePath(QStringLiteral("файл")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    XlsWriter underFile(dir.filePath(QStringLiteral("файл/отчёт.xls")));
    QVERIFY(!underFile.finish());
    QVERIFY(underFile.errorString().contains(QStringLiteral("не найдена")));

    // The name of a folder.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("папка.xls")));
    XlsWriter onFolder(dir.filePath(QStringLiteral("папка.xls")));
    QVERIFY(!onFolder.open());
    QCOMPARE(onFolder.errorString(),
             QStringLiteral("Не удалось сохранить файл «%1»: это имя носит папка.")
                 .arg(QDir::toNativeSeparators(dir.filePath(QStringLiteral("папка.xls")))));

    // A writer dropped before the end leaves no file, no temporary file, and an existing file of
    // that name as it was.
    const QString existing = dir.filePath(QStringLiteral("старый.xls"));
    QFile old(existing);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old contents");
    old.close();
    {
        XlsWriter dropped(existing);
        QVERIFY(dropped.open());
        for (int r = 0; r < 1000; ++r)
            QVERIFY(dropped.addRow(
                {XlsCell::fromText(QStringLiteral("строка %1").arg(r)), XlsCell::fromNumber(r)}));
        // The spool files, when the system gives them names at all, are the writer's alone.
        const QStringList during = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        QVERIFY(during.size() == 2 || during.size() == 4);
    }
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("old contents"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{QStringLiteral("старый.xls"), QStringLiteral("файл")}));
}

QTEST_MAIN(TestXlsWriter)
#include "test_xlswriter.moc"
