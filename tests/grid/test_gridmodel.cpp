// The grid's rows without a window: formats, order, filters, ticks and colours, groups,
// footers and the rows shown.

#include "gridfixture.h"

#include "grid/fieldreader.h"
#include "grid/numberformat.h"

#include <QSignalSpy>
#include <QTest>

using namespace gridtest;
using namespace grid;

// A slot whose name ends in _data fills a table, and the slot of the same name without the ending
// runs once for each row of it. Models are built afresh inside each run, so neither filters nor
// ticks pass from one to the next.
class TestGridModel : public QObject {
    Q_OBJECT
private slots:
    void numberFormats_data();
    void numberFormats();
    void textOrder();
    void sorting_data();
    void sorting();
    void filters_data();
    void filters();
    void columnFilterReplacesItsOwnPart();
    void filterThatDoesNotFitKeepsTheOldOne();
    void filterFileRoundTrip();
    void rowRules_data();
    void rowRules();
    void userTicksHonourTheLock();
    void tickAllActsOnRowsShown();
    void walkReportsOnceAtTheEnd();
    void groups();
    void footer();
    void hintsAndFormattedCells();
    void reloadKeepsOrderAndFilter();
};

// Each row gives a value, a format and the expected text. A comma before the first 0 asks for
// groups of three digits, 0 is a digit that is always written, and # is one written only when
// needed. The output uses a decimal comma whatever the format says.
void TestGridModel::numberFormats_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("text");
    QTest::newRow("two decimals, groups") << 1234567.891 << ",0.00"
                                          << "1 234 567,89";
    QTest::newRow("two decimals, padded") << 1234.5 << ",0.00"
                                          << "1 234,50";
    QTest::newRow("small") << 0.5 << ",0.00"
                           << "0,50";
    QTest::newRow("negative") << -1234.5 << ",0.00"
                              << "-1 234,50";
    QTest::newRow("optional decimals cut") << 1234.5 << ",0.##"
                                           << "1 234,5";
    QTest::newRow("optional decimals, whole") << 1234.0 << ",0.##"
                                              << "1 234";
    // The fifth decimal rounds the fourth up: 12.34567 becomes 12,3457.
    QTest::newRow("four optional decimals") << 12.34567 << ",0.####"
                                            << "12,3457";
    QTest::newRow("four optional, exact") << 1000000.25 << ",0.####"
                                          << "1 000 000,25";
    QTest::newRow("no grouping") << 1234.5 << "0.00"
                                 << "1234,50";
    // A format without a digit place gives its text alone and the value is not shown. The footer
    // of the tick column relies on this for its caption.
    QTest::newRow("text alone") << 6.0 << "Кол-во заявок"
                                << "Кол-во заявок";
    QTest::newRow("text and number") << 6.0 << "Всего: 0"
                                     << "Всего: 6";
    // The part after the semicolon is used for negative values and brings its own marks, so no
    // minus is added: -3 becomes (3,0).
    QTest::newRow("negative section") << -3.0 << "0.0;(0.0)"
                                      << "(3,0)";
    // The sign is settled after rounding, so a value that rounds to zero does not show as "-0,00".
    QTest::newRow("rounds to zero") << -0.001 << ",0.00"
                                    << "0,00";
}

void TestGridModel::numberFormats()
{
    // The names fetched here must equal the column names in numberFormats_data, or the run fails.
    QFETCH(double, value);
    QFETCH(QString, format);
    QFETCH(QString, text);
    QCOMPARE(formatNumber(value, format), text);
}

// Plain Unicode order would not do here: "Ё" is coded before "А" and "ё" after "я", which would
// put such names at one end of the list or the other.
void TestGridModel::textOrder()
{
    // No case; "ё" after "е" and before "ж"; digits before letters.
    QVERIFY(compareTexts(u"арматура", u"Ёмкость") < 0);
    // The capital and the small letter differ in case as well, yet "е" still comes before "ё": the
    // letter decides, not its case.
    QVERIFY(compareTexts(u"Емкость", u"ёмкость") < 0);
    QVERIFY(compareTexts(u"ёмкость", u"Жесть") < 0);
    QVERIFY(compareTexts(u"08пс", u"А500С") < 0);
    // Two texts that differ only in case compare as exactly 0, so a sort that wants a fixed order
    // for them needs a further rule of its own.
    QCOMPARE(compareTexts(u"СТ3", u"ст3"), 0);
    QVERIFY(sameText(u"Ст3", u"сТ3"));
    // Spaces count: a trailing one makes the texts different.
    QVERIFY(!sameText(u"Ст3", u"Ст3 "));
}

// Each expected list is the order of ID_GOOD from top to bottom after sorting the fixture by one
// field.
void TestGridModel::sorting_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("descending");
    QTest::addColumn<QList<int>>("ids");
    QTest::newRow("text") << "NAME_GOOD" << false << QList<int>{102, 104, 105, 103, 101, 106};
    QTest::newRow("text descending") << "NAME_GOOD" << true << QList<int>{106, 101, 103, 105, 104, 102};
    // Nulls first ascending, last descending; texts equal but for case by their exact characters.
    QTest::newRow("text with nulls") << "MARKA" << false << QList<int>{103, 104, 105, 102, 101, 106};
    // This is the exact reverse of the ascending list. The null of 103 and the empty string of 104
    // change places too, so a null counts as less than an empty string and not as equal to it.
    QTest::newRow("text with nulls descending")
        << "MARKA" << true << QList<int>{106, 101, 102, 105, 104, 103};
    // The null price of 105 comes before -42, so a null is not sorted as zero.
    QTest::newRow("number") << "START_PRICE" << false << QList<int>{105, 106, 104, 102, 101, 103};
    QTest::newRow("number descending") << "START_PRICE" << true << QList<int>{103, 101, 102, 104, 106, 105};
    QTest::newRow("date") << "d_on" << false << QList<int>{104, 101, 103, 102, 106, 105};
    QTest::newRow("ties keep order") << "SES" << false << QList<int>{105, 106, 101, 102, 103, 104};
    // Only the sessions are reversed. Rows of the same session stay in dataset order, 103 before
    // 104, so a descending sort cannot be made by turning the ascending result round.
    QTest::newRow("ties keep order descending") << "SES" << true << QList<int>{103, 104, 101, 102, 105, 106};
    // An empty field name means no sorting.
    QTest::newRow("dataset order") << "" << false << QList<int>{101, 102, 103, 104, 105, 106};
}

void TestGridModel::sorting()
{
    QFETCH(QString, field);
    QFETCH(bool, descending);
    QFETCH(QList<int>, ids);
    Bids bids;
    GridModel model(&bids.dataSet);
    model.setColumns(bidColumns());
    // Passes the direction even for the empty field, where it has no effect on the expected order.
    model.sortBy(field, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    QCOMPARE(bids.ids(model.shownRows()), ids);
    // The view's rows follow the same order.
    for (int i = 0; i < ids.size(); ++i)
        QCOMPARE(model.index(i, 0).data(GridModel::DataSetRowRole).toInt(), bids.rowOf(ids.at(i)));
}

// Each row gives a filter, the ID_GOOD values that pass in dataset order, and the filter's
// wording. The wording uses the column caption, puts quotes around values given as text, and
// writes numbers bare with a decimal comma.
void TestGridModel::filters_data()
{
    QTest::addColumn<FilterNode>("filter");
    QTest::addColumn<QList<int>>("ids");
    QTest::addColumn<QString>("text");
    using F = FilterNode;
    QTest::newRow("value, no case") << F::condition("MARKA", FilterOp::Equal, {QStringLiteral("Ст3")})
                                    << QList<int>{101, 106} << "Марка равно 'Ст3'";
    // Blank takes in both the null of 103 and the empty string of 104.
    QTest::newRow("blanks: null and empty")
        << F::condition("MARKA", FilterOp::Blank) << QList<int>{103, 104} << "Марка пусто";
    QTest::newRow("non-blanks") << F::condition("MARKA", FilterOp::NotBlank) << QList<int>{101, 102, 105, 106}
                                << "Марка не пусто";
    // The value is text and is read as a number for the comparison, so "1 234,5" finds 1234.5. The
    // wording keeps it as it was typed, in quotes.
    QTest::newRow("number typed in Russian")
        << F::condition("START_PRICE", FilterOp::Equal, {QStringLiteral("1 234,5")}) << QList<int>{101}
        << "Цена без НДС равно '1 234,5'";
    // The limit belongs to the range, so 102 with 99.99 passes. Row 105 has no price and does not.
    QTest::newRow("number picked from the list")
        << F::condition("START_PRICE", FilterOp::LessOrEqual, {99.99}) << QList<int>{102, 104, 106}
        << "Цена без НДС меньше либо равно 99,99";
    // Row 105 has a null price and is kept here: a negated operator gives the opposite of the
    // plain one, and a null is not equal to 0.5.
    QTest::newRow("null fails a comparison, passes its negation")
        << F::condition("START_PRICE", FilterOp::NotEqual, {0.5}) << QList<int>{101, 102, 103, 105, 106}
        << "Цена без НДС не равно 0,5";
    // Row 103 is dated exactly 02.02.2026 and stays out.
    QTest::newRow("date") << F::condition("d_on", FilterOp::Greater, {QStringLiteral("02.02.2026")})
                          << QList<int>{102, 105, 106} << "Дата подачи заявки больше '02.02.2026'";
    QTest::newRow("like") << F::condition("NAME_GOOD", FilterOp::Like, {QStringLiteral("%СТАЛЬН%")})
                          << QList<int>{101, 104} << "Наименование товара подобно '%СТАЛЬН%'";
    // The underscore stands for exactly one character.
    QTest::newRow("like one character") << F::condition("MARKA", FilterOp::Like, {QStringLiteral("_т3")})
                                        << QList<int>{101, 106} << "Марка подобно '_т3'";
    // The null of 103 and the empty string of 104 do not match the pattern, so both pass its
    // negation.
    QTest::newRow("not like") << F::condition("MARKA", FilterOp::NotLike, {QStringLiteral("%3")})
                              << QList<int>{102, 103, 104, 105} << "Марка не подобно '%3'";
    // Both ends belong to the range: 3.25 of row 102 and 12.5 of row 101 pass, as does 7 of row
    // 103.
    QTest::newRow("between") << F::condition("ves", FilterOp::Between,
                                             {QStringLiteral("3,25"), QStringLiteral("12,5")})
                             << QList<int>{101, 102, 103} << "Вес в тоннах между '3,25' и '12,5'";
    // Besides 0.125 and 100, the row with a null weight passes.
    QTest::newRow("not between") << F::condition("ves", FilterOp::NotBetween, {3.25, 12.5})
                                 << QList<int>{104, 105, 106} << "Вес в тоннах не между 3,25 и 12,5";
    QTest::newRow("in") << F::condition("MARKA", FilterOp::In,
                                        {QStringLiteral("а500с"), QStringLiteral("08ПС")})
                        << QList<int>{102, 105} << "Марка в ('а500с', '08ПС')";
    QTest::newRow("not in") << F::condition("SES", FilterOp::NotIn, {5100, 5102}) << QList<int>{101, 102}
                            << "Сессия не в (5100, 5102)";
    // The pr column has an empty caption, so the wording falls back to the field name. Row 105
    // passes by pr although its weight is null.
    QTest::newRow("or group") << F::group(GroupOp::Or, {F::condition("pr", FilterOp::Equal, {777}),
                                                        F::condition("ves", FilterOp::Greater, {50})})
                              << QList<int>{103, 105, 106} << "pr равно 777 или Вес в тоннах больше 50";
    // Only 101 and 102 meet both conditions, so the other four pass. Rows 105 and 106 have a mark
    // but another session, and that is enough.
    QTest::newRow("not and group") << F::group(GroupOp::NotAnd, {F::condition("SES", FilterOp::Equal, {5101}),
                                                                 F::condition("MARKA", FilterOp::NotBlank)})
                                   << QList<int>{103, 104, 105, 106}
                                   << "не (Сессия равно 5101 и Марка не пусто)";
    // The negation covers the whole group: rows that meet neither condition remain, which are
    // those of session 5100.
    QTest::newRow("not or group") << F::group(GroupOp::NotOr, {F::condition("SES", FilterOp::Equal, {5101}),
                                                               F::condition("SES", FilterOp::Equal, {5102})})
                                  << QList<int>{105, 106} << "не (Сессия равно 5101 или Сессия равно 5102)";
    // A group without conditions lets the rows through and has no wording.
    QTest::newRow("empty") << F::group(GroupOp::And) << QList<int>{101, 102, 103, 104, 105, 106} << "";
}

// Puts one filter on a fresh model and checks it from several sides: the rows, the wording, the
// row count, the signal and the test for a single row.
void TestGridModel::filters()
{
    QFETCH(FilterNode, filter);
    QFETCH(QList<int>, ids);
    QFETCH(QString, text);
    Bids bids;
    GridModel model(&bids.dataSet);
    model.setColumns(bidColumns());
    // The spy is set up after setColumns, so it counts only what setFilter sends, which must be
    // one signal.
    QSignalSpy changed(&model, &GridModel::filterChanged);
    model.setFilter(filter);
    QCOMPARE(bids.ids(model.shownRows()), ids);
    QCOMPARE(model.filterText(), text);
    QCOMPARE(model.rowCount(), ids.size());
    QCOMPARE(changed.count(), 1);
    // isRowShown is asked about hidden rows as well, so it must answer by dataset row and not by
    // position in the filtered list.
    for (int row = 0; row < bids.dataSet.recordCount(); ++row)
        QCOMPARE(model.isRowShown(row), ids.contains(int(bids.dataSet.asInt(row, "ID_GOOD"))));
}

// setColumnFilter treats the whole filter as parts joined by "и", one for each column, and
// exchanges or removes only the part of the column named.
void TestGridModel::columnFilterReplacesItsOwnPart()
{
    Bids bids;
    GridModel model(&bids.dataSet);
    model.setColumns(bidColumns());
    model.setColumnFilter("MARKA", FilterNode::condition("MARKA", FilterOp::NotBlank));
    model.setColumnFilter("SES", FilterNode::condition("SES", FilterOp::Equal, {5100}));
    // Both parts hold for 105 and 106: session 5100 with a mark present.
    QCOMPARE(bids.ids(model.shownRows()), (QList<int>{105, 106}));
    // "(Пустые)" on the same column takes the place of "(Непустые)"; the session part stays.
    model.setColumnFilter("MARKA", FilterNode::condition("MARKA", FilterOp::Blank));
    // The two rows without a mark are in session 5102, so nothing is left. The wording below shows
    // that the new part is placed after the session part.
    QCOMPARE(bids.ids(model.shownRows()), QList<int>{});
    QCOMPARE(model.filterText(), QStringLiteral("Сессия равно 5100 и Марка пусто"));
    // The column is found although its name is given in lower case.
    QCOMPARE(model.columnFilter("marka"), FilterNode::condition("MARKA", FilterOp::Blank));
    // "(Все)" removes the column's part only.
    model.setColumnFilter("MARKA", std::nullopt);
    QCOMPARE(bids.ids(model.shownRows()), (QList<int>{105, 106}));
    QVERIFY(!model.columnFilter("MARKA"));
    // Unlike setColumnFilter with no value, this drops the parts of all columns at once.
    model.clearFilter();
    QCOMPARE(model.shownCount(), 6);
    QCOMPARE(model.filterText(), QString());
}

// A filter is checked against the columns before it replaces the present one, so a rejected filter
// leaves the rows as they were.
void TestGridModel::filterThatDoesNotFitKeepsTheOldOne()
{
    Bids bids;
    GridModel model(&bids.dataSet);
    model.setColumns(bidColumns());
    model.setColumnFilter("SES", FilterNode::condition("SES", FilterOp::Equal, {5102}));
    // QFAIL and QCOMPARE return from the lambda only, so after a failed attempt the remaining ones
    // still run.
    const auto attempt = [&](const FilterNode &bad, const QString &message) {
        try {
            model.setFilter(bad);
            QFAIL("no error");
        } catch (const FilterError &e) {
            QCOMPARE(e.message(), message);
        }
    };
    attempt(FilterNode::condition("START_PRICE", FilterOp::Equal, {QStringLiteral("много")}),
            QStringLiteral("Значение «много» не подходит к столбцу «Цена без НДС»."));
    // The text has the form of a date, but January has no 32nd day.
    attempt(FilterNode::condition("d_on", FilterOp::Less, {QStringLiteral("32.01.2026")}),
            QStringLiteral("Значение «32.01.2026» не подходит к столбцу «Дата подачи заявки»."));
    // An unknown field has no caption, so the message uses the name as given.
    attempt(FilterNode::condition("NO_SUCH", FilterOp::Blank),
            QStringLiteral("Столбец «NO_SUCH» отсутствует в списке."));
    // Between needs two values and is given one.
    attempt(FilterNode::condition("ves", FilterOp::Between, {1}),
            QStringLiteral("Для условия «Вес в тоннах между» не задано значение."));
    // After four rejected filters the first one still holds: 103 and 104 are the rows of session
    // 5102.
    QCOMPARE(bids.ids(model.shownRows()), (QList<int>{103, 104}));
}

// Writes a filter to JSON and reads it back, then checks that damaged input raises one common
// error.
void TestGridModel::filterFileRoundTrip()
{
    // The filter holds a negated group, a nested group, a condition with several values and one
    // with none, so that each of these must survive the trip.
    const FilterNode filter = FilterNode::group(
        GroupOp::NotOr,
        {FilterNode::condition("MARKA", FilterOp::In, {QStringLiteral("Ст3"), QStringLiteral("08пс")}),
         FilterNode::group(GroupOp::And, {FilterNode::condition("ves", FilterOp::Blank)})});
    QCOMPARE(FilterNode::fromJson(filter.toJson()), filter);
    // The samples fail in different ways: text that is not JSON, a group with the number 9, and an
    // operator with no field beside it.
    for (const QByteArray &bad :
         {QByteArray("not json"), QByteArray("{\"group\": 9}"), QByteArray("{\"op\": 1}")}) {
        try {
            // The returned filter is not used, because the exception is what is being tested.
            FilterNode::fromJson(bad);
            QFAIL(bad.constData());
        } catch (const FilterError &e) {
            QCOMPARE(e.message(), QStringLiteral("Файл фильтра поврежден или имеет неизвестный формат."));
        }
    }
}

// Each row gives the three fields the rules look at, then the expected colour and whether the user
// may tick the row.
void TestGridModel::rowRules_data()
{
    QTest::addColumn<double>("pr");
    QTest::addColumn<QVariant>("prrrr");
    QTest::addColumn<int>("codeSize");
    QTest::addColumn<QString>("colour"); // "" for none
    QTest::addColumn<bool>("tickable");
    QTest::newRow("pr 0") << 0.0 << QVariant(1) << 1 << "#fc87f3" << false;
    QTest::newRow("pr 10") << 10.0 << QVariant(1) << 1 << "#30e50d" << true;
    QTest::newRow("pr -100") << -100.0 << QVariant(1) << 1 << "#a63f00" << false;
    QTest::newRow("pr 777") << 777.0 << QVariant(1) << 1 << "#aacd66" << true;
    QTest::newRow("pr 500") << 500.0 << QVariant(1) << 1 << "#aa87f3" << false;
    // One rule lists both 500 and -501, so this row and the one before it get the same colour.
    QTest::newRow("pr -501") << -501.0 << QVariant(1) << 1 << "#aa87f3" << false;
    QTest::newRow("pr 700") << 700.0 << QVariant(1) << 1 << "#fc87f3" << false;
    // Both the pr 10 rule and the PRRRR 0 rule apply. The second one gives the colour and takes
    // the tick away.
    QTest::newRow("PRRRR 0 wins") << 10.0 << QVariant(0) << 1 << "#6655f3" << false;
    // The rule for 3002 has no colour, so the colour of pr 777 stays while the tick is locked.
    QTest::newRow("size 3002: colour stays, locked") << 777.0 << QVariant(1) << 3002 << "#aacd66" << false;
    // A null PRRRR is not taken for 0, so no rule applies and the row stays open to ticks.
    QTest::newRow("no rule") << 42.0 << QVariant() << 1 << "" << true;
}

void TestGridModel::rowRules()
{
    QFETCH(double, pr);
    QFETCH(QVariant, prrrr);
    QFETCH(int, codeSize);
    QFETCH(QString, colour);
    QFETCH(bool, tickable);
    // The dataset has a single row and only the fields needed by the rules, so each run tests one
    // combination.
    Bids bids(packet({field("is_active", FieldKind::Int), field("pr", FieldKind::Float),
                      field("PRRRR", FieldKind::Float), field("code_size", FieldKind::Int)},
                     {{1, pr, prrrr, codeSize}}));
    GridModel model(&bids.dataSet);
    model.setColumns({GridColumn("is_active", ""), GridColumn("pr", "pr")});
    model.setTickColumn("is_active", 0, 1);
    model.setRowRules(ownBidRules());
    // An invalid QColor still returns "#000000" as its name, so validity is checked first and an
    // empty string stands for no colour. The names come in lower case, as the table has them.
    QCOMPARE(model.rowColour(0).isValid() ? model.rowColour(0).name() : QString(), colour);
    QCOMPARE(model.index(0, 1).data(Qt::BackgroundRole).value<QColor>().isValid(), !colour.isEmpty());
    QCOMPARE(model.isTickable(0), tickable);
    // The check box flag follows the lock, and it is set only in the tick column, never in column
    // 1.
    QCOMPARE(model.flags(model.index(0, 0)).testFlag(Qt::ItemIsUserCheckable), tickable);
    QCOMPARE(model.flags(model.index(0, 1)).testFlag(Qt::ItemIsUserCheckable), false);
}

// Ticks through setData, the way a view passes on a click, and checks both the reported state and
// the value stored in the dataset.
void TestGridModel::userTicksHonourTheLock()
{
    Bids bids;
    GridModel model(&bids.dataSet);
    model.setColumns(bidColumns());
    model.setTickColumn("is_active", 0, 1); // my bids: ticked is 0
    model.setRowRules(ownBidRules());
    const QModelIndex free = model.indexOfRow(bids.rowOf(101), 0);
    const QModelIndex locked = model.indexOfRow(bids.rowOf(102), 0); // pr 0
    QCOMPARE(free.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    // Ticking writes the configured value, so is_active goes from 1 to 0.
    QVERIFY(model.setData(free, Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(bids.dataSet.asInt(bids.rowOf(101), "is_active"), 0);
    QCOMPARE(free.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    // A locked row refuses the change: setData returns false and the stored value stays 1.
    QVERIFY(!model.setData(locked, Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(bids.dataSet.asInt(bids.rowOf(102), "is_active"), 1);
    QVERIFY(model.isTicked(bids.rowOf(101)));
    QVERIFY(!model.isTicked(bids.rowOf(102)));

    // The withdrawn list ticks the other way round.
    Bids withdrawn;
    GridModel other(&withdrawn.dataSet);
    other.setColumns(bidColumns());
    // With the two values exchanged the same is_active 1 reads as ticked, and unticking writes 0.
    other.setTickColumn("is_active", 1, 0);
    QCOMPARE(other.indexOfRow(0, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QVERIFY(other.setData(other.indexOfRow(0, 0), Qt::Unchecked, Qt::CheckStateRole));
    QCOMPARE(withdrawn.dataSet.asInt(0, "is_active"), 0);
}

// setTicks works on the rows that pass the filter and leaves hidden rows untouched. Its optional
// condition narrows them further, and it returns how many rows it set.
void TestGridModel::tickAllActsOnRowsShown()
{
    Bids bids;
    GridModel model(&bids.dataSet);
    model.setColumns(bidColumns());
    model.setTickColumn("is_active", 0, 1);
    model.setRowRules(ownBidRules());
    model.setColumnFilter("MARKA", FilterNode::condition("MARKA", FilterOp::NotBlank)); // 101 102 105 106
    // Tick all: not pr -100, not size 3002; the user's lock (pr 0) does not hold here.
    const auto eligible = [&](int row) {
        return bids.dataSet.asDouble(row, "pr") != -100 && bids.dataSet.asInt(row, "code_size") != 3002;
    };
    // Of the four rows shown, 105 is left out for its size 3002. Row 102 has pr 0 and is counted,
    // although the user could not tick it by hand.
    QCOMPARE(model.setTicks(true, eligible), 3);
    QList<int> ticked;
    for (int row = 0; row < bids.dataSet.recordCount(); ++row)
        ticked << int(bids.dataSet.asInt(row, "is_active"));
    // In dataset order, 0 is ticked. Rows 103 and 104 are hidden and keep their 1, and 105 was
    // refused by the condition.
    QCOMPARE(ticked, (QList<int>{0, 0, 1, 1, 1, 0}));
    // Untick all within another filter.
    model.setColumnFilter("MARKA", FilterNode::condition("MARKA", FilterOp::Equal, {QStringLiteral("ст3")}));
    // Without a condition both rows shown, 101 and 106, are unticked.
    QCOMPARE(model.setTicks(false), 2);
    ticked.clear();
    for (int row = 0; row < bids.dataSet.recordCount(); ++row)
        ticked << int(bids.dataSet.asInt(row, "is_active"));
    // Row 102 lies outside the new filter and so keeps its tick.
    QCOMPARE(ticked, (QList<int>{1, 0, 1, 1, 1, 1}));
}

// Changes made between beginUpdate and endUpdate are gathered into one report, so a long walk does
// not make the view and the footer work after each row.
void TestGridModel::walkReportsOnceAtTheEnd()
{
    Bids bids;
    GridModel model(&bids.dataSet);
    model.setColumns(bidColumns());
    model.setTickColumn("is_active", 0, 1);
    QSignalSpy values(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy footers(&model, &GridModel::summariesChanged);
    model.beginUpdate();
    model.beginUpdate(); // nested
    for (bids.dataSet.first(); !bids.dataSet.eof(); bids.dataSet.next())
        bids.dataSet.setValue("is_active", 0);
    // The calls are counted: this one closes only the inner level, so nothing may be sent yet.
    model.endUpdate();
    QCOMPARE(values.count(), 0);
    model.endUpdate();
    QCOMPARE(values.count(), 1);
    QCOMPARE(footers.count(), 1);
    // The single report covers the whole table, from the first cell to the last column of row 5,
    // instead of listing the cells changed.
    QCOMPARE(values.at(0).at(0).toModelIndex(), model.index(0, 0));
    QCOMPARE(values.at(0).at(1).toModelIndex(), model.index(5, model.columnCount() - 1));
    // Outside a walk each change is reported at once.
    bids.dataSet.setValue(2, bids.dataSet.fieldIndex("is_active"), 1);
    QCOMPARE(values.count(), 2);
    // A single change is reported at its own place: dataset row 2, column 0.
    QCOMPARE(values.at(1).at(0).toModelIndex(), model.indexOfRow(2, 0));
}

// Groups form a tree: group rows at the top, dataset rows beneath them. Both are reached through
// the usual index and parent calls, with dataSetRow telling them apart.
void TestGridModel::groups()
{
    Bids bids;
    GridModel model(&bids.dataSet);
    model.setColumns(bidColumns());
    model.sortBy("NAME_GOOD", Qt::DescendingOrder);
    model.setGroupFields({"SES"});
    QCOMPARE(model.rowCount(), 3);
    QStringList texts;
    QList<QList<int>> children;
    for (int g = 0; g < model.rowCount(); ++g) {
        const QModelIndex group = model.index(g, 0);
        QVERIFY(model.isGroupIndex(group));
        // A group row has no dataset row and gives -1, so callers must check before they read
        // fields with it. Its flags leave out selection and ticking.
        QCOMPARE(model.dataSetRow(group), -1);
        QCOMPARE(model.flags(group), Qt::ItemIsEnabled);
        texts << group.data().toString();
        QList<int> ids;
        for (int r = 0; r < model.rowCount(group); ++r) {
            const QModelIndex child = model.index(r, 2, group);
            // The child is taken in column 2, but its parent must be the index in column 0, as Qt
            // expects of tree models.
            QCOMPARE(model.parent(child), group);
            ids << int(bids.dataSet.asInt(model.dataSetRow(child), "ID_GOOD"));
        }
        children << ids;
    }
    // The text is the caption, the value and the number of rows. Groups stand in ascending order
    // of the session, even though the rows are sorted descending.
    QCOMPARE(texts, (QStringList{"Сессия : 5100 (2)", "Сессия : 5101 (2)", "Сессия : 5102 (2)"}));
    // Within a group, the sort order holds.
    QCOMPARE(children, (QList<QList<int>>{{106, 105}, {101, 102}, {103, 104}}));
    // A row's index finds its group.
    const QModelIndex of104 = model.indexOfRow(bids.rowOf(104), 1);
    QCOMPARE(of104.row(), 1);
    QCOMPARE(model.parent(of104).row(), 2);

    // Two levels: session, then mark.
    model.setGroupFields({"SES", "MARKA"});
    const QModelIndex s5100 = model.index(0, 0);
    // The session now has two subgroups instead of two dataset rows. The count in each text is the
    // number of rows in that subgroup.
    QCOMPARE(model.rowCount(s5100), 2);
    QCOMPARE(model.index(0, 0, s5100).data().toString(), QStringLiteral("Марка : 08пс (1)"));
    QCOMPARE(model.index(1, 0, s5100).data().toString(), QStringLiteral("Марка : ст3 (1)"));
    // Levels count from 0, so the mark groups inside a session are at level 1.
    QCOMPARE(model.index(0, 0, s5100).data(GridModel::GroupLevelRole).toInt(), 1);
    // A caption renamed while grouped (coke sessions): the header and the group rows follow.
    QSignalSpy header(&model, &QAbstractItemModel::headerDataChanged);
    // The caption is part of the group texts, so they change with it and need no new grouping.
    model.setCaption("marka", "Калорийность");
    QCOMPARE(header.count(), 1);
    QCOMPARE(model.headerData(model.columnOf("MARKA"), Qt::Horizontal).toString(),
             QStringLiteral("Калорийность"));
    // The indexes are fetched anew after the caption change instead of relying on s5100.
    QCOMPARE(model.index(0, 0, model.index(0, 0)).data().toString(),
             QStringLiteral("Калорийность : 08пс (1)"));
    model.setGroupFields({});
    // An empty list of fields takes the groups away, and the top level holds the six dataset rows
    // again.
    QCOMPARE(model.rowCount(), 6);
    QVERIFY(!model.isGroupIndex(model.index(0, 0)));
}

// Footer texts are calculated over the rows shown, so they must follow both the filter and the
// dataset.
void TestGridModel::footer()
{
    Bids bids;
    GridModel model(&bids.dataSet);
    model.setColumns(bidColumns());
    // This count has a format made of text only, so the footer shows the words and not the number.
    QCOMPARE(model.summaryText(0), QStringLiteral("Кол-во заявок"));
    QCOMPARE(model.summaryText(1), QStringLiteral("6"));
    // The sum is 12.5 + 3.25 + 7 + 0.125 + 100 = 122.875. The null weight of 105 adds nothing.
    QCOMPARE(model.summaryText(4), QStringLiteral("122,875"));
    // A column without a summary gives an empty text, not a zero.
    QCOMPARE(model.summaryText(2), QString());
    model.setColumnFilter("SES", FilterNode::condition("SES", FilterOp::NotEqual, {5100}));
    QCOMPARE(model.summaryText(1), QStringLiteral("4"));
    // Without session 5100 the rows 101 to 104 remain: 12.5 + 3.25 + 7 + 0.125 = 22.875.
    QCOMPARE(model.summaryText(4), QStringLiteral("22,875"));
    // With no rows left, the count and the sum both show "0" and do not go blank.
    bids.dataSet.emptyDataSet();
    QCOMPARE(model.summaryText(1), QStringLiteral("0"));
    QCOMPARE(model.summaryText(4), QStringLiteral("0"));
}

// Checks what a cell, a tooltip, a header and a filter list show for the same data.
void TestGridModel::hintsAndFormattedCells()
{
    Bids bids;
    GridModel model(&bids.dataSet);
    model.setColumns(bidColumns());
    model.setTickColumn("is_active", 0, 1);
    // Takes the identifier and the column number and finds the view's row through the dataset row,
    // so the checks do not depend on the order of the rows.
    const auto cell = [&](int id, int column, int role = Qt::DisplayRole) {
        return model.indexOfRow(bids.rowOf(id), column).data(role);
    };
    // The tooltip of R_CODE comes from the field OKRB_VALUE, which is not a grid column itself.
    QCOMPARE(cell(101, 6, Qt::ToolTipRole).toString(), QStringLiteral("Прокат плоский"));
    QCOMPARE(cell(104, 6, Qt::ToolTipRole).toString(), QStringLiteral("Резервуары"));
    QCOMPARE(cell(103, 6).toString(), QStringLiteral("24.10.51"));
    QCOMPARE(cell(103, 3).toString(), QStringLiteral("1 234 567,89"));
    QCOMPARE(cell(106, 3).toString(), QStringLiteral("-42,00"));
    // A null price gives an empty cell, so it cannot be mistaken for a price of 0,00.
    QCOMPARE(cell(105, 3).toString(), QString()); // null
    QCOMPARE(cell(104, 5).toString(), QStringLiteral("30.01.2026"));
    QCOMPARE(cell(101, 0).toString(), QString()); // the tick column shows its box only
    QCOMPARE(model.headerData(3, Qt::Horizontal).toString(), QStringLiteral("Цена без НДС"));
    // The header keeps the field name under its own role, beside the caption it displays.
    QCOMPARE(model.headerData(3, Qt::Horizontal, GridModel::FieldRole).toString(),
             QStringLiteral("START_PRICE"));

    const auto values = model.distinctValues("MARKA");
    QStringList texts;
    for (const auto &v : values)
        texts << v.text;
    // Null and empty marks are left out, and "ст3" is merged into "Ст3", the spelling met first.
    QCOMPARE(texts, (QStringList{"08пс", "А500С", "Ст3"}));
    QStringList prices;
    for (const auto &v : model.distinctValues("START_PRICE"))
        prices << v.text;
    // The texts carry the column's format but stand in numeric order. Sorted as text, "1 234,50"
    // would come before "99,99". The null price of 105 is left out.
    QCOMPARE(prices, (QStringList{"-42,00", "0,50", "99,99", "1 234,50", "1 234 567,89"}));
}

// A refresh brings new rows into the dataset; the model must rebuild its list from them with the
// order and filter it already had.
void TestGridModel::reloadKeepsOrderAndFilter()
{
    Bids bids;
    GridModel model(&bids.dataSet);
    model.setColumns(bidColumns());
    model.sortBy("START_PRICE", Qt::DescendingOrder);
    model.setColumnFilter("SES", FilterNode::condition("SES", FilterOp::In, {5101, 5102}));
    // The spy starts after the sort and the filter are set, so the count of 1 belongs to the
    // refresh alone.
    QSignalSpy rebuilt(&model, &GridModel::rowsRebuilt);
    bids.dataSet.refresh();
    QCOMPARE(rebuilt.count(), 1);
    // The filter keeps sessions 5101 and 5102, and the prices then run 1234567.891, 1234.5, 99.99
    // and 0.5.
    QCOMPARE(bids.ids(model.shownRows()), (QList<int>{103, 101, 102, 104}));
    // A list fetched without the filtered field drops the filter rather than show nothing.
    bids.source.packets.insert("DataSetProviderOLDZAIAV", packet({field("ID_GOOD", FieldKind::Int),
                                                                  field("START_PRICE", FieldKind::Float)},
                                                                 {{201, 5.0}, {202, 7.0}}));
    bids.dataSet.refresh();
    // The new rows have START_PRICE but no SES, so the order by price holds, with 7 before 5,
    // while the filter is gone.
    QCOMPARE(bids.ids(model.shownRows()), (QList<int>{202, 201}));
    QCOMPARE(model.filterText(), QString());
}

// This file has a main of its own, so the model tests build and run apart from those of the
// widget.
QTEST_MAIN(TestGridModel)
#include "test_gridmodel.moc"
