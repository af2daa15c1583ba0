/*
 * Checks the string lists that a bid form and a bid-list row are turned into: the record for
 * filing a bid, the one for editing it, the shorter one for the price check and the one for the
 * rules check. Expected values come from two literal base records, one purchase and one sale, and
 * a test states just the elements that should differ from its base. The form tests start from a
 * fixture form, alter it and compare the whole list, so an element that changes unexpectedly fails
 * too. The rules-check tests use no form: they read fields by name, first through a stub that
 * echoes the name and then through a real dataset.
 */
#include "bidformfixtures.h"
#include "bids/bidrecord.h"

#include "datasettestutil.h"

#include <QTest>

#include <functional>

using fixtures::edit;
using fixtures::lookup;
using workspace::NewBidForm;

namespace {

using Elements = QMap<int, QString>;

// Takes the record by value, so the shared base records stay as they are while the copy is
// overwritten.
QStringList withChanges(QStringList record, const Elements &changes)
{
    // Indexing a list doesn't extend it, so each key must already be a position in the record,
    // here 0 to 49.
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        record[it.key()] = it.value();
    return record;
}

// What BidRecord must give for the unchanged purchase form: 50 strings whose position is their
// meaning, which is why the index comments matter. Numbers are text with a decimal comma, as in
// "1250,5". Element 36 is two adjacent literals joined by the compiler; a comma between them would
// split it and shift each later element by one.
const QStringList kPurchaseRecord = {
    "",                                                               // 0
    "1250,5",                                                         // 1 quantity
    "1",                                                              // 2
    "4321",                                                           // 3 session
    "9050",                                                           // 4 client firm
    "1",                                                              // 5 purchase
    "796",                                                            // 6 unit
    "Труба бесшовная",                                                // 7
    "7304 19 300 0",                                                  // 8
    "1234,56",                                                        // 9 price
    "Допуск по длине ±5%",                                            // 10
    "Ст20",                                                           // 11
    "57х3,5",                                                         // 12
    "Без указания стандарта",                                         // 13
    "-",                                                              // 14
    "20",                                                             // 15 VAT rate
    "Любая",                                                          // 16
    "77",                                                             // 17 trader
    "501",                                                            // 18 signed-in firm
    "10",                                                             // 19 delivery days
    "17",                                                             // 20 place value
    "2",                                                              // 21 from the prepayment
    "0",                                                              // 22
    "2410",                                                           // 23 classifier
    "3",                                                              // 24 market type
    "В течение 10 календарных дней с момента поступления предоплаты", // 25
    "933",                                                            // 26
    "Минск",                                                          // 27
    "4",                                                              // 28 financing
    "30",                                                             // 29 prepayment
    "5",                                                              // 30 its days
    "",                                                               // 31
    "60",                                                             // 32 remaining days
    "66",                                                             // 33 branch
    "",                                                               // 34 location: purchase
    "Франко-склад покупателя Минск",                                  // 35
    "Предоплата 30% в течение 5 банковских дней с момента регистрации договора на бирже и 70% "
    "в течение 60 банковских дней по факту поставки", // 36
    "0,025",                                          // 37 coefficient of a unit other than the base
    "12",                                             // 38
    "345",                                            // 39
    "678",                                            // 40
    "91",                                             // 41
    "5114",                                           // 42
    "7304",                                           // 43
    "44",                                             // 44
    "000",                                            // 45
    "85",                                             // 46
    "31",                                             // 47 contract
    "0",                                              // 48 "НЕТ"
    "",                                               // 49 purchase
};

// Written as differences from the purchase record, so a value not listed here, such as the price
// in element 9, follows an edit made there. It has to stay below kPurchaseRecord in the same
// source file, because namespace-scope objects are initialised in order of definition and this one
// copies the other.
const QStringList kSaleRecord = withChanges(kPurchaseRecord, {
                                                                 {5, "2"},
                                                                 {13, "ГОСТ 8732-78"},
                                                                 {14, "ОАО «БМЗ»"},
                                                                 {15, ""}, // "Без НДС"
                                                                 {16, "Беларусь"},
                                                                 {20, "0"}, // no place lookup, no tag
                                                                 {23, ""},  // classifier locked
                                                                 {27, "г. Жлобин"},
                                                                 {28, ""}, // financing locked
                                                                 {34, "Склад биржи"},
                                                                 {35, "Самовывоз г. Жлобин"},
                                                                 {42, "208"},
                                                                 {44, "45"},
                                                                 {45, "112"},
                                                                 {46, "12"},
                                                                 {49, "42"}, // sale in session type 5
                                                             });

// One altered form and its effect on the filing record. An empty expected map is a real check: the
// alteration must leave the record exactly as the base.
struct FormCase {
    const char *name;
    // Picks both the starting form and the base record, so the two can't get out of step.
    bool sale;
    // Edits the form in place, after the fixture has built it and before BidRecord reads it.
    std::function<void(NewBidForm &)> change;
    Elements expected; // the elements that differ from the unchanged form's record
};

// Shared by the data function and the test, which pass only an index between them. The order
// therefore has to be the same on both calls, which the single static list ensures.
const QList<FormCase> &bidCases()
{
    // The size cases fix where the specification rule applies: the text has to begin with "см.
    // спец", including the space. "см. спецификацию" and "см. спец" turn code 3001 into 9001 in
    // element 40, while "см.спец." and "57х3 см. спец" keep 3001. Element 12 carries the text as
    // it stands in all four.
    static const QList<FormCase> cases = {
        {"no client firm: the signed-in firm, no contract",
         false,
         [](NewBidForm &f) {
             // With the client lookup hidden, element 4 falls back to 501, the same firm as in
             // element 18. The contract in element 47 goes out empty.
             f.client = fixtures::hidden();
             f.clientAgreem = fixtures::hidden();
         },
         {{4, "501"}, {47, ""}}},
        {"contract shown but empty",
         false,
         [](NewBidForm &f) { f.clientAgreem = lookup("", ""); },
         {{47, ""}}},
        {"without VAT the rate stays out", false, [](NewBidForm &f) { f.withNds = false; }, {{15, ""}}},
        {"fractional VAT rate", false, [](NewBidForm &f) { f.ndsRate = edit("12,5"); }, {{15, "12,5"}}},
        {"place shown, optional and empty",
         false,
         [](NewBidForm &f) {
             // An empty place gives element 20 two different results. With placeTag 0 it is "0";
             // with the fixture's own tag, in the next case, it stays empty, so an omitted
             // required place can be told from an optional one.
             f.place = lookup("", "");
             f.placeTag = 0;
         },
         {{20, "0"}, {27, ""}}},
        {"place shown, required and empty",
         false,
         [](NewBidForm &f) { f.place = lookup("", ""); },
         {{20, ""}, {27, ""}}},
        {"place shown, optional, with text", false, [](NewBidForm &f) { f.placeTag = 0; }, {}},
        {"place hidden but holding a text",
         false,
         [](NewBidForm &f) {
             // Hiding the lookup moves only the name: element 27 now comes from placeText, while
             // element 20 still has the lookup's 17.
             f.place.visible = false;
             f.placeText = edit("д. Заречье");
         },
         {{27, "д. Заречье"}}},
        {"size by specification",
         false,
         [](NewBidForm &f) { f.size = lookup("3001", "см. спецификацию"); },
         {{12, "см. спецификацию"}, {40, "9001"}}},
        {"size exactly 'см. спец'",
         false,
         [](NewBidForm &f) { f.size = lookup("3001", "см. спец"); },
         {{12, "см. спец"}, {40, "9001"}}},
        {"size with 'см.спец' unspaced",
         false,
         [](NewBidForm &f) { f.size = lookup("3001", "см.спец."); },
         {{12, "см.спец."}, {40, "3001"}}},
        {"size mentioning a specification later",
         false,
         [](NewBidForm &f) { f.size = lookup("3001", "57х3 см. спец"); },
         {{12, "57х3 см. спец"}, {40, "3001"}}},
        {"unit 166 sends 0.001 whatever the field holds",
         false,
         [](NewBidForm &f) {
             // The coefficient in element 37 is chosen in order. Unit 166 gives the constant
             // "0.001", with a point, even when it is also the base unit. Otherwise a unit equal
             // to baseEdIzm gives "1". Only a remaining unit sends the field, with its decimal
             // comma kept and group spaces removed, so "1 000,5" typed with a no-break space
             // becomes "1000,5".
             f.edIzm = lookup("166", "кг");
             f.cefEdIzm = edit("0,5");
         },
         {{6, "166"}, {37, "0.001"}}},
        {"the base unit sends 1 whatever the field holds",
         false,
         [](NewBidForm &f) { f.edIzm = lookup("168", "т"); },
         {{6, "168"}, {37, "1"}}},
        {"unit 166 as the base unit",
         false,
         [](NewBidForm &f) {
             // Both rules match here, and the result shows that the one for 166 is tested before
             // the base-unit one; swapping them would give "1".
             f.edIzm = lookup("166", "кг");
             f.baseEdIzm = "166";
         },
         {{6, "166"}, {37, "0.001"}}},
        {"other unit sends the coefficient as a value",
         false,
         [](NewBidForm &f) { f.cefEdIzm = edit("1\u00A0000,5"); },
         {{37, "1000,5"}}},
        {"base unit ignores the coefficient field",
         false,
         [](NewBidForm &f) { f.baseEdIzm = "796"; },
         {{37, "1"}}},
        {"producer or distributor", false, [](NewBidForm &f) { f.organization = "ДА"; }, {{48, "1"}}},
        {"classifier enabled, empty", false, [](NewBidForm &f) { f.okrb = lookup("", ""); }, {{23, ""}}},
        {"classifier locked keeps its code out",
         false,
         [](NewBidForm &f) { f.okrb.enabled = false; },
         {{23, ""}}},
        {"classifier with a code only in the list",
         false,
         [](NewBidForm &f) { f.okrb.text.clear(); },
         {{23, ""}}},
        {"financing locked keeps its source out",
         false,
         [](NewBidForm &f) { f.finance.enabled = false; },
         {{28, ""}}},
        {"branch hidden", false, [](NewBidForm &f) { f.branch.visible = false; }, {{33, ""}}},
        {"branch shown, empty", false, [](NewBidForm &f) { f.branch = lookup("", ""); }, {{33, ""}}},
        {"purchase with a location text",
         false,
         [](NewBidForm &f) { f.location = lookup("3", "Склад биржи"); },
         {}},
        {"purchase in a warehouse session",
         false,
         [](NewBidForm &f) {
             // Element 49 needs two conditions, a sale and session type "5". This purchase meets
             // only the second, so the number 12 is left out; the sale case with type "0" meets
             // only the first and is left empty as well.
             f.lblSessionType = "5";
             f.wareHouse = edit("12");
         },
         {}},
        {"no direction counts as sale", false, [](NewBidForm &f) { f.naprav = lookup("", ""); }, {{5, "2"}}},
        {"sale outside warehouse sessions", true, [](NewBidForm &f) { f.lblSessionType = "0"; }, {{49, ""}}},
        {"sale with grouped warehouse number",
         true,
         [](NewBidForm &f) { f.wareHouse = edit("10 000"); },
         {{49, "10000"}}},
        {"sale with a location lookup hidden", true, [](NewBidForm &f) { f.location.visible = false; }, {}},
    };
    return cases;
}

} // namespace

// Qt Test runs the private slots as tests and pairs a slot with the one of the same name plus
// _data, which supplies its rows. Renaming one of a pair without the other breaks that link.
class TestBidRecord : public QObject {
    Q_OBJECT
private slots:
    void purchaseAndSale();
    void bidRecord_data();
    void bidRecord();
    void editRecord_data();
    void editRecord();
    void priceCheckRecord();
    void reglamentRecord_data();
    void reglamentRecord();
    void reglamentClOverDataSet();
};

void TestBidRecord::purchaseAndSale()
{
    // The unchanged forms are compared first, because the table-driven tests build their
    // expectations on these two records. If this test fails, look here before reading failures in
    // the others.
    QCOMPARE(workspace::BidRecord(fixtures::purchaseForm()), kPurchaseRecord);
    QCOMPARE(workspace::BidRecord(fixtures::saleForm()), kSaleRecord);
}

void TestBidRecord::bidRecord_data()
{
    // An index is enough to reach the case and spares FormCase, with its std::function, from
    // having to be a type that a test column can store.
    QTest::addColumn<int>("index");
    for (int i = 0; i < bidCases().size(); ++i)
        QTest::newRow(bidCases()[i].name) << i;
}

void TestBidRecord::bidRecord()
{
    QFETCH(int, index);
    const FormCase &c = bidCases()[index];
    NewBidForm form = c.sale ? fixtures::saleForm() : fixtures::purchaseForm();
    c.change(form);
    const QStringList record = workspace::BidRecord(form);
    // Ties the hand-written 50 elements to the constant, so changing the record's length in one
    // place only is noticed.
    QCOMPARE(record.size(), workspace::kBidRecordSize);
    QCOMPARE(record, withChanges(c.sale ? kSaleRecord : kPurchaseRecord, c.expected));
}

void TestBidRecord::editRecord_data()
{
    QTest::addColumn<bool>("sale");
    QTest::addColumn<int>("change");
    QTest::addColumn<Elements>("expected");

    // Elements every edit of these forms changes against the filing record.
    const Elements fromBid = {{3, "4100"}, {4, "9051"}, {17, "78"}, {18, "502"}, {22, "88123"},
                              {38, "13"},  {24, ""},    {45, "0"},  {47, ""}};
    // A row's own entries are written last and so win over the common ones. The sale row relies on
    // this: 45 is "0" in the common set and "112" in the row.
    auto plus = [&](Elements more) {
        Elements e = fromBid;
        for (auto it = more.cbegin(); it != more.cend(); ++it)
            e[it.key()] = it.value();
        return e;
    };
    // The number in the third column selects a case of the switch in editRecord; 0 matches none
    // and leaves the form as the fixture made it.
    QTest::newRow("purchase") << false << 0 << fromBid;
    QTest::newRow("client firm and contract are the stored bid's") << false << 1 << fromBid;
    QTest::newRow("location sent for purchases") << false << 2 << plus({{34, "Склад биржи"}});
    QTest::newRow("free-text size 3002")
        << false << 3 << plus({{12, "Лист 2х1250х2500 по чертежу"}, {40, "3002"}});
    QTest::newRow("size by specification stays the lookup's")
        << false << 4 << plus({{12, "см. спецификацию"}, {40, "3001"}});
    // Editing differs from filing here: unit 166 sends what the field holds, "0,001" with a comma,
    // where BidRecord puts its own "0.001".
    QTest::newRow("unit 166 sends the field") << false << 5 << plus({{6, "166"}, {37, "0,001"}});
    QTest::newRow("tonne sends 1") << false << 6 << plus({{6, "168"}, {37, "1"}});
    QTest::newRow("catalogue values as whole numbers") << false << 7 << plus({{39, "345"}, {42, "208"}});
    QTest::newRow("sale in warehouse session sends the field's text")
        << true << 0 << plus({{45, "112"}, {49, "42"}});
}

void TestBidRecord::editRecord()
{
    QFETCH(bool, sale);
    QFETCH(int, change);
    QFETCH(Elements, expected);
    NewBidForm form = sale ? fixtures::saleForm() : fixtures::purchaseForm();
    // Each value differs from its counterpart in the form, for example session 4100 against 4321,
    // so an element taken from the wrong source can't pass by coincidence.
    const workspace::EditedBid bid{"4100", "9051", "78", "502", "88123", "13", "Лист 2х1250х2500 по чертежу"};
    switch (change) {
    case 1:
        // Unlike filing, hiding the client causes no fallback to the signed-in firm: element 4 is
        // still the stored 9051.
        form.client = fixtures::hidden();
        break;
    case 2:
        // The same lookup leaves element 34 empty when a purchase is filed, but an edit sends its
        // text.
        form.location = lookup("3", "Склад биржи");
        break;
    case 3:
        // With code 3002 and no text in the lookup, element 12 has to come from the last value of
        // the stored bid, its free-text size.
        form.size = lookup("3002", "");
        form.size.visible = false;
        break;
    case 4:
        // The text would turn the code into 9001 when filing; an edit keeps 3001 in element 40.
        form.size = lookup("3001", "см. спецификацию");
        break;
    case 5:
        form.edIzm = lookup("166", "кг");
        form.cefEdIzm = edit("0,001");
        break;
    case 6:
        form.edIzm = lookup("168", "т");
        form.cefEdIzm = edit("0,5"); // the tonne ignores it
        break;
    case 7:
        // Codes are sent as whole numbers, so "345,0" becomes "345" and the leading zero of "0208"
        // is dropped.
        form.good.value = "345,0";
        form.standart.value = "0208";
        break;
    default:
        break;
    }
    QCOMPARE(workspace::EditRecord(form, bid), withChanges(sale ? kSaleRecord : kPurchaseRecord, expected));
}

void TestBidRecord::priceCheckRecord()
{
    const QStringList withVat = workspace::PriceCheckRecord(kPurchaseRecord, "17.12.2026");
    // Elements 1 to 11 are picked from bid record positions 39, 41, 40, 42, 46, 29, 15, 9, 1, 26
    // and 6, in that order, and the date passed in comes last. The values in those positions are
    // distinct, so a swapped pair would show.
    QCOMPARE(withVat, QStringList({"", "345", "91", "678", "5114", "85", "30", "20", "1234,56", "1250,5",
                                   "933", "796", "17.12.2026"}));

    NewBidForm form = fixtures::purchaseForm();
    form.withNds = false;
    form.size = lookup("3001", "см. спецификацию");
    // Built through BidRecord rather than from a literal, so the size code substituted there is
    // seen to reach the price check.
    const QStringList noVat = workspace::PriceCheckRecord(workspace::BidRecord(form), "18.12.2026");
    QCOMPARE(noVat.size(), workspace::kPriceCheckRecordSize);
    QCOMPARE(noVat[3], "9001"); // the size the bid record sends
    // The bid record leaves the rate empty without VAT, but the price check needs a number in that
    // position.
    QCOMPARE(noVat[7], "0");
    QCOMPARE(noVat[12], "18.12.2026");

    // A short record (never built here, but never a crash) gives empty elements.
    QCOMPARE(workspace::PriceCheckRecord({}, "x").size(), workspace::kPriceCheckRecordSize);
}

void TestBidRecord::reglamentRecord_data()
{
    // Status decides where element 5 comes from. With 0 it is id_naprav1 as it stands; with 1 it
    // is worked out from the word in id_naprav, "1" for "покупка" in either capitalisation and "2"
    // otherwise. The rows give the unused field a conflicting value, such as "продажа" beside "1",
    // so reading the wrong one fails.
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("naprav");
    QTest::addColumn<QString>("naprav1");
    QTest::addColumn<QString>("element5");
    QTest::newRow("own bid: id_naprav1") << 0 << "продажа"
                                         << "1"
                                         << "1";
    QTest::newRow("own bid: id_naprav1 sale") << 0 << "покупка"
                                              << "2"
                                              << "2";
    QTest::newRow("withdrawn purchase") << 1 << "покупка"
                                        << "9"
                                        << "1";
    QTest::newRow("withdrawn purchase, capital") << 1 << "Покупка"
                                                 << ""
                                                 << "1";
    QTest::newRow("withdrawn sale") << 1 << "продажа"
                                    << "1"
                                    << "2";
    QTest::newRow("withdrawn, empty direction") << 1 << ""
                                                << "1"
                                                << "2";
}

void TestBidRecord::reglamentRecord()
{
    QFETCH(int, status);
    QFETCH(QString, naprav);
    QFETCH(QString, naprav1);
    QFETCH(QString, element5);

    // Each field answers with its own name, so every element shows where it came from.
    const workspace::FieldText field = [&](const QString &name) {
        if (name == u"id_naprav")
            return naprav;
        if (name == u"id_naprav1")
            return naprav1;
        return "<" + name + ">";
    };
    const auto record = workspace::ReglamentRecord(status, field);
    // Must come before the dereference below: there is no record for some statuses, and a failed
    // QVERIFY leaves the test.
    QVERIFY(record);
    // Starts with 50 null strings, which compare equal to empty ones, so positions missing from
    // the map are checked to be empty.
    QStringList expected(workspace::kBidRecordSize);
    const QMap<int, QString> filled = {
        {1, "lot_value"},
        {3, "id_session"},
        {4, "name_client"},
        {6, "ed_izm"},
        {9, "start_price"},
        {17, "id_trader"},
        {18, "id_saler"},
        {20, "vat"},
        {21, "DELIVERY_DAY_FROM"},
        {22, "id_good"},
        {23, "ID_OKRB"},
        {26, "code_val"},
        {29, "PREPAY_PERCENT"},
        {34, "LOCATION"},
        {35, "DELIVERY_CONDITION"},
        {36, "usl_opl"},
        {38, "code_subgroup"},
        {39, "code_good"},
        {40, "code_size"},
        {41, "code_marka"},
        {42, "code_standart"},
        {43, "code_ctnved"},
        {44, "code_firm_made"},
        {45, "code_countries"},
        {46, "id_usl_post"},
        {49, "WAREHOUSE_NUM_REAL"},
    };
    for (auto it = filled.cbegin(); it != filled.cend(); ++it)
        expected[it.key()] = "<" + it.value() + ">";
    // Kept out of the map because its source depends on the row's status.
    expected[5] = element5;
    QCOMPARE(*record, expected);

    int calls = 0;
    QStringList sent;
    // The callback stands in for the server call. Its answer, -101, has to come back unchanged,
    // which shows that ReglamentCl passes the result on instead of interpreting it.
    const int answer = workspace::ReglamentCl(status, field, [&](const QStringList &r) {
        ++calls;
        sent = r;
        return -101;
    });
    QCOMPARE(answer, -101);
    QCOMPARE(calls, 1);
    QCOMPARE(sent, expected);

    // Any other list: no record, no call, allowed.
    QVERIFY(!workspace::ReglamentRecord(2, field));
    // The comma expression counts the call and would answer -100. A result of 0 with the count
    // still at 1 therefore proves that the callback was not run.
    QCOMPARE(workspace::ReglamentCl(-1, field, [&](const QStringList &) { return ++calls, -100; }), 0);
    QCOMPARE(calls, 1);
}

void TestBidRecord::reglamentClOverDataSet()
{
    using tradingservice::FieldKind;
    // The own-bids list as the server sends it: upper-case names, typed values; the record
    // takes each field's text from the current row.
    const QStringList texts = {"ID_SESSION",
                               "NAME_CLIENT",
                               "ID_NAPRAV1",
                               "ED_IZM",
                               "ID_TRADER",
                               "ID_SALER",
                               "VAT",
                               "DELIVERY_DAY_FROM",
                               "ID_GOOD",
                               "ID_OKRB",
                               "CODE_VAL",
                               "PREPAY_PERCENT",
                               "LOCATION",
                               "DELIVERY_CONDITION",
                               "USL_OPL",
                               "CODE_SUBGROUP",
                               "CODE_GOOD",
                               "CODE_SIZE",
                               "CODE_MARKA",
                               "CODE_STANDART",
                               "CODE_CTNVED",
                               "CODE_FIRM_MADE",
                               "CODE_COUNTRIES",
                               "ID_USL_POST"};
    // Field definitions and both rows are filled in parallel, so a column's position has to be the
    // same in all three lists.
    QList<tradingservice::FieldDef> fields = {testutil::field("LOT_VALUE", FieldKind::Float),
                                              testutil::field("START_PRICE", FieldKind::Float),
                                              testutil::field("WAREHOUSE_NUM_REAL", FieldKind::Int)};
    QVariantList first = {1.0, 10.0, 5};
    QVariantList second = {12.5, 1234.56, QVariant()};
    for (const QString &name : texts) {
        fields << testutil::field(name, FieldKind::WideString);
        // The prefixes tell the rows apart: an "a-" value in the record would mean that the first
        // row was read instead of the current one.
        first << QVariant("a-" + name.toLower());
        second << QVariant("b-" + name.toLower());
    }
    // Declared before the dataset that keeps a pointer to it, so it is destroyed after it.
    testutil::RecordingSource source;
    // The key has to equal the provider name set on the dataset below, since that is how its
    // packet is found on opening.
    source.packets["DataSetProviderOLDZAJAV"] = testutil::packet(fields, {first, second});
    tradingservice::ClientDataSet bids("ClientDataSetOLDZAJAV");
    bids.setSource(&source);
    bids.setProviderName("DataSetProviderOLDZAJAV");
    bids.open();
    // Rows count from zero, so this is the second one, with 12.5, 1234.56 and a null warehouse
    // number.
    bids.setCurrentRow(1);

    // The record asks for names such as id_session while the dataset has ID_SESSION, so this also
    // depends on field lookup ignoring case. Typed numbers come out with a decimal point, unlike
    // the form's comma.
    const QStringList record = *workspace::ReglamentRecord(0, workspace::currentRowText(bids));
    QCOMPARE(record[1], "12.5");
    QCOMPARE(record[3], "b-id_session");
    QCOMPARE(record[5], "b-id_naprav1");
    QCOMPARE(record[9], "1234.56");
    QCOMPARE(record[46], "b-id_usl_post");
    QCOMPARE(record[49], "");
    // Of 50 elements 27 are filled from fields, 26 by the mapping and one by the direction, which
    // leaves 23 empty; the null number makes 24.
    QCOMPARE(record.count(QString()), 50 - 27 + 1); // and the null warehouse number

    // The withdrawn-bids list lacks id_naprav: the rules check fails with the dataset's error.
    QVERIFY_THROWS_EXCEPTION(tradingservice::DataSetError,
                             workspace::ReglamentRecord(1, workspace::currentRowText(bids)));
}

// Supplies a main without a GUI application, so the tests need no display. The moc include below
// it is required because the Q_OBJECT class is defined in a source file, not a header.
QTEST_GUILESS_MAIN(TestBidRecord)
#include "test_bidrecord.moc"
