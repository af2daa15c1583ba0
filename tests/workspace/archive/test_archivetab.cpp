// The archive tab against the sandbox: firm 1001's bids of the held sessions (5001 holds one of
// each status) with the colours, tick locks and cell hints the trader sees; showing them, and
// copying them into the current session by its stage.

#include "newbiddriver.h"
#include "sandboxdatabase.h"
#include "sandboxprocess.h"
#include "screenshot.h"
#include "sessiondriver.h"

#include "grid/bidgrid.h"
#include "tradingservice/dmoduleinit.h"
#include "workspace/archive/archivetab.h"
#include "workspace/common/lookupcombo.h"
#include "workspace/mainwindow/createoffert.h"

#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

using namespace workspace;

class TestArchiveTab : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void coloursTicksAndHints_data();
    void coloursTicksAndHints();
    void showAndCount();
    void copyTicked_data();
    void copyTicked();
    void copyAllSendsTheFilters();

private:
    std::unique_ptr<SandboxProcess> m_sandbox;
};

void TestArchiveTab::initTestCase()
{
    m_sandbox = std::make_unique<SandboxProcess>();
    QVERIFY2(m_sandbox->isRunning(), qPrintable(m_sandbox->errorText()));
}

void TestArchiveTab::coloursTicksAndHints_data()
{
    QTest::addColumn<int>("idGood");
    QTest::addColumn<QColor>("colour"); // invalid: the grid's own background
    QTest::addColumn<bool>("tickable");
    QTest::newRow("PR 1: copyable") << 700101 << QColor() << true;
    QTest::newRow("PR 0: incorrect") << 700102 << QColor(0xFC, 0x87, 0xF3) << false;
    QTest::newRow("PR 777: conditions") << 700103 << QColor(0xAA, 0xCD, 0x66) << true;
    QTest::newRow("PR -100: above the limit") << 700104 << QColor(0xA6, 0x3F, 0x00) << false;
    QTest::newRow("PR 500: no specification") << 700105 << QColor(0x77, 0x87, 0xF3) << false;
    QTest::newRow("PR 700: incorrect") << 700106 << QColor(0xFC, 0x87, 0xF3) << false;
}

void TestArchiveTab::coloursTicksAndHints()
{
    QFETCH(int, idGood);
    QFETCH(QColor, colour);
    QFETCH(bool, tickable);

    SignedInWorkspace ws(m_sandbox->baseUrl(), 1001, 2001);
    QVERIFY(ws.load(5101));
    ws.dm.id_session1 = QStringLiteral("5001");
    ws.dm.id_firm = QStringLiteral("1001");
    ws.dm.id_trader = QStringLiteral("2001");
    ws.dm.wsIdgood = QStringLiteral("0");
    ws.dm.wsIdSubGroup = QStringLiteral("0");
    ws.dm.date1 = QStringLiteral("18.11.2026");
    ws.dm.ClientDataSetGoodsOff->open();

    grid::BidGrid *grid = ws.window->Archive->cxGridDBTableView7;
    grid::GridModel *model = grid->model();
    const tradingservice::ClientDataSet *bids = ws.dm.ClientDataSetGoodsOff;
    int row = -1;
    for (int r = 0; r < bids->recordCount(); ++r)
        if (bids->asInt(r, QStringLiteral("ID_GOOD")) == idGood)
            row = r;
    QVERIFY(row >= 0);
    const auto cell = [&](const char *field) {
        return model->indexOfRow(row, model->columnOf(QLatin1String(field)));
    };
    for (const char *field : {"is_active", "NAME_GOOD", "R_CODE"})
        QCOMPARE(cell(field).data(Qt::BackgroundRole).value<QColor>(), colour);
    // Unticked at load (is_active 1); a tick is 0.
    QCOMPARE(model->setData(cell("is_active"), Qt::Checked, Qt::CheckStateRole), tickable);
    QCOMPARE(bids->asInt(row, QStringLiteral("is_active")), tickable ? 0 : 1);

    // The long wordings are the hints of their short codes; the codes that the rules read are
    // neither shown nor offered, the warehouse number is offered.
    if (idGood == 700101) {
        QCOMPARE(cell("USL_OPL").data(Qt::DisplayRole).toString(), QStringLiteral("(100+5)/{}"));
        QCOMPARE(cell("USL_OPL").data(Qt::ToolTipRole).toString(),
                 QStringLiteral("Предоплата 100% в течение 5 банковских дней с момента регистрации "
                                "договора на бирже"));
        QCOMPARE(cell("DELIVERY_PERIOD").data(Qt::DisplayRole).toString(), QStringLiteral("[Пп+10]"));
        QCOMPARE(cell("DELIVERY_PERIOD").data(Qt::ToolTipRole).toString(),
                 QStringLiteral("В течение 10 календарных дней с момента поступления предоплаты"));
        QCOMPARE(cell("R_CODE").data(Qt::DisplayRole).toString(), QStringLiteral("24.10.62.100"));
        QCOMPARE(cell("R_CODE").data(Qt::ToolTipRole).toString(),
                 QStringLiteral("Прутки арматурные для железобетонных конструкций"));
        QCOMPARE(cell("NAME_GOOD").data(Qt::ToolTipRole).toString(), QString());
        const QStringList offered = grid->chooserFields();
        for (const char *field : {"PR", "ID_GOOD", "PRCENDS"})
            QVERIFY2(!offered.contains(QLatin1String(field)), field);
        QVERIFY(offered.contains(QStringLiteral("WAREHOUSE_NUM_REAL")));
        QVERIFY(!grid->isColumnVisible(QStringLiteral("WAREHOUSE_NUM_REAL")));
    }
}

namespace {

// "Показать" for an archive session, as the trader does it.
void showArchive(ArchiveTab *tab, int session)
{
    tab->cxLCBSesOff->setValue(session);
    QTest::keyClick(tab->cxLCBSesOff, Qt::Key_Return);
    QTest::mouseClick(tab->cxButton1, Qt::LeftButton);
}

bool tick(SignedInWorkspace &ws, int idGood)
{
    grid::GridModel *model = ws.window->Archive->cxGridDBTableView7->model();
    const tradingservice::ClientDataSet *bids = ws.dm.ClientDataSetGoodsOff;
    for (int r = 0; r < bids->recordCount(); ++r)
        if (bids->asInt(r, QStringLiteral("ID_GOOD")) == idGood)
            return model->setData(model->indexOfRow(r, 0), Qt::Checked, Qt::CheckStateRole);
    return false;
}

} // namespace

void TestArchiveTab::showAndCount()
{
    SignedInWorkspace ws(m_sandbox->baseUrl(), 1001, 2001);
    QVERIFY(ws.load(5101));
    ArchiveTab *tab = ws.window->Archive;
    {
        MessageBoxes boxes({QMessageBox::Ok});
        QTest::mouseClick(tab->cxButton1, Qt::LeftButton);
        QCOMPARE(boxes.seen.size(), 1);
        QCOMPARE(boxes.seen[0].text, QStringLiteral("Не выбрана дата торгов!"));
    }
    ws.window->resize(1231, 749);
    ws.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(ws.window.get()));
    ws.window->cxPageControl1->setCurrentWidget(tab);
    showArchive(tab, 5001);
    QCOMPARE(tab->LblCountGoods->text(), QStringLiteral("6")); // 700111 is withdrawn
    QVERIFY(saveScreenshot(*ws.window, QStringLiteral("archive")));
    for (QPushButton *b : {tab->cxBtnInsertgood, tab->cxBtnInfoOff, tab->cxBtnInsertAllGoods})
        QVERIFY2(b->isEnabled(), qPrintable(b->objectName()));

    // A filter of the grid: the count follows the rows left.
    tab->cxGridDBTableView7->model()->setColumnFilter(
        QStringLiteral("ID_NAPRAV"),
        grid::FilterNode::condition(QStringLiteral("ID_NAPRAV"), grid::FilterOp::Equal,
                                    {QStringLiteral("продажа")}));
    QCOMPARE(tab->LblCountGoods->text(), QStringLiteral("3"));

    showArchive(tab, 5002); // a sale and a purchase
    QCOMPARE(tab->LblCountGoods->text(), QStringLiteral("2"));
}

void TestArchiveTab::copyTicked_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<QList<int>>("ticked"); // archive session 5002: 700107 sale, 700108 purchase
    QTest::addColumn<QStringList>("copied");
    QTest::addColumn<QString>("message");
    QTest::newRow("nothing ticked") << 5101 << QList<int>{} << QStringList{}
                                    << "НЕ скопированы заявки (выделите зявки для копирования)   ";
    QTest::newRow("stage 3: the sale goes, the purchase is refused")
        << 5103 << QList<int>{700107, 700108} << QStringList{"700107"}
        << "Заявка № 700107 скопирована на сессию № 5103 под № *   "
           "Вы не смогли скопировать заявки на ПОКУПКУ. Прием заявок на покупку завершен";
}

void TestArchiveTab::copyTicked()
{
    QFETCH(int, current);
    QFETCH(QList<int>, ticked);
    QFETCH(QStringList, copied);
    QFETCH(QString, message);

    SignedInWorkspace ws(m_sandbox->baseUrl(), 1001, 2001);
    QVERIFY(ws.load(current));
    ArchiveTab *tab = ws.window->Archive;
    showArchive(tab, 5002);
    for (int id : ticked)
        QVERIFY(tick(ws, id));
    const qint64 before = lastJournalledCall(m_sandbox->databasePath());
    MessageBoxes boxes({QMessageBox::Yes, QMessageBox::Ok});
    QTest::mouseClick(tab->cxBtnInsertgood, Qt::LeftButton);
    QCOMPARE(boxes.seen.size(), 2);
    QCOMPARE(boxes.seen[0].caption, QStringLiteral("Скопировать заявку"));
    QCOMPARE(boxes.seen[0].text,
             QStringLiteral("Вы действительно хотите скопировать заявку на сессию № %1  %2 ?")
                 .arg(current)
                 .arg(ws.window->LblDateSession->text()));
    const QList<QJsonObject> calls =
        journalledCalls(m_sandbox->databasePath(), QStringLiteral("inserIsOff"), before);
    QStringList sent;
    for (const QJsonObject &call : calls) {
        sent << call.value(u"idgood").toString();
        QCOMPARE(call.value(u"idsession").toString(), QString::number(current));
        QCOMPARE(call.value(u"idtrader").toString(), QStringLiteral("2001"));
        QCOMPARE(call.value(u"idsessionOff").toString(), QStringLiteral("5002"));
    }
    QCOMPARE(sent, copied);
    // The number the server gives the copy depends on what the sandbox holds: "*" stands for it.
    const QRegularExpression expected(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(message).replace(QStringLiteral("\\*"), QStringLiteral("\\d+"))));
    QVERIFY2(expected.match(boxes.seen[1].text).hasMatch(), qPrintable(boxes.seen[1].text));
}

void TestArchiveTab::copyAllSendsTheFilters()
{
    SignedInWorkspace ws(m_sandbox->baseUrl(), 1001, 2001);
    QVERIFY(ws.load(5101));
    ArchiveTab *tab = ws.window->Archive;
    showArchive(tab, 5002);
    const qint64 before = lastJournalledCall(m_sandbox->databasePath());
    MessageBoxes boxes({QMessageBox::Yes, QMessageBox::Ok});
    QTest::mouseClick(tab->cxBtnInsertAllGoods, Qt::LeftButton);
    QCOMPARE(boxes.seen.size(), 2);
    QCOMPARE(boxes.seen[0].caption, QStringLiteral("Скопировать заявки"));
    const QList<QJsonObject> calls =
        journalledCalls(m_sandbox->databasePath(), QStringLiteral("inserIsOffAll"), before);
    QCOMPARE(calls.size(), 1);
    // No filter chosen: "0" for both; the date is the current session's as the banner shows it.
    QCOMPARE(calls[0], (QJsonObject{{"idsessionnew", "5101"},
                                    {"idsession", "5002"},
                                    {"idtrader", "2001"},
                                    {"date1", ws.window->LblDateSession->text()},
                                    {"CodeSubGroup", "0"},
                                    {"CodeGood", "0"}}));
    QCOMPARE(ws.window->LblDateSession->text(), QStringLiteral("22.12.2026"));
    QCOMPARE(boxes.seen[1].text, QStringLiteral("На сессию № 5101 скопировано заявок: 2"));
}

QTEST_MAIN(TestArchiveTab)
#include "test_archivetab.moc"
