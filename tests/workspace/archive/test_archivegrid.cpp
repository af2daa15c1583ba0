// The archive's grid against the sandbox: firm 1001's bids of the held session 5001, one of
// each status, with the colours, tick locks and cell hints the trader sees.

#include "sandboxprocess.h"
#include "sessiondriver.h"

#include "grid/bidgrid.h"
#include "tradingservice/dmoduleinit.h"
#include "workspace/archive/archivetab.h"
#include "workspace/mainwindow/createoffert.h"

#include <QTest>

using namespace workspace;

class TestArchiveGrid : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void coloursTicksAndHints_data();
    void coloursTicksAndHints();

private:
    std::unique_ptr<SandboxProcess> m_sandbox;
};

void TestArchiveGrid::initTestCase()
{
    m_sandbox = std::make_unique<SandboxProcess>();
    QVERIFY2(m_sandbox->isRunning(), qPrintable(m_sandbox->errorText()));
}

void TestArchiveGrid::coloursTicksAndHints_data()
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

void TestArchiveGrid::coloursTicksAndHints()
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

QTEST_MAIN(TestArchiveGrid)
#include "test_archivegrid.moc"
