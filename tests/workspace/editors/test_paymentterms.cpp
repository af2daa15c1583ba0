/*
 * Takes payment terms from bare numbers up to the saved bid. The first tests call PaymentTermsText
 * and PaymentTermsRecord directly with tables of percent, prepayment days, remaining days and a
 * notice flag; the later ones show the same records in TFormUslOplEdit, save them with
 * SavePaymentTerms and run the modal EditPaymentTerms. FakeWindow plays the bid window whose
 * numbers and text fields are written through its TermsFieldBinding. The lists offered to the
 * trader come either from the constant Lists or from a data set that init() rebuilds before each
 * test, and both hold the same values in the same order.
 */
#include "editordriver.h"
#include "screenshot.h"
#include "workspace/editors/paymenttermsedit.h"
#include "workspace/editors/propertygrid.h"
#include "workspace/editors/termsfieldbinding.h"

#include "datasettestutil.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace workspace;
using tradingservice::ClientDataSet;
using tradingservice::FieldKind;

// Lets the lists travel as a test data column and come back through QFETCH. It has to stand
// outside any namespace and before the first use of the type as a column.
Q_DECLARE_METATYPE(workspace::PaymentTermsLists)

namespace {

// The wordings as the trader reads them, typed here independently of the code.
const QString Remain30 = QStringLiteral("Оплата в течение 30 банковских дней по факту поставки");
// The second share is what the first leaves over: 100 - 30 = 70, due within the 60 remaining days.
const QString Prepay30 =
    QStringLiteral("Предоплата 30% в течение 5 банковских дней с момента регистрации договора на "
                   "бирже и 70% в течение 60 банковских дней по факту поставки");
const QString Exchange100 = QStringLiteral("Оплата 100% на счет биржи в течение 1 банковских дней с момента "
                                           "регистрации договора на бирже, при условии "
                                           "получения уведомления о готовности товара к отгрузке");
// The delivery period expected for session type 8 once there are payment terms; its 2 days are the
// same 2 that DeliveryDaysNew must then hold.
const QString Notice2 = QStringLiteral(
    "В течение 2 календарных дней с момента размещения в Персональном разделе продавца уведомления о "
    "поступлении оплаты на счет биржи согласно условиям биржевой сделки");

// Used both as the key of the packet in m_source and as the data set's provider name; the fetch
// finds its rows only while the two agree.
const QString Provider = QStringLiteral("dtstprvdrSroki1");

// Percentages (group 2) start with 30 so that "the first allowed" differs from 0.
const PaymentTermsLists Lists{{30, 0, 50, 100}, {3, 5, 10}, {30, 60}};

// Builds the rows that EditPaymentTerms turns into its lists. Taken group by group in row order
// they give Lists again: group 2 is 30, 0, 50, 100, group 3 is 3, 5, 10 and group 4 is 30, 60.
tradingservice::DataPacket srokiPacket()
{
    // The groups are mixed and the percentages unsorted on purpose of the checks below:
    // windowComposesAndSaves expects each list in row order, and the group 1 values 10 and 2 in
    // none of them.
    QList<QVariantList> rows{{1, 10},  {2, 30}, {3, 3},  {2, 0},  {2, 50}, {4, 30},
                             {2, 100}, {3, 5},  {3, 10}, {4, 60}, {1, 2}};
    // The fields must stay in the order of the row values, group first, then value.
    return testutil::packet({testutil::field("CONDITION_GROUP", FieldKind::Int),
                             testutil::field("CONDITION_VALUE", FieldKind::Int)},
                            rows);
}

// Holds what a bid window lends to the payment terms code: the numbers, the two text fields and
// the binding over them. Tests read the plain members to see what was written through the binding.
struct FakeWindow {
    int PrepayPercentNew = 0;
    int PrepayDaysNew = 0;
    int RemainDaysNew = 0;
    int DeliveryDaysNew = 0;
    int DeliveryDayFromNew = 0;
    QLineEdit cxBEUslOpl;
    QLineEdit cxBEDeliveryPeriod;
    // Must stay the last member. Members are initialised in order of declaration, and the binding
    // is given the five numbers and the addresses of the two fields above.
    TermsFieldBinding terms{PrepayPercentNew,   PrepayDaysNew, RemainDaysNew,      DeliveryDaysNew,
                            DeliveryDayFromNew, &cxBEUslOpl,   &cxBEDeliveryPeriod};

    // Sets the numbers directly but the text through the binding, so that field and tooltip start
    // equal; saveWritesIntoTheWindows compares the two even for the window that is not written to.
    void setTerms(int percent, int days, int remain, const QString &text)
    {
        PrepayPercentNew = percent;
        PrepayDaysNew = days;
        RemainDaysNew = remain;
        terms.setPaymentTermsText(text);
    }
    // The order percent, days, remain is the one the expected lists in the tests use.
    QList<int> numbers() const { return {PrepayPercentNew, PrepayDaysNew, RemainDaysNew}; }
};

// Turns a missing number into an invalid QVariant, so a comparison can tell "none" from 0.
QVariant optional(std::optional<int> v)
{
    return v ? QVariant(*v) : QVariant();
}

// The reverse of optional(). Validity decides and not the value, so QVariant(0) stays a real 0
// while a default QVariant becomes nullopt.
std::optional<int> fromVariant(const QVariant &v)
{
    return v.isValid() ? std::optional<int>(v.toInt()) : std::nullopt;
}

// Returns the texts a row offers in the order offered, so that comparing lists also checks the
// order.
QStringList choiceTexts(const PropertyGrid &grid, const QString &row)
{
    QStringList texts;
    for (const PropertyGrid::Choice &c : grid.choices(row))
        texts.append(c.text);
    return texts;
}

// Finds the row's combo box by its object name, which equals the row name, and hands it to the
// overload that picks by text.
bool pick(QWidget *window, const QString &row, const QString &text)
{
    return pick(window->findChild<QComboBox *>(row), text);
}

} // namespace

class TestPaymentTerms : public QObject {
    Q_OBJECT

    testutil::RecordingSource m_source;
    // Keeps a plain pointer to m_source, so it is declared after it and thus destroyed before it.
    std::unique_ptr<ClientDataSet> m_sroki;

private slots:
    // QTest calls this before every test function and again before every data row, so no row sees
    // the fetches or data of another.
    void init()
    {
        // Assigning in place clears the recorded calls and keeps the address, which the previous
        // data set still holds until it is replaced below. The count of one call in
        // windowComposesAndSaves relies on this reset.
        m_source = {};
        m_source.packets.insert(Provider, srokiPacket());
        m_sroki = std::make_unique<ClientDataSet>(QStringLiteral("clntdtSroki"));
        m_sroki->setSource(&m_source);
        m_sroki->setProviderName(Provider);
    }

    // The three numbers are QVariant columns because each may be missing. Kind 1 counts the days
    // from the registration of the contract, kind 2 from the invoice; notice 1 selects the payment
    // to the exchange, but only together with kind 1.
    void wording_data()
    {
        QTest::addColumn<QVariant>("percent");
        QTest::addColumn<QVariant>("days");
        QTest::addColumn<QVariant>("remain");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("notice");
        QTest::addColumn<QString>("text");
        const QVariant none;
        QTest::newRow("0%") << QVariant(0) << QVariant(5) << QVariant(30) << 1 << 0 << Remain30;
        // With 0 % there is no prepayment clause, so neither the kind nor the notice shows in the
        // text.
        QTest::newRow("0%, invoice, notice")
            << QVariant(0) << QVariant(5) << QVariant(30) << 2 << 1 << Remain30;
        QTest::newRow("30% from registration")
            << QVariant(30) << QVariant(5) << QVariant(60) << 1 << 0 << Prepay30;
        // At 100 % nothing is left to pay after delivery, so the 60 remaining days do not appear.
        QTest::newRow("100% from registration")
            << QVariant(100) << QVariant(5) << QVariant(60) << 1 << 0
            << "Предоплата 100% в течение 5 банковских дней с момента регистрации договора на бирже";
        QTest::newRow("100% to the exchange")
            << QVariant(100) << QVariant(1) << QVariant(30) << 1 << 1 << Exchange100;
        // The exchange wording still gets the second clause when a share is left: 100 - 30 = 70.
        QTest::newRow("30% to the exchange") << QVariant(30) << QVariant(1) << QVariant(60) << 1 << 1
                                             << "Оплата 30% на счет биржи в течение 1 банковских дней с "
                                                "момента регистрации договора на бирже, при "
                                                "условии получения уведомления о готовности товара к "
                                                "отгрузке и 70% в течение 60 банковских дней по "
                                                "факту поставки";
        QTest::newRow("50% from the invoice")
            << QVariant(50) << QVariant(10) << QVariant(60) << 2 << 0
            << "Предоплата 50% в течение 10 банковских дней с момента выставления счета и 50% в течение 60 "
               "банковских дней по факту поставки";
        // Kind 2 wins over the notice: the text is the ordinary invoice wording without the
        // exchange.
        QTest::newRow("100% from the invoice, notice")
            << QVariant(100) << QVariant(10) << QVariant(60) << 2 << 1
            << "Предоплата 100% в течение 10 банковских дней с момента выставления счета";
        QTest::newRow("no percentage") << none << QVariant(5) << QVariant(60) << 1 << 0 << QString();
        // A missing number empties the text even where the wording would not use it: days at 0 %
        // here, remaining days at 100 % in the next row.
        QTest::newRow("no prepayment days") << QVariant(0) << none << QVariant(60) << 1 << 0 << QString();
        QTest::newRow("no remaining days") << QVariant(100) << QVariant(5) << none << 1 << 0 << QString();
        QTest::newRow("negative percentage")
            << QVariant(-5) << QVariant(5) << QVariant(60) << 1 << 0 << QString();
    }
    // Passes the row's numbers on unchanged, with invalid variants becoming nullopt, and compares
    // the whole text.
    void wording()
    {
        QFETCH(QVariant, percent);
        QFETCH(QVariant, days);
        QFETCH(QVariant, remain);
        QFETCH(int, kind);
        QFETCH(int, notice);
        QFETCH(QString, text);
        QCOMPARE(PaymentTermsText(fromVariant(percent), fromVariant(days), fromVariant(remain), kind, notice),
                 text);
    }

    // Each row gives the raw numbers and what PaymentTermsRecord must make of them. Percent and
    // remain are variants because an empty list can leave them without a value; the days always
    // end up as a number.
    void normalisation_data()
    {
        QTest::addColumn<QList<int>>("input"); // percent, days, remain, notice
        QTest::addColumn<PaymentTermsLists>("lists");
        QTest::addColumn<QVariant>("percent");
        QTest::addColumn<int>("days");
        QTest::addColumn<QVariant>("remain");
        QTest::addColumn<QList<int>>("offeredPercents");
        QTest::addColumn<bool>("changed"); // saved as normalised

        const QList<int> all = Lists.percents;
        QTest::newRow("kept") << QList<int>{30, 5, 60, 0} << Lists << QVariant(30) << 5 << QVariant(60) << all
                              << false;
        // 150 lies above 100, so it is replaced by the first entry of the list, 30, and not by the
        // nearest bound.
        QTest::newRow("150%: first allowed")
            << QList<int>{150, 5, 60, 0} << Lists << QVariant(30) << 5 << QVariant(60) << all << true;
        QTest::newRow("-1%: first allowed")
            << QList<int>{-1, 5, 60, 0} << Lists << QVariant(30) << 5 << QVariant(60) << all << true;
        QTest::newRow("0% kept") << QList<int>{0, 5, 60, 0} << Lists << QVariant(0) << 5 << QVariant(60)
                                 << all << false;
        QTest::newRow("100% kept") << QList<int>{100, 5, 60, 0} << Lists << QVariant(100) << 5 << QVariant(60)
                                   << all << false;
        // Days outside 3 to 15 become 3 from either side: 2 gives 3, and so does 16 in the next
        // row.
        QTest::newRow("2 days: 3") << QList<int>{30, 2, 60, 0} << Lists << QVariant(30) << 3 << QVariant(60)
                                   << all << true;
        QTest::newRow("16 days: 3") << QList<int>{30, 16, 60, 0} << Lists << QVariant(30) << 3 << QVariant(60)
                                    << all << true;
        // 15 is kept although the list has only 3, 5 and 10: the range decides, not the list.
        QTest::newRow("15 days kept")
            << QList<int>{30, 15, 60, 0} << Lists << QVariant(30) << 15 << QVariant(60) << all << false;
        // 0 is a valid percentage and stays, while 0 days becomes 3 and 0 remaining days becomes
        // 30, the first in the list. Those replacements alone make the record count as changed.
        QTest::newRow("new form: zeros")
            << QList<int>{0, 0, 0, 0} << Lists << QVariant(0) << 3 << QVariant(30) << all << true;
        // A positive number of remaining days is kept even when the list does not offer it.
        QTest::newRow("remaining 70 kept")
            << QList<int>{30, 5, 70, 0} << Lists << QVariant(30) << 5 << QVariant(70) << all << false;
        // With the notice set, 30 % and 5 days give way to 100 % and 1 day, and 100 is the only
        // percentage offered.
        QTest::newRow("type 8") << QList<int>{30, 5, 0, 1} << Lists << QVariant(100) << 1 << QVariant(30)
                                << QList<int>{100} << true;
        // The forced 100 % does not depend on the list, but the offer does: without 100 in the
        // list nothing is offered.
        QTest::newRow("type 8 without 100 in the list")
            << QList<int>{0, 5, 60, 1} << PaymentTermsLists{{30}, {3}, {60}} << QVariant(100) << 1
            << QVariant(60) << QList<int>{} << true;
        // An invalid percentage with no list to replace it from becomes "none", and that counts as
        // a change.
        QTest::newRow("no percentages: none") << QList<int>{150, 5, 60, 0} << PaymentTermsLists{{}, {3}, {60}}
                                              << QVariant() << 5 << QVariant(60) << QList<int>{} << true;
        QTest::newRow("no percentages, 50% kept")
            << QList<int>{50, 5, 60, 0} << PaymentTermsLists{{}, {3}, {60}} << QVariant(50) << 5
            << QVariant(60) << QList<int>{} << false;
        // Here the missing value is the remaining days, and unlike the missing percentage above it
        // does not mark the record as changed.
        QTest::newRow("no remaining days: none")
            << QList<int>{30, 5, 0, 0} << PaymentTermsLists{{30}, {3}, {}} << QVariant(30) << 5 << QVariant()
            << QList<int>{30} << false;
    }
    // Builds the record for metal group 1 and reads back every normalised number, the offered
    // percentages and the changed flag.
    void normalisation()
    {
        QFETCH(QList<int>, input);
        QFETCH(PaymentTermsLists, lists);
        QFETCH(QVariant, percent);
        QFETCH(int, days);
        QFETCH(QVariant, remain);
        QFETCH(QList<int>, offeredPercents);
        QFETCH(bool, changed);

        const PaymentTermsRecord record({input[0], input[1], input[2], input[3]}, lists, 1);
        QCOMPARE(optional(record.percent()), percent);
        QCOMPARE(record.prepayDays(), days);
        QCOMPARE(optional(record.remainDays()), remain);
        QCOMPARE(record.offered().percents, offeredPercents);
        QCOMPARE(record.changed(), changed);
        // Until all three numbers are there, there is no wording.
        QCOMPARE(record.text().isEmpty(), !percent.isValid() || !remain.isValid());
    }

    // Which rows are visible depends on the percentage, and the day kind row also on metal group
    // 9. The defer column is the share left over, 100 - percent: 30 gives 70.
    void rowsFollowThePercentage_data()
    {
        QTest::addColumn<int>("percent");
        QTest::addColumn<int>("notice");
        QTest::addColumn<int>("metallGroup");
        QTest::addColumn<bool>("prepayDays");
        QTest::addColumn<bool>("dayKind");
        QTest::addColumn<bool>("afterDelivery");
        QTest::addColumn<QString>("defer");
        QTest::newRow("0%") << 0 << 0 << 1 << false << false << true << "100";
        QTest::newRow("30%") << 30 << 0 << 1 << true << false << true << "70";
        QTest::newRow("100%") << 100 << 0 << 1 << true << false << false << "0";
        QTest::newRow("0%, group 9") << 0 << 0 << 9 << false << false << true << "100";
        QTest::newRow("30%, group 9") << 30 << 0 << 9 << true << true << true << "70";
        QTest::newRow("100%, group 9") << 100 << 0 << 9 << true << true << false << "0";
        // The input is 0 %, but the notice turns it into 100 %, so the days are shown and nothing
        // is deferred.
        QTest::newRow("type 8") << 0 << 1 << 1 << true << false << false << "0";
    }
    void rowsFollowThePercentage()
    {
        QFETCH(int, percent);
        QFETCH(int, notice);
        QFETCH(int, metallGroup);
        QFETCH(bool, prepayDays);
        QFETCH(bool, dayKind);
        QFETCH(bool, afterDelivery);
        QFETCH(QString, defer);

        TFormUslOplEdit form;
        form.setRecord(PaymentTermsRecord({percent, 5, 60, notice}, Lists, metallGroup));
        form.show();
        const PropertyGrid *grid = form.grid();
        QVERIFY(grid->isRowVisible("PrepayPercent"));
        QCOMPARE(grid->isRowVisible("PrepayDays"), prepayDays);
        QCOMPARE(grid->isRowVisible("PrepayDayKind"), dayKind);
        // The category and the row inside it must appear and disappear together.
        QCOMPARE(grid->isRowVisible("catAfterDelivery"), afterDelivery);
        QCOMPARE(grid->isRowVisible("RemainDays"), afterDelivery);
        QCOMPARE(grid->displayText("DeferPercent"), defer);
        // The text in the grid has to be the record's own text, whatever the row.
        QCOMPARE(grid->wording(), form.record().text());
    }

    // In metal group 9 the trader chooses what the prepayment days count from. The test follows
    // the choice through the wording, and through a percentage of 0, which drops the choice.
    void invoiceDayKindInGroup9()
    {
        TFormUslOplEdit form;
        form.setRecord(PaymentTermsRecord({30, 5, 60, 0}, Lists, 9));
        form.show();
        PropertyGrid *grid = form.grid();
        // The leading spaces belong to the choices, and pick() below needs them too.
        QCOMPARE(choiceTexts(*grid, "PrepayDayKind"),
                 (QStringList{" выставления счета", " регистрации договора на бирже"}));
        QCOMPARE(grid->displayText("PrepayDayKind"), QStringLiteral(" выставления счета"));
        QCOMPARE(grid->wording(),
                 QStringLiteral("Предоплата 30% в течение 5 банковских дней с момента выставления "
                                "счета и 70% в течение 60 банковских дней по факту поставки"));

        QVERIFY(pick(&form, "PrepayDayKind", " регистрации договора на бирже"));
        QCOMPARE(grid->wording(), Prepay30);

        // Hidden with 0 % and back to the invoice when shown again.
        QVERIFY(pick(&form, "PrepayPercent", "0"));
        QVERIFY(!grid->isRowVisible("PrepayDayKind"));
        QCOMPARE(grid->wording(), QStringLiteral("Оплата в течение 60 банковских дней по факту поставки"));
        // Only the day kind falls back; the 5 days chosen before survive the detour over 0 %, as
        // the wording below shows.
        QVERIFY(pick(&form, "PrepayPercent", "50"));
        QVERIFY(grid->isRowVisible("PrepayDayKind"));
        QCOMPARE(grid->displayText("PrepayDayKind"), QStringLiteral(" выставления счета"));
        QVERIFY(
            grid->wording().contains(QStringLiteral("Предоплата 50% в течение 5 банковских дней с момента "
                                                    "выставления счета и 50%")));
    }

    // Both windows start with 50, 7, 45, so any other number was written by the save. Tab 0 is the
    // new bid and writes to the main window, tab 4 writes to the edit window.
    void saveWritesIntoTheWindows_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QList<int>>("chosen"); // percent, days, remain
        QTest::addColumn<QList<int>>("main");
        QTest::addColumn<QList<int>>("edit");
        QTest::addColumn<int>("wordingIn"); // 0 main, 1 edit
        QTest::newRow("new bid, 30%")
            << 0 << QList<int>{30, 5, 60} << QList<int>{30, 5, 60} << QList<int>{50, 7, 45} << 0;
        // A number without a meaning for the percentage is written as 0: the remaining days at 100
        // %, the prepayment days at 0 % in the next row.
        QTest::newRow("new bid, 100%: no remaining days")
            << 0 << QList<int>{100, 5, 60} << QList<int>{100, 5, 0} << QList<int>{50, 7, 45} << 0;
        QTest::newRow("new bid, 0%: no prepayment days")
            << 0 << QList<int>{0, 5, 60} << QList<int>{0, 0, 60} << QList<int>{50, 7, 45} << 0;
        // Saving from tab 4 sets the main window's prepayment and remaining days to 0 but leaves
        // its percentage at 50.
        QTest::newRow("edit: the new bid's days reset")
            << 4 << QList<int>{30, 5, 60} << QList<int>{50, 0, 0} << QList<int>{30, 5, 60} << 1;
        QTest::newRow("edit, 0%") << 4 << QList<int>{0, 5, 60} << QList<int>{50, 0, 0} << QList<int>{0, 0, 60}
                                  << 1;
        // -1 matches neither loop index below, so both text fields must keep their old wording.
        QTest::newRow("other tab: only the reset")
            << 2 << QList<int>{30, 5, 60} << QList<int>{50, 0, 0} << QList<int>{50, 7, 45} << -1;
    }
    void saveWritesIntoTheWindows()
    {
        QFETCH(int, tab);
        QFETCH(QList<int>, chosen);
        QFETCH(QList<int>, main);
        QFETCH(QList<int>, edit);
        QFETCH(int, wordingIn);

        FakeWindow mainWindow, editWindow;
        mainWindow.setTerms(50, 7, 45, "прежние");
        editWindow.setTerms(50, 7, 45, "прежние");
        // Starts from the windows' old numbers and is then changed through the setters, as a
        // trader's choices would do.
        PaymentTermsRecord record({50, 7, 45, 0}, Lists, 1);
        record.setPercent(chosen[0]);
        record.setPrepayDays(chosen[1]);
        record.setRemainDays(chosen[2]);

        TPaymentTermsParams params{50, 7, 45, 0};
        bool changed = false;
        SavePaymentTerms(record, params, changed, {tab, &mainWindow.terms, &editWindow.terms});

        QVERIFY(changed);
        // The parameters take the numbers as chosen, without the zeroing the windows get: after
        // 100, 5, 60 they still say 60 where the window has 0.
        QCOMPARE((QList<int>{params.PrepayPercent, params.PrepayDays, params.RemainDays}), chosen);
        QCOMPARE(mainWindow.numbers(), main);
        QCOMPARE(editWindow.numbers(), edit);
        // Index 0 is the main window and 1 the edit window, matching the wordingIn column.
        for (int i = 0; i < 2; ++i) {
            const QLineEdit &field = i == 0 ? mainWindow.cxBEUslOpl : editWindow.cxBEUslOpl;
            QCOMPARE(field.text(), i == wordingIn ? record.text() : QStringLiteral("прежние"));
            QCOMPARE(field.toolTip(), field.text());
        }
    }

    // What the delivery period becomes after the payment terms were edited. Outside type 8 the
    // text is emptied and the numbers stay 10 and 1; type 8 with terms fills in its own text and
    // the numbers 2 and 3.
    void deliveryPeriodAfterPaymentTerms_data()
    {
        QTest::addColumn<QString>("terms");
        QTest::addColumn<int>("sessionType");
        QTest::addColumn<QString>("period");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QList<int>>("numbers"); // DeliveryDaysNew, DeliveryDayFromNew
        QTest::newRow("terms") << Remain30 << 0 << QString() << true << QList<int>{10, 1};
        QTest::newRow("no terms") << QString() << 0 << QString() << false << QList<int>{10, 1};
        QTest::newRow("type 8 with terms") << Exchange100 << 8 << Notice2 << false << QList<int>{2, 3};
        // Type 8 takes effect only with payment terms: an empty text gives the same result as "no
        // terms".
        QTest::newRow("type 8 without terms") << QString() << 8 << QString() << false << QList<int>{10, 1};
    }
    void deliveryPeriodAfterPaymentTerms()
    {
        QFETCH(QString, terms);
        QFETCH(int, sessionType);
        QFETCH(QString, period);
        QFETCH(bool, enabled);
        QFETCH(QList<int>, numbers);

        FakeWindow w;
        w.DeliveryDaysNew = 10;
        w.DeliveryDayFromNew = 1;
        w.terms.setDeliveryPeriodText(
            "В течение 10 календарных дней с момента регистрации договора на бирже");
        // Starts in the opposite state to the expected one, so the check passes only if the call
        // sets it.
        w.cxBEDeliveryPeriod.setEnabled(!enabled);
        AfterPaymentTermsEdit(w.terms, terms, sessionType);
        QCOMPARE(w.cxBEDeliveryPeriod.text(), period);
        QCOMPARE(w.cxBEDeliveryPeriod.toolTip(), period);
        QCOMPARE(w.cxBEDeliveryPeriod.isEnabled(), enabled);
        QCOMPARE((QList<int>{w.DeliveryDaysNew, w.DeliveryDayFromNew}), numbers);
    }

    // Runs the real modal window from an empty form to a saved bid, collecting what the window
    // shows and checking it after it has closed.
    void windowComposesAndSaves()
    {
        FakeWindow main;
        struct Seen {
            QStringList percents, days, remain;
            QString initial, afterPercent, final;
            bool daysHiddenAtFirst = false, daysShownAfterPick = false, picked = false;
        } seen;
        // Must be set up before EditPaymentTerms, which does not return until the window is
        // closed. The lambda fills seen by reference, and seen outlives that call.
        whenModal([&](QWidget *w) {
            auto *form = qobject_cast<TFormUslOplEdit *>(w);
            // Closing an unexpected window ends the modal loop, so the test fails on the checks
            // below instead of waiting.
            if (!form)
                return w->close();
            PropertyGrid *grid = form->grid();
            seen.percents = choiceTexts(*grid, "PrepayPercent");
            seen.days = choiceTexts(*grid, "PrepayDays");
            seen.remain = choiceTexts(*grid, "RemainDays");
            seen.initial = grid->wording();
            seen.daysHiddenAtFirst = !grid->isRowVisible("PrepayDays");
            seen.picked = pick(form, "PrepayPercent", "30");
            seen.afterPercent = grid->wording();
            seen.daysShownAfterPick = grid->isRowVisible("PrepayDays");
            // Stops at the first failed pick, so seen.picked is true only if all three succeeded.
            seen.picked = seen.picked && pick(form, "PrepayDays", "5") && pick(form, "RemainDays", "60");
            seen.final = grid->wording();
            saveScreenshot(*form, QStringLiteral("paymentterms"));
            form->saveButton()->click();
            // close() above returns bool, and a lambda with a deduced type needs the same type
            // from each return.
            return true;
        });
        TPaymentTermsParams params{0, 0, 0, 0};
        bool changed = false;
        // Tab 0 with no edit window, metal group 1. The zeros are normalised on opening to 0 %, 3
        // days and 30 days, which explains the first wording.
        QVERIFY(EditPaymentTerms(params, changed, nullptr, *m_sroki, {0, &main.terms, nullptr}, 1));
        QCOMPARE(m_source.calls.size(), 1);
        QCOMPARE(seen.percents, (QStringList{"30", "0", "50", "100"}));
        QCOMPARE(seen.days, (QStringList{"3", "5", "10"}));
        QCOMPARE(seen.remain, (QStringList{"30", "60"}));
        QCOMPARE(seen.initial, Remain30);
        QVERIFY(seen.daysHiddenAtFirst);
        QVERIFY(seen.picked);
        QVERIFY(seen.daysShownAfterPick);
        // After only the percentage was picked, the 3 and 30 come from that normalisation; the
        // share left is 100 - 30 = 70.
        QCOMPARE(seen.afterPercent,
                 QStringLiteral("Предоплата 30% в течение 3 банковских дней с момента регистрации "
                                "договора на бирже и 70% в течение 30 банковских дней по факту "
                                "поставки"));
        QCOMPARE(seen.final, Prepay30);
        QVERIFY(changed);
        QCOMPARE(main.numbers(), (QList<int>{30, 5, 60}));
        QCOMPARE(main.cxBEUslOpl.text(), Prepay30);
        QCOMPARE(main.cxBEUslOpl.toolTip(), Prepay30);
        QCOMPARE((QList<int>{params.PrepayPercent, params.PrepayDays, params.RemainDays}),
                 (QList<int>{30, 5, 60}));
    }

    // Changes a value first and then cancels, so there is something to discard.
    void windowCancelWritesNothing()
    {
        FakeWindow main;
        main.setTerms(30, 5, 60, Prepay30);
        bool picked = false;
        whenModal([&](QWidget *w) {
            picked = pick(w, "PrepayPercent", "100");
            if (auto *cancel = w->findChild<QPushButton *>("btnCancel"))
                cancel->click();
            else
                w->close();
        });
        TPaymentTermsParams params{30, 5, 60, 0};
        // Starts as true so that the false checked below must come from the call.
        bool changed = true;
        QVERIFY(!EditPaymentTerms(params, changed, nullptr, *m_sroki, {0, &main.terms, nullptr}, 1));
        QVERIFY(picked);
        QVERIFY(!changed);
        QCOMPARE(params.PrepayPercent, 30);
        QCOMPARE(main.numbers(), (QList<int>{30, 5, 60}));
        QCOMPARE(main.cxBEUslOpl.text(), Prepay30);
    }

    // The notice in the parameters stands for session type 8: one percentage, the exchange wording
    // and no rows for payment after delivery.
    void windowSessionType8()
    {
        FakeWindow main;
        struct Seen {
            QStringList percents;
            QString wording;
            // Starts as true, so the later check fails if the window never ran.
            bool afterDelivery = true;
        } seen;
        whenModal([&](QWidget *w) {
            auto *form = qobject_cast<TFormUslOplEdit *>(w);
            if (!form)
                return w->close();
            seen.percents = choiceTexts(*form->grid(), "PrepayPercent");
            seen.wording = form->grid()->wording();
            seen.afterDelivery = form->grid()->isRowVisible("catAfterDelivery");
            saveScreenshot(*form, QStringLiteral("paymentterms-type8"));
            form->saveButton()->click();
            return true;
        });
        TPaymentTermsParams params{0, 0, 0, 1};
        bool changed = false;
        QVERIFY(EditPaymentTerms(params, changed, nullptr, *m_sroki, {0, &main.terms, nullptr}, 1));
        QCOMPARE(seen.percents, QStringList{"100"});
        QVERIFY(!seen.afterDelivery);
        QCOMPARE(seen.wording, Exchange100);
        // The record holds 30 remaining days after normalisation, but at 100 % the window gets 0.
        QCOMPARE(main.numbers(), (QList<int>{100, 1, 0}));
        QCOMPARE(main.cxBEUslOpl.text(), Exchange100);

        // Feeds the text just saved into the next step, so the delivery period follows from the
        // real result of the window.
        AfterPaymentTermsEdit(main.terms, main.cxBEUslOpl.text(), 8);
        QCOMPARE(main.cxBEDeliveryPeriod.text(), Notice2);
        QVERIFY(!main.cxBEDeliveryPeriod.isEnabled());
        QCOMPARE((QList<int>{main.DeliveryDaysNew, main.DeliveryDayFromNew}), (QList<int>{2, 3}));
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc file is included because
// the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestPaymentTerms)
#include "test_paymentterms.moc"
