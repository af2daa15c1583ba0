// The "Новая" tab against the sandbox, driven through its widgets: the lookup cascade for
// purchase and sale bids, delivery conditions, client firms, financing, the editors, the coke
// window, clearing, and filing with its refusals and the record that reaches the server.
#include "editordriver.h"
#include "newbiddriver.h"
#include "sandboxdatabase.h"
#include "sandboxprocess.h"
#include "screenshot.h"
#include "sessiondriver.h"

#include "bids/bidrecord.h"
#include "bids/sessionstage.h"
#include "tradingservice/dmoduleinit.h"
#include "workspace/coke/form4.h"
#include "workspace/common/lookupcombo.h"
#include "workspace/editors/deliveryperiodedit.h"
#include "workspace/editors/paymenttermsedit.h"
#include "workspace/mainwindow/createoffert.h"
#include "workspace/newbid/goodcascade.h"
#include "workspace/newbid/newbid.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFocusEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>

using namespace workspace;
using tradingservice::ClientDataSet;

namespace {

// The filing's messages recorded; the price question answered as told.
class ScriptedUi : public IFilingUi {
public:
    // Concerns any question other than the filing question itself, which askYesNo() answers with
    // yes whatever this says.
    bool acceptPrice = true;
    QStringList questions;
    QStringList messages;
    // Questions and messages both add to captions and icons, in the order of the calls. The last
    // entry belongs to whichever was shown last, and the indexes do not match those of messages
    // once a question has been asked.
    QStringList captions;
    QList<Icon> icons;

    bool askYesNo(const QString &caption, const QString &text, Icon icon) override
    {
        questions << text;
        captions << caption;
        icons << icon;
        // Confirming the filing unconditionally lets a test reach the checks behind it;
        // acceptPrice then decides only the question about a price above the reference.
        return text == kFilingQuestion || acceptPrice;
    }
    void showMessage(const QString &caption, const QString &text, Icon icon) override
    {
        messages << text;
        captions << caption;
        icons << icon;
    }
};

// --- The sandbox's journal ---

// The bid records Zajav received, oldest first.
QList<QStringList> journalledBids(const QString &databasePath)
{
    // One sandbox serves the whole test class, so the list keeps growing from test to test.
    // Callers take the last record or compare the size before and after, and do not rely on
    // absolute counts.
    return journalledRecords(databasePath, QStringLiteral("Zajav"), QStringLiteral("send"));
}

// --- The editors ---

// A drop-down row of an editor window, picked by its text as the user does.
bool pickRow(QWidget *window, const char *row, const QString &text)
{
    return ::pick(window->findChild<QComboBox *>(QLatin1String(row)), text);
}

// Payment terms through their editor: the prepayment percentage, its days when there is a
// prepayment and the remaining days when there is a remainder; saved. Returns the input the
// editor was opened with and whether all went well.
struct PaymentTermsRound {
    // Stays false when the editor does not open or a row cannot be picked, so a caller needs to
    // check only this.
    bool done = false;
    TPaymentTermsParams input;
};
// The days are picked only where they have a meaning: 0 % skips PrepayDays, 100 % skips
// RemainDays, and 30 % picks both. The defaults of 5 and 60 days are the ones
// paymentTermsStartAfresh() later expects back from the editor.
PaymentTermsRound savePaymentTerms(NewBidTab *tab, int percent,
                                   const QString &prepayDays = QStringLiteral("5"),
                                   const QString &remainDays = QStringLiteral("60"))
{
    PaymentTermsRound round;
    // Set up before the click, because the click opens a modal editor and returns only when that
    // is closed. The lambda runs while the editor is open.
    WhenModal<TFormUslOplEdit> driver([&](TFormUslOplEdit &editor) {
        // Taken before anything is picked, so it holds what the tab handed to the editor and not
        // what the driver chooses.
        round.input = editor.record().input();
        bool ok = pickRow(&editor, "PrepayPercent", QString::number(percent));
        if (percent > 0)
            ok = ok && pickRow(&editor, "PrepayDays", prepayDays);
        if (percent < 100)
            ok = ok && pickRow(&editor, "RemainDays", remainDays);
        round.done = ok;
        // Clicked even after a failed pick: the editor must close, or the click that opened it
        // would not return. The failure is carried out in round.done.
        editor.saveButton()->click();
    });
    QTest::mouseClick(named<QToolButton>(tab, "cxBEUslOplButton"), Qt::LeftButton);
    // Two conditions: the rows could be picked, and the driver really met the editor.
    round.done = round.done && driver.done();
    return round;
}

// The delivery period through its editor: a day count and, when asked, the start event the
// editor offers (it offers one); saved.
bool saveDeliveryPeriod(NewBidTab *tab, const QString &days, const QString &startEvent = {})
{
    // Remains false if no editor appears, since only the lambda sets it.
    bool ok = false;
    WhenModal<TFormDeliveryPeriodEdit> driver([&](TFormDeliveryPeriodEdit &editor) {
        ok = pickRow(&editor, "DeliveryDays", days);
        // Without a start event the editor's own choice is left alone, which is what
        // deliveryStartFollowsThePrepayment() needs for its "days only" rows.
        if (!startEvent.isEmpty())
            ok = ok && pickRow(&editor, "DeliveryDayFrom", startEvent);
        editor.saveButton()->click();
    });
    QTest::mouseClick(named<QToolButton>(tab, "cxBEDeliveryPeriodButton"), Qt::LeftButton);
    return ok && driver.done();
}

// --- A loaded session ---

// The main window with its "Новая" tab, loaded with a session as LoadingData does it, step by
// step of the tab's part: data-module fields, banner labels, lists, metal group, loadSession,
// code_pref_client, applyStage and Naprav.
struct Desk {
    // Declared before main because the window is built on a reference to it; members are destroyed
    // in reverse order, so the window goes first.
    tradingservice::TDModuleInitF dm;
    std::unique_ptr<TCreateOffertF> main;
    // Belongs to the main window and is valid only after load() has built one.
    NewBidTab *tab = nullptr;

    // Returns false only when the session is not in the list. A docFirm of 1 loads the branches
    // with GetBranch(0), while any other value shows the client firm's lookup, as the broker test
    // does with 2.
    bool load(const QUrl &baseUrl, int session, int firm = 1001, int trader = 2001, int docFirm = 1)
    {
        // Set before the first data set is opened, since the lists are fetched from this address.
        dm.setBasePath(baseUrl);
        main = std::make_unique<TCreateOffertF>(dm);
        main->setIdentity(firm, trader);
        main->changeSession([docFirm](SessionContext &context) { context.docFirm = docFirm; });
        tab = main->NewBid;
        ClientDataSet *s = dm.ClientDataSetSesTobe;
        s->open();
        // Moves the list to the session's row. The field() reads below take their values from
        // there.
        if (!s->locate(QStringLiteral("ID_SESSION"), session))
            return false;
        // Reads the row the list stands on at the moment of the call, not a saved copy. A step
        // added between the calls must leave the list on this session, or the later fields would
        // come from another one.
        const auto field = [s](const char *name) { return s->asString(QLatin1String(name)); };
        dm.id_firm = QString::number(firm);
        dm.id_trader = QString::number(trader);
        dm.id_session = field("ID_SESSION");
        dm.DATE_SES = field("DATE_REG");
        dm.id_session_type = field("ID_SESSION_TYPE");
        main->changeSession([&](SessionContext &context) {
            context.session = session;
            context.sessionDate = field("DATE_REG");
            context.market = field("ID_TYPE_MARKET").toInt();
            context.formSessionType = field("ID_SESSION_TYPE").toInt();
            context.sessionType = field("ID_SESSION_TYPE").toInt();
        });
        dm.ClientDataSetSesTobe1->refresh();
        dm.ClientDataSetSesTobe2->refresh();
        // Worked out once and handed to loadSession(), applyStage() and Naprav(), so that all
        // three act on the same stage.
        const int stage = SessionStage(dm, session);
        tab->MetallGroup(field("ID_METALL_GROUP").toInt());
        for (ClientDataSet *list :
             {dm.ClientDataSetSubGroups, dm.ClientDataSetCountries, dm.ClientDataSetClient,
              dm.ClientDataSetLocation, dm.ClientDataSetFinance, dm.ClientDataSetCode_val})
            list->refresh();
        tab->loadSession(stage, field("ID_TYPE_MARKET").toInt(), field("ID_SESSION_TYPE").toInt());
        tab->code_pref_client(firm);
        if (docFirm == 1) {
            tab->GetBranch(0);
        } else {
            tab->cxLCBClient->show();
            tab->lblClient->show();
        }
        tab->applyStage(stage);
        // Stage 1 lies outside the range and leaves the direction to the user. Stages 2, 3 and 8
        // are inside it, and stageLocksTheDirection() shows the direction they fix.
        if (stage >= 2 && stage <= 9)
            tab->Naprav(stage);
        main->resize(1500, 960);
        main->show();
        return true;
    }

    // The three accessors find widgets by object name, so renaming a widget of the tab shows up
    // when the tests run and not when they are compiled.
    LookupComboBox *lookup(const char *name) const { return named<LookupComboBox>(tab, name); }
    QLineEdit *edit(const char *name) const { return named<QLineEdit>(tab, name); }
    QLabel *label(const char *name) const { return named<QLabel>(tab, name); }
};

// A purchase of the good whose lists each hold one row, complete for filing.
bool composeSmallPurchase(Desk &d)
{
    // The order is that of the cascade: the direction opens the delivery conditions, the subgroup
    // opens the goods, and the good fills the lists hanging on it. The chain of || stops at the
    // first choice that fails.
    if (!choose(d.lookup("CBxNaprav1"), 1) || !choose(d.lookup("cxLCBxSubGroup"), 104) ||
        !choose(d.lookup("cxLCBNameGood"), 10402) || !choose(d.lookup("cxLCBFinance"), 1) ||
        !choose(d.lookup("cxLCBUslPost"), 4) || !pick(d.lookup("cxLCBPlace"), 31))
        return false;
    type(d.edit("cxCurEdLotValue"), QStringLiteral("10"));
    type(d.edit("cxCurEdPrice"), QStringLiteral("2000"));
    // The payment terms come first because the tab keeps the delivery period disabled until they
    // are saved; && keeps that order and skips the second editor when the first fails.
    return savePaymentTerms(d.tab, 30, QStringLiteral("10"), QStringLiteral("60")).done &&
           saveDeliveryPeriod(d.tab, QStringLiteral("45"));
}

// A sale with a unit of thousandths, a place from the list, a branch and the producer mark.
bool composeSale(Desk &d)
{
    // Unit 166 is chosen on purpose: the subgroup counts in 168, so the coefficient row appears
    // and the record carries a factor. Size, grade and standard belong to good 10201 and have to
    // be picked after it.
    if (!choose(d.lookup("CBxNaprav1"), 2) || !choose(d.lookup("cxLCBxSubGroup"), 102) ||
        !choose(d.lookup("cxLCBNameGood"), 10201) || !pick(d.lookup("cxLCBSizeGood"), 1102) ||
        !pick(d.lookup("cxLCBMarka"), 107) || !pick(d.lookup("cxLCBStandart"), 5005) ||
        !choose(d.lookup("cxLCBCountry"), QStringLiteral("112")) || !pick(d.lookup("cxLCBFirmMade"), 1) ||
        !pick(d.lookup("cxLCBLocation"), 7) || !choose(d.lookup("cxLCBEdIzm"), QStringLiteral("166")) ||
        !choose(d.lookup("cxLCBUslPost"), 85) || !pick(d.lookup("cxLCBPlace"), 7) ||
        !pick(d.lookup("cxLCBBranch"), 4002))
        return false;
    type(d.edit("cxCurEdLotValue"), QStringLiteral("18500,5"));
    type(d.edit("cxCurEdPrice"), QStringLiteral("2,35"));
    // Without VAT the rate field disappears and the record's field 15 is empty.
    QTest::mouseClick(named<QRadioButton>(d.tab, "RBNotNds"), Qt::LeftButton);
    type(d.edit("cxETAddInformation"), QStringLiteral("Длина 11,7 м"));
    named<QComboBox>(d.tab, "CBOrganization")->setCurrentText(QStringLiteral("ДА"));
    // With a full prepayment there is no remainder, so no remaining days are picked, and the filed
    // record carries 0 in field 32.
    return savePaymentTerms(d.tab, 100, QStringLiteral("15")).done &&
           saveDeliveryPeriod(d.tab, QStringLiteral("20"));
}

// "Вернуться к выбору сессии" and the choice of that session again.
bool returnToSession(Desk &d, int session)
{
    // Set inside the driver and checked after the click. OK is pressed even if the session could
    // not be focused, so that the modal window closes and the failure shows in the result.
    bool focused = false;
    WhenChoiceShown drive([&](TInfoF &shown) {
        focused = focusSession(shown, session);
        shown.okButton()->click();
    });
    QTest::mouseClick(d.main->cxBtnSelectRetturnSession, Qt::LeftButton);
    // The label proves that the main window loaded the chosen session, which a closed dialog alone
    // would not.
    return drive.done() && focused && d.main->LblIdSession->text() == QString::number(session);
}

} // namespace

// The tests share one sandbox and its journal, but each builds its own Desk, so no state of the
// window or the data module passes from one to the next.
class TestNewBid : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void purchaseThroughTheCascade();
    void saleThroughTheCascade();
    void cascadeOverAnotherFormsLookups();
    void cascadeOfTheEditWindow();
    void refusedFilings_data();
    void refusedFilings();
    void filingMessageBoxes();
    void stageLocksTheDirection_data();
    void stageLocksTheDirection();
    void clientFirmsOfABroker();
    void financingSwitchesTheLists();
    void classifierKeptAcrossFinancing();
    void warningsTotalsAndVatRate();
    void procurementFixesTheDeliveryPeriod();
    void warehouseSession();
    void cokeInformationWindow();
    void clearingTheForm();
    void deliveryStartFollowsThePrepayment_data();
    void deliveryStartFollowsThePrepayment();
    void paymentTermsStartAfresh_data();
    void paymentTermsStartAfresh();
    void clearedConditionLeavesNoResult_data();
    void clearedConditionLeavesNoResult();
    void coefficientRowNeedsASubgroup_data();
    void coefficientRowNeedsASubgroup();

private:
    std::unique_ptr<SandboxProcess> m_sandbox;
};

void TestNewBid::initTestCase()
{
    // Started once for the whole class, unlike the start-up tests, which need a new one for each
    // run.
    m_sandbox = std::make_unique<SandboxProcess>();
    QVERIFY2(m_sandbox->isRunning(), qPrintable(m_sandbox->errorText()));
}

void TestNewBid::purchaseThroughTheCascade()
{
    // Each step checks what the cascade has opened or chosen by itself before the next choice is
    // made, and the filed record at the end is compared field by field with the same choices.
    Desk d;
    QVERIFY(d.load(m_sandbox->baseUrl(), 5101));
    NewBidTab *t = d.tab;
    // The currency is already chosen when the session has loaded, before the user touches
    // anything.
    QCOMPARE(t->cxLCBCodeVal->valueText(), QStringLiteral("933"));

    QVERIFY(choose(t->CBxNaprav1, 1));
    QVERIFY(t->cxLCBUslPost->isEnabled());
    QVERIFY(!t->Panel35->isVisibleTo(t));
    QVERIFY(choose(t->cxLCBxSubGroup, 101));
    QVERIFY(t->cxLCBEdIzm->isEnabled());
    // Good 10102 is the case where most lists settle themselves. Size and grade are left to the
    // user, which is why they are picked below.
    QVERIFY(choose(t->cxLCBNameGood, 10102));
    // Lists of one row are chosen; a purchase gets "any country", no standard and "-".
    QCOMPARE(t->cxLCBCodeTnVed->text(), QStringLiteral("7304399300"));
    QVERIFY(t->cxLCBOKRB->isEnabled());
    QCOMPARE(t->cxLCBOKRB->valueText(), QStringLiteral("2"));
    QCOMPARE(t->cxLCBCountry->valueText(), QStringLiteral("000"));
    QCOMPARE(t->cxLCBStandart->valueText(), QStringLiteral("5114"));
    QCOMPARE(t->cxLCBFirmMade->text(), QStringLiteral("-"));
    // This is the subgroup's own unit, so no conversion is needed and the coefficient field stays
    // hidden.
    QCOMPARE(t->cxLCBEdIzm->valueText(), QStringLiteral("168"));
    QVERIFY(!t->cxCurEdCefEdIzm->isVisibleTo(t));
    QVERIFY(t->cxLCBSizeGood->text().isEmpty());
    QVERIFY(pick(t->cxLCBSizeGood, 1012));
    QVERIFY(pick(t->cxLCBMarka, 106));
    QVERIFY(choose(t->cxLCBFinance, 4));

    // A condition that asks the buyer for a place the server has no list of.
    QVERIFY(choose(t->cxLCBUslPost, 3));
    QVERIFY(t->cxETPlace->isVisibleTo(t));
    QVERIFY(!t->cxLCBPlace->isVisibleTo(t));
    QCOMPARE(t->lblPlace->text(), QStringLiteral("Населенный пункт"));
    // The label's Tag of 1 marks a place that must be given: filing condition 3 without one is
    // refused in refusedFilings(). The optional place in warehouseSession() has 0.
    QCOMPARE(t->lblPlace->property("Tag").toInt(), 1);
    type(t->cxETPlace, QStringLiteral("г. Минск"));
    // The text is composed of the condition's name and the typed place, and goes into the record
    // as field 35.
    QCOMPARE(t->cxETUslPostresult->text(), QStringLiteral("Франко-склад покупателя г. Минск"));

    type(t->cxCurEdLotValue, QStringLiteral("1250,75"));
    type(t->cxCurEdPrice, QStringLiteral("3999,99"));
    // Thousands are grouped by a no-break space, so an ordinary space in the expected text would
    // not match.
    QCOMPARE(t->cxCurEdLotValue->text(), QStringLiteral("1\u00A0250,75"));
    // 1250,75 × 3999,99 = 5 002 987,49 (…4925 rounds to even), VAT 1 000 597,50.
    QCOMPARE(t->cxCurrencyEdit1->text(), QStringLiteral("6\u00A0003\u00A0584,99"));

    type(t->cxETAddInformation, QStringLiteral("Длина 6-12 м"));

    // The delivery period counts from an event that depends on the prepayment, so it can be
    // entered only after the payment terms.
    QVERIFY(!t->cxBEDeliveryPeriod->isEnabled());
    QVERIFY(savePaymentTerms(t, 30, QStringLiteral("10"), QStringLiteral("60")).done);
    QVERIFY(t->cxBEDeliveryPeriod->isEnabled());
    QVERIFY(saveDeliveryPeriod(t, QStringLiteral("45")));
    saveScreenshot(*d.main, QStringLiteral("newbid-purchase"));

    ScriptedUi ui;
    // Taken before the filing, because other tests may have filed bids into the same journal.
    const qsizetype before = journalledBids(m_sandbox->databasePath()).size();
    const FilingOutcome out = t->fileNewBid(ui);
    QCOMPARE(int(out.status), int(FilingOutcome::Status::Filed));
    QVERIFY2(out.message.startsWith(QStringLiteral("Заявка № ")), qPrintable(out.message));
    const QList<QStringList> journal = journalledBids(m_sandbox->databasePath());
    QCOMPARE(journal.size(), before + 1);
    const QStringList sent = journal.last();
    // The server reads the record by position, so the list covers all fields from 0 to 49 and
    // their order matters. Numbers lose the grouping they have on the form: "1 250,75" on the
    // screen is sent as 1250,75, still with a decimal comma.
    const QStringList expected = {
        "",                                               // 0
        "1250,75",                                        // 1 quantity
        "1",                                              // 2
        "5101",                                           // 3 session
        "1001",                                           // 4 the firm itself
        "1",                                              // 5 purchase
        "168",                                            // 6 tonnes
        "Труба стальная бесшовная горячедеформированная", // 7
        "7304399300",                                     // 8
        "3999,99",                                        // 9 price
        "Длина 6-12 м",                                   // 10
        "09Г2С",                                          // 11
        "133х8",                                          // 12
        "Без указания стандарта",                         // 13
        "-",                                              // 14
        "20",                                             // 15 VAT rate
        "Любая страна",                                   // 16
        "2001",                                           // 17 trader
        "1001",                                           // 18 firm
        "45",                                             // 19 delivery days
        "0",                                              // 20 no place lookup
        "2",                                              // 21 from the prepayment
        "0",                                              // 22
        "2",                                              // 23 classifier
        "1",                                              // 24 market type
        "В течение 45 календарных дней с момента поступления предоплаты",
        "933",      // 26
        "г. Минск", // 27
        "4",        // 28 financing
        "30",       // 29
        "10",       // 30
        "",         // 31
        "60",       // 32
        "",         // 33 no branches
        "",         // 34 purchase
        "Франко-склад покупателя г. Минск",
        "Предоплата 30% в течение 10 банковских дней с момента регистрации договора на бирже и 70% в "
        "течение 60 банковских дней по факту поставки",
        "1",     // 37 the subgroup's own unit
        "101",   // 38
        "10102", // 39
        "1012",  // 40
        "106",   // 41
        "5114",  // 42
        "2",     // 43
        "0",     // 44
        "000",   // 45
        "3",     // 46
        "",      // 47 no contract
        "0",     // 48
        "",      // 49 purchase
    };
    QCOMPARE(sent, expected);
    // The form keeps its contents for a similar bid.
    QCOMPARE(t->cxLCBNameGood->valueText(), QStringLiteral("10102"));
}

void TestNewBid::saleThroughTheCascade()
{
    Desk d;
    QVERIFY(d.load(m_sandbox->baseUrl(), 5101));
    NewBidTab *t = d.tab;
    QVERIFY(choose(t->CBxNaprav1, 2));
    QVERIFY(t->Panel35->isVisibleTo(t));
    // A sale has no source of financing; the lookup is locked and the record's field 28 stays
    // empty.
    QVERIFY(!t->cxLCBFinance->isEnabled());
    // rowOf() gives -1 for a key that the list does not hold. Here the entry for any country has
    // been filtered out because a seller has to name a real one.
    QCOMPARE(t->cxLCBCountry->rowOf(QStringLiteral("000")), -1);
    QVERIFY(composeSale(d));

    // Sale: no "any country", no "no standard", no "-" manufacturer; unit 166 differs from
    // the subgroup's tonnes.
    QCOMPARE(t->cxLCBStandart->rowOf(5114), -1);
    QCOMPARE(t->cxLCBFirmMade->rowOf(0), -1);
    QVERIFY(t->cxCurEdCefEdIzm->isVisibleTo(t));
    // Unit 166 is a thousandth of the subgroup's 168. The form shows the factor with a comma,
    // whereas the record sends it as 0.001 with a point.
    QCOMPARE(t->cxCurEdCefEdIzm->text(), QStringLiteral("0,001"));
    QVERIFY(!t->cxLCBOKRB->isEnabled());
    QVERIFY(t->cxLCBPlace->isVisibleTo(t));
    QCOMPARE(t->lblPlace->property("Tag").toInt(), 1);
    QCOMPARE(t->cxETUslPostresult->text(), QStringLiteral("Поставка по месту нахождения товара г. Жлобин"));
    // The VAT rate is hidden because composeSale() chose "Без НДС", so the total below is the bare
    // product of quantity and price.
    QVERIFY(!t->cxCalcEdNds->isVisibleTo(t));
    // 18 500,5 × 2,35 = 43 476,175 → 43 476,18 (half to even keeps 8).
    QCOMPARE(t->cxCurrencyEdit1->text(), QStringLiteral("43\u00A0476,18"));
    QVERIFY(t->cxLCBBranch->isVisibleTo(t));
    QVERIFY(t->CBOrganization->isEnabled());
    // The location row lines up with the rows above it.
    t->layout()->activate();
    // Positions are mapped to the tab because the widgets may sit in different parent panels,
    // where their own x() values could not be compared. The layout is activated above so that the
    // geometry is up to date.
    const auto left = [t](const QWidget *w) { return w->mapTo(t, QPoint()).x(); };
    QCOMPARE(left(named<QLabel>(t, "lblLocation")), left(named<QLabel>(t, "lblFirmMade")));
    QCOMPARE(left(t->cxLCBLocation), left(t->cxLCBFirmMade));
    QCOMPARE(t->cxLCBLocation->width(), t->cxLCBFirmMade->width());
    saveScreenshot(*d.main, QStringLiteral("newbid-sale"));
    // A name longer than its box: the tip and the drop-down show it whole.
    const QString standard =
        QStringLiteral("СТБ 1704-2012 Арматура ненапрягаемая для железобетонных конструкций");
    QCOMPARE(t->cxLCBStandart->toolTip(), standard);
    t->cxLCBStandart->showPopup();
    QAbstractItemView *standards = t->cxLCBStandart->view();
    // Waits for the popup, which need not be on the screen as soon as showPopup() returns.
    QTRY_VERIFY(standards->isVisible());
    // Compares the room inside the list with the full width of the text, so the longest name is
    // not cut short.
    QVERIFY(standards->viewport()->width() > standards->fontMetrics().horizontalAdvance(standard));
    saveScreenshot(*standards->window(), QStringLiteral("newbid-sale-standards"));
    t->cxLCBStandart->hidePopup();

    ScriptedUi ui;
    const FilingOutcome out = t->fileNewBid(ui);
    QCOMPARE(int(out.status), int(FilingOutcome::Status::Filed));
    const QStringList sent = journalledBids(m_sandbox->databasePath()).last();
    // Differs from the purchase where the direction does: no classifier (23) and no financing
    // (28), but a branch (33, 34) and the mark in 48. Field 15 is empty because of the price
    // without VAT, and field 37 holds the unit's factor.
    const QStringList expected = {
        "",               // 0
        "18500,5",        // 1 quantity
        "1",              // 2
        "5101",           // 3 session
        "1001",           // 4 the firm itself
        "2",              // 5 sale
        "166",            // 6 thousandths of a tonne
        "Арматура А500С", // 7
        "7214200000",     // 8
        "2,35",           // 9 price
        "Длина 11,7 м",   // 10
        "А500С",          // 11
        "12 мм",          // 12
        "СТБ 1704-2012 Арматура ненапрягаемая для железобетонных конструкций",
        "ОАО «БМЗ — управляющая компания холдинга «БМК»»",
        "",         // 15 "Без НДС"
        "Беларусь", // 16
        "2001",     // 17 trader
        "1001",     // 18 firm
        "20",       // 19 delivery days
        "7",        // 20 place
        "2",        // 21 from the prepayment
        "0",        // 22
        "",         // 23 no classifier for a sale
        "1",        // 24 market type
        "В течение 20 календарных дней с момента поступления предоплаты",
        "933",       // 26
        "г. Жлобин", // 27
        "",          // 28 no financing for a sale
        "100",       // 29
        "15",        // 30
        "",          // 31
        "0",         // 32 nothing after delivery
        "4002",      // 33 branch
        "Склад ООО «Металлоторг-Демо» (г. Минск, ул. Селицкого, 21)",
        "Поставка по месту нахождения товара г. Жлобин",
        "Предоплата 100% в течение 15 банковских дней с момента регистрации договора на бирже",
        "0.001", // 37
        "102",   // 38
        "10201", // 39
        "1102",  // 40
        "107",   // 41
        "5005",  // 42
        "4",     // 43
        "1",     // 44
        "112",   // 45
        "85",    // 46
        "",      // 47 no contract
        "1",     // 48 "ДА"
        "",      // 49 not a warehouse session
    };
    QCOMPARE(sent, expected);
}

// The cascade is a piece of its own: over another form's lookups (as the bid-editing window
// will build it) it runs the same chain and touches nothing of the tab's.
void TestNewBid::cascadeOverAnotherFormsLookups()
{
    // The session is loaded into the tab first because the new lookups use the same data module
    // and its lists. What must stay apart is the choice made in each form.
    Desk d;
    QVERIFY(d.load(m_sandbox->baseUrl(), 5101));
    // Owns the lookups created below. It is declared after the Desk, so the lookups are destroyed
    // while the data sets they show still exist.
    QWidget form;
    // Ties a lookup to a list by its key column and the column it shows. The result belongs to the
    // form.
    const auto lookup = [&](ClientDataSet *list, const char *key, const char *shown) {
        auto *c = new LookupComboBox(&form);
        c->setList(list, QLatin1String(key), {QLatin1String(shown)});
        return c;
    };
    GoodCascade::Controls c;
    c.subGroup = lookup(d.dm.ClientDataSetSubGroups, "ID_SUBGROUP", "NAME_SUBGROUP");
    c.good = lookup(d.dm.ClientDataSetNmGood, "ID_NM_GOOD", "NAME_GOOD");
    c.size = lookup(d.dm.ClientDataSetSizeGood, "ID_GEN_SIZE", "NAME_GEN_SIZE");
    c.marka = lookup(d.dm.ClientDataSetMarka, "ID_MARKA", "NAME_MARKA");
    c.standart = lookup(d.dm.ClientDataSet_Stan, "ID_STANDART", "NAME_STANDART");
    c.codeTnVed = lookup(d.dm.ClientDataSet_tnved, "ID_TNVED", "NAME_TNVED");
    c.okrb = lookup(d.dm.ClientDataSetOKRB, "ID_OKRB", "OKRB_VALUE");
    c.unit = lookup(d.dm.ClientDataSetEdIzm, "CODE", "NAME_SH");
    c.country = lookup(d.dm.ClientDataSetCountries, "ID_COUNTRY", "NAME_SH");
    c.firmMade = lookup(d.dm.ClientDataSetMade, "ID_FIRM_MADE", "NAME_FIRM_MADE");
    c.coefficientCaption = new QLabel(&form);
    c.coefficient = new QLineEdit(&form);
    int filledFromBid = 0;
    // The lambda is how the cascade asks for the direction. The constant 1 makes this a purchase,
    // so the defaults of a purchase are expected below: any country, no standard and "-" as the
    // manufacturer.
    GoodCascade cascade(
        d.dm, c, [] { return 1; }, filledFromBid, &form);
    form.show();

    QVERIFY(choose(c.subGroup, 101));
    QCOMPARE(d.dm.wsIdSubGroup, QStringLiteral("101"));
    QVERIFY(c.unit->isEnabled());
    QVERIFY(choose(c.good, 10102));
    // The cascade writes the chosen keys into the data module, not only into the form.
    QCOMPARE(d.dm.wsIdgood, QStringLiteral("10102"));
    QCOMPARE(c.codeTnVed->text(), QStringLiteral("7304399300"));
    QVERIFY(c.okrb->isEnabled());
    QCOMPARE(c.okrb->valueText(), QStringLiteral("2"));
    QCOMPARE(c.country->valueText(), QStringLiteral("000"));
    QCOMPARE(c.standart->valueText(), QStringLiteral("5114"));
    QCOMPARE(c.firmMade->text(), QStringLiteral("-"));
    QCOMPARE(c.unit->valueText(), QStringLiteral("168"));
    QVERIFY(c.coefficient->isHidden());
    // The base unit comes from the subgroup. It equals the chosen unit here, which is why the
    // coefficient is hidden.
    QCOMPARE(cascade.baseEdIzm(), QStringLiteral("168"));
    // A new subgroup clears the good and what hangs on it.
    QVERIFY(pick(c.subGroup, 104));
    QVERIFY(c.good->valueText().isEmpty());
    QVERIFY(c.codeTnVed->valueText().isEmpty());
    // The tab's own lookups stayed as they were.
    QVERIFY(d.tab->cxLCBxSubGroup->valueText().isEmpty());
    QVERIFY(d.tab->cxLCBNameGood->valueText().isEmpty());
}

// The edit window's kind: no subgroup lookup (the subgroup is given), the good's lists follow
// the program's setting of the good and nothing is chosen; the coefficient by the tonne rule.
void TestNewBid::cascadeOfTheEditWindow()
{
    Desk d;
    QVERIFY(d.load(m_sandbox->baseUrl(), 5101));
    QWidget form;
    const auto lookup = [&](ClientDataSet *list, const char *key, const char *shown) {
        auto *c = new LookupComboBox(&form);
        c->setList(list, QLatin1String(key), {QLatin1String(shown)});
        return c;
    };
    // The subGroup member is left unset, as this kind of cascade gets its subgroup through
    // setSubGroup().
    GoodCascade::Controls c;
    c.good = lookup(d.dm.ClientDataSetNmGood, "ID_NM_GOOD", "NAME_GOOD");
    c.size = lookup(d.dm.ClientDataSetSizeGood, "ID_GEN_SIZE", "NAME_GEN_SIZE");
    c.marka = lookup(d.dm.ClientDataSetMarka, "ID_MARKA", "NAME_MARKA");
    c.standart = lookup(d.dm.ClientDataSet_Stan, "ID_STANDART", "NAME_STANDART");
    c.codeTnVed = lookup(d.dm.ClientDataSet_tnved, "ID_TNVED", "NAME_TNVED");
    c.okrb = lookup(d.dm.ClientDataSetOKRB, "ID_OKRB", "OKRB_VALUE");
    c.unit = lookup(d.dm.ClientDataSetEdIzm, "CODE", "NAME_SH");
    c.country = lookup(d.dm.ClientDataSetCountries, "ID_COUNTRY", "NAME_SH");
    c.firmMade = lookup(d.dm.ClientDataSetMade, "ID_FIRM_MADE", "NAME_FIRM_MADE");
    c.coefficientCaption = new QLabel(&form);
    c.coefficient = new QLineEdit(&form);
    int filledFromBid = 0;
    // Direction 2 is a sale, so the checks below show where this kind departs from the tab: the
    // classifier opens even for a sale, and the "-" manufacturer is not filtered out.
    GoodCascade cascade(
        d.dm, c, [] { return 2; }, filledFromBid, &form, GoodCascade::Kind::EditWindow);
    form.show();

    // Only the base unit is taken from this call in the checks. The goods come from the subgroup
    // written to the data module by hand, which is a different one, 101.
    cascade.setSubGroup(QStringLiteral("105"));
    QCOMPARE(cascade.baseEdIzm(), QStringLiteral("166"));
    d.dm.wsIdSubGroup = QStringLiteral("101");
    d.dm.ClientDataSetNmGood->refresh();
    // The program sets the good: its lists open, and none of their single rows is chosen.
    c.good->setValue(10102);
    QCOMPARE(d.dm.wsIdgood, QStringLiteral("10102"));
    // Exactly one row is there to choose, so the empty lookup checked next means that it was
    // deliberately left unchosen and not that the list was empty. The tab would have chosen it.
    QCOMPARE(d.dm.ClientDataSet_tnved->recordCount(), 1);
    QVERIFY(c.codeTnVed->valueText().isEmpty());
    QVERIFY(c.country->valueText().isEmpty());
    QVERIFY(c.okrb->isEnabled()); // by the own-bids session row, whatever the direction
    // The factor is measured against 168, not against the base unit: subgroup 105 has the base
    // 166, yet 166 shows 0,001 and 168 hides the row.
    c.unit->setValue(QStringLiteral("166"));
    QVERIFY(!c.coefficient->isHidden());
    QCOMPARE(c.coefficient->text(), QStringLiteral("0,001"));
    c.unit->setValue(QStringLiteral("006"));
    QVERIFY(!c.coefficient->isHidden());
    // A unit for which no factor is known still shows the row, but empty, so that the value can be
    // entered.
    QVERIFY(c.coefficient->text().isEmpty());
    c.unit->setValue(QStringLiteral("168"));
    QVERIFY(c.coefficient->isHidden());
    QVERIFY(c.coefficientCaption->isHidden());
    // Leaving the country reopens its manufacturers and filters none out, even for a sale.
    c.country->setValue(QStringLiteral("112"));
    // The manufacturers are reopened when the country loses the focus, not when its value is set,
    // so the test has to leave the field.
    leave(c.country);
    QCOMPARE(d.dm.ID_COUNTRY, QStringLiteral("112"));
    QVERIFY(!d.dm.ClientDataSetMade->filtered());
    QVERIFY(c.firmMade->rowOf(0) >= 0);
}

void TestNewBid::refusedFilings_data()
{
    QTest::addColumn<bool>("sale");
    // Equal to 5101 where the refusal comes from the bid itself. Another session stands for a
    // stage that has changed after the bid was composed.
    QTest::addColumn<int>("fileIn"); // the session the list stands on when the bid is filed
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");

    using S = FilingOutcome::Status;
    // The two spaces inside the message are part of the text and are compared exactly, as in the
    // other stage and field messages.
    QTest::newRow("field check") << false << 5101 << "no price" << int(S::FieldMissing)
                                 << "Заполните поле  Цена без НДС";
    QTest::newRow("place required") << false << 5101 << "condition 3" << int(S::FieldMissing)
                                    << "Заполните поле  Населенный пункт";
    // No change to the bid is named, so the composed bid is complete and only the stage can refuse
    // it.
    QTest::newRow("stage 4") << false << 5104 << "" << int(S::StageRefused)
                             << "Ваша заявка не принята. Прием заявок завершен.";
    QTest::newRow("stage 3, purchase") << false << 5103 << "" << int(S::StageRefused)
                                       << "Ваша заявка не принята. Прием заявок на ПОКУПКУ завершен.";
    // The only row that needs a sale: this stage still takes purchases, so a purchase would not be
    // refused for its direction.
    QTest::newRow("stage 2, sale") << true << 5102 << "" << int(S::StageRefused)
                                   << "Ваша заявка не принята. Прием заявок  на ПРОДАЖУ завершен.";
    // The quantity becomes 999999999999 at a price of 2000, which makes about 2 × 10^15 and passes
    // the bound of 10^15.
    QTest::newRow("lot above 10^15") << false << 5101 << "huge lot" << int(S::LotTooExpensive)
                                     << QString(kLotBoundMessage);
    QTest::newRow("no VAT rate") << false << 5101 << "no rate" << int(S::VatRateMissing)
                                 << QString(kVatRateMissingMessage);
    // The percentage is the excess over the reference price: (5000 − 2350) / 2350 = 1,12766, shown
    // as 112,77 %.
    QTest::newRow("price warning answered No") << false << 5101 << "high price" << int(S::PriceDeclined)
                                               << "Цена 5 000,00 превышает справочную цену 2 350,00 по "
                                                  "товару «Катанка для холодной высадки» на 112,77 %."
                                                  " Вы действительно хотите сохранить заявку с такой ценой?";
}

void TestNewBid::refusedFilings()
{
    QFETCH(bool, sale);
    QFETCH(int, fileIn);
    QFETCH(QString, change);
    QFETCH(int, status);
    QFETCH(QString, message);

    Desk d;
    QVERIFY(d.load(m_sandbox->baseUrl(), 5101));
    // The bid is composed in session 5101, where both directions are open, and complete. The one
    // change made afterwards is then the only reason for a refusal.
    QVERIFY(sale ? composeSale(d) : composeSmallPurchase(d));
    NewBidTab *t = d.tab;
    if (change == u"no price")
        type(t->cxCurEdPrice, QString());
    else if (change == u"condition 3")
        QVERIFY(choose(t->cxLCBUslPost, 3));
    else if (change == u"huge lot")
        type(t->cxCurEdLotValue, QStringLiteral("999999999999"));
    else if (change == u"no rate")
        type(t->cxCalcEdNds, QString());
    else if (change == u"high price")
        type(t->cxCurEdPrice, QStringLiteral("5000"));
    // The session has moved on since the bid was composed.
    QVERIFY(d.dm.ClientDataSetSesTobe->locate(QStringLiteral("ID_SESSION"), fileIn));

    ScriptedUi ui;
    // Answers the price question with no, which the "high price" row ends on. The filing question
    // is still answered with yes.
    ui.acceptPrice = false;
    const qsizetype before = journalledBids(m_sandbox->databasePath()).size();
    const FilingOutcome out = t->fileNewBid(ui);
    QCOMPARE(int(out.status), status);
    QCOMPARE(out.message, message);
    // A refused bid must not reach the server, whatever the reason for the refusal.
    QCOMPARE(journalledBids(m_sandbox->databasePath()).size(), before);
    // Only a refusal by the stage is checked for its caption and icon.
    if (status == int(FilingOutcome::Status::StageRefused)) {
        QCOMPARE(ui.captions.last(), QStringLiteral("Подача новой заявки"));
        QCOMPARE(ui.icons.last(), IFilingUi::Icon::Error);
    }
}

void TestNewBid::filingMessageBoxes()
{
    Desk d;
    QVERIFY(d.load(m_sandbox->baseUrl(), 5101));
    QVERIFY(composeSmallPurchase(d));
    // Moves the list to a session that no longer takes bids, so a confirmed filing ends in a
    // refusal and this test files nothing.
    QVERIFY(d.dm.ClientDataSetSesTobe->locate(QStringLiteral("ID_SESSION"), 5104));
    {
        // Answers with no, so exactly one box may appear: the refusal by the stage would be a
        // second one. The block ends this driver before the next is created.
        MessageBoxes boxes({QMessageBox::No});
        QTest::mouseClick(d.tab->cxBtnInsertNewGood, Qt::LeftButton);
        QCOMPARE(boxes.seen.size(), 1);
        QCOMPARE(boxes.seen[0].caption, QStringLiteral("Подать заявку"));
        QCOMPARE(boxes.seen[0].text, QStringLiteral("Вы действительно хотите подать заявку?"));
        QCOMPARE(boxes.seen[0].icon, QMessageBox::Question);
        QCOMPARE(boxes.seen[0].buttons, QMessageBox::Yes | QMessageBox::No);
    }
    // The answers are given in the order of the boxes: yes to the question, then OK to the
    // refusal.
    MessageBoxes boxes({QMessageBox::Yes, QMessageBox::Ok});
    QTest::mouseClick(d.tab->cxBtnInsertNewGood, Qt::LeftButton);
    QCOMPARE(boxes.seen.size(), 2);
    QCOMPARE(boxes.seen[1].caption, QStringLiteral("Подача новой заявки"));
    QCOMPARE(boxes.seen[1].text, QStringLiteral("Ваша заявка не принята. Прием заявок завершен."));
    QCOMPARE(boxes.seen[1].icon, QMessageBox::Critical);
    QCOMPARE(boxes.seen[1].buttons, QMessageBox::Ok);
}

void TestNewBid::stageLocksTheDirection_data()
{
    // An empty direction means that nothing is chosen yet. The location column follows the
    // direction: the panel shows for the sale rows and stays hidden for the others.
    QTest::addColumn<int>("session");
    QTest::addColumn<QString>("direction");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<bool>("location");

    QTest::newRow("stage 1") << 5101 << "" << false << false;
    QTest::newRow("stage 2: purchases") << 5102 << "1" << true << false;
    QTest::newRow("stage 3: sales") << 5103 << "2" << true << true;
    QTest::newRow("stage 8: sales, procurement") << 5108 << "2" << true << true;
}

void TestNewBid::stageLocksTheDirection()
{
    QFETCH(int, session);
    QFETCH(QString, direction);
    QFETCH(bool, locked);
    QFETCH(bool, location);

    Desk d;
    QVERIFY(d.load(m_sandbox->baseUrl(), session));
    QCOMPARE(d.tab->CBxNaprav1->valueText(), direction);
    QCOMPARE(d.tab->CBxNaprav1->isEnabled(), !locked);
    QCOMPARE(d.tab->Panel35->isVisibleTo(d.tab), location);
    // A locked direction has its delivery conditions at once.
    QCOMPARE(d.tab->cxLCBUslPost->isEnabled(), locked);
    // A sale excludes the entry for any country through this filter on the list itself.
    if (direction == u"2")
        QCOMPARE(d.dm.ClientDataSetCountries->filter(), QStringLiteral("ID_COUNTRY<>000"));
}

void TestNewBid::clientFirmsOfABroker()
{
    Desk d;
    // A docFirm of 2 puts the tab into the broker's mode, in which a bid needs a client firm and
    // its agreement.
    QVERIFY(d.load(m_sandbox->baseUrl(), 5101, 1002, 2002, 2));
    NewBidTab *t = d.tab;
    QVERIFY(choose(t->CBxNaprav1, 1));
    // No client firm yet: no conditions, and the warning says why.
    QVERIFY(t->ImUslpost->isVisibleTo(t));
    QVERIFY(!t->cxLCBUslPost->isEnabled());
    // The list has not even been requested, so the lookup is not merely disabled over loaded
    // conditions.
    QVERIFY(!d.dm.ClientDataSetUsl_post->active());
    QVERIFY(!t->cxLCBClientAgreem->isVisibleTo(t));

    // This client has one agreement, which is chosen and locked, and no branches, so the branch
    // lookup stays hidden. Choosing the client also makes up for the conditions that the direction
    // could not load.
    QVERIFY(pick(t->cxLCBClient, 1103));
    QVERIFY(t->cxLCBClientAgreem->isVisibleTo(t));
    QCOMPARE(t->cxLCBClientAgreem->valueText(), QStringLiteral("3005"));
    QVERIFY(!t->cxLCBClientAgreem->isEnabled());
    QVERIFY(!t->cxLCBBranch->isVisibleTo(t));
    QVERIFY(t->cxLCBUslPost->isEnabled());
    QCOMPARE(d.dm.P_id_naprav, QStringLiteral("1"));
    QVERIFY(t->cxLCBUslPost->rowOf(3) >= 0);

    // A second client checks the change-over: the agreement of the first is replaced and the
    // branches, which the first did not have, appear.
    QVERIFY(pick(t->cxLCBClient, 1101));
    QCOMPARE(t->cxLCBClientAgreem->valueText(), QStringLiteral("3002"));
    QVERIFY(t->cxLCBBranch->isVisibleTo(t));
    QVERIFY(t->lblBranch->isVisibleTo(t));
    QCOMPARE(t->cxLCBBranch->rowOf(4003), 0);

    // The checks and the record work from this snapshot of the form, so the client's choice must
    // arrive in it as well.
    const NewBidForm form = t->formState();
    QCOMPARE(form.client.value, QStringLiteral("1101"));
    QVERIFY(form.clientAgreem.visible);
}

void TestNewBid::financingSwitchesTheLists()
{
    Desk d;
    QVERIFY(d.load(m_sandbox->baseUrl(), 5101));
    NewBidTab *t = d.tab;
    QVERIFY(choose(t->CBxNaprav1, 1));
    QVERIFY(choose(t->cxLCBxSubGroup, 102));
    QVERIFY(choose(t->cxLCBNameGood, 10202));
    // Classifier 4 and condition 4 are taken because both are in the lists of the own and of the
    // budget source, so they can survive the switch.
    QVERIFY(pick(t->cxLCBOKRB, 4));
    QVERIFY(pick(t->cxLCBUslPost, 4));
    QVERIFY(t->cxLCBFinance->isEnabled());

    // A budget source: its own conditions and the procurement classifier; the chosen
    // classifier and condition survive because both lists still hold them.
    QVERIFY(pick(t->cxLCBFinance, 2));
    // The switch replaces the provider behind the same data set. The lookups keep their list
    // object and only see other rows.
    QCOMPARE(d.dm.ClientDataSetUsl_post->providerName(), QStringLiteral("DataSetProviderUsl_post_finance"));
    QCOMPARE(d.dm.ClientDataSetOKRB->providerName(), QStringLiteral("DataSetProviderOKRBGZ"));
    QCOMPARE(d.dm.P_ID_FINANCE, QStringLiteral("2"));
    // The two marks run in opposite directions for the same source: pr_fin is 0 for this budget
    // source while financePrFinance in the form state is 1.
    QCOMPARE(d.dm.pr_fin, 0);
    QCOMPARE(d.dm.ClientDataSetUsl_post->recordCount(), 3);
    QCOMPARE(t->cxLCBUslPost->valueText(), QStringLiteral("4"));
    QCOMPARE(t->cxLCBOKRB->valueText(), QStringLiteral("4"));
    // Classifier 14 exists only in the ordinary list. It is absent here and present again after
    // the return to an own source below.
    QCOMPARE(t->cxLCBOKRB->rowOf(14), -1);
    QCOMPARE(t->formState().financePrFinance, 1);

    QVERIFY(pick(t->cxLCBFinance, 4));
    QCOMPARE(d.dm.ClientDataSetUsl_post->providerName(), QStringLiteral("DataSetProviderUsl_post"));
    QCOMPARE(d.dm.ClientDataSetOKRB->providerName(), QStringLiteral("DataSetProviderOKRB"));
    QCOMPARE(d.dm.pr_fin, 1);
    QVERIFY(t->cxLCBOKRB->rowOf(14) >= 0);
    QCOMPARE(t->cxLCBUslPost->valueText(), QStringLiteral("4"));
}

void TestNewBid::classifierKeptAcrossFinancing()
{
    Desk d;
    QVERIFY(d.load(m_sandbox->baseUrl(), 5101));
    NewBidTab *t = d.tab;
    // Good 10402 has one classifier, 5, which the procurement list lacks.
    QVERIFY(composeSmallPurchase(d));
    QVERIFY(t->cxLCBOKRB->isEnabled());
    // Chosen by the cascade as the only row, not by the test.
    QCOMPARE(t->cxLCBOKRB->valueText(), QStringLiteral("5"));
    QCOMPARE(t->cxLCBOKRB->text(), QStringLiteral("24.10.61.000"));
    // std::nullopt means that the check has nothing to complain about; otherwise the result is the
    // message for the user.
    QCOMPARE(EmptyFields(t->formState()), std::nullopt);
    QCOMPARE(BidRecord(t->formState()).at(23), QStringLiteral("5"));

    // A budget source: the classifier stays the value but shows no text, so it counts as not
    // given — by the checks and by the record.
    QVERIFY(pick(t->cxLCBFinance, 2));
    QCOMPARE(d.dm.ClientDataSetOKRB->providerName(), QStringLiteral("DataSetProviderOKRBGZ"));
    QCOMPARE(d.dm.ClientDataSetOKRB->recordCount(), 0);
    // The value survives although no row holds it. hasText() and hasRow() are what tell such a
    // value from a usable one, so code that looks at valueText() alone would take the field as
    // filled.
    QCOMPARE(t->cxLCBOKRB->valueText(), QStringLiteral("5"));
    QVERIFY(!t->cxLCBOKRB->hasText());
    QVERIFY(!t->cxLCBOKRB->hasRow());
    QCOMPARE(
        EmptyFields(t->formState()),
        QStringLiteral("Не указан код ОКРБ 007 - 2012. Обратитесь в управление торгов металлопродукцией"));
    // Field 23 is sent empty and not with the hidden 5, in agreement with the check above.
    QCOMPARE(BidRecord(t->formState()).at(23), QString());

    // Back to an own source: the classifier list holds 5 again and shows it.
    QVERIFY(pick(t->cxLCBFinance, 1));
    QCOMPARE(d.dm.ClientDataSetOKRB->providerName(), QStringLiteral("DataSetProviderOKRB"));
    QCOMPARE(t->cxLCBOKRB->valueText(), QStringLiteral("5"));
    QCOMPARE(t->cxLCBOKRB->text(), QStringLiteral("24.10.61.000"));
    // The data set itself must stand on the row again, not just the lookup show its text.
    QCOMPARE(d.dm.ClientDataSetOKRB->asString(QStringLiteral("ID_OKRB")), QStringLiteral("5"));
    QCOMPARE(EmptyFields(t->formState()), std::nullopt);
    QCOMPARE(BidRecord(t->formState()).at(23), QStringLiteral("5"));

    // Clearing the form replaces the kept value.
    QVERIFY(pick(t->cxLCBFinance, 2));
    // Cleared while the value is hidden. The return to source 1 then proves that it is really
    // gone, because this list would show the 5 again if it had been kept.
    QTest::mouseClick(t->cxBtnClearNewForm, Qt::LeftButton);
    QVERIFY(!t->cxLCBOKRB->value().isValid());
    QVERIFY(pick(t->cxLCBFinance, 1));
    QVERIFY(!t->cxLCBOKRB->value().isValid());
    QCOMPARE(t->cxLCBOKRB->text(), QString());
}

void TestNewBid::warningsTotalsAndVatRate()
{
    Desk d;
    QVERIFY(d.load(m_sandbox->baseUrl(), 5101));
    NewBidTab *t = d.tab;
    QVERIFY(choose(t->CBxNaprav1, 1));
    QVERIFY(choose(t->cxLCBxSubGroup, 101));
    QVERIFY(choose(t->cxLCBNameGood, 10101));
    QCOMPARE(
        t->ImgCountry->toolTip(),
        QStringLiteral("Указание конкретной страны происхождения влечет за собой ограничение конкуренции при "
                       "проведении торгов. Биржа вправе потребовать обоснование такой закупки"));
    // Hidden because the cascade has chosen any country for the purchase; the warning is for a
    // specific one.
    QVERIFY(!t->ImgCountry->isVisibleTo(t));
    QVERIFY(!t->ImgStandart->isVisibleTo(t));
    QVERIFY(choose(t->cxLCBCountry, QStringLiteral("643")));
    QVERIFY(t->ImgCountry->isVisibleTo(t));
    QVERIFY(pick(t->cxLCBStandart, 5001));
    QVERIFY(t->ImgStandart->isVisibleTo(t));
    QVERIFY(pick(t->cxLCBSizeGood, 1001));
    QVERIFY(t->ImgSize->isVisibleTo(t));
    // Key 0 is the entry "-", which restricts nothing, so picking it shows no warning.
    QVERIFY(pick(t->cxLCBMarka, 0));
    QVERIFY(!t->ImgMarka->isVisibleTo(t));
    // On a direction change the grade icon shows for "-" too; a sale shows none.
    t->CBxNaprav1->setValue(1);
    QVERIFY(pick(t->CBxNaprav1, 2));
    QVERIFY(!t->ImgMarka->isVisibleTo(t));
    QVERIFY(!t->ImgCountry->isVisibleTo(t));
    QVERIFY(pick(t->CBxNaprav1, 1));
    QVERIFY(t->ImgMarka->isVisibleTo(t));

    type(t->cxCurEdLotValue, QStringLiteral("2"));
    type(t->cxCurEdPrice, QStringLiteral("1234,5"));
    // 2 × 1234,5 = 2469,00 and 20 % VAT of 493,80 make 2962,80. Without VAT, below, the bare
    // 2469,00 remains.
    QCOMPARE(t->cxCurrencyEdit1->text(), QStringLiteral("2\u00A0962,80"));
    QTest::mouseClick(t->RBNotNds, Qt::LeftButton);
    QCOMPARE(t->cxCurrencyEdit1->text(), QStringLiteral("2\u00A0469,00"));
    QVERIFY(!t->cxCalcEdNds->isVisibleTo(t));
    QTest::mouseClick(t->RBNds, Qt::LeftButton);
    QVERIFY(t->cxCalcEdNds->isVisibleTo(t));

    // A rate change alone leaves the total; an impossible rate is refused and reset.
    type(t->cxCalcEdNds, QStringLiteral("10"));
    // At 10 % the total would be 2715,90. It keeps the old 2962,80 because the rate field does not
    // trigger the calculation.
    QCOMPARE(t->cxCurrencyEdit1->text(), QStringLiteral("2\u00A0962,80"));
    MessageBoxes boxes({QMessageBox::Ok});
    type(t->cxCalcEdNds, QStringLiteral("150"));
    QCOMPARE(boxes.seen.size(), 1);
    QCOMPARE(boxes.seen[0].text, QStringLiteral("Неверная ставка НДС."));
    // Reset to the standard 20, not to the 10 that stood there before the wrong entry.
    QCOMPARE(t->cxCalcEdNds->text(), QStringLiteral("20"));

    // A condition before a direction is refused.
    t->CBxNaprav1->clearValue();
    // The conditions stay loaded after the direction is cleared, so one can still be picked and
    // has to be refused by the tab.
    QVERIFY(t->cxLCBUslPost->rowOf(1) >= 0);
    // False because the lookup does not hold the picked value afterwards.
    QVERIFY(!pick(t->cxLCBUslPost, 1)); // picked, then taken back
    QCOMPARE(boxes.seen.size(), 2);
    QCOMPARE(boxes.seen[1].text, QStringLiteral("Не выбрано направление заявки"));
    QVERIFY(!t->cxLCBUslPost->value().isValid());
}

void TestNewBid::procurementFixesTheDeliveryPeriod()
{
    Desk d;
    QVERIFY(d.load(m_sandbox->baseUrl(), 5113));
    NewBidTab *t = d.tab;
    QVERIFY(choose(t->CBxNaprav1, 1));
    // Leaves only sources with pr_finance 0, so source 2, whose mark is 1 in
    // financingSwitchesTheLists(), is missing.
    QCOMPARE(d.dm.ClientDataSetFinance->filter(), QStringLiteral("pr_finance=0"));
    QCOMPARE(t->cxLCBFinance->rowOf(2), -1);

    // The driver only saves. The terms accepted here are the ones the editor has filled in by
    // itself for this type of session.
    WhenModal<TFormUslOplEdit> driver([](TFormUslOplEdit &editor) { editor.saveButton()->click(); });
    QTest::mouseClick(named<QToolButton>(t, "cxBEUslOplButton"), Qt::LeftButton);
    QVERIFY(driver.done());
    QCOMPARE(d.dm.TYPE_SESSION, QStringLiteral("8"));
    QVERIFY(!t->cxBEUslOpl->text().isEmpty());
    // The fixed terms are a full prepayment.
    QCOMPARE(d.tab->PrepayPercentNew, 100);
    QCOMPARE(t->cxBEDeliveryPeriod->text(), FixedDeliveryPeriodText());
    QCOMPARE(t->cxBEDeliveryPeriod->toolTip(), FixedDeliveryPeriodText());
    // Saving payment terms normally enables the delivery period. Here its text is fixed, so both
    // the field and its button stay locked.
    QVERIFY(!t->cxBEDeliveryPeriod->isEnabled());
    QVERIFY(!t->cxBEDeliveryPeriodButton->isEnabled());
    // The numbers behind the fixed text are set with it, since a bid is filed from these and not
    // from the text alone.
    QCOMPARE(d.tab->DeliveryDaysNew, 2);
    QCOMPARE(d.tab->DeliveryDayFromNew, 3);
}

void TestNewBid::warehouseSession()
{
    Desk d;
    // Session 5112 is a warehouse session; the other tests that fill in a bid use 5101, where
    // field 49 stays empty.
    QVERIFY(d.load(m_sandbox->baseUrl(), 5112));
    NewBidTab *t = d.tab;
    // Goods at the exchange's warehouse: the location is fixed, classifier and financing locked.
    QCOMPARE(t->cxLCBLocation->valueText(), QStringLiteral("3"));
    // The list has to stand on the same row as the lookup.
    QCOMPARE(d.dm.ClientDataSetLocation->asInt(QStringLiteral("ID_GOOD_LOCATION")), 3);
    QVERIFY(!t->cxLCBLocation->isEnabled());
    QVERIFY(!t->cxLCBOKRB->isEnabled());
    QVERIFY(!t->cxLCBFinance->isEnabled());

    QVERIFY(choose(t->CBxNaprav1, 2));
    // The warehouse number does not come with the sale alone; it appears only after the delivery
    // condition below has been chosen.
    QVERIFY(!t->cxCurEdWareHouse->isVisibleTo(t));
    // A condition that asks the seller for an optional place the server has no list of.
    QVERIFY(pick(t->cxLCBUslPost, 1));
    QVERIFY(t->cxETPlace->isVisibleTo(t));
    QCOMPARE(t->lblPlace->text(), QStringLiteral("Адрес склада продавца"));
    // An optional place, in contrast to the Tag of 1 that goes with a required one.
    QCOMPARE(t->lblPlace->property("Tag").toInt(), 0);
    QVERIFY(t->cxCurEdWareHouse->isVisibleTo(t));
    QVERIFY(t->lblWareHouse->isVisibleTo(t));
    // The field takes four digits, so 10001 leaves 1000.
    type(t->cxCurEdWareHouse, QStringLiteral("10001"));
    QCOMPARE(t->cxCurEdWareHouse->text(), QStringLiteral("1000"));
    // The content is treated as a number: the leading zeros of 0042 are dropped, and the record
    // gets 42 as well.
    type(t->cxCurEdWareHouse, QStringLiteral("0042"));
    QCOMPARE(t->cxCurEdWareHouse->text(), QStringLiteral("42"));
    QCOMPARE(BidRecord(t->formState())[49], QStringLiteral("42"));

    // Clearing keeps the fixed location; leaving the direction hides the warehouse number.
    t->ClearNewForm();
    QCOMPARE(t->cxLCBLocation->valueText(), QStringLiteral("3"));
    QVERIFY(!t->cxCurEdWareHouse->isVisibleTo(t));
}

void TestNewBid::cokeInformationWindow()
{
    Desk d;
    QVERIFY(d.load(m_sandbox->baseUrl(), 5116));
    NewBidTab *t = d.tab;
    // The session's metal group renames the labels for coke. MetallGroup(1) near the end of this
    // test must bring the ordinary ones back.
    QCOMPARE(t->lblMarka->text(), QStringLiteral("Калорийность минимальная, kДж/кг"));
    QCOMPARE(t->lblSizeGood->text(), QStringLiteral("Фракция"));
    QVERIFY(t->cxBtnAddInfoKoks->isVisibleTo(t));
    // Read-only because the text is put together by the coke window, which also has to read it
    // back.
    QVERIFY(t->cxETAddInformation->isReadOnly());

    QVERIFY(choose(t->CBxNaprav1, 2));
    QVERIFY(choose(t->cxLCBxSubGroup, 71));
    // Text in the form the coke window writes, with a remark of the user's at the end. The window
    // must find the figures 12 and 5 in it.
    t->cxETAddInformation->setText(QStringLiteral("Зольность, Max%= 12; Влажность, Max%= 5; без примесей"));
    // Collected inside the driver and compared after the click, because the window is gone by then
    // and a failed QCOMPARE in the lambda would leave only the lambda.
    QStringList shown;
    WhenModal<TForm4> driver([&](TForm4 &coke) {
        // Sale: the strict mode; subgroup 71 shows the strength row.
        shown << coke.quality()[CokeFigure::Zoln] << coke.quality()[CokeFigure::Humidity]
              << QString::number(coke.Tag) << QString::number(coke.strengthShown());
        // All six figures are filled before OK, so that the strict mode has no reason to keep the
        // window open.
        for (const char *name :
             {"cxETZoln", "cxEdHumidity", "cxETSulfur", "cxETVolatility", "cxETStrength", "cxETTrifle"}) {
            named<QLineEdit>(&coke, name)->setText(QStringLiteral("7"));
        }
        named<QPushButton>(&coke, "cxBtnOK")->click();
    });
    QTest::mouseClick(t->cxBtnAddInfoKoks, Qt::LeftButton);
    QVERIFY(driver.done());
    // The two figures read from the text, then the Tag of 0 for a sale and 1 for the strength row
    // being shown.
    QCOMPARE(shown, (QStringList{QStringLiteral("12"), QStringLiteral("5"), QStringLiteral("0"),
                                 QStringLiteral("1")}));
    QVERIFY2(t->cxETAddInformation->text().contains(QStringLiteral("Зольность")),
             qPrintable(t->cxETAddInformation->text()));

    // Scrap and ordinary groups: editable text, no button.
    QCOMPARE(t->MetallGroup(1), 0);
    QVERIFY(!t->cxBtnAddInfoKoks->isVisibleTo(t));
    QVERIFY(!t->cxETAddInformation->isReadOnly());
    QCOMPARE(t->lblMarka->text(), QStringLiteral("Марка"));
    // Group 8 narrows the locations to the single row 3, the same one that the warehouse session
    // has fixed.
    t->MetallGroup(8);
    QCOMPARE(d.dm.ClientDataSetLocation->recordCount(), 1);
    QCOMPARE(d.dm.ClientDataSetLocation->asInt(QStringLiteral("ID_GOOD_LOCATION")), 3);
}

void TestNewBid::clearingTheForm()
{
    Desk d;
    QVERIFY(d.load(m_sandbox->baseUrl(), 5101));
    // A sale fills the most fields, including the branch, the location and the coefficient, so
    // clearing has something to remove in each field checked below.
    QVERIFY(composeSale(d));
    NewBidTab *t = d.tab;
    QTest::mouseClick(t->cxBtnClearNewForm, Qt::LeftButton);
    // hasText() is asked, so the check is about what the user sees. The failing lookup is named in
    // the message, as the loop would not show which one it was.
    for (LookupComboBox *lookup :
         {t->cxLCBxSubGroup, t->cxLCBNameGood, t->cxLCBSizeGood, t->cxLCBMarka, t->cxLCBStandart,
          t->cxLCBCodeTnVed, t->cxLCBCountry, t->cxLCBFirmMade, t->cxLCBUslPost, t->cxLCBEdIzm,
          t->cxLCBCodeVal, t->cxLCBLocation, t->cxLCBBranch, t->CBxNaprav1})
        QVERIFY2(!lookup->hasText(), qPrintable(lookup->objectName()));
    // The composed results are listed with the typed fields: they must go together with the
    // choices they came from.
    for (QLineEdit *edit : {t->cxCurEdPrice, t->cxCurEdLotValue, t->cxETUslPostresult, t->cxBEUslOpl,
                            t->cxBEDeliveryPeriod, t->cxETAddInformation, t->cxCurEdCefEdIzm})
        QVERIFY2(edit->text().isEmpty(), qPrintable(edit->objectName()));
    QVERIFY(!t->cxLCBPlace->isVisibleTo(t));
    QVERIFY(!t->lblPlace->isVisibleTo(t));
    QVERIFY(!t->cxBEDeliveryPeriod->isEnabled());
    // The terms the editors chose stay with the main window.
    QVERIFY(d.tab->RemainDaysNew != 0 || d.tab->PrepayDaysNew != 0);

    // A locked direction stays.
    Desk locked;
    // Session 5103 is at the stage that takes sales only, so clearing must leave direction 2,
    // which the user could not choose again in the locked lookup.
    QVERIFY(locked.load(m_sandbox->baseUrl(), 5103));
    locked.tab->ClearNewForm();
    QCOMPARE(locked.tab->CBxNaprav1->valueText(), QStringLiteral("2"));
}

void TestNewBid::deliveryStartFollowsThePrepayment_data()
{
    // Rounds of payment terms, each followed by the delivery period: the prepayment
    // percentage, and "+" when the trader also picks the start event the editor offers (only
    // the day count otherwise). The filed record and the server's verdict show the result.
    QTest::addColumn<QStringList>("rounds");
    QTest::addColumn<QString>("dayFrom");
    QTest::addColumn<QString>("period");

    const QString fromPrepayment =
        QStringLiteral("В течение 10 календарных дней с момента поступления предоплаты");
    const QString fromRegistration =
        QStringLiteral("В течение 10 календарных дней с момента регистрации договора на бирже");
    // In dayFrom, 2 counts from the prepayment and 1 from the registration of the contract. Any
    // prepayment, in part or in full, gives 2.
    QTest::newRow("30 %, days only") << QStringList{"30"} << "2" << fromPrepayment;
    QTest::newRow("no prepayment, days only") << QStringList{"0"} << "1" << fromRegistration;
    QTest::newRow("full prepayment, days only") << QStringList{"100"} << "2" << fromPrepayment;
    // The first round stores a start at the prepayment. Once the second has removed the
    // prepayment, that event no longer exists, and the period has to change to the registration.
    QTest::newRow("prepayment removed after a period was saved")
        << QStringList{"30+", "0"} << "1" << fromRegistration;
    // The opposite case: a start at the registration, picked by the trader, gives way when a
    // prepayment is added.
    QTest::newRow("prepayment added after a period was saved")
        << QStringList{"0+", "30"} << "2" << fromPrepayment;
}

void TestNewBid::deliveryStartFollowsThePrepayment()
{
    QFETCH(QStringList, rounds);
    QFETCH(QString, dayFrom);
    QFETCH(QString, period);

    Desk d;
    QVERIFY(d.load(m_sandbox->baseUrl(), 5101));
    // The bid already has terms of 30 % and a period of 45 days, so even the rows with one round
    // replace earlier terms and do not begin with empty ones.
    QVERIFY(composeSmallPurchase(d));
    NewBidTab *t = d.tab;
    // Each round is copied because the mark is cut from it: "30+" gives withStart true and 30
    // percent, "0" gives false and 0.
    for (QString round : std::as_const(rounds)) {
        const bool withStart = round.endsWith(u'+');
        round.remove(u'+');
        const int percent = round.toInt();
        QVERIFY(savePaymentTerms(t, percent).done);
        // The editor offers one start event, and which one depends on the percentage just saved.
        // Picking the other would fail.
        const QString offered = percent > 0 ? QStringLiteral("поступления предоплаты")
                                            : QStringLiteral("регистрации договора на бирже");
        QVERIFY(saveDeliveryPeriod(t, QStringLiteral("10"), withStart ? offered : QString()));
    }

    ScriptedUi ui;
    // The server compares the payment terms with the start of the delivery period. The message
    // pattern below is anchored at both ends, so a status added to the acceptance fails it.
    const FilingOutcome out = t->fileNewBid(ui);
    QCOMPARE(int(out.status), int(FilingOutcome::Status::Filed));
    const QStringList sent = journalledBids(m_sandbox->databasePath()).last();
    // Fields 29, 19, 21 and 25 are the percentage, the days, the start event and the composed
    // text. Together they show that the number and the wording of the start agree.
    QCOMPARE(sent[29], rounds.last().remove(u'+'));
    QCOMPARE(sent[19], QStringLiteral("10"));
    QCOMPARE(sent[21], dayFrom);
    QCOMPARE(sent[25], period);
    // Terms that disagree come back with a status ("… Статус: Требует корректировки условий
    // оплаты и сроков поставки").
    QVERIFY2(QRegularExpression(QStringLiteral("^Заявка № \\d+ принята$")).match(out.message).hasMatch(),
             qPrintable(out.message));
    // The form must show the same text that was sent, in the tip as well as in the field.
    QCOMPARE(t->cxBEDeliveryPeriod->text(), period);
    QCOMPARE(t->cxBEDeliveryPeriod->toolTip(), period);
}

void TestNewBid::paymentTermsStartAfresh_data()
{
    QTest::addColumn<QString>("how");
    // An empty value of "how" is the control row: nothing is reset, so the editor must open with
    // the terms saved before.
    QTest::newRow("Очистить форму") << "clear";
    QTest::newRow("a session chosen anew") << "session";
    QTest::newRow("terms kept: the editor gets them") << "";
}

void TestNewBid::paymentTermsStartAfresh()
{
    QFETCH(QString, how);

    Desk d;
    QVERIFY(d.load(m_sandbox->baseUrl(), 5101));
    NewBidTab *t = d.tab;
    QVERIFY(choose(t->CBxNaprav1, 1));
    // Saves 30 % with the helper's default days, 5 and 60, which are the values compared at the
    // end.
    QVERIFY(savePaymentTerms(t, 30).done);
    QCOMPARE(t->cxBEUslOpl->text(), QStringLiteral("Предоплата 30% в течение 5 банковских дней с момента "
                                                   "регистрации договора на бирже и 70% в течение 60 "
                                                   "банковских дней по факту поставки"));
    if (how == u"clear")
        QTest::mouseClick(t->cxBtnClearNewForm, Qt::LeftButton);
    else if (how == u"session")
        QVERIFY(returnToSession(d, 5101));
    // One flag serves both outcomes: the field's text and the editor's input are either both kept
    // or both reset.
    const bool kept = how.isEmpty();
    QCOMPARE(t->cxBEUslOpl->text().isEmpty(), !kept);

    // Opens the editor a second time. The 50 % chosen now does not matter for the comparison,
    // since the helper records the input before picking.
    const PaymentTermsRound round = savePaymentTerms(t, 50);
    QVERIFY(round.done);
    // After a reset the editor starts from zeros, although the tab still holds the terms chosen
    // last, as clearingTheForm() shows.
    QCOMPARE(round.input.PrepayPercent, kept ? 30 : 0);
    QCOMPARE(round.input.PrepayDays, kept ? 5 : 0);
    QCOMPARE(round.input.RemainDays, kept ? 60 : 0);
}

void TestNewBid::clearedConditionLeavesNoResult_data()
{
    QTest::addColumn<QString>("how");
    // Both ways take the chosen condition away without the user clearing it: a new direction loads
    // other conditions, and source 3 has a list without condition 4.
    QTest::newRow("direction chosen again") << "direction";
    QTest::newRow("financing whose list lacks the condition") << "financing";
}

void TestNewBid::clearedConditionLeavesNoResult()
{
    QFETCH(QString, how);

    Desk d;
    QVERIFY(d.load(m_sandbox->baseUrl(), 5101));
    NewBidTab *t = d.tab;
    QVERIFY(choose(t->CBxNaprav1, 1));
    // A condition with an optional place from the list.
    QVERIFY(choose(t->cxLCBUslPost, 4));
    // Choosing the place completes the text, so there is a composed result that could be left
    // behind.
    QVERIFY(pick(t->cxLCBPlace, 31));
    QCOMPARE(t->cxETUslPostresult->text(),
             QStringLiteral("Франко-вагон станция назначения ст. Барановичи-Полесские"));

    if (how == u"direction") {
        QVERIFY(choose(t->CBxNaprav1, 2));
    } else {
        QVERIFY(pick(t->cxLCBFinance, 3));
        // Confirms the premise of this row. If the list still held the condition, it would be
        // kept, as in financingSwitchesTheLists().
        QCOMPARE(t->cxLCBUslPost->rowOf(4), -1);
    }
    // The condition, the text made from it and the place that belongs to it must disappear
    // together, or a bid could be filed with a text for a condition no longer chosen.
    QVERIFY(!t->cxLCBUslPost->hasText());
    QCOMPARE(t->cxETUslPostresult->text(), QString());
    QVERIFY(!t->cxLCBPlace->isVisibleTo(t));
    QVERIFY(!t->lblPlace->isVisibleTo(t));

    // The next condition composes its text afresh.
    QVERIFY(choose(t->cxLCBUslPost, 85));
    QVERIFY(pick(t->cxLCBPlace, 7));
    QCOMPARE(t->cxETUslPostresult->text(), QStringLiteral("Поставка по месту нахождения товара г. Жлобин"));
}

void TestNewBid::coefficientRowNeedsASubgroup_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Очистить форму") << "clear";
    QTest::newRow("a session chosen anew") << "session";
}

void TestNewBid::coefficientRowNeedsASubgroup()
{
    QFETCH(QString, how);

    Desk d;
    QVERIFY(d.load(m_sandbox->baseUrl(), 5101));
    // Leaves unit 166 chosen in a subgroup that counts in 168, so the coefficient row is showing
    // before the reset.
    QVERIFY(composeSale(d));
    NewBidTab *t = d.tab;
    QVERIFY(t->lblCefEdIzm->isVisibleTo(t));
    QVERIFY(t->cxCurEdCefEdIzm->isVisibleTo(t));

    if (how == u"clear")
        QTest::mouseClick(t->cxBtnClearNewForm, Qt::LeftButton);
    else
        QVERIFY(returnToSession(d, 5101));
    // Without a subgroup there is no base unit to compare with, so the row has no meaning and must
    // be hidden.
    QVERIFY(!t->cxLCBxSubGroup->hasText());
    QVERIFY(!t->lblCefEdIzm->isVisibleTo(t));
    QVERIFY(!t->cxCurEdCefEdIzm->isVisibleTo(t));

    // The row comes back with a subgroup whose base unit differs from the chosen unit.
    QVERIFY(choose(t->CBxNaprav1, 2));
    QVERIFY(choose(t->cxLCBxSubGroup, 102));
    QVERIFY(choose(t->cxLCBNameGood, 10201));
    // After the good is chosen the row is still hidden, because the unit is then the subgroup's
    // own. Only the different unit chosen next brings it back.
    QVERIFY(!t->cxCurEdCefEdIzm->isVisibleTo(t));
    QVERIFY(choose(t->cxLCBEdIzm, QStringLiteral("166")));
    QVERIFY(t->lblCefEdIzm->isVisibleTo(t));
    QCOMPARE(t->cxCurEdCefEdIzm->text(), QStringLiteral("0,001"));
}

// Each of the two test sources has its own main() and builds into its own program.
QTEST_MAIN(TestNewBid)
#include "test_newbid.moc"
