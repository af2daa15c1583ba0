// The sale registry's grid against the sandbox: the other participants' sale bids of session
// 5101, with the number formats, the classifier's title as hint, and the columns offered.

#include "sandboxprocess.h"
#include "sessiondriver.h"

#include "grid/bidgrid.h"
#include "tradingservice/dmoduleinit.h"
#include "workspace/mainwindow/createoffert.h"
#include "workspace/registries/registrytab.h"

#include <QTest>

using namespace workspace;

class TestRegistryGrid : public QObject {
    Q_OBJECT
private slots:
    void saleRegistry();
};

void TestRegistryGrid::saleRegistry()
{
    SandboxProcess sandbox;
    QVERIFY2(sandbox.isRunning(), qPrintable(sandbox.errorText()));
    SignedInWorkspace ws(sandbox.baseUrl(), 1001, 2001);
    QVERIFY(ws.load(5101));
    ws.dm.id_session = QStringLiteral("5101");
    ws.dm.id_firm = QStringLiteral("1001");
    ws.dm.code_group = QStringLiteral("0");
    ws.dm.wsIdgood = QStringLiteral("0");
    ws.dm.ClientDataSetIdNaprav2->open();

    grid::BidGrid *grid = ws.window->SaleRegistry->grid;
    grid::GridModel *model = grid->model();
    const tradingservice::ClientDataSet *bids = ws.dm.ClientDataSetIdNaprav2;
    int row = -1;
    for (int r = 0; r < bids->recordCount(); ++r)
        if (bids->asInt(r, QStringLiteral("ID_GOOD")) == 700211)
            row = r;
    QVERIFY(row >= 0);
    const auto cell = [&](const char *field) {
        return model->indexOfRow(row, model->columnOf(QLatin1String(field)));
    };
    QCOMPARE(cell("LOT_VALUE").data().toString(), QStringLiteral("500"));
    QCOMPARE(cell("START_PRICE").data().toString(), QStringLiteral("2 095,00"));
    QCOMPARE(cell("R_CODE").data(Qt::ToolTipRole).toString(),
             QStringLiteral("Прутки арматурные для железобетонных конструкций"));
    QCOMPARE(cell("USL_OPL").data(Qt::ToolTipRole).toString(), QString());
    // Nothing to tick in a registry.
    QVERIFY(!(cell("NAME_GOOD").flags() & Qt::ItemIsUserCheckable));
    QCOMPARE(model->columnOf(QStringLiteral("LOCATION")), 15);
    QVERIFY(!grid->chooserFields().contains(QStringLiteral("PRCENDS")));
    QVERIFY(grid->chooserFields().contains(QStringLiteral("LOCATION")));
}

QTEST_MAIN(TestRegistryGrid)
#include "test_registrygrid.moc"
