// The sale registry's grid against the sandbox: the other participants' sale bids of session
// 5101, with the number formats, the classifier's title as hint, and the columns offered.

#include "newbiddriver.h"
#include "sandboxprocess.h"
#include "sessiondriver.h"

#include "grid/bidgrid.h"
#include "tradingservice/dmoduleinit.h"
#include "workspace/mainwindow/createoffert.h"
#include "workspace/ownbids/form2.h"
#include "workspace/registries/registrytab.h"

#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>

using namespace workspace;

// Runs a signed-in workspace window against a sandbox server and checks what its registry tabs
// show and offer. initTestCase starts one SandboxProcess that the later tests share, while each
// test builds its own SignedInWorkspace, so nothing set in one window or data module reaches the
// next. The first test fills the dataset directly through the data module and reads the grid
// model. The others go through showRegistry, which works the tab's own controls, and then look at
// the datasets, the buttons or the details dialog.
class TestRegistryGrid : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void saleRegistry();
    void purchaseCounterFollowsTheClickedRow();
    void saleCounterClosedInStage3();
    void details();

private:
    // Started in initTestCase rather than in a constructor, so that a failed start is reported as
    // a test failure and Qt Test then skips the tests that need its address.
    std::unique_ptr<SandboxProcess> m_sandbox;
};

namespace {

// The registry of the current session for a subgroup, as the trader shows it.
void showRegistry(RegistryTab *tab, int subGroup)
{
    tab->subGroup->setValue(subGroup);
    // The show button can still be disabled here, as the purchase test checks, and a disabled
    // button ignores clicks. The number and the Return key therefore have to come before the
    // click.
    QTest::keyClick(tab->subGroup, Qt::Key_Return);
    QTest::mouseClick(tab->showButton, Qt::LeftButton);
}

// Gives the record number of the first bid with this ID_GOOD, or -1 when the dataset has none. The
// number is the dataset's own, and the grid model's indexOfRow turns it into a cell.
int rowOfBid(const grid::BidGrid *grid, int idGood)
{
    const tradingservice::ClientDataSet *bids = grid->dataSet();
    for (int r = 0; r < bids->recordCount(); ++r)
        if (bids->asInt(r, QStringLiteral("ID_GOOD")) == idGood)
            return r;
    return -1;
}

void clickBid(grid::BidGrid *grid, int idGood)
{
    const QModelIndex cell = grid->model()->indexOfRow(rowOfBid(grid, idGood), 1);
    // visualRect is in viewport coordinates, so the click goes to the viewport and not to the tree
    // view itself. The rectangle depends on the view's layout, which is why the calling test shows
    // the window and selects the tab first.
    QTest::mouseClick(grid->view()->viewport(), Qt::LeftButton, {}, grid->view()->visualRect(cell).center());
}

} // namespace

void TestRegistryGrid::initTestCase()
{
    m_sandbox = std::make_unique<SandboxProcess>();
    QVERIFY2(m_sandbox->isRunning(), qPrintable(m_sandbox->errorText()));
}

void TestRegistryGrid::saleRegistry()
{
    SignedInWorkspace ws(m_sandbox->baseUrl(), 1001, 2001);
    QVERIFY(ws.load(5101));
    // No tab control is used in this test: session, firm, group and good are written into the data
    // module by hand, and they have to be in place before the dataset is opened below.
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
    // Stops the test while row is still -1, before the lambda below can build cells from it.
    QVERIFY(row >= 0);
    // Looks cells up by field name, so the checks on text and hints don't depend on column order.
    const auto cell = [&](const char *field) {
        return model->indexOfRow(row, model->columnOf(QLatin1String(field)));
    };
    // The two number formats differ: a lot of 500 has no decimals, while the price has grouped
    // thousands and two decimals after a comma.
    QCOMPARE(cell("LOT_VALUE").data().toString(), QStringLiteral("500"));
    QCOMPARE(cell("START_PRICE").data().toString(), QStringLiteral("2 095,00"));
    QCOMPARE(cell("R_CODE").data(Qt::ToolTipRole).toString(),
             QStringLiteral("Прутки арматурные для железобетонных конструкций"));
    // A field without a hint: a missing tooltip and an empty one both convert to an empty string,
    // so either passes.
    QCOMPARE(cell("USL_OPL").data(Qt::ToolTipRole).toString(), QString());
    // Nothing to tick in a registry.
    QVERIFY(!(cell("NAME_GOOD").flags() & Qt::ItemIsUserCheckable));
    // The one position that is pinned. Columns count from zero, so LOCATION is the sixteenth, and
    // a column added before it breaks this line.
    QCOMPARE(model->columnOf(QStringLiteral("LOCATION")), 15);
    QVERIFY(!grid->chooserFields().contains(QStringLiteral("PRCENDS")));
    QVERIFY(grid->chooserFields().contains(QStringLiteral("LOCATION")));
}

void TestRegistryGrid::purchaseCounterFollowsTheClickedRow()
{
    // Session 5101 (stage 1), subgroup 102: other firms' purchases 700202 (size code 63509) and
    // 700251 (an ordinary size).
    SignedInWorkspace ws(m_sandbox->baseUrl(), 1001, 2001);
    QVERIFY(ws.load(5101));
    ws.window->resize(1200, 700);
    ws.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(ws.window.get()));
    RegistryTab *tab = ws.window->PurchaseRegistry;
    // Widgets on a page that isn't current are hidden, and the cell clicks below need the grid
    // laid out on screen.
    ws.window->cxPageControl1->setCurrentWidget(tab);
    QVERIFY(!tab->showButton->isEnabled());
    showRegistry(tab, 102);
    QVERIFY(tab->showButton->isEnabled());
    QCOMPARE(ws.dm.ClientDataSetNaprav1->recordCount(), 2);
    // No row has been clicked yet. The bid in record 0 is 700202, and the buttons are checked in
    // the state that showing the list leaves them in.
    QCOMPARE(ws.dm.ClientDataSetNaprav1->asInt(0, QStringLiteral("ID_GOOD")), 700202);
    QVERIFY(tab->counterButton->isEnabled());
    QVERIFY(tab->infoButton->isEnabled());
    QVERIFY(tab->saveButton->isEnabled());

    // Clicking away and back shows that the button follows the row in both directions and doesn't
    // merely switch off once.
    clickBid(tab->grid, 700251);
    QVERIFY(!tab->counterButton->isEnabled());
    clickBid(tab->grid, 700202);
    QVERIFY(tab->counterButton->isEnabled());

    // The data module's session is the current one again.
    QCOMPARE(ws.dm.id_session, QStringLiteral("5101"));
}

void TestRegistryGrid::saleCounterClosedInStage3()
{
    SignedInWorkspace ws(m_sandbox->baseUrl(), 1001, 2001);
    QVERIFY(ws.load(5103)); // stage 3: sales only, so no purchase can answer a sale
    RegistryTab *tab = ws.window->SaleRegistry;
    showRegistry(tab, 101);
    QCOMPARE(ws.dm.ClientDataSetIdNaprav2->recordCount(), 1); // 700221
    QVERIFY(!tab->counterButton->isEnabled());
    // With one bid listed and its details available, the closed counter button can't be put down
    // to an empty registry.
    QVERIFY(tab->infoButton->isEnabled());
}

void TestRegistryGrid::details()
{
    SignedInWorkspace ws(m_sandbox->baseUrl(), 1001, 2001);
    QVERIFY(ws.load(5101));
    RegistryTab *tab = ws.window->SaleRegistry;
    showRegistry(tab, 102);
    // Makes 700211 the current record before the details are asked for, as no row is clicked in
    // this test.
    QVERIFY(ws.dm.ClientDataSetIdNaprav2->locate(QStringLiteral("ID_GOOD"), 700211));
    QStringList rows;
    // Has to exist before the click: the dialog is modal, so its rows are read while it is open,
    // and accept() then lets the click return.
    WhenModal<TForm2> drive([&](TForm2 &details) {
        for (const QString &caption : TForm2::rowCaptions())
            if (details.isRowVisible(caption))
                rows << caption + u'=' + details.rowText(caption);
        details.accept();
    });
    QTest::mouseClick(tab->infoButton, Qt::LeftButton);
    // Another participant's bid: no subdivision, no warehouse; the direction given as "2".
    QCOMPARE(rows, (QStringList{
                       "Наименование товара=Арматура А500С",
                       "Стандарт=СТБ 1704-2012 Арматура ненапрягаемая для железобетонных конструкций",
                       "Марка=А500С",
                       "Типоразмер=12 мм",
                       "Страна происхождения товара=Беларусь",
                       "Завод-изготовитель=ОАО «БМЗ — управляющая компания холдинга «БМК»»",
                       "Код ТНВЭД=7214200000",
                       "Количество/объем=500",
                       "Единицы измерения товара=т",
                       "Цена без НДС=2 095,00",
                       "Стоимость с учетом НДС=1 257 000,00",
                       "Сумма НДС=209500",
                       "Ставка НДС=20",
                       "Валюта=BYN",
                       "Местонахождение товара=Склад ОАО «БМЗ» (г. Жлобин, ул. Промышленная, 37)",
                       "Условия оплаты=Предоплата 100% в течение 5 банковских дней с момента регистрации "
                       "договора на бирже",
                       "Срок поставки=В течение 10 календарных дней с момента поступления предоплаты",
                       "Условия поставки=Поставка по месту нахождения товара г. Жлобин",
                       "Дополнительные условия поставки=г. Жлобин",
                       "Направление заявки (покупка/продажа)=продажа",
                       "Дополнительная информация о товаре=Поставка автотранспортом продавца",
                       "ОКРБ 007-2012=24.10.62.100",
                       "Источник финансирования=",
                   }));
}

// Supplies main() with a QApplication, which the widgets need. The .moc include follows because
// the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestRegistryGrid)
#include "test_registrygrid.moc"
