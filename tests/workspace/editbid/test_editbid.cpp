// The edit window against the sandbox: "Редактировать заявку" on the focused own bid of "Мои
// заявки", the refusals of opening, the window filled from the bid, its field rules, and the
// save with the records that reach the server, read from the sandbox's journal.
#include "editordriver.h"
#include "newbiddriver.h"
#include "sandboxdatabase.h"
#include "sandboxprocess.h"
#include "screenshot.h"
#include "sessiondriver.h"

#include "grid/bidgrid.h"
#include "tradingservice/dmoduleinit.h"
#include "workspace/coke/form4.h"
#include "workspace/common/lookupcombo.h"
#include "workspace/editbid/form1.h"
#include "workspace/editors/deliveryperiodedit.h"
#include "workspace/editors/paymenttermsedit.h"
#include "workspace/mainwindow/createoffert.h"
#include "workspace/newbid/newbid.h"
#include "workspace/ownbids/ownbidstab.h"

#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <functional>
#include <memory>

using namespace workspace;
using tradingservice::ClientDataSet;

namespace {

// The first question of a save. It is compared both with the real message boxes, when Button5 is
// clicked, and with the texts ScriptedUi records, when a case calls saveBid() directly.
const QString kQuestion = QStringLiteral("Вы действительно хотите подать заявку?");
const QString kDeadline =
    QStringLiteral("Истек срок редактирования заявок на покупку (см. п.2.4 Регламента биржевых торгов в "
                   "секции металлопродукции, код ТН ВЭД ЕАЭС - 7308)");

// The records a trading operation received, from the sandbox's journal, oldest first.
QList<QStringList> journalled(const QString &databasePath, const QString &operation, const QString &parameter)
{
    return journalledRecords(databasePath, operation, parameter);
}

// The exchange moves a session on to another stage.
bool setStage(const QString &databasePath, int session, int stage)
{
    // Stays false unless the database opens, the statement runs and exactly one session row
    // changes, so a wrong session number fails the calling case instead of leaving the stage as it
    // was.
    bool done = false;
    // A named connection keeps this apart from Qt's default connection. The name is free again
    // once removeDatabase() has run, so the helper can be called repeatedly.
    const QString connection = QStringLiteral("editbid-stage");
    {
        // The inner block destroys the query and the database handle before removeDatabase(); Qt
        // warns that a connection is still in use when a handle outlives it.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(databasePath);
        // The sandbox process may hold a lock on the same file; SQLite then waits up to 15 seconds
        // for it before reporting the database as busy.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=15000"));
        if (db.open()) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("UPDATE sessions SET id_session_stage = ? WHERE id_session = ?"));
            q.addBindValue(stage);
            q.addBindValue(session);
            done = q.exec() && q.numRowsAffected() == 1;
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return done;
}

// The save's boxes recorded; the questions answered from a script.
class ScriptedUi : public IFilingUi {
public:
    // Used up from the front, one for each question. A script of {true, false} agrees to the
    // filing and declines the price warning that follows; answers left over when no second
    // question comes do no harm.
    QList<bool> answers; // a question beyond them is a No
    QStringList shown;   // "?text" for questions, "!text" for messages

    bool askYesNo(const QString &, const QString &text, Icon) override
    {
        shown << QStringLiteral("?") + text;
        // The emptiness check has to come first, because takeFirst() on an empty list is invalid.
        // The text is recorded before the answer, so questions beyond the script show up in the
        // list as well.
        return !answers.isEmpty() && answers.takeFirst();
    }
    void showMessage(const QString &, const QString &text, Icon) override
    {
        shown << QStringLiteral("!") + text;
    }
};

// A signed-in workspace with the two steps the cases share: showAndFocus() makes a bid the current
// record, then edit() presses the button that acts on that record. Load the session before either
// of them.
struct Workspace : SignedInWorkspace {
    using SignedInWorkspace::SignedInWorkspace;

    // The own bids of the session on "Мои заявки", the bid focused.
    bool showAndFocus(int session, int idGood)
    {
        // The steps follow a user's path and their order matters: open the page with the own bids,
        // choose the session, confirm it with Return, then press the button that selects the bids.
        // Locating the bid comes last, since it searches the list the button has filled.
        window->cxPageControl1->setCurrentIndex(4);
        OwnBidsTab *tab = window->OwnBids;
        tab->cxPageControl2->setCurrentIndex(0);
        tab->cxLCBSesTobe->setValue(session);
        QTest::keyClick(tab->cxLCBSesTobe, Qt::Key_Return);
        QTest::mouseClick(tab->cxBtnSelectGoodTobe, Qt::LeftButton);
        // Both parts are needed: the edit button must be enabled, and locate() must find the bid,
        // which also moves the data set to it. A false result means edit() would not act on the
        // wanted bid.
        return tab->cxBtUpdateGoods->isEnabled() &&
               dm.ClientDataSetOLDZAJAV->locate(QStringLiteral("ID_GOOD"), idGood);
    }

    // "Редактировать заявку", the window driven by `drive` once it shows; false when no window
    // opened.
    bool edit(const std::function<void(TForm1 &)> &drive)
    {
        // The driver has to exist before the click, because a modal window keeps mouseClick() from
        // returning until it closes. The drive therefore runs inside that click, and its results
        // are ready once edit() returns.
        WhenModal<TForm1> driver([&](TForm1 &form) {
            drive(form);
            // Whatever the drive left open closes now.
            if (form.isVisible())
                form.reject();
        });
        QTest::mouseClick(window->OwnBids->cxBtUpdateGoods, Qt::LeftButton);
        // Tells whether the driver met a window, not whether the bid was saved; cases that save
        // look at the outcome or the journal for that.
        return driver.done();
    }
};

// Changes stored fields of a bid, as another client might have left them.
bool updateBid(const QString &databasePath, int idGood, const QString &assignments)
{
    // The assignments go into the SET clause as they are, so callers pass SQL such as "id_finance
    // = 5, id_usl_post = 4". The result is true only when exactly one bid changed.
    bool done = false;
    const QString connection = QStringLiteral("editbid-update");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(databasePath);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=15000"));
        // Callers do this before they load the workspace, so the window is filled from the changed
        // row and not from one read earlier.
        if (db.open()) {
            QSqlQuery q(db);
            done =
                q.exec(
                    QStringLiteral("UPDATE bids SET %1 WHERE id_good = %2").arg(assignments).arg(idGood)) &&
                q.numRowsAffected() == 1;
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return done;
}

// An own bid of the demo firm copied from another firm's bid, for cases the seed lacks.
bool copyBidAsOwn(const QString &databasePath, int from, int to)
{
    // Goes through a temporary table so that the columns need not be named: the row is copied
    // whole, its number and owner fields are changed, and the result is inserted back. Other
    // fields, the session among them, stay as in the source bid.
    bool done = false;
    const QString connection = QStringLiteral("editbid-copy");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(databasePath);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=15000"));
        if (db.open()) {
            QSqlQuery q(db);
            // The chain stops at the first statement that fails. A missing source bid gives an
            // empty temporary table, which the first two statements accept; the row count of the
            // INSERT then is 0 and the result false. That count has to be read before the same
            // query object runs the DROP.
            done = q.exec(QStringLiteral("CREATE TEMP TABLE copied AS SELECT * FROM bids WHERE id_good = %1")
                              .arg(from)) &&
                   q.exec(QStringLiteral("UPDATE copied SET id_good = %1, id_saler = 1001, id_trader = 2001, "
                                         "id_firm_client = 1001, id_branch = NULL")
                              .arg(to)) &&
                   q.exec(QStringLiteral("INSERT INTO bids SELECT * FROM copied")) &&
                   q.numRowsAffected() == 1 && q.exec(QStringLiteral("DROP TABLE copied"));
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return done;
}

// Payment terms through their editor, saved with what it offers.
bool saveOfferedPaymentTerms(TForm1 &form)
{
    // Saves without touching a field, so the terms written back are the ones the editor proposes
    // for this bid. The result is false when no editor opened.
    WhenModal<TFormUslOplEdit> driver([](TFormUslOplEdit &editor) { editor.saveButton()->click(); });
    QTest::mouseClick(form.cxBEUslOplButton, Qt::LeftButton);
    return driver.done();
}

} // namespace

// Most cases follow one path: load a session, focus a bid, drive the edit window through
// Workspace::edit(), then compare the sandbox's journal with what was entered. Values are
// collected inside the drive and checked after it, because a failed QVERIFY or QCOMPARE in a
// lambda records the failure but returns from the lambda alone.
class TestEditBid : public QObject {
    Q_OBJECT
private slots:
    void init();
    void refusedOpenings_data();
    void refusedOpenings();
    void stageClosesWhileOpen();
    void freeTextSize();
    void coefficientByUnit_data();
    void coefficientByUnit();
    void procurementTermsEnteredAnew();
    void priceCheckQuestion();
    void lotBound();
    void warningsOfAPurchase();
    void vatAndTotal();
    void scrapSaleStaysASale();
    void budgetSourceConditions();
    void cokeInformation();
    void deliveryPeriodIntoTheWindow();
    void successfulEdit();

private:
    // Replaced by init() before each test function and data row, so journal counts start afresh
    // and record 0 belongs to the running case.
    std::unique_ptr<SandboxProcess> m_sandbox;
};

// Qt Test calls this before every test function and again for every data row. The new sandbox is
// created before the assignment destroys the previous one, so two of them exist for a moment.
void TestEditBid::init()
{
    // Every case edits bids or moves stages: a sandbox of its own.
    m_sandbox = std::make_unique<SandboxProcess>();
    QVERIFY2(m_sandbox->isRunning(), qPrintable(m_sandbox->errorText()));
}

// The last two columns tell how far the opening got. A purchase past its deadline stops at the
// rules check (1 and 0), one above the limit also asks for the limit (1 and 1), and the sale is
// refused before either call (0 and 0).
void TestEditBid::refusedOpenings_data()
{
    QTest::addColumn<int>("session");
    QTest::addColumn<int>("bid");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<int>("rulesChecks");
    QTest::addColumn<int>("limits");
    QTest::newRow("purchase after the deadline, stage 6") << 5106 << 700021 << kDeadline << 1 << 0;
    QTest::newRow("purchase after the deadline, stage 3") << 5103 << 700029 << kDeadline << 1 << 0;
    QTest::newRow("purchase above the limit")
        << 5106 << 700020 << "Невозможно редактировать заявку на покупку свыше 300 000 000" << 1 << 1;
    QTest::newRow("sale in stage 6")
        << 5106 << 700022 << "Вы не можете редактировать заявку на ПРОДАЖУ. Прием заявок на продажу завершен"
        << 0 << 0;
}

void TestEditBid::refusedOpenings()
{
    QFETCH(int, session);
    QFETCH(int, bid);
    QFETCH(QString, refusal);
    QFETCH(int, rulesChecks);
    QFETCH(int, limits);

    Workspace ws(m_sandbox->baseUrl(), 1001, 2001);
    QVERIFY(ws.load(session));
    QVERIFY(ws.showAndFocus(session, bid));
    const QString db = m_sandbox->databasePath();
    // Counted before the attempt and subtracted later, so Limit calls made while the workspace
    // loads do not count as part of the opening.
    const qsizetype limitsBefore = journalled(db, "Limit", "").size();

    // One scripted Ok for the refusal; it has to be in place before the click inside edit().
    MessageBoxes boxes({QMessageBox::Ok});
    QVERIFY(!ws.edit([](TForm1 &) {}));
    QCOMPARE(boxes.seen.size(), 1);
    QCOMPARE(boxes.seen[0].text, refusal);

    // The rules check had the bid's own record; nothing else went to the server.
    const QList<QStringList> rules = journalled(db, "Reglament", "send");
    QCOMPARE(rules.size(), rulesChecks);
    // The refused sale sends no rules record, so the list is empty for that row and reading its
    // first element would be out of range.
    if (rulesChecks) {
        // The positions match the record of updateGood: 22 holds the bid, 3 the session and 5 the
        // direction. The direction is 1 here because the rows that reach this point are purchases;
        // a sale carries 2.
        QCOMPARE(rules[0][22], QString::number(bid));
        QCOMPARE(rules[0][3], QString::number(session));
        QCOMPARE(rules[0][5], "1");
    }
    QCOMPARE(journalled(db, "Limit", "").size() - limitsBefore, limits);
    // Neither the price check nor the update may be reached when the window did not open.
    QCOMPARE(journalled(db, "GetMaxPrice", "send").size(), 0);
    QCOMPARE(journalled(db, "updateGood", "send1").size(), 0);
}

void TestEditBid::stageClosesWhileOpen()
{
    Workspace ws(m_sandbox->baseUrl(), 1001, 2001);
    QVERIFY(ws.load(5103));
    QVERIFY(ws.showAndFocus(5103, 700014));
    // Starts as false and is set by the last statement of the drive, so a check that fails earlier
    // and leaves the lambda is caught after it too.
    bool closed = false;
    // Yes answers the filing question, Ok closes the message that the stage is over.
    MessageBoxes boxes({QMessageBox::Yes, QMessageBox::Ok});
    QVERIFY(ws.edit([&](TForm1 &form) {
        QCOMPARE(form.windowTitle(), "редактировать заявку");
        QVERIFY(form.isModal());
        QCOMPARE(form.CBxNaprav->currentText(), "Продажа");
        QCOMPARE(form.cxLCBNameGood->text(), "Труба стальная электросварная");
        QCOMPARE(form.cxLCBCodeVal->valueText(), "840");
        // Stage 3 took the edit; then the exchange closes the acceptance of bids.
        QVERIFY(setStage(m_sandbox->databasePath(), 5103, 4));
        // The stage has moved from 3 to 4 behind the open window, which was filled while editing
        // was still allowed. The save therefore has to find out about the stage anew.
        QTest::mouseClick(form.Button5, Qt::LeftButton);
        // The window closes with Accepted although nothing was saved, so the dialog result alone
        // does not prove that a bid was changed.
        closed = !form.isVisible() && form.result() == QDialog::Accepted;
    }));
    QVERIFY(closed);
    QCOMPARE(boxes.seen.size(), 2);
    QCOMPARE(boxes.seen[0].text, kQuestion);
    QCOMPARE(boxes.seen[0].caption, "Подать заявку");
    QCOMPARE(boxes.seen[1].text, "Закрыта стадия редактирования заявок");
    // The refusal comes after the question but before the price check, so neither service
    // operation is journalled.
    QCOMPARE(journalled(m_sandbox->databasePath(), "GetMaxPrice", "send").size(), 0);
    QCOMPARE(journalled(m_sandbox->databasePath(), "updateGood", "send1").size(), 0);
}

void TestEditBid::freeTextSize()
{
    // Bid 700006, a purchase of pipes sized by the customer's specification (size code 3002).
    Workspace ws(m_sandbox->baseUrl(), 1001, 2001);
    QVERIFY(ws.load(5101));
    QVERIFY(ws.showAndFocus(5101, 700006));
    EditOutcome out;
    QVERIFY(ws.edit([&](TForm1 &form) {
        // isVisibleTo() tells whether the field would show if the form did, so the answer depends
        // on the form's own layout and not on whether it is on the screen.
        QVERIFY(!form.cxLCBSizeGood->isVisibleTo(&form));
        QVERIFY(form.cxETSizeGood->isVisibleTo(&form));
        QVERIFY(form.cxETSizeGood->isReadOnly());
        QCOMPARE(form.cxETSizeGood->text(), "см. спецификацию");
        // The hidden list still holds the size code while the text field holds the wording; the
        // save sends both.
        QCOMPARE(form.cxLCBSizeGood->valueText(), "3002");
        // A purchase of any country with no particular standard: no warning shows.
        for (QLabel *icon : {form.ImgCountry, form.ImgStandart, form.ImgSize})
            QVERIFY2(!icon->isVisibleTo(&form), qPrintable(icon->objectName()));
        ScriptedUi ui;
        // One answer is enough: the filing question gets Yes. A price question would get No and
        // the status would not be Sent.
        ui.answers = {true};
        out = form.saveBid(ui);
    }));
    QCOMPARE(int(out.status), int(EditOutcome::Status::Sent));
    // Only the beginning is compared, which leaves room for text after the confirmation.
    QVERIFY2(out.message.startsWith("Заявка № 700006 изменена"), qPrintable(out.message));
    // value(0) gives an empty record when nothing was sent, so the size check below fails cleanly
    // instead of reading past the list.
    const QStringList sent = journalled(m_sandbox->databasePath(), "updateGood", "send1").value(0);
    QCOMPARE(sent.size(), 50);
    // The free wording travels in field 12, where a listed size has its name, and the code in
    // field 40.
    QCOMPARE(sent[12], "см. спецификацию");
    QCOMPARE(sent[40], "3002");
    QCOMPARE(sent[45], "0");
}

// An empty unit leaves the bid's own unit, otherwise 166 is kilograms and 168 tonnes. The
// coefficient is the share of a tonne in one unit: 0,001 for a kilogram, 1 for a tonne. The field
// and the sent value are separate columns because they can differ: for kilograms turned to tonnes
// the hidden field is empty and 1 is sent.
void TestEditBid::coefficientByUnit_data()
{
    QTest::addColumn<int>("bid");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("coefficient");
    QTest::addColumn<QString>("sent");
    // 700001: reinforcing bar in tonnes; 700005: fasteners in kilograms (their subgroup's own
    // unit); each turned to the other unit.
    QTest::newRow("tonnes as filed") << 700001 << QString() << false << "1"
                                     << "1";
    QTest::newRow("tonnes turned to kilograms") << 700001 << "166" << true << "0,001"
                                                << "0,001";
    // The unit is kilograms here as well, but the field stays hidden, unlike for the bid turned
    // from tonnes; 0,001 is in it all the same and is sent.
    QTest::newRow("kilograms as filed") << 700005 << QString() << false << "0,001"
                                        << "0,001";
    QTest::newRow("kilograms turned to tonnes") << 700005 << "168" << false << ""
                                                << "1";
}

void TestEditBid::coefficientByUnit()
{
    QFETCH(int, bid);
    QFETCH(QString, unit);
    QFETCH(bool, shown);
    QFETCH(QString, coefficient);
    QFETCH(QString, sent);

    Workspace ws(m_sandbox->baseUrl(), 1001, 2001);
    QVERIFY(ws.load(5101));
    QVERIFY(ws.showAndFocus(5101, bid));
    EditOutcome out;
    QVERIFY(ws.edit([&](TForm1 &form) {
        if (!unit.isEmpty())
            QVERIFY(pick(form.cxLCBEdIzm, QVariant(unit)));
        QCOMPARE(form.cxCurEdCefEdIzm->isVisibleTo(&form), shown);
        // The label has to follow the field, or a caption would stand alone beside an empty place.
        QCOMPARE(named<QLabel>(&form, "lblCefEdIzm")->isVisibleTo(&form), shown);
        QCOMPARE(form.cxCurEdCefEdIzm->text(), coefficient);
        ScriptedUi ui;
        // The second answer is there in case the service asks about the price; without it that
        // question would count as a No and stop the save.
        ui.answers = {true, true};
        out = form.saveBid(ui);
    }));
    QCOMPARE(int(out.status), int(EditOutcome::Status::Sent));
    const QStringList record = journalled(m_sandbox->databasePath(), "updateGood", "send1").value(0);
    // Field 6 is the unit: the chosen one, or for an untouched bid its stored one, 168 for 700001
    // and 166 for 700005.
    QCOMPARE(record.value(6), unit.isEmpty() ? (bid == 700001 ? "168" : "166") : unit);
    QCOMPARE(record.value(37), sent);
}

void TestEditBid::procurementTermsEnteredAnew()
{
    // Bid 700037 of the public-procurement session 5113 has terms that disagree (pr 10): the
    // window opens without them, and they are entered anew.
    Workspace ws(m_sandbox->baseUrl(), 1001, 2001);
    QVERIFY(ws.load(5113));
    QVERIFY(ws.showAndFocus(5113, 700037));
    NewBidTab *newBid = ws.window->NewBid;
    // Marks left in the new-bid form, so that the checks at the end can tell a value that was
    // cleared from one that was never set.
    newBid->PrepayDaysNew = 7;
    newBid->RemainDaysNew = 9;
    newBid->cxBEUslOpl->setText("Условия новой заявки");
    QList<EditOutcome> outs;
    QStringList firstShown;
    QVERIFY(ws.edit([&](TForm1 &form) {
        QCOMPARE(form.cxBEUslOpl->text(), "");
        QCOMPARE(form.cxBEDeliveryPeriod->text(), "");
        // The delivery period cannot be entered by hand in this session: both the field and its
        // button are off, and the payment terms fill it in.
        QVERIFY(!form.cxBEDeliveryPeriod->isEnabled());
        QVERIFY(!form.cxBEDeliveryPeriodButton->isEnabled());
        ScriptedUi ui;
        ui.answers = {true};
        // The first of three saves from the same open window; a refused save leaves it open, so
        // the missing fields can be filled one after another.
        outs << form.saveBid(ui);
        firstShown = ui.shown;
        // Procurement: 100 % to the exchange's account within a day, the period fixed.
        QVERIFY(saveOfferedPaymentTerms(form));
        QCOMPARE(form.cxBEDeliveryPeriod->text(),
                 "В течение 2 календарных дней с момента размещения в Персональном разделе продавца "
                 "уведомления о поступлении оплаты на счет биржи согласно условиям биржевой сделки");
        QVERIFY(!form.cxBEDeliveryPeriod->isEnabled());
        // The bid's budget source is not offered in procurement sessions: one is chosen anew.
        QVERIFY(form.cxLCBFinance->isEnabled());
        // The stored source keeps its number, but the list has no such entry and so no text for
        // it. The second save is refused for exactly this field, which shows that a number without
        // a text does not count as filled.
        QCOMPARE(form.cxLCBFinance->valueText(), "2");
        QCOMPARE(form.cxLCBFinance->text(), "");
        ui.answers = {true};
        outs << form.saveBid(ui);
        QVERIFY(pick(form.cxLCBFinance, 1));
        // Yes to the filing, and a spare Yes for a possible price question.
        ui.answers = {true, true};
        outs << form.saveBid(ui);
    }));
    QCOMPARE(outs.size(), 3);
    QCOMPARE(int(outs[0].status), int(EditOutcome::Status::FieldMissing));
    // The filing question is asked before the fields are checked, so even an incomplete bid
    // produces it first.
    QCOMPARE(firstShown, (QStringList{"?" + kQuestion, "!Заполните поле   Условия оплаты"}));
    QCOMPARE(int(outs[1].status), int(EditOutcome::Status::FieldMissing));
    QCOMPARE(outs[1].message, "Заполните поле   Источник финансирования");
    QCOMPARE(int(outs[2].status), int(EditOutcome::Status::Sent));
    QCOMPARE(outs[2].message, "Заявка № 700037 изменена");
    // The editor reset the new-bid form's days; the window cleared its wording.
    QCOMPARE(newBid->PrepayDaysNew, 0);
    QCOMPARE(newBid->RemainDaysNew, 0);
    QCOMPARE(newBid->cxBEUslOpl->text(), "");
    const QStringList record = journalled(m_sandbox->databasePath(), "updateGood", "send1").value(0);
    // The terms are sent both as numbers and as wording. Field 19 has the 2 days of the delivery
    // period and 21 the event they run from, while 25 has the full sentence.
    QCOMPARE(record.value(19), "2");
    QCOMPARE(record.value(21), "3");
    QCOMPARE(record.value(25), "В течение 2 календарных дней с момента размещения в Персональном разделе "
                               "продавца уведомления о поступлении оплаты на счет биржи согласно условиям "
                               "биржевой сделки");
    // The source chosen for the third save, in place of the stored 2.
    QCOMPARE(record.value(28), "1");
    // The payment side: 100 percent in field 29 within 1 banking day in field 30, nothing after
    // delivery in 32, and the same said in words in 36.
    QCOMPARE(record.value(29), "100");
    QCOMPARE(record.value(30), "1");
    QCOMPARE(record.value(32), "0");
    QCOMPARE(record.value(36), "Оплата 100% на счет биржи в течение 1 банковских дней с момента регистрации "
                               "договора на бирже, при условии получения уведомления о готовности товара к "
                               "отгрузке");
}

void TestEditBid::priceCheckQuestion()
{
    Workspace ws(m_sandbox->baseUrl(), 1001, 2001);
    QVERIFY(ws.load(5101));
    QVERIFY(ws.showAndFocus(5101, 700001));
    QStringList declined;
    QStringList taken;
    bool openAfterNo = false;
    QVERIFY(ws.edit([&](TForm1 &form) {
        // Above the good's reference price of 2 400: the service's warning goes before the
        // question; No keeps the window open and sends nothing.
        type(form.cxCurEdPrice, "2500");
        ScriptedUi ui;
        // Yes to the filing, No to the price warning.
        ui.answers = {true, false};
        form.saveBid(ui);
        declined = ui.shown;
        openAfterNo = form.isVisible();
        // At the reference price the service answers "0": no question.
        type(form.cxCurEdPrice, "2400");
        // Cleared so that the second list holds the boxes of the second save alone; the window and
        // the bid in it are the same.
        ui.shown.clear();
        ui.answers = {true};
        form.saveBid(ui);
        taken = ui.shown;
    }));
    // The excess is measured against the reference price: (2 500 − 2 400) / 2 400 = 0,041666…,
    // shown as 4,17 %.
    QCOMPARE(declined,
             (QStringList{"?" + kQuestion,
                          "?Цена 2 500,00 превышает справочную цену 2 400,00 по товару «Арматура "
                          "А500С» на 4,17 %. Вы действительно хотите сохранить заявку с такой ценой?"}));
    QVERIFY(openAfterNo);
    QCOMPARE(taken, (QStringList{"?" + kQuestion, "!Заявка № 700001 изменена"}));
    const QList<QStringList> checks = journalled(m_sandbox->databasePath(), "GetMaxPrice", "send");
    // Both saves asked the service for its opinion, but only the second went on to the update. The
    // price travels as plain digits, without the grouping and decimals the message shows.
    QCOMPARE(checks.size(), 2);
    QCOMPARE(checks[0].value(8), "2500");
    QCOMPARE(checks[1].value(8), "2400");
    QCOMPARE(journalled(m_sandbox->databasePath(), "updateGood", "send1").size(), 1);
}

void TestEditBid::lotBound()
{
    Workspace ws(m_sandbox->baseUrl(), 1001, 2001);
    QVERIFY(ws.load(5101));
    QVERIFY(ws.showAndFocus(5101, 700001));
    EditOutcome out;
    QStringList shown;
    bool open = false;
    QVERIFY(ws.edit([&](TForm1 &form) {
        // 1 000 000 × 1 000 000 001 = 1 000 000 001 000 000, which is 1 000 000 above the bound
        // even before VAT. One unit less would give exactly the bound.
        type(form.cxCurEdPrice, "1000000");
        type(form.cxUpdateCurEdLotValue, "1000000001");
        ScriptedUi ui;
        ui.answers = {true};
        out = form.saveBid(ui);
        shown = ui.shown;
        open = form.isVisible();
    }));
    QCOMPARE(int(out.status), int(EditOutcome::Status::LotTooExpensive));
    QCOMPARE(shown, (QStringList{"?" + kQuestion, "!Уменьшите цену заявки или объем. Стоимость лота не может "
                                                  "быть больше 1 000 000 000 000 000"}));
    QVERIFY(open);
    // The bound is checked in the window itself, before the price check, so nothing reaches the
    // server.
    QCOMPARE(journalled(m_sandbox->databasePath(), "GetMaxPrice", "send").size(), 0);
    QCOMPARE(journalled(m_sandbox->databasePath(), "updateGood", "send1").size(), 0);
}

void TestEditBid::warningsOfAPurchase()
{
    // Bid 700002: a purchase of pipes of grade Ст3сп, size 108х4, standard 5002, any country.
    Workspace ws(m_sandbox->baseUrl(), 1001, 2001);
    QVERIFY(ws.load(5101));
    QVERIFY(ws.showAndFocus(5101, 700002));
    QStringList shown;
    QStringList afterChanges;
    QVERIFY(ws.edit([&](TForm1 &form) {
        // Gathers the names of the warning icons that show, in the fixed order of the list and not
        // in the order they appeared, so the result can be compared as a plain list.
        const auto visible = [&form] {
            QStringList names;
            for (QLabel *icon : {form.ImgCountry, form.ImgStandart, form.ImgSize, form.ImgMarka})
                if (icon->isVisibleTo(&form))
                    names << icon->objectName();
            return names;
        };
        shown = visible();
        // A particular country, no particular standard, the grade "-", another size.
        QVERIFY(choose(form.cxLCBCountry, "643"));
        // Country and size gain a warning while standard and grade lose theirs, so the four
        // changes together turn the picture around: the two icons shown before are gone and the
        // other two have come.
        QVERIFY(pick(form.cxLCBStandart, 5114));
        QVERIFY(pick(form.cxLCBMarka, 0));
        QVERIFY(pick(form.cxLCBSizeGood, 1004));
        afterChanges = visible();
    }));
    // The size was set before the good's lists opened (it had no text then) and did not change
    // after: its warning waits for a change.
    QCOMPARE(shown, (QStringList{"ImgStandart", "ImgMarka"}));
    QCOMPARE(afterChanges, (QStringList{"ImgCountry", "ImgSize"}));
}

void TestEditBid::vatAndTotal()
{
    Workspace ws(m_sandbox->baseUrl(), 1001, 2001);
    QVERIFY(ws.load(5101));
    QVERIFY(ws.showAndFocus(5101, 700001));
    QStringList totals;
    // Starts with the value that fails, so the case cannot pass when the drive stops before the
    // rate field is looked at.
    bool rateShownWithout = true;
    QString rateAfterCheck;
    // The single Ok is for the refusal of the rate 150; the size check after the drive makes sure
    // that no other box came.
    MessageBoxes boxes({QMessageBox::Ok});
    QVERIFY(ws.edit([&](TForm1 &form) {
        totals << form.cxCurrencyEdit1->text();
        QTest::mouseClick(form.RBNotNds, Qt::LeftButton);
        rateShownWithout = form.cxCalcEdNds->isVisibleTo(&form);
        totals << form.cxCurrencyEdit1->text();
        QTest::mouseClick(form.RBNds, Qt::LeftButton);
        // A rate above 100 is refused and set back to 20; the rate alone does not recompute.
        type(form.cxCalcEdNds, "150");
        rateAfterCheck = form.cxCalcEdNds->text();
        type(form.cxCalcEdNds, "10");
        // Still the total at 20 %, restored by the click on RBNds, although the rate now reads 10.
        // The new rate takes effect with the next change of quantity.
        totals << form.cxCurrencyEdit1->text();
        type(form.cxUpdateCurEdLotValue, "100,5");
        totals << form.cxCurrencyEdit1->text();
    }));
    // 120 × 2 150 = 258 000 (+ 20 %); 100,5 × 2 150 = 216 075 (+ 10 %).
    QCOMPARE(totals,
             (QStringList{"309\u00A0600,00", "258\u00A0000,00", "309\u00A0600,00", "237\u00A0682,50"}));
    QVERIFY(!rateShownWithout);
    QCOMPARE(rateAfterCheck, "20");
    QCOMPARE(boxes.seen.size(), 1);
    QCOMPARE(boxes.seen[0].text, "Неверная ставка ндс.");
}

void TestEditBid::scrapSaleStaysASale()
{
    // A sale of scrap in session 5117 (metal group 8, stage 1), the demo firm's copy of bid
    // 700243: its direction is kept, without the sale's list filters of other groups.
    QVERIFY(copyBidAsOwn(m_sandbox->databasePath(), 700243, 799243));
    Workspace ws(m_sandbox->baseUrl(), 1001, 2001);
    QVERIFY(ws.load(5117));
    QVERIFY(ws.showAndFocus(5117, 799243));
    EditOutcome out;
    QVERIFY(ws.edit([&](TForm1 &form) {
        QCOMPARE(form.CBxNaprav->currentText(), "Продажа");
        QVERIFY(form.cxLCBLocation->isVisibleTo(&form));
        // These two lists have to be offered whole; a filter left on them would hide countries or
        // standards from the person editing this sale.
        QVERIFY(!ws.dm.ClientDataSetCountries->filtered());
        QVERIFY(!ws.dm.ClientDataSet_Stan->filtered());
        ScriptedUi ui;
        ui.answers = {true, true};
        out = form.saveBid(ui);
    }));
    QVERIFY2(out.status == EditOutcome::Status::Sent, qPrintable(out.message));
    const QStringList record = journalled(m_sandbox->databasePath(), "updateGood", "send1").value(0);
    // Field 5 is the direction and 2 means a sale; 22 confirms that the copy was updated and not
    // the bid it came from.
    QCOMPARE(record.value(5), "2");
    QCOMPARE(record.value(22), "799243");
}

void TestEditBid::budgetSourceConditions()
{
    // Bid 700002 paid from an innovation fund (a budget source, pr_finance 1) under a delivery
    // condition that source does not offer: the conditions and classifier codes are read
    // through the financing providers, the stored condition shows no text and composes no line.
    const QString db = m_sandbox->databasePath();
    // Has to be done before the load, and has to change both fields together: the case is about a
    // stored condition that does not fit the stored source.
    QVERIFY(updateBid(db, 700002, "id_finance = 5, id_usl_post = 4"));
    Workspace ws(m_sandbox->baseUrl(), 1001, 2001);
    QVERIFY(ws.load(5101));
    QVERIFY(ws.showAndFocus(5101, 700002));
    QString storedCondition;
    QString line;
    bool placeHidden = false;
    EditOutcome missing;
    EditOutcome out;
    QVERIFY(ws.edit([&](TForm1 &form) {
        QCOMPARE(form.cxLCBFinance->text(), "Средства инновационных фондов");
        // The number and the text are joined so that one comparison covers both: "4|" means that
        // the number is kept and the text is empty.
        storedCondition = form.cxLCBUslPost->valueText() + "|" + form.cxLCBUslPost->text();
        line = form.cxETUslPostresult->text();
        placeHidden = !named<QLabel>(&form, "lblPlace")->isVisibleTo(&form);
        // The buyer's warehouse is offered; its town is required and typed.
        QVERIFY(pick(form.cxLCBUslPost, 3));
        QVERIFY(form.cxETPlace->isVisibleTo(&form));
        ScriptedUi ui;
        ui.answers = {true};
        // Choosing condition 3 makes the town compulsory, so this save stops after the filing
        // question with the town still empty.
        missing = form.saveBid(ui);
        type(form.cxETPlace, "г. Минск");
        // A fresh script for the second try, with a spare Yes for the price question.
        ui.answers = {true, true};
        out = form.saveBid(ui);
    }));
    QCOMPARE(storedCondition, "4|");
    QCOMPARE(line, "");
    QVERIFY(placeHidden);
    QCOMPARE(missing.message, "Заполните поле   Населенный пункт");
    QVERIFY2(out.status == EditOutcome::Status::Sent, qPrintable(out.message));

    // Collects, oldest first, the owner data of the record requests made to one provider. The
    // provider's name is inside the JSON parameters, so the rows are sorted out here and not in
    // the SQL.
    const auto ownerData = [&](const char *provider) {
        QStringList parts;
        QSqlDatabase journal = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "editbid-owner");
        journal.setDatabaseName(db);
        if (journal.open()) {
            QSqlQuery q(journal);
            q.exec("SELECT parameters FROM calls WHERE operation = 'SAS_GetRecords' ORDER BY id");
            while (q.next()) {
                const QJsonObject p = QJsonDocument::fromJson(q.value(0).toString().toUtf8()).object();
                if (p.value("ProviderName").toString() == QLatin1String(provider))
                    parts << p.value("OwnerData").toString();
            }
        }
        // The handle lives in the same scope as the removal, so it is emptied first to let go of
        // the connection. The query is already gone with its block.
        journal = QSqlDatabase();
        QSqlDatabase::removeDatabase("editbid-owner");
        return parts;
    };
    // Comparing whole lists also shows that the provider was asked exactly once, with the number
    // of the budget source written above.
    QCOMPARE(ownerData("DataSetProviderUsl_post_finance"), (QStringList{"5"}));
    QCOMPARE(ownerData("DataSetProviderOKRBGZ"), (QStringList{"10101"}));

    const QStringList record = journalled(db, "updateGood", "send1").value(0);
    // A typed town has no number of its own, so field 20 is 0 and the name goes in 27. The
    // composed line in 35 joins the condition's wording with that name.
    QCOMPARE(record.value(20), "0");
    QCOMPARE(record.value(23), "1");
    QCOMPARE(record.value(27), "г. Минск");
    // Field 28 is the budget source and 46 the delivery condition, here the newly chosen 3 instead
    // of the stored 4.
    QCOMPARE(record.value(28), "5");
    QCOMPARE(record.value(35), "Франко-склад покупателя г. Минск");
    QCOMPARE(record.value(46), "3");
}

void TestEditBid::cokeInformation()
{
    // A purchase of foundry coke (subgroup 217) in the coke-products session 5109 (metal group
    // 10): the additional information is composed in the coke window only.
    const QString db = m_sandbox->databasePath();
    QVERIFY(copyBidAsOwn(db, 700242, 799242));
    // The copy keeps the session of its source, so it is moved to the coke session separately, and
    // both steps come before the load.
    QVERIFY(updateBid(db, 799242, "id_session = 5109"));
    Workspace ws(m_sandbox->baseUrl(), 1001, 2001);
    QVERIFY(ws.load(5109));
    QVERIFY(ws.showAndFocus(5109, 799242));
    bool buttonShown = false;
    bool readOnly = false;
    // Values no coke window is expected to have, so a window that did not open cannot pass for one
    // with the right contents.
    int tag = -1;
    int subGroup = -1;
    QString ash;
    QVERIFY(ws.edit([&](TForm1 &form) {
        buttonShown = form.cxBtnAddInfoKoks->isVisibleTo(&form);
        readOnly = form.cxETAddInformation->isReadOnly();
        // A second modal window on top of the edit window: its driver is set up inside the drive,
        // again before the click that opens it.
        WhenModal<TForm4> coke([&](TForm4 &window) {
            tag = window.Tag;
            subGroup = window.SubGroup;
            ash = named<QLineEdit>(&window, "cxETZoln")->text();
            // Closes the coke window without accepting it; the case looks at how it was filled and
            // saves nothing.
            window.reject();
        });
        QTest::mouseClick(form.cxBtnAddInfoKoks, Qt::LeftButton);
        QVERIFY(coke.done());
    }));
    QVERIFY(buttonShown);
    QVERIFY(readOnly);
    // Not the numbering of the bid record, where field 5 has 2 for a sale.
    QCOMPARE(tag, 2); // a purchase
    QCOMPARE(subGroup, 217);
    QCOMPARE(ash, "12");
}

void TestEditBid::deliveryPeriodIntoTheWindow()
{
    // The editors write into the edit window, not into the new-bid form behind it.
    Workspace ws(m_sandbox->baseUrl(), 1001, 2001);
    QVERIFY(ws.load(5101));
    QVERIFY(ws.showAndFocus(5101, 700001));
    NewBidTab *newBid = ws.window->NewBid;
    // Marks in the form behind the window. The checks after the drive expect them untouched, which
    // shows where the editor wrote.
    newBid->DeliveryDaysNew = 45;
    newBid->cxBEDeliveryPeriod->setText("Срок новой заявки");
    QStringList offeredEvents;
    QString period;
    EditOutcome out;
    QVERIFY(ws.edit([&](TForm1 &form) {
        WhenModal<TFormDeliveryPeriodEdit> driver([&](TFormDeliveryPeriodEdit &editor) {
            // Taken from the editor's record before anything is picked, so it is the list offered
            // for the bid as stored.
            for (const DeliveryStartEvent &event : editor.record().offeredStartEvents())
                offeredEvents << event.name;
            QVERIFY(
                ::pick(editor.findChild<QComboBox *>(QStringLiteral("DeliveryDays")), QStringLiteral("20")));
            editor.saveButton()->click();
        });
        QTest::mouseClick(form.cxBEDeliveryPeriodButton, Qt::LeftButton);
        QVERIFY(driver.done());
        period = form.cxBEDeliveryPeriod->text();
        ScriptedUi ui;
        ui.answers = {true, true};
        // Saved from the same window, so the journal shows that the new period is sent and not
        // merely displayed.
        out = form.saveBid(ui);
    }));
    // The bid is prepaid in full: the days run from the prepayment.
    QCOMPARE(offeredEvents, (QStringList{"поступления предоплаты"}));
    QCOMPARE(period, "В течение 20 календарных дней с момента поступления предоплаты");
    QCOMPARE(newBid->DeliveryDaysNew, 45);
    QCOMPARE(newBid->cxBEDeliveryPeriod->text(), "Срок новой заявки");
    QCOMPARE(int(out.status), int(EditOutcome::Status::Sent));
    const QStringList record = journalled(m_sandbox->databasePath(), "updateGood", "send1").value(0);
    // The period is sent in three parts that must agree: 20 days, event 2 for the prepayment, and
    // the sentence made of both.
    QCOMPARE(record.value(19), "20");
    QCOMPARE(record.value(21), "2");
    QCOMPARE(record.value(25), "В течение 20 календарных дней с момента поступления предоплаты");
}

void TestEditBid::successfulEdit()
{
    // Bid 700001: a sale of reinforcing bar in session 5101 from Zhlobin, prepaid in full.
    Workspace ws(m_sandbox->baseUrl(), 1001, 2001);
    QVERIFY(ws.load(5101));
    ws.window->resize(1231, 749);
    ws.window->show();
    QVERIFY(ws.showAndFocus(5101, 700001));
    grid::BidGrid *grid = ws.window->OwnBids->cxGridDBTableView4;
    grid->groupBy(QStringLiteral("ID_NAPRAV"));
    // Focused again after the grouping, so that the button acts on this bid whatever the
    // regrouping did to the current record.
    QVERIFY(ws.dm.ClientDataSetOLDZAJAV->locate(QStringLiteral("ID_GOOD"), 700001));
    // Closed on purpose: the check after the save that the first group is open would tell nothing
    // if the groups had been open all along.
    grid->view()->collapseAll();

    // Yes to the filing and Ok to the confirmation. There is no answer for a price question, and
    // the count of two boxes below confirms that none came.
    MessageBoxes boxes({QMessageBox::Yes, QMessageBox::Ok});
    bool closed = false;
    QVERIFY(ws.edit([&](TForm1 &form) {
        QCOMPARE(form.CBxNaprav->currentText(), "Продажа");
        QCOMPARE(form.cxLCBNameGood->text(), "Арматура А500С");
        QCOMPARE(form.cxLCBSizeGood->text(), "12 мм");
        QVERIFY(!form.cxETSizeGood->isVisibleTo(&form));
        QCOMPARE(form.cxLCBMarka->text(), "А500С");
        QCOMPARE(form.cxLCBStandart->text(),
                 "СТБ 1704-2012 Арматура ненапрягаемая для железобетонных конструкций");
        QCOMPARE(form.cxLCBTnVed->text(), "7214200000");
        QCOMPARE(form.cxLCBCountry->text(), "Беларусь");
        QCOMPARE(form.cxLCBFirmMade->text(), "ОАО «БМЗ — управляющая компания холдинга «БМК»»");
        QCOMPARE(form.cxLCBEdIzm->valueText(), "168");
        QCOMPARE(form.cxUpdateCurEdLotValue->text(), "120");
        QCOMPARE(form.cxLCBCodeVal->valueText(), "933");
        QCOMPARE(form.cxCurEdPrice->text(), "2\u00A0150");
        QVERIFY(form.RBNds->isChecked());
        QCOMPARE(form.cxCalcEdNds->text(), "20");
        // 120 × 2 150 = 258 000, VAT 51 600.
        QCOMPARE(form.cxCurrencyEdit1->text(), "309\u00A0600,00");
        QVERIFY(form.cxLCBLocation->isVisibleTo(&form));
        QCOMPARE(form.cxLCBLocation->text(), "Республика Беларусь, г. Жлобин");
        QCOMPARE(form.cxLCBUslPost->valueText(), "85");
        QVERIFY(form.cxLCBPlace->isVisibleTo(&form));
        QCOMPARE(form.cxLCBPlace->text(), "г. Жлобин");
        QCOMPARE(form.cxETUslPostresult->text(), "Поставка по месту нахождения товара г. Жлобин");
        QCOMPARE(form.cxBEUslOpl->text(),
                 "Предоплата 100% в течение 5 банковских дней с момента регистрации договора на бирже");
        QCOMPARE(form.cxBEDeliveryPeriod->text(),
                 "В течение 10 календарных дней с момента поступления предоплаты");
        QCOMPARE(form.cxETAddInformation->text(), "Поставка партиями по 60 т");
        QCOMPARE(form.CBOrganization->currentText(), "Да");
        QVERIFY(!form.cxCurEdWareHouse->isVisibleTo(&form));
        QVERIFY(!form.cxCurEdCefEdIzm->isVisibleTo(&form));
        // A sale has no source of financing to choose, and field 28 of the record is accordingly
        // empty.
        QVERIFY(!form.cxLCBFinance->isEnabled());
        QVERIFY(saveScreenshot(form, QStringLiteral("edit-bid")));

        // The one change of this case: 2 150 becomes 2 100. The rest of the record therefore has
        // to come back as it was read from the bid.
        type(form.cxCurEdPrice, "2100");
        QTest::mouseClick(form.Button5, Qt::LeftButton);
        closed = !form.isVisible();
    }));
    QVERIFY(closed);
    QCOMPARE(boxes.seen.size(), 2);
    QCOMPARE(boxes.seen[0].text, kQuestion);
    QCOMPARE(boxes.seen[1].text, "Заявка № 700001 изменена");
    // The groups of the own bids are open again; the list is not reloaded.
    QVERIFY(grid->view()->isExpanded(grid->view()->model()->index(0, 0)));

    // The whole record of updateGood, 50 fields counted from 0. The positions carry the meaning,
    // so a field added or left out shifts all that follow; the other cases read single fields by
    // the same numbers.
    const QStringList expected = {
        "",                          // 0
        "120",                       // 1 quantity
        "1",                         // 2
        "5101",                      // 3 the bid's session
        "1001",                      // 4 its client firm
        "2",                         // 5 sale
        "168",                       // 6 tonnes
        "Арматура А500С",            // 7
        "7214200000",                // 8
        "2100",                      // 9 the new price
        "Поставка партиями по 60 т", // 10
        "А500С",                     // 11
        "12 мм",                     // 12
        "СТБ 1704-2012 Арматура ненапрягаемая для железобетонных конструкций",
        "ОАО «БМЗ — управляющая компания холдинга «БМК»»",
        "20",       // 15 VAT rate
        "Беларусь", // 16
        "2001",     // 17 trader
        "1001",     // 18 firm
        "10",       // 19 delivery days
        "7",        // 20 place
        "2",        // 21 from the prepayment
        "700001",   // 22 the bid
        "4",        // 23 classifier
        "",         // 24
        "В течение 10 календарных дней с момента поступления предоплаты",
        "933",       // 26
        "г. Жлобин", // 27
        "",          // 28 no financing for a sale
        "100",       // 29
        "5",         // 30
        "",          // 31
        "0",         // 32 nothing after delivery
        "",          // 33 no branch chosen
        "Республика Беларусь, г. Жлобин",
        "Поставка по месту нахождения товара г. Жлобин",
        "Предоплата 100% в течение 5 банковских дней с момента регистрации договора на бирже",
        "1",     // 37 tonnes
        "102",   // 38
        "10201", // 39
        "1102",  // 40
        "107",   // 41
        "5005",  // 42
        "4",     // 43
        "1",     // 44
        "112",   // 45
        "85",    // 46
        "",      // 47
        "1",     // 48 "Да"
        "",      // 49 not a warehouse session
    };
    const QList<QStringList> updates = journalled(m_sandbox->databasePath(), "updateGood", "send1");
    QCOMPARE(updates.size(), 1);
    // Compared whole, so an unintended change in a field the case did not touch fails as well.
    QCOMPARE(updates[0], expected);
    const QList<QStringList> checks = journalled(m_sandbox->databasePath(), "GetMaxPrice", "send");
    QCOMPARE(checks.size(), 1);
    // The price check gets the values as entered now, with the new price of 2100 in field 8
    // followed by the quantity, the currency and the unit, all as plain text.
    QCOMPARE(checks[0], (QStringList{"", "10201", "107", "1102", "5005", "85", "100", "20", "2100", "120",
                                     "933", "168", "22.12.2026"}));
}

QTEST_MAIN(TestEditBid)
#include "test_editbid.moc"
