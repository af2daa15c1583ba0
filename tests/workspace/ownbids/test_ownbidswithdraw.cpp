// Withdrawal, restoring, the single withdrawal of the context menu, the menu's items and the
// enabling of the tab's buttons, against the sandbox: what the trader sees and what reaches the
// server (its journal). Every test has a sandbox of its own, as withdrawal changes the data.

#include "ownbidsdriver.h"
#include "sandboxprocess.h"
#include "screenshot.h"

#include "workspace/common/messages.h"
#include "workspace/mainwindow/program.h"

#include <QAction>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPainter>

#include <memory>

using namespace workspace;

namespace {

// The blanks are part of the contract: these texts are compared whole with what the message box
// showed, so the two blanks before "заявки" must stay.
const QString kWithdrawQuestion = QStringLiteral("Вы действительно хотите снять  заявки?");
const QString kRestoreQuestion = QStringLiteral("Вы действительно хотите восстановить  заявки?");
// Run through changeSandbox once the list is loaded, so a bid filed under a higher limit is
// suddenly over it; the messages then show the value grouped, as "1 000".
const QString kLowerLimit = QStringLiteral("UPDATE settings SET value = '1000' WHERE key = 'purchase_limit'");
// Only session 5101 can be moved by this. The tests run it after the list is shown, so the window
// still holds the old stage when the button or menu item is used.
QString stageOf5101(int stage)
{
    return QStringLiteral("UPDATE sessions SET id_session_stage = %1 WHERE id_session = 5101").arg(stage);
}

// The list buttons by name, those enabled marked "+", the others "-", and the withdraw
// button's caption.
QString listButtons(const OwnBidsTab *t)
{
    // The order of the buttons here fixes the expected strings of several tests, so adding or
    // moving one means rewriting them all. The caption comes last, in quotes: "+cxBtUpdateGoods …
    // \"Снять заявку (и)\"".
    QStringList parts;
    for (QPushButton *b : {t->cxBtUpdateGoods, t->cxBtnInfoTobe, t->cxBtDOffGood, t->cxBtnSaveExcelTobe,
                           t->cxBtCopyGood, t->cxBtCopyGoods, t->cxBtnSelectAll, t->cxBtnRemoveAll})
        parts << (b->isEnabled() ? u'+' : u'-') + b->objectName();
    return parts.join(u' ') + QStringLiteral(" \"") + t->cxBtDOffGood->text() + u'"';
}

// The context menu's items: "+" shown and enabled, "-" shown and disabled, "0" hidden.
QString shownItems(const OwnBidsTab *t)
{
    QStringList parts;
    // Visibility is tested first, so a hidden item gives "0" whether or not it is enabled. The
    // items come in the menu's own order, which the expected strings show to be N2, N3, N4, N1.
    for (const QAction *item : t->PopupMenu2->actions())
        parts << (!item->isVisible() ? u'0' : item->isEnabled() ? u'+' : u'-') + item->objectName();
    return parts.join(u' ');
}

// Opens the own-bids grid's context menu on the focused bid, as a right click does.
bool openOwnBidsMenu(OwnBidsTab *t)
{
    // A bid must have the focus before the call, as the position is taken from the current index.
    // visualRect gives viewport coordinates, which are what this signal carries for a scroll area.
    // False means that the menu was not on the screen within five seconds.
    QTreeView *view = t->cxGridDBTableView4->view();
    emit view->customContextMenuRequested(view->visualRect(view->currentIndex()).center());
    return QTest::qWaitFor([t] { return t->PopupMenu2->isVisible(); }, 5000);
}

// Answers every message box as MessageBoxCatcher does, after running `first` on the first box
// while it is shown (the moment between the question and the walk).
class BoxesWithAction {
public:
    // Must be built before the click that opens the box: a modal box keeps the caller waiting in
    // its own event loop, and only this timer, ticking within that loop, can answer it. The
    // handler holds `this`, and the timer is a member, so the polling ends with the object.
    BoxesWithAction(QMessageBox::StandardButton answer, std::function<void()> first)
        : m_answer(answer), m_first(std::move(first))
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                auto *box = qobject_cast<QMessageBox *>(widget);
                // A box can outlive several ticks, so one that is already in m_seen is passed
                // over; otherwise its text would be recorded twice and it would be answered again.
                if (!box || !box->isVisible() || m_seen.contains(box))
                    continue;
                // Marked as seen before m_first runs, so that a tick arriving during the action
                // does not take the same box a second time.
                m_seen << box;
                texts << box->text();
                captions << box->windowTitle();
                icons << box->icon();
                // Runs ahead of the click, so whatever it changes is in place when the code behind
                // the question goes on. Clearing the function afterwards leaves the later boxes
                // with a plain answer.
                if (m_first) {
                    m_first();
                    m_first = nullptr;
                }
                // A box that lacks the wanted button is closed through its first one: with Yes as
                // the answer, a question gets Yes and a notice offering only OK gets OK.
                QAbstractButton *button = box->button(m_answer);
                (button ? button : box->buttons().value(0))->click();
            }
        });
        m_timer.start();
    }
    QStringList texts;
    QStringList captions;
    QList<QMessageBox::Icon> icons;

private:
    QMessageBox::StandardButton m_answer;
    std::function<void()> m_first;
    QTimer m_timer;
    // Guarded pointers turn null when a box is deleted, so a new box that happens to get the same
    // address is not taken for one already answered.
    QList<QPointer<QMessageBox>> m_seen;
};

// A window picture with an open popup drawn where it stands.
QImage withPopup(QWidget &window, QWidget &popup)
{
    // A popup is a top-level window of its own, so rendering the main window leaves it out and it
    // is painted on top. Its corner goes through global coordinates: a window at (100, 100) and a
    // popup at (150, 300) put it at (50, 200) in the picture.
    QImage picture(window.size(), QImage::Format_ARGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    window.render(&painter);
    popup.render(&painter, window.mapFromGlobal(popup.mapToGlobal(QPoint(0, 0))));
    return picture;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, a test with a _data partner once
// for each row. init and cleanup surround every such run, so rows do not see each other's changes
// either.
class TestOwnBidsWithdraw : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void buttonsFollowTheSessions_data();
    void buttonsFollowTheSessions();
    void emptyListLocksTheListButtons();

    void stage3WithdrawsTheSaleOnly();
    void overLimitSendsNothing();
    void noStillAsksTheLimitOnce();
    void walkIgnoresTheGridFilter();
    void restoringInStage1();
    void closedSinceTheListWasShown_data();
    void closedSinceTheListWasShown();
    void failingCallEndsTheWalk();

    void singleWithdrawal_data();
    void singleWithdrawal();
    void menuItems_data();
    void menuItems();

    void pictures();

private:
    // Set only between init and cleanup; db() dereferences it unchecked, so it may be called from
    // test bodies but not from initTestCase or a _data function.
    std::unique_ptr<SandboxProcess> m_sandbox;
    QString db() const { return m_sandbox->databasePath(); }
};

void TestOwnBidsWithdraw::initTestCase()
{
    // Done once, ahead of any window. A failure here keeps all the tests from running.
    QVERIFY(installRussianTranslations(*qApp));
}

void TestOwnBidsWithdraw::init()
{
    // The database path and the address belong to this one process, so tests must ask m_sandbox
    // for them each time and not keep them from one run to the next.
    m_sandbox = std::make_unique<SandboxProcess>();
    QVERIFY2(m_sandbox->isRunning(), qPrintable(m_sandbox->errorText()));
}

void TestOwnBidsWithdraw::cleanup()
{
    // The workspace is a local of the test body and is gone by now, so no window is left talking
    // to the server when it stops.
    m_sandbox.reset();
}

void TestOwnBidsWithdraw::buttonsFollowTheSessions_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("viewed");
    QTest::addColumn<QString>("expected");
    // Editing and withdrawal follow the viewed session, transfer the current one.
    QTest::newRow("viewed stage 10, current stage 1")
        << 5101 << 5110
        << "-cxBtUpdateGoods +cxBtnInfoTobe -cxBtDOffGood +cxBtnSaveExcelTobe +cxBtCopyGood +cxBtCopyGoods "
           "+cxBtnSelectAll +cxBtnRemoveAll \"Снять заявку (и)\"";
    // The same two sessions with the roles swapped, so exactly four signs turn over: editing and
    // withdrawal come on, the two transfer buttons go off. The other four buttons stay enabled in
    // both rows.
    QTest::newRow("viewed stage 1, current stage 10")
        << 5110 << 5101
        << "+cxBtUpdateGoods +cxBtnInfoTobe +cxBtDOffGood +cxBtnSaveExcelTobe -cxBtCopyGood -cxBtCopyGoods "
           "+cxBtnSelectAll +cxBtnRemoveAll \"Снять заявку (и)\"";
}

void TestOwnBidsWithdraw::buttonsFollowTheSessions()
{
    QFETCH(int, current);
    QFETCH(int, viewed);
    QFETCH(QString, expected);
    OwnBidsWorkspace ws(m_sandbox->baseUrl(), 1001, 2001);
    QVERIFY(ws.load(current));
    QVERIFY(ws.show(viewed, 0));
    // An empty list would disable the buttons whatever the stages are, so the expectation means
    // something only with bids in it.
    QVERIFY(!ws.dm.ClientDataSetOLDZAJAV->isEmpty());
    QCOMPARE(listButtons(ws.tab()), expected);

    // The withdrawn page, its list not shown yet: nothing of the list can be done there.
    ws.tab()->cxPageControl2->setCurrentIndex(1);
    // Even the caption is still that of withdrawal: switching the page alone does not change it,
    // while ws.show(…, 1) makes it "Восстановить заявки".
    QCOMPARE(listButtons(ws.tab()), QStringLiteral("-cxBtUpdateGoods -cxBtnInfoTobe -cxBtDOffGood "
                                                   "-cxBtnSaveExcelTobe -cxBtCopyGood -cxBtCopyGoods "
                                                   "-cxBtnSelectAll -cxBtnRemoveAll \"Снять заявку (и)\""));
    // Back on the own bids, the rules apply again without a reload.
    const qint64 mark = lastJournalledCall(db());
    ws.tab()->cxPageControl2->setCurrentIndex(0);
    QCOMPARE(listButtons(ws.tab()), expected);
    // Nothing was journalled since the mark, which was taken just before switching back, so the
    // buttons were worked out from the data already held.
    QCOMPARE(withdrawalCalls(db(), mark), QStringList());
}

void TestOwnBidsWithdraw::emptyListLocksTheListButtons()
{
    const QString ownAll = QStringLiteral("+cxBtUpdateGoods +cxBtnInfoTobe +cxBtDOffGood +cxBtnSaveExcelTobe "
                                          "+cxBtCopyGood +cxBtCopyGoods +cxBtnSelectAll +cxBtnRemoveAll "
                                          "\"Снять заявку (и)\"");
    const QString ownNone =
        QStringLiteral("-cxBtUpdateGoods -cxBtnInfoTobe -cxBtDOffGood -cxBtnSaveExcelTobe "
                       "-cxBtCopyGood -cxBtCopyGoods -cxBtnSelectAll -cxBtnRemoveAll "
                       "\"Снять заявку (и)\"");
    {
        // The inner block ends the first workspace before the second one starts against the same
        // sandbox.
        OwnBidsWorkspace ws(m_sandbox->baseUrl(), 1001, 2001);
        QVERIFY(ws.load(5113)); // procurement sessions (type 8)
        QVERIFY(ws.show(5113, 0));
        // The starting point has every button on. The transfer buttons depend on the current
        // session, which stays 5113 below, so when they go off after show(5108, 0) it is the empty
        // list that did it.
        QCOMPARE(listButtons(ws.tab()), ownAll);
        QVERIFY(ws.show(5108, 0)); // stage 8, none of the firm's bids
        // Active and empty together mean that the list was opened and had no rows; a list never
        // opened must not pass for this case.
        QVERIFY(ws.dm.ClientDataSetOLDZAJAV->active());
        QVERIFY(ws.dm.ClientDataSetOLDZAJAV->isEmpty());
        QCOMPARE(listButtons(ws.tab()), ownNone);
    }
    OwnBidsWorkspace ws(m_sandbox->baseUrl(), 1001, 2001);
    QVERIFY(ws.load(5101));
    QVERIFY(ws.show(5101, 1));
    // With withdrawn bids in the list only information, restoring and the Excel export are
    // offered; editing, transfer and the tick buttons stay off although 5101 is in stage 1.
    QCOMPARE(listButtons(ws.tab()),
             QStringLiteral("-cxBtUpdateGoods +cxBtnInfoTobe +cxBtDOffGood "
                            "+cxBtnSaveExcelTobe -cxBtCopyGood -cxBtCopyGoods "
                            "-cxBtnSelectAll -cxBtnRemoveAll \"Восстановить заявки\""));
    QVERIFY(ws.show(5103, 1)); // stage 3, no withdrawn bids
    QVERIFY(ws.dm.ClientDataSetMIZajav_doff->isEmpty());
    // The caption follows the page and not the contents: it still speaks of restoring when there
    // is nothing to restore.
    QCOMPARE(listButtons(ws.tab()),
             QStringLiteral("-cxBtUpdateGoods -cxBtnInfoTobe -cxBtDOffGood "
                            "-cxBtnSaveExcelTobe -cxBtCopyGood -cxBtCopyGoods "
                            "-cxBtnSelectAll -cxBtnRemoveAll \"Восстановить заявки\""));
}

void TestOwnBidsWithdraw::stage3WithdrawsTheSaleOnly()
{
    OwnBidsWorkspace ws(m_sandbox->baseUrl(), 1001, 2001);
    QVERIFY(ws.load(5101));
    QVERIFY(ws.show(5103, 0)); // stage 3: sales only
    grid::BidGrid *grid = ws.tab()->cxGridDBTableView4;
    QVERIFY(tickBid(grid, 700014)); // sale
    QVERIFY(tickBid(grid, 700029)); // purchase
    const qint64 mark = lastJournalledCall(db());
    MessageBoxCatcher boxes(QMessageBox::Yes);
    QTest::mouseClick(ws.tab()->cxBtDOffGood, Qt::LeftButton);

    // The sale goes out without a Reglament check, and the purchase is refused by the stage before
    // any call is made for it.
    QCOMPARE(withdrawalCalls(db(), mark), (QStringList{"Limit", "goodsDoff 700014"}));
    // The refusal only; the server's "Заявка № 700014 снята" is not shown.
    QCOMPARE(boxes.texts,
             (QStringList{kWithdrawQuestion,
                          "Вы не можете снять заявку на покупку . Прием заявок на покупку завершен."}));
    QCOMPARE(boxes.captions, (QStringList{"снять заявки", "Снятие заявки"}));
    QCOMPARE(boxes.icons, (QList<QMessageBox::Icon>{QMessageBox::Question, QMessageBox::Critical}));
    // Not reloaded: the withdrawn bid is still listed; the grid paints again, the cursor is back.
    QVERIFY(rowOfBid(ws.dm.ClientDataSetOLDZAJAV, 700014) >= 0);
    QVERIFY(grid->view()->updatesEnabled());
    QVERIFY(!QApplication::overrideCursor());
}

void TestOwnBidsWithdraw::overLimitSendsNothing()
{
    OwnBidsWorkspace ws(m_sandbox->baseUrl(), 1001, 2001);
    QVERIFY(ws.load(5101));
    QVERIFY(ws.show(5102, 0)); // stage 2: purchases only
    // The limit has come down since the bid was filed: Reglament now answers -100 for it.
    QVERIFY(changeSandbox(db(), {kLowerLimit}));
    QVERIFY(tickBid(ws.tab()->cxGridDBTableView4, 700013));
    const qint64 mark = lastJournalledCall(db());
    MessageBoxCatcher boxes(QMessageBox::Yes);
    QTest::mouseClick(ws.tab()->cxBtDOffGood, Qt::LeftButton);

    // Reglament is asked for a purchase before goodsDoff, and its refusal stops the bid there. The
    // Limit call belongs to this press, so the message names the lowered 1000 and not the value in
    // force when the list was loaded.
    QCOMPARE(withdrawalCalls(db(), mark), (QStringList{"Limit", "Reglament 700013"}));
    QCOMPARE(boxes.texts,
             (QStringList{kWithdrawQuestion, "Вы не можете снять заявку на покупку  свыше 1 000"}));
    QCOMPARE(boxes.captions, (QStringList{"снять заявки", ApplicationTitle()}));
    QCOMPARE(boxes.icons, (QList<QMessageBox::Icon>{QMessageBox::Question, QMessageBox::NoIcon}));
}

void TestOwnBidsWithdraw::noStillAsksTheLimitOnce()
{
    OwnBidsWorkspace ws(m_sandbox->baseUrl(), 1001, 2001);
    QVERIFY(ws.load(5101));
    QVERIFY(ws.show(5101, 0));
    QVERIFY(tickBid(ws.tab()->cxGridDBTableView4, 700001));
    const qint64 mark = lastJournalledCall(db());
    MessageBoxCatcher boxes(QMessageBox::No);
    QTest::mouseClick(ws.tab()->cxBtDOffGood, Qt::LeftButton);
    QCOMPARE(boxes.texts, QStringList{kWithdrawQuestion});
    // The limit is fetched whatever the answer is, and once; No then keeps every call about the
    // bid itself from being made.
    QCOMPARE(withdrawalCalls(db(), mark), QStringList{"Limit"});
}

// Unlike the button that ticks all rows, which works on the shown rows only, withdrawal goes
// through every ticked bid of the data, including those a grid filter hides.
void TestOwnBidsWithdraw::walkIgnoresTheGridFilter()
{
    OwnBidsWorkspace ws(m_sandbox->baseUrl(), 1001, 2001);
    QVERIFY(ws.load(5101));
    // The window has to be really shown, with page 4 in front, since the filter popup is opened on
    // the grid and then clicked by position.
    ws.window->resize(1231, 749);
    ws.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(ws.window.get()));
    ws.window->cxPageControl1->setCurrentIndex(4);
    QVERIFY(ws.show(5101, 0));
    grid::BidGrid *grid = ws.tab()->cxGridDBTableView4;
    QVERIFY(tickBid(grid, 700001)); // sale
    QVERIFY(tickBid(grid, 700002)); // purchase

    // The goods name's value filter, the purchase's goods picked: the ticked sale goes out of
    // sight.
    grid->openValueFilter(QStringLiteral("NAME_GOOD"));
    QWidget *popup = QApplication::activePopupWidget();
    QVERIFY(popup);
    auto *values = popup->findChild<QListWidget *>(QStringLiteral("ValueFilterList"));
    QVERIFY(values);
    const QList<QListWidgetItem *> pipes =
        values->findItems(QStringLiteral("Труба стальная электросварная"), Qt::MatchExactly);
    QCOMPARE(pipes.size(), 1);
    // Making the item current also scrolls it into view; the click below uses its rectangle, which
    // must lie inside the viewport.
    values->setCurrentItem(pipes[0]);
    // Without this variable no picture is written and the rest of the test runs the same.
    const QString dir = qEnvironmentVariable("VASKREL_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        QVERIFY(withPopup(*ws.window, *popup).save(dir + QStringLiteral("/own-bids-value-filter.png")));
    // Item views take mouse events on their viewport, and visualItemRect is given in its
    // coordinates.
    QTest::mouseClick(values->viewport(), Qt::LeftButton, {}, values->visualItemRect(pipes[0]).center());
    QVERIFY(!grid->isRowShown(rowOfBid(ws.dm.ClientDataSetOLDZAJAV, 700001)));
    QVERIFY(grid->isRowShown(rowOfBid(ws.dm.ClientDataSetOLDZAJAV, 700002)));
    // The second row shown is another bid for the same goods. It is not ticked, so it does not
    // appear among the calls below.
    QCOMPARE(grid->model()->shownCount(), 2);

    const qint64 mark = lastJournalledCall(db());
    MessageBoxCatcher boxes(QMessageBox::Yes);
    QTest::mouseClick(ws.tab()->cxBtDOffGood, Qt::LeftButton);
    // The hidden sale is still sent, and first. Only the purchase has a Reglament call ahead of
    // its goodsDoff.
    QCOMPARE(withdrawalCalls(db(), mark),
             (QStringList{"Limit", "goodsDoff 700001", "Reglament 700002", "goodsDoff 700002"}));
    // Two bids were withdrawn but one reply is shown, the last; nothing tells the trader about
    // 700001.
    QCOMPARE(boxes.texts, (QStringList{kWithdrawQuestion, "Заявка № 700002 снята"}));
    QCOMPARE(boxes.icons, (QList<QMessageBox::Icon>{QMessageBox::Question, QMessageBox::NoIcon}));
}

void TestOwnBidsWithdraw::restoringInStage1()
{
    OwnBidsWorkspace ws(m_sandbox->baseUrl(), 1001, 2001);
    QVERIFY(ws.load(5102)); // the current session is another one than the viewed 5101
    ws.window->resize(1231, 749);
    ws.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(ws.window.get()));
    ws.window->cxPageControl1->setCurrentIndex(4);
    QVERIFY(ws.show(5101, 1));
    // Viewing another session leaves the data module on the current one; restoring is what moves
    // it to 5101, as checked after the press.
    QCOMPARE(ws.dm.id_session, QStringLiteral("5102"));
    grid::BidGrid *grid = ws.tab()->cxGridDBTableView5;
    QVERIFY(tickBid(grid, 700011)); // sale, withdrawn by the participant
    QVERIFY(tickBid(grid, 700012)); // purchase, rejected by the exchange
    const qint64 mark = lastJournalledCall(db());
    MessageBoxCatcher boxes(QMessageBox::Yes);
    QTest::mouseClick(ws.tab()->cxBtDOffGood, Qt::LeftButton);

    // Restoring has its own call, goodsDoffN, with the same Reglament check for a purchase. It
    // ends with one fetch for trader 2001 and session 5101, while a withdrawal leaves its list as
    // it was.
    QCOMPARE(withdrawalCalls(db(), mark),
             (QStringList{"Limit", "goodsDoffN 700011", "Reglament 700012", "goodsDoffN 700012",
                          "fetch DataSetProviderMiZajav_Doff 2001;5101"}));
    // The last reply, marked as stage 1 marks every restored bid.
    QCOMPARE(boxes.texts,
             (QStringList{kRestoreQuestion, "Заявка № 700012 не восстановлена. Заявка отклонена отделом. "
                                            "(кроме отклоненных отделом)"}));
    QCOMPARE(boxes.captions, (QStringList{"восстановить заявки", ApplicationTitle()}));
    // Reloaded: the restored bid has left the list, the rejected one stays, in its open group;
    // the data module stays on the restored list's session.
    QCOMPARE(rowOfBid(ws.dm.ClientDataSetMIZajav_doff, 700011), -1);
    // rowOfBid gives -1 for a bid that is not in the list, so zero is already a valid row here.
    QVERIFY(rowOfBid(ws.dm.ClientDataSetMIZajav_doff, 700012) >= 0);
    QCOMPARE(ws.dm.id_session, QStringLiteral("5101"));
    grid::GridModel *model = grid->model();
    // The withdrawn list is grouped, so the top level holds the one group and not the bid. The
    // fetch rebuilds the rows, and the group has to be open again afterwards.
    QCOMPARE(model->rowCount(), 1);
    QVERIFY(model->isGroupIndex(model->index(0, 0)));
    QVERIFY(grid->view()->isExpanded(model->index(0, 0)));
    QVERIFY(grid->view()->updatesEnabled());
    QVERIFY(saveScreenshot(*ws.window, QStringLiteral("own-bids-restored")));
}

void TestOwnBidsWithdraw::closedSinceTheListWasShown_data()
{
    // The page number goes both to ws.show and to the choice of grid: 0 for the own bids, 1 for
    // the withdrawn ones.
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("idGood");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("withdrawal") << 0 << 700001
                                << QStringList{kWithdrawQuestion,
                                               "Вы не можете снять заявку . Прием заявок завершен."};
    QTest::newRow("restoring") << 1 << 700011
                               << QStringList{kRestoreQuestion,
                                              "Вы не можете восстановить заявку . Прием заявок завершен."};
}

void TestOwnBidsWithdraw::closedSinceTheListWasShown()
{
    QFETCH(int, page);
    QFETCH(int, idGood);
    QFETCH(QStringList, texts);
    OwnBidsWorkspace ws(m_sandbox->baseUrl(), 1001, 2001);
    QVERIFY(ws.load(5101));
    QVERIFY(ws.show(5101, page));
    QVERIFY(tickBid(page == 0 ? ws.tab()->cxGridDBTableView4 : ws.tab()->cxGridDBTableView5, idGood));
    // The acceptance of bids ends while the list is on the screen (stage 4).
    QVERIFY(changeSandbox(db(), {stageOf5101(4)}));
    // The window has not noticed the new stage, so the press gets through and the refusal has to
    // come from the check made during it.
    QVERIFY(ws.tab()->cxBtDOffGood->isEnabled());
    const qint64 mark = lastJournalledCall(db());
    MessageBoxCatcher boxes(QMessageBox::Yes);
    QTest::mouseClick(ws.tab()->cxBtDOffGood, Qt::LeftButton);
    QCOMPARE(boxes.texts, texts);
    // value(1) gives an empty caption when the second box never came, so the test fails on the
    // comparison and does not read past the end of the list.
    QCOMPARE(boxes.captions.value(1), QStringLiteral("Снятие заявки"));
    QCOMPARE(boxes.icons.value(1), QMessageBox::Critical);
    QCOMPARE(withdrawalCalls(db(), mark), QStringList{"Limit"});
}

void TestOwnBidsWithdraw::failingCallEndsTheWalk()
{
    OwnBidsWorkspace ws(m_sandbox->baseUrl(), 1001, 2001);
    QVERIFY(ws.load(5101));
    QVERIFY(ws.show(5101, 0));
    grid::BidGrid *grid = ws.tab()->cxGridDBTableView4;
    QVERIFY(tickBid(grid, 700001));
    QVERIFY(tickBid(grid, 700002));
    const qint64 mark = lastJournalledCall(db());
    {
        // While the question is up, the next call of the trading service loses its connection
        // unanswered (the sandbox journals it and carries nothing out).
        bool broken = false;
        // The fault is set from within the question's box so that it meets the first call after
        // the answer. It is good for one call (remaining is 1), which lets the second press below
        // succeed.
        BoxesWithAction boxes(QMessageBox::Yes, [&] {
            broken = changeSandbox(db(),
                                   {QStringLiteral("INSERT INTO http_faults (path, status, remaining) VALUES "
                                                   "('/soap/ILOADER_OFFERTS', -1, 1)")});
        });
        QTest::mouseClick(ws.tab()->cxBtDOffGood, Qt::LeftButton);
        // The result is carried out of the lambda because a QVERIFY inside it would only return
        // from the lambda and let the test go on.
        QVERIFY(broken);

        // The walk ends at the failing call: the purchase after it is neither checked nor sent.
        QCOMPARE(withdrawalCalls(db(), mark), (QStringList{"Limit", "goodsDoff 700001"}));
        // The count is checked first since the lines below index the second box directly.
        QCOMPARE(boxes.texts.size(), 2);
        QCOMPARE(boxes.texts[0], kWithdrawQuestion);
        // Only the beginning is compared, as the text after the colon goes on with the port, which
        // is the sandbox's own.
        QVERIFY2(boxes.texts[1].startsWith(QStringLiteral("Соединение с сервером 127.0.0.1:")),
                 qPrintable(boxes.texts[1]));
        QCOMPARE(boxes.captions[1], ApplicationTitle());
        QCOMPARE(boxes.icons[1], QMessageBox::Critical);
        QVERIFY(grid->view()->updatesEnabled());
        QVERIFY(!QApplication::overrideCursor());
    }

    // The tab is usable afterwards: the next press goes through.
    const qint64 again = lastJournalledCall(db());
    // The earlier catcher ended with the block above; were it still alive, two timers would
    // compete for the same boxes.
    MessageBoxCatcher next(QMessageBox::Yes);
    QTest::mouseClick(ws.tab()->cxBtDOffGood, Qt::LeftButton);
    // Nothing is ticked again in between: the failure left both ticks in place, and 700001 is sent
    // anew because its first call was never carried out.
    QCOMPARE(withdrawalCalls(db(), again),
             (QStringList{"Limit", "goodsDoff 700001", "Reglament 700002", "goodsDoff 700002"}));
    QCOMPARE(next.texts.value(1), QStringLiteral("Заявка № 700002 снята"));
}

void TestOwnBidsWithdraw::singleWithdrawal_data()
{
    QTest::addColumn<QStringList>("change");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("icon");

    // The menu's order of calls differs from the button's: Reglament comes first, and the limit is
    // not asked for at all when the bid passes.
    QTest::newRow("withdrawn") << QStringList() << QStringList{"Reglament 700006", "goodsDoff 700006"}
                               << "Заявка № 700006 снята" << ApplicationTitle() << int(QMessageBox::NoIcon);
    // The limit is fetched only after the refusal, for the figure in the message.
    QTest::newRow("over the limit: the limit asked then")
        << QStringList{kLowerLimit} << QStringList{"Reglament 700006", "Limit"}
        << "Невозможно снять заявку на покупку свыше 1 000" << ApplicationTitle() << int(QMessageBox::NoIcon);
    // In both closed stages Reglament is still called, but no goodsDoff follows.
    QTest::newRow("stage 3: purchase closed")
        << QStringList{stageOf5101(3)} << QStringList{"Reglament 700006"}
        << "Невозможно снять заявку. Прием заявок на ПОКУПКУ завершен."
        << "Снять заявку" << int(QMessageBox::Critical);
    QTest::newRow("stage 4: closed") << QStringList{stageOf5101(4)} << QStringList{"Reglament 700006"}
                                     << "Невозможно снять заявку. Прием заявок завершен."
                                     << "Снять заявку" << int(QMessageBox::Critical);
}

void TestOwnBidsWithdraw::singleWithdrawal()
{
    QFETCH(QStringList, change);
    QFETCH(QStringList, calls);
    QFETCH(QString, text);
    QFETCH(QString, caption);
    QFETCH(int, icon);
    OwnBidsWorkspace ws(m_sandbox->baseUrl(), 1001, 2001);
    QVERIFY(ws.load(5101));
    ws.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(ws.window.get()));
    ws.window->cxPageControl1->setCurrentIndex(4);
    QVERIFY(ws.show(5101, 0));
    OwnBidsTab *t = ws.tab();
    // The menu item works on the focused bid, so no row is ticked here.
    QVERIFY(focusBid(t->cxGridDBTableView4, 700006)); // purchase, size code 3002
    // The change comes before the menu is opened, yet the item must still be enabled in every row,
    // stage 4 included: the refusal comes after the click. The first row passes an empty list of
    // statements.
    QVERIFY(changeSandbox(db(), change));
    const qint64 mark = lastJournalledCall(db());
    QVERIFY(openOwnBidsMenu(t));
    QVERIFY(t->N1->isVisible() && t->N1->isEnabled());
    // Has to exist before the click, as the box that follows would otherwise wait for an answer.
    MessageBoxCatcher boxes;
    QTest::mouseClick(t->PopupMenu2, Qt::LeftButton, {}, t->PopupMenu2->actionGeometry(t->N1).center());
    // Both conditions are needed: a text can be recorded while its box is still up, and the checks
    // should run only once the modal box has closed.
    QVERIFY(
        QTest::qWaitFor([&] { return !boxes.texts.isEmpty() && !QApplication::activeModalWidget(); }, 5000));
    QCOMPARE(boxes.texts, QStringList{text});
    QCOMPARE(boxes.captions, QStringList{caption});
    QCOMPARE(int(boxes.icons.value(0)), icon);
    QCOMPARE(withdrawalCalls(db(), mark), calls);
}

void TestOwnBidsWithdraw::menuItems_data()
{
    QTest::addColumn<int>("firm");
    QTest::addColumn<int>("trader");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("viewed");
    QTest::addColumn<int>("idGood");
    QTest::addColumn<QString>("expected");

    // The first two rows differ by the specification alone: with one, N3 and N4 are enabled and N2
    // is not; without one it is the reverse. N1 is offered in both.
    QTest::newRow("3002 with a specification") << 1001 << 2001 << 5101 << 5101 << 700010 << "-N2 +N3 +N4 +N1";
    QTest::newRow("3002 without one") << 1001 << 2001 << 5101 << 5101 << 700006 << "+N2 -N3 -N4 +N1";
    QTest::newRow("\"согласно чертежам\", not 3002")
        << 1001 << 2001 << 5112 << 5112 << 700039 << "-N2 +N3 +N4 0N1";
    // All the items are hidden here, but openOwnBidsMenu still expects the menu itself to open.
    QTest::newRow("plain bid") << 1001 << 2001 << 5101 << 5101 << 700002 << "0N2 0N3 0N4 0N1";
    // The stage is that of the viewed session 5110; the current 5101 is open and makes no
    // difference. N1 stays enabled even so.
    QTest::newRow("3002 in a closed stage (10)")
        << 1007 << 2008 << 5101 << 5110 << 700232 << "0N2 -N3 0N4 +N1";
}

void TestOwnBidsWithdraw::menuItems()
{
    QFETCH(int, firm);
    QFETCH(int, trader);
    QFETCH(int, current);
    QFETCH(int, viewed);
    QFETCH(int, idGood);
    QFETCH(QString, expected);
    OwnBidsWorkspace ws(m_sandbox->baseUrl(), firm, trader);
    QVERIFY(ws.load(current));
    ws.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(ws.window.get()));
    ws.window->cxPageControl1->setCurrentIndex(4);
    QVERIFY(ws.show(viewed, 0));
    OwnBidsTab *t = ws.tab();
    QVERIFY(focusBid(t->cxGridDBTableView4, idGood));
    QVERIFY(openOwnBidsMenu(t));
    QCOMPARE(shownItems(t), expected);
    t->PopupMenu2->close();
}

void TestOwnBidsWithdraw::pictures()
{
    OwnBidsWorkspace ws(m_sandbox->baseUrl(), 1001, 2001);
    QVERIFY(ws.load(5101));
    ws.window->resize(1300, 760);
    ws.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(ws.window.get()));
    ws.window->cxPageControl1->setCurrentIndex(4);
    QVERIFY(ws.show(5101, 0));
    OwnBidsTab *t = ws.tab();
    grid::BidGrid *own = t->cxGridDBTableView4;
    QVERIFY(tickBid(own, 700002));
    QVERIFY(tickBid(own, 700005));
    QVERIFY(focusBid(own, 700001)); // the uncoloured row: every colour stays in sight
    // Ten rows confirm that no filter is on, so the picture holds the whole list.
    QCOMPARE(own->model()->shownCount(), 10);
    QVERIFY(saveScreenshot(*ws.window, QStringLiteral("own-bids-colours")));

    // The own bids grouped by direction, the header dropped onto the group-by box.
    auto *box = own->findChild<QWidget *>(QStringLiteral("GroupByBox"));
    QVERIFY(box);
    QMimeData mime;
    // The format name and the field name are what the group-by box reads from a dragged column
    // header, so both must match the grid's own.
    mime.setData("application/x-vaskrel-grid-field", "ID_NAPRAV");
    QDragEnterEvent enter(QPoint(40, 5), Qt::MoveAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(box, &enter);
    // In a real drag no drop arrives unless the enter was accepted, so this is checked before the
    // drop is sent. sendEvent delivers at once, which is why the events and the mime data can live
    // on the stack.
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(40, 5), Qt::MoveAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(box, &drop);
    QCOMPARE(own->model()->groupFields(), QStringList{QStringLiteral("ID_NAPRAV")});
    // One top-level row for each direction, sales and purchases.
    QCOMPARE(own->model()->rowCount(), 2);
    QVERIFY(saveScreenshot(*ws.window, QStringLiteral("own-bids-grouped-by-direction")));

    QVERIFY(ws.show(5101, 1));
    QVERIFY(tickBid(t->cxGridDBTableView5, 700012));
    // The withdraw button has taken its new caption's width.
    QTRY_VERIFY(t->cxBtDOffGood->width() >= t->cxBtDOffGood->sizeHint().width());
    QVERIFY(saveScreenshot(*ws.window, QStringLiteral("own-bids-withdrawn-page")));
}

// Supplies main with a QApplication, which the widgets need. The class is declared in a .cpp file,
// so its moc output has to be included after it.
QTEST_MAIN(TestOwnBidsWithdraw)
#include "test_ownbidswithdraw.moc"
