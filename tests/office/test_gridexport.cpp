// A bid grid written to an Excel workbook as the user sees it (visible columns in their screen
// order, the filter, the sort, the groups expanded, the footer), read back by xlrd and FreeXL;
// the display formats in the workbook's notation; the ".xls" name rule; failures and
// cancellation leave no file.

#include "gridfixture.h"
#include "xlsreaders.h"

#include "grid/bidgrid.h"
#include "grid/gridexport.h"

#include <QDir>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

using namespace gridtest;
using namespace grid;
using xlstest::Book;
using xlstest::Cell;
using xlstest::compareRows;
using xlstest::Row;

namespace {

// FreeXL gives neither formats nor bold here, so both are cleared from the expected rows before
// comparing. The list is taken by value: the caller's rows keep their formats.
QList<Row> withoutFormats(QList<Row> rows)
{
    for (Row &row : rows)
        for (Cell &c : row) {
            c.format.clear();
            c.bold = false;
        }
    return rows;
}

// The fixture bids in a grid with columns, tick column and row rules set. The order of the members
// counts: the grid holds a pointer to the data set, so bids must be built before it and destroyed
// after it.
struct Shown {
    Bids bids;
    BidGrid grid{&bids.dataSet};
    Shown()
    {
        grid.setColumns(bidColumns());
        grid.setTickColumn("is_active", 0, 1);
        grid.setRowRules(ownBidRules());
    }
};

} // namespace

// Qt Test runs the private slots in the order of declaration, and a test with a "_data" twin once
// for each row of that table.
class TestGridExport : public QObject {
    Q_OBJECT
private slots:
    void fileNames_data();
    void fileNames();
    void numberFormats_data();
    void numberFormats();
    void gridAsShown();
    void failureAndCancellation();
    void listChangingDuringTheExport();
    void valuesOfEveryKind();

private:
    // Holds the two workbooks of gridAsShown and is removed with the test object. The other tests
    // that write files make a folder of their own, so what they find in it is theirs alone.
    QTemporaryDir m_dir;
};

// The rule in these rows: whatever follows the last dot of the file name is replaced by "xls", and
// a name with no dot gets ".xls" added. Dots in the folder part do not count.
void TestGridExport::fileNames_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");
    QTest::newRow("no extension") << "/home/u/Мои заявки"
                                  << "/home/u/Мои заявки.xls";
    QTest::newRow("another extension") << "/home/u/заявки.xlsx"
                                       << "/home/u/заявки.xls";
    QTest::newRow("upper case") << "/home/u/ЗАЯВКИ.XLS"
                                << "/home/u/ЗАЯВКИ.xls";
    QTest::newRow("the last dot counts") << "/home/u/реестр.2026.02.csv"
                                         << "/home/u/реестр.2026.02.xls";
    QTest::newRow("a dot in the folder only") << "/home/u.v/реестр"
                                              << "/home/u.v/реестр.xls";
    // The backslash has to count as a folder separator whatever system the test runs on; otherwise
    // the dot in the folder name would be taken for the start of an extension and the name cut
    // there.
    QTest::newRow("Windows folder with a dot") << "C:\\Мои.документы\\реестр"
                                               << "C:\\Мои.документы\\реестр.xls";
    QTest::newRow("ending in a dot") << "/home/u/реестр."
                                     << "/home/u/реестр.xls";
    // The part before the dot is empty, and the name must still come out once, not as ".xls.xls".
    QTest::newRow("a name that is an extension") << "/home/u/.xls"
                                                 << "/home/u/.xls";
}

void TestGridExport::fileNames()
{
    // QFETCH finds the column by the variable's name and type, so both must match addColumn above.
    QFETCH(QString, chosen);
    QFETCH(QString, written);
    QCOMPARE(xlsFileName(chosen), written);
}

// In the display format a leading comma asks for grouping. Excel needs the comma between digit
// places, so ",0" is widened to "#,##0", while the decimal part passes through as it is.
void TestGridExport::numberFormats_data()
{
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("excel");
    QTest::newRow("two places") << ",0.00"
                                << "#,##0.00";
    QTest::newRow("up to two places") << ",0.##"
                                      << "#,##0.##";
    QTest::newRow("up to four places") << ",0.####"
                                       << "#,##0.####";
    QTest::newRow("sum of weights") << ",0.###"
                                    << "#,##0.###";
    QTest::newRow("whole, grouped") << ",0"
                                    << "#,##0";
    QTest::newRow("no grouping") << "0.000"
                                 << "0.000";
    QTest::newRow("no integer digit") << "#.##"
                                      << "#.##";
    QTest::newRow("mandatory and optional places") << "0.0#"
                                                   << "0.0#";
    // Four mandatory digits already reach past the first group, so one "#" in front of the comma
    // is enough and no padding is added.
    QTest::newRow("four integer digits grouped") << ",0000"
                                                 << "#,0000";
    // Literal text changes from single to double quotes, with the spaces inside it kept.
    QTest::newRow("text around") << "'≈ ',0.00' т'"
                                 << "\"≈ \"#,##0.00\" т\"";
    // Semicolons go on separating the positive, negative and zero sections. The brackets stand
    // unquoted in the display format and come out as quoted text.
    QTest::newRow("sections") << ",0.00;(,0.00);'ноль'"
                              << "#,##0.00;\"(\"#,##0.00\")\";\"ноль\"";
    // An empty negative section in Excel would show nothing for a negative number, so it is filled
    // with a minus and the positive format: -2.5 is shown as "-2.5".
    QTest::newRow("empty negative section") << "0.0;;'-'"
                                            << "0.0;-0.0;\"-\"";
    // With no digit place in it the whole format is text and is quoted in one piece, hyphen
    // included.
    QTest::newRow("text only") << "Кол-во заявок"
                               << "\"Кол-во заявок\"";
    QTest::newRow("general") << ""
                             << "";
}

void TestGridExport::numberFormats()
{
    QFETCH(QString, display);
    QFETCH(QString, excel);
    QCOMPARE(excelNumberFormat(display), excel);
}

// Filtered (weight above 1: bids 104 and 105 out), sorted by price descending, grouped by
// session (5100, 5101, 5102), "Марка" hidden by the user, "Дата подачи заявки" dragged in front
// of the goods name. Then the same without groups, sorted the other way.
void TestGridExport::gridAsShown()
{
    Shown s;
    s.grid.setColumnVisible("MARKA", false);
    s.grid.model()->setFilter(FilterNode::condition("ves", FilterOp::Greater, {1}));
    s.grid.model()->sortBy("START_PRICE", Qt::DescendingOrder);
    s.grid.groupBy("SES");
    QHeaderView *header = s.grid.view()->header();
    // moveSection takes positions on the screen, while columnOf gives the model's column number,
    // so both go through visualIndex. The date takes the place of the goods name, which shifts one
    // to the right.
    header->moveSection(header->visualIndex(s.grid.model()->columnOf("d_on")),
                        header->visualIndex(s.grid.model()->columnOf("NAME_GOOD")));

    // Starting at -1 shows whether the progress function was called at all; 0 could be a real
    // report.
    qint64 lastDone = -1, lastTotal = -1;
    const GridExportResult result = exportToXls(s.grid, m_dir.filePath(QStringLiteral("мои заявки.xlsx")),
                                                [&](qint64 done, qint64 total) {
                                                    lastDone = done;
                                                    lastTotal = total;
                                                    return true;
                                                });
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(result.fileName, m_dir.filePath(QStringLiteral("мои заявки.xls")));
    QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("мои заявки.xlsx"))));
    // Progress counts bids only: the heading, the three group lines and the footer are in the file
    // but not in the 4.
    QCOMPARE(lastDone, 4);
    QCOMPARE(lastTotal, 4);

    const QString money = QStringLiteral("#,##0.00");
    const QString date = QStringLiteral("dd.mm.yyyy");
    const QString general = QStringLiteral("General");
    // Groups run by session number, so the descending price shows only inside 5101: 1234.5 before
    // 99.99. A group line is a single bold cell with the number of its bids. Dates are Excel day
    // numbers, 46054 being 1 February 2026. The weights add up as 100 + 12.5 + 3.25 + 7 = 122.75.
    // Empty cells at the end of a row are left out, as in the footer, which stops at the fourth
    // column.
    const QList<Row> expected = {
        {Cell::ofBoldText("Дата подачи заявки"), Cell::ofBoldText("Наименование товара"),
         Cell::ofBoldText("Цена без НДС"), Cell::ofBoldText("Вес в тоннах"),
         Cell::ofBoldText("ОКРБ 007-2012")},
        {Cell::ofBoldText("Сессия : 5100 (1)")},
        {Cell::ofDate(46057, date), Cell::ofText("Уголок 50x50"), Cell::ofNumber(-42, money),
         Cell::ofNumber(100, general), Cell::ofText("24.10.71")},
        {Cell::ofBoldText("Сессия : 5101 (2)")},
        {Cell::ofDate(46054, date), Cell::ofText("Труба стальная"), Cell::ofNumber(1234.5, money),
         Cell::ofNumber(12.5, general), Cell::ofText("24.10.31")},
        {Cell::ofDate(46056, date), Cell::ofText("арматура А500С"), Cell::ofNumber(99.99, money),
         Cell::ofNumber(3.25, general), Cell::ofText("24.10.62")},
        {Cell::ofBoldText("Сессия : 5102 (1)")},
        {Cell::ofDate(46055, date), Cell::ofText("Лист оцинкованный"), Cell::ofNumber(1234567.891, money),
         Cell::ofNumber(7, general), Cell::ofText("24.10.51")},
        // The footer: the count under the goods name, the sum of the weights.
        {Cell::empty(), Cell::ofNumber(4, general), Cell::empty(),
         Cell::ofNumber(122.75, QStringLiteral("#,##0.###"))},
    };
    Book book = xlstest::readWithXlrd(result.fileName);
    QVERIFY2(book.ok(), qPrintable(book.error));
    // A file that xlrd reads but complains about fails the test as well.
    QCOMPARE(book.warnings, QStringList());
    QCOMPARE(book.sheets.size(), 1);
    // compareRows returns a text describing the first mismatch it reports, or an empty one when
    // the rows agree.
    QString difference = compareRows(book.sheets.value(0).cells, expected);
    QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("xlrd: ") + difference));

    // No groups, cheapest first, the date column back in its place, "Марка" shown again.
    s.grid.ungroup("SES");
    s.grid.model()->sortBy("START_PRICE", Qt::AscendingOrder);
    // The date now stands left of the weight, so moving it to the weight's position pushes the
    // weight one to the left, and the date ends up just after it.
    header->moveSection(header->visualIndex(s.grid.model()->columnOf("d_on")),
                        header->visualIndex(s.grid.model()->columnOf("ves")));
    s.grid.setColumnVisible("MARKA", true);
    // The progress function may be left out; the export then runs to its end unasked.
    const GridExportResult flat = exportToXls(s.grid, m_dir.filePath(QStringLiteral("плоский")));
    QVERIFY2(flat.ok, qPrintable(flat.error));
    QCOMPARE(flat.fileName, m_dir.filePath(QStringLiteral("плоский.xls")));
    // With no groups the price order runs through the whole list, from -42 up. The missing "Марка"
    // of the last bid stays as an empty cell, so that the price keeps its column. The count moves
    // with the goods name to the first column.
    const QList<Row> flatExpected = {
        {Cell::ofBoldText("Наименование товара"), Cell::ofBoldText("Марка"), Cell::ofBoldText("Цена без НДС"),
         Cell::ofBoldText("Вес в тоннах"), Cell::ofBoldText("Дата подачи заявки"),
         Cell::ofBoldText("ОКРБ 007-2012")},
        {Cell::ofText("Уголок 50x50"), Cell::ofText("ст3"), Cell::ofNumber(-42, money),
         Cell::ofNumber(100, general), Cell::ofDate(46057, date), Cell::ofText("24.10.71")},
        {Cell::ofText("арматура А500С"), Cell::ofText("А500С"), Cell::ofNumber(99.99, money),
         Cell::ofNumber(3.25, general), Cell::ofDate(46056, date), Cell::ofText("24.10.62")},
        {Cell::ofText("Труба стальная"), Cell::ofText("Ст3"), Cell::ofNumber(1234.5, money),
         Cell::ofNumber(12.5, general), Cell::ofDate(46054, date), Cell::ofText("24.10.31")},
        {Cell::ofText("Лист оцинкованный"), Cell::empty(), Cell::ofNumber(1234567.891, money),
         Cell::ofNumber(7, general), Cell::ofDate(46055, date), Cell::ofText("24.10.51")},
        {Cell::ofNumber(4, general), Cell::empty(), Cell::empty(),
         Cell::ofNumber(122.75, QStringLiteral("#,##0.###"))},
    };
    book = xlstest::readWithXlrd(flat.fileName);
    QVERIFY2(book.ok(), qPrintable(book.error));
    difference = compareRows(book.sheets.value(0).cells, flatExpected);
    QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("xlrd: ") + difference));

    // The skip comes after the xlrd checks, so a fault found by them has already failed the test
    // and cannot be hidden by a missing FreeXL.
    if (!xlstest::haveFreeXl())
        QSKIP("FreeXL is not installed (libfreexl-dev); xlrd alone has read the files");
    const Book freeXl = xlstest::readWithFreeXl(result.fileName);
    QVERIFY2(freeXl.ok(), qPrintable(freeXl.error));
    // FreeXL gives dates as text, so the date cells are replaced: 46057 becomes "2026-02-04". The
    // indexes count the heading and group lines too: rows 0, 1, 3 and 6 are those, which leaves
    // bids in 2, 4, 5 and 7. The date is in column 0 because it was dragged there.
    QList<Row> freeXlExpected = withoutFormats(expected);
    freeXlExpected[2][0] = Cell::ofFreeXlDate("2026-02-04");
    freeXlExpected[4][0] = Cell::ofFreeXlDate("2026-02-01");
    freeXlExpected[5][0] = Cell::ofFreeXlDate("2026-02-03");
    freeXlExpected[7][0] = Cell::ofFreeXlDate("2026-02-02");
    difference = compareRows(freeXl.sheets.value(0).cells, freeXlExpected);
    QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("FreeXL: ") + difference));
}

void TestGridExport::failureAndCancellation()
{
    Shown s;
    QTemporaryDir dir;
    // A folder that is not there: a Russian text, no file.
    const QString missing = dir.filePath(QStringLiteral("нет/реестр.xlsx"));
    const GridExportResult failed = exportToXls(s.grid, missing);
    QVERIFY(!failed.ok);
    QVERIFY(!failed.cancelled);
    // The message names the file as it would have been written, with ".xls" instead of the chosen
    // ".xlsx". Both paths go into one arg call, so a percent sign in the first cannot be taken for
    // a place marker.
    QCOMPARE(failed.error, QStringLiteral("Не удалось сохранить файл «%1»: папка «%2» не найдена.")
                               .arg(QDir::toNativeSeparators(dir.filePath(QStringLiteral("нет/реестр.xls"))),
                                    QDir::toNativeSeparators(dir.filePath(QStringLiteral("нет")))));

    // Cancelled at the end: the file that was there stays as it was, nothing else is left.
    const QString existing = dir.filePath(QStringLiteral("реестр.xls"));
    QFile old(existing);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old");
    // Closing flushes the three bytes to disk, so the export meets a complete file under the name
    // it is to write.
    old.close();
    int calls = 0;
    // The few fixture rows never reach a report at 512, so the only call is the one at the end.
    // Refusing there stops the export at its latest point, with all rows gone through but the
    // existing file not yet replaced.
    const GridExportResult cancelled = exportToXls(s.grid, existing, [&calls](qint64, qint64) {
        ++calls;
        return false;
    });
    QVERIFY(!cancelled.ok);
    QVERIFY(cancelled.cancelled);
    // A cancelled export carries no error text; the flag alone tells it from a failure, which has
    // a text and no flag.
    QVERIFY(cancelled.error.isEmpty());
    QCOMPARE(calls, 1);
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("old"));
    // Hidden files are listed too, so a temporary file left beside the workbook would show up
    // here.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("реестр.xls")});
}

// 1000 rows: the progress is told every 512 rows and at the end; a list re-sorted or fetched
// anew while the progress window lets events through writes no file.
void TestGridExport::listChangingDuringTheExport()
{
    QList<QVariantList> rows;
    // The 13 values stand in the order of the 13 fields of the packet below; a field added to one
    // must be added to the other. The price rises with the row number, so sorting it downwards
    // really changes the order. The weight is 1.0 throughout, which the last filter of this test
    // relies on.
    for (int i = 0; i < 1000; ++i)
        rows << QVariantList{1,
                             1000 + i,
                             QStringLiteral("Товар %1").arg(i),
                             QString(),
                             0,
                             1,
                             100,
                             1.0,
                             i * 1.5,
                             5101,
                             QString(),
                             QString(),
                             QDate(2026, 2, 1)};
    const DataPacket packet = testutil::packet(
        {field("is_active", FieldKind::Int), field("ID_GOOD", FieldKind::Int),
         field("NAME_GOOD", FieldKind::String), field("MARKA", FieldKind::String),
         field("pr", FieldKind::Float), field("PRRRR", FieldKind::Float), field("code_size", FieldKind::Int),
         field("ves", FieldKind::Float), field("START_PRICE", FieldKind::Float), field("SES", FieldKind::Int),
         field("R_CODE", FieldKind::String), field("OKRB_VALUE", FieldKind::String),
         field("d_on", FieldKind::Date)},
        rows);
    Bids bids(packet);
    BidGrid grid(&bids.dataSet);
    grid.setColumns(bidColumns());
    grid.setTickColumn("is_active", 0, 1);
    QTemporaryDir dir;

    QList<qint64> told;
    const GridExportResult whole =
        exportToXls(grid, dir.filePath(QStringLiteral("весь")), [&](qint64 done, qint64 total) {
            told << done << total;
            return true;
        });
    QVERIFY2(whole.ok, qPrintable(whole.error));
    // Pairs of done and total: 512 of 1000, then 1000 of 1000. The next step of 512 would be 1024,
    // past the end, so the second report is the final one.
    QCOMPARE(told, (QList<qint64>{512, 1000, 1000, 1000}));
    const Book book = xlstest::readWithXlrd(whole.fileName);
    QVERIFY2(book.ok(), qPrintable(book.error));
    // The heading, 1000 bids and the footer make 1002 rows.
    QCOMPARE(book.sheets.value(0).rows, 1 + 1000 + 1);
    // The heading takes row 0, so row 1000 holds the bid with i = 999, the last one.
    QCOMPARE(book.sheets.value(0).cells.value(1000).value(0), Cell::ofText(QStringLiteral("Товар 999")));

    // Exports under the given name and makes the change from inside the first progress call, at
    // row 512. The answer is still true, so the refusal must come from the export noticing the
    // change and not from a cancellation. A failed check returns from this lambda only: the
    // failure is recorded, but the calls after it still run.
    const auto changedBy = [&](const QString &name, const std::function<void()> &change) {
        bool once = false;
        const GridExportResult r = exportToXls(grid, dir.filePath(name), [&](qint64, qint64) {
            if (!once)
                change();
            // The change is made once, even if the export goes on to ask again.
            once = true;
            return true;
        });
        QVERIFY(!r.ok);
        QVERIFY(!r.cancelled);
        QCOMPARE(r.error,
                 QStringLiteral("Список изменился во время сохранения в EXCEL. Файл «%1» не записан.")
                     .arg(QDir::toNativeSeparators(dir.filePath(name + QStringLiteral(".xls")))));
        QVERIFY(!QFile::exists(dir.filePath(name + QStringLiteral(".xls"))));
    };
    // Same rows in another order: the row count stays 1000, so a check of the count alone would
    // miss this.
    changedBy(QStringLiteral("пересортирован"),
              [&] { grid.model()->sortBy("START_PRICE", Qt::DescendingOrder); });
    // Fetching the data anew must count as a change even though the source has the same packet to
    // give.
    changedBy(QStringLiteral("обновлён"), [&] { bids.dataSet.refresh(); });
    grid.groupBy("SES");
    // The list is grouped by now, and no weight is above 1.0, so the filter takes away all the
    // rows while half of them are still to be written.
    changedBy(QStringLiteral("сгруппирован"),
              [&] { grid.model()->setFilter(FilterNode::condition("ves", FilterOp::Greater, {1})); });
}

// Each kind of field as the grid shows it: a date and time at midnight as a date, other times
// with the time, a time of day, whole numbers, yes/no as the grid's words, nulls empty.
void TestGridExport::valuesOfEveryKind()
{
    // The first two rows differ in the time part: midnight against 12:30. The nulls are spread so
    // that one ends a row (the second note) and three stand before a filled cell (the third row).
    const DataPacket packet = testutil::packet(
        {field("ID_GOOD", FieldKind::Int), field("D_REG", FieldKind::DateTime),
         field("T_REG", FieldKind::Time), field("IS_OFF", FieldKind::Bool),
         field("NOTE", FieldKind::WideString)},
        {{1, QDateTime(QDate(2026, 2, 1), QTime(0, 0)), QTime(6, 0), true, QStringLiteral("первая")},
         {2, QDateTime(QDate(2026, 2, 1), QTime(12, 30)), QTime(18, 15, 30), false, QVariant()},
         {3, QVariant(), QVariant(), QVariant(), QStringLiteral("третья")}});
    RecordingSource source;
    // The packet is stored under the provider name that the data set is given below. The source
    // has to be filled, and both the source and the name set, before open asks for the data.
    source.packets.insert(QStringLiteral("DataSetProviderKinds"), packet);
    ClientDataSet dataSet(QStringLiteral("ClientDataSetKinds"));
    dataSet.setSource(&source);
    dataSet.setProviderName(QStringLiteral("DataSetProviderKinds"));
    dataSet.open();
    BidGrid grid(&dataSet);
    grid.setColumns({GridColumn("ID_GOOD", "Номер"), GridColumn("D_REG", "Зарегистрирована"),
                     GridColumn("T_REG", "Время"), GridColumn("IS_OFF", "Снята"),
                     GridColumn("NOTE", "Примечание")});
    QTemporaryDir dir;
    const GridExportResult result = exportToXls(grid, dir.filePath(QStringLiteral("виды")));
    QVERIFY2(result.ok, qPrintable(result.error));
    const Book book = xlstest::readWithXlrd(result.fileName);
    QVERIFY2(book.ok(), qPrintable(book.error));
    const QString general = QStringLiteral("General");
    // Excel keeps a time as a part of the day: 6:00 is 0.25, and 12:30 is 750 of 1440 minutes
    // added to day 46054. 18:15:30 is 65730 of 86400 seconds. A null yes/no is an empty cell, not
    // "Нет". The second row has four cells because its null note is at the end. These columns get
    // just a field and a title, and no footer row is expected.
    const QString difference = compareRows(
        book.sheets.value(0).cells,
        {{Cell::ofBoldText("Номер"), Cell::ofBoldText("Зарегистрирована"), Cell::ofBoldText("Время"),
          Cell::ofBoldText("Снята"), Cell::ofBoldText("Примечание")},
         {Cell::ofNumber(1, general), Cell::ofDate(46054, QStringLiteral("dd.mm.yyyy")),
          Cell::ofDate(0.25, QStringLiteral("hh:mm:ss")), Cell::ofText("Да"), Cell::ofText("первая")},
         {Cell::ofNumber(2, general),
          Cell::ofDate(46054 + 750 / 1440.0, QStringLiteral("dd.mm.yyyy hh:mm:ss")),
          Cell::ofDate((18 * 3600 + 15 * 60 + 30) / 86400.0, QStringLiteral("hh:mm:ss")),
          Cell::ofText("Нет")},
         {Cell::ofNumber(3, general), Cell::empty(), Cell::empty(), Cell::empty(), Cell::ofText("третья")}});
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

// The grid is a widget, so the tests need the application object this macro creates. The class
// with Q_OBJECT is declared in a .cpp file, so its moc output has to be included here, after the
// class.
QTEST_MAIN(TestGridExport)
#include "test_gridexport.moc"
