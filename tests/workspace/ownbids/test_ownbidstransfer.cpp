// "Мои заявки": copying the viewed session's bids into the current session (the ticked ones, or
// all), and ticking or unticking every row the grid shows, against the sandbox. Every test that
// copies has a sandbox of its own, as a transfer moves the bid.

#include "newbiddriver.h"
#include "ownbidsdriver.h"
#include "sandboxprocess.h"

#include "grid/gridfilter.h"
#include "workspace/mainwindow/createoffert.h"

#include <QLabel>

using namespace workspace;

class TestOwnBidsTransfer : public QObject {
    Q_OBJECT
private slots:
    void tickAllAndUntickAll();
    void transferTickedByStage();
    void transferAllSendsTheFilters();
    void closedSessionTakesNothing();
};

namespace {

// The bids of 5101 ticked now, in the list's order.
QList<int> tickedBids(const tradingservice::ClientDataSet *list)
{
    QList<int> ids;
    for (int row = 0; row < list->recordCount(); ++row)
        if (list->asInt(row, QStringLiteral("is_active")) == 0)
            ids << int(list->asInt(row, QStringLiteral("ID_GOOD")));
    std::sort(ids.begin(), ids.end());
    return ids;
}

QString stageOf5101(int stage)
{
    return QStringLiteral("UPDATE sessions SET id_session_stage = %1 WHERE id_session = 5101").arg(stage);
}

} // namespace

void TestOwnBidsTransfer::tickAllAndUntickAll()
{
    SandboxProcess sandbox;
    QVERIFY2(sandbox.isRunning(), qPrintable(sandbox.errorText()));
    OwnBidsWorkspace ws(sandbox.baseUrl(), 1001, 2001);
    QVERIFY(ws.load(5101));
    QVERIFY(ws.show(5101, 0));
    OwnBidsTab *t = ws.tab();
    const tradingservice::ClientDataSet *list = ws.dm.ClientDataSetOLDZAJAV;

    // Every marking but the limit (700004) and the free-text sizes (700006, 700010) is ticked.
    QTest::mouseClick(t->cxBtnSelectAll, Qt::LeftButton);
    QCOMPARE(tickedBids(list), (QList<int>{700001, 700002, 700003, 700005, 700007, 700008, 700009}));
    QCOMPARE(list->currentRow(), list->recordCount() - 1);

    // Untick all leaves the limit's row alone: tick it by hand first (the grid refuses it, so
    // through the data), then untick all.
    ws.dm.ClientDataSetOLDZAJAV->setValue(rowOfBid(list, 700004),
                                          list->fieldIndex(QStringLiteral("is_active")), 0);
    QTest::mouseClick(t->cxBtnRemoveAll, Qt::LeftButton);
    QCOMPARE(tickedBids(list), QList<int>{700004});

    // With a filter of the grid only the rows shown are ticked: the sales.
    ws.dm.ClientDataSetOLDZAJAV->setValue(rowOfBid(list, 700004),
                                          list->fieldIndex(QStringLiteral("is_active")), 1);
    t->cxGridDBTableView4->model()->setColumnFilter(QStringLiteral("ID_NAPRAV"),
                                                    grid::FilterNode::condition(QStringLiteral("ID_NAPRAV"),
                                                                                grid::FilterOp::Equal,
                                                                                {QStringLiteral("продажа")}));
    QTest::mouseClick(t->cxBtnSelectAll, Qt::LeftButton);
    // The sales of 5101 that may be ticked.
    QCOMPARE(tickedBids(list), (QList<int>{700001, 700005, 700008, 700009}));
}

void TestOwnBidsTransfer::transferTickedByStage()
{
    SandboxProcess sandbox;
    QVERIFY2(sandbox.isRunning(), qPrintable(sandbox.errorText()));
    OwnBidsWorkspace ws(sandbox.baseUrl(), 1001, 2001);
    QVERIFY(ws.load(5101));
    QVERIFY(ws.show(5101, 0));
    OwnBidsTab *t = ws.tab();
    QVERIFY(tickBid(t->cxGridDBTableView4, 700001)); // a sale
    QVERIFY(tickBid(t->cxGridDBTableView4, 700002)); // a purchase
    // The current session now takes sales only.
    QVERIFY(changeSandbox(sandbox.databasePath(), {stageOf5101(3)}));
    const qint64 mark = lastJournalledCall(sandbox.databasePath());

    MessageBoxes boxes({QMessageBox::Yes, QMessageBox::Ok});
    QTest::mouseClick(t->cxBtCopyGood, Qt::LeftButton);
    QCOMPARE(boxes.seen.size(), 2);
    QCOMPARE(boxes.seen[0].caption, QStringLiteral("Перенести заявку"));
    QCOMPARE(boxes.seen[0].text,
             QStringLiteral("Вы действительно хотите перенести заявку на сессию № 5101    %1?")
                 .arg(ws.window->LblDateSession->text()));
    const QList<QJsonObject> sent =
        journalledCalls(sandbox.databasePath(), QStringLiteral("transfer_good"), mark);
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent[0], (QJsonObject{{"id_good", "700001"}, {"id_session", "5101"}}));
    // The server's reply, three blanks, the refusal of the purchase.
    QVERIFY2(boxes.seen[1].text.endsWith(QStringLiteral(
                 "   Вы не смогли скопировать заявки на ПОКУПКУ. Прием заявок на покупку завершен")),
             qPrintable(boxes.seen[1].text));
    QVERIFY(boxes.seen[1].text.startsWith(QStringLiteral("Заявка № 700001")));
}

void TestOwnBidsTransfer::transferAllSendsTheFilters()
{
    SandboxProcess sandbox;
    QVERIFY2(sandbox.isRunning(), qPrintable(sandbox.errorText()));
    OwnBidsWorkspace ws(sandbox.baseUrl(), 1001, 2001);
    QVERIFY(ws.load(5101));
    QVERIFY(ws.show(5102, 0));
    OwnBidsTab *t = ws.tab();
    const qint64 mark = lastJournalledCall(sandbox.databasePath());
    MessageBoxes boxes({QMessageBox::Yes, QMessageBox::Ok});
    QTest::mouseClick(t->cxBtCopyGoods, Qt::LeftButton);
    QCOMPARE(boxes.seen.size(), 2);
    QCOMPARE(boxes.seen[0].caption, QStringLiteral("Скопировать заявки"));
    QCOMPARE(boxes.seen[0].text,
             QStringLiteral("Вы действительно хотите скопировать все заявки на сессию № 5101    ") +
                 ws.window->LblDateSession->text());
    const QList<QJsonObject> sent =
        journalledCalls(sandbox.databasePath(), QStringLiteral("transfer_goodAll"), mark);
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent[0], (QJsonObject{{"idsessionnew", "5101"},
                                   {"idsession", "5102"},
                                   {"idtrader", "2001"},
                                   {"date1", ws.window->LblDateSession->text()},
                                   {"CodeSubGroup", "0"},
                                   {"CodeGood", "0"}}));
    QCOMPARE(boxes.seen[1].text, QStringLiteral("На сессию № 5101 скопировано заявок: 1"));
}

void TestOwnBidsTransfer::closedSessionTakesNothing()
{
    SandboxProcess sandbox;
    QVERIFY2(sandbox.isRunning(), qPrintable(sandbox.errorText()));
    OwnBidsWorkspace ws(sandbox.baseUrl(), 1001, 2001);
    QVERIFY(ws.load(5101));
    QVERIFY(ws.show(5101, 0));
    OwnBidsTab *t = ws.tab();
    QVERIFY(tickBid(t->cxGridDBTableView4, 700001));
    QVERIFY(changeSandbox(sandbox.databasePath(), {stageOf5101(4)}));
    const qint64 mark = lastJournalledCall(sandbox.databasePath());
    for (QPushButton *button : {t->cxBtCopyGood, t->cxBtCopyGoods}) {
        MessageBoxes boxes({QMessageBox::Yes, QMessageBox::Ok});
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(boxes.seen.size(), 2);
        QCOMPARE(boxes.seen[1].text,
                 QStringLiteral("Закрыт прием заявок. Вы не можете подать заявку на данную торговую сессию"));
    }
    QVERIFY(journalledCalls(sandbox.databasePath(), QStringLiteral("transfer_good"), mark).isEmpty());
    QVERIFY(journalledCalls(sandbox.databasePath(), QStringLiteral("transfer_goodAll"), mark).isEmpty());
}

QTEST_MAIN(TestOwnBidsTransfer)
#include "test_ownbidstransfer.moc"
