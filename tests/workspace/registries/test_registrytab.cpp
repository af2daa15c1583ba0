// The sale registry's grid against the sandbox: the other participants' sale bids of session
// 5101, with the number formats, the classifier's title as hint, and the columns offered.

#include "newbiddriver.h"
#include "sandboxdatabase.h"
#include "sandboxprocess.h"
#include "screenshot.h"
#include "sessiondriver.h"

#include "grid/bidgrid.h"
#include "tradingservice/dmoduleinit.h"
#include "workspace/common/lookupcombo.h"
#include "workspace/mainwindow/createoffert.h"
#include "workspace/newbid/newbid.h"
#include "workspace/ownbids/form2.h"
#include "workspace/registries/registrytab.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>

using namespace workspace;

// Qt Test runs the private slots in the order declared here. The first four tests share the
// sandbox that initTestCase starts, and each signs in with a workspace of its own, so one test's
// open lists do not reach the next. counterBids takes its rows from counterBids_data and starts a
// sandbox for each row, because it rewrites a price in the database.
class TestRegistryTab : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void saleRegistry();
    void purchaseCounterFollowsTheClickedRow();
    void saleCounterClosedInStage3();
    void details();
    void counterBids_data();
    void counterBids();

private:
    // Built in initTestCase rather than in the constructor, so that a sandbox that does not start
    // is reported as a test failure with its error text.
    std::unique_ptr<SandboxProcess> m_sandbox;
};

namespace {

// The registry of the current session for a subgroup, as the trader shows it.
void showRegistry(RegistryTab *tab, int subGroup)
{
    tab->subGroup->setValue(subGroup);
    // The Return key confirms the subgroup as a trader would. The Show button depends on it:
    // purchaseCounterFollowsTheClickedRow finds the button disabled before this helper and enabled
    // after it, and a click on a disabled button does nothing.
    QTest::keyClick(tab->subGroup, Qt::Key_Return);
    QTest::mouseClick(tab->showButton, Qt::LeftButton);
}

// Searches the grid's dataset from the top and gives the row of the first match, or -1 when the
// bid is not in the list. The row counts dataset records, which is what indexOfRow takes.
int rowOfBid(const grid::BidGrid *grid, int idGood)
{
    const tradingservice::ClientDataSet *bids = grid->dataSet();
    for (int r = 0; r < bids->recordCount(); ++r)
        if (bids->asInt(r, QStringLiteral("ID_GOOD")) == idGood)
            return r;
    return -1;
}

// Goes from the bid's number to its dataset row, to a cell of the view, to a point on the screen.
// The bid has to be in the list. The window has to be shown and laid out first, since visualRect
// depends on the real column widths and row positions.
void clickBid(grid::BidGrid *grid, int idGood)
{
    const QModelIndex cell = grid->model()->indexOfRow(rowOfBid(grid, idGood), 1);
    // The click goes to the viewport, because an item view takes its mouse events there and
    // visualRect answers in the viewport's coordinates.
    QTest::mouseClick(grid->view()->viewport(), Qt::LeftButton, {}, grid->view()->visualRect(cell).center());
}

} // namespace

void TestRegistryTab::initTestCase()
{
    m_sandbox = std::make_unique<SandboxProcess>();
    // When this check fails, Qt Test runs none of the test functions, so they need no check of
    // their own that the sandbox is there.
    QVERIFY2(m_sandbox->isRunning(), qPrintable(m_sandbox->errorText()));
}

// Opens the sale list straight from the data module, without the subgroup lookup and the Show
// button, then reads the grid's model: the display text for the number formats, the tooltip role
// for the hints, the flags for the absence of ticks.
void TestRegistryTab::saleRegistry()
{
    SignedInWorkspace ws(m_sandbox->baseUrl(), 1001, 2001);
    QVERIFY(ws.load(5101));
    // The parameters of the list are set by hand because this test skips the tab's own controls.
    // They have to be in place before open(), which fetches the rows.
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
    // Stops the test before the lambda below could build a cell from row -1.
    QVERIFY(row >= 0);
    // Addresses a cell by its field name, so the checks of texts and hints do not depend on the
    // order of the columns; only the check of LOCATION pins a position.
    const auto cell = [&](const char *field) {
        return model->indexOfRow(row, model->columnOf(QLatin1String(field)));
    };
    QCOMPARE(cell("LOT_VALUE").data().toString(), QStringLiteral("500"));
    QCOMPARE(cell("START_PRICE").data().toString(), QStringLiteral("2 095,00"));
    QCOMPARE(cell("R_CODE").data(Qt::ToolTipRole).toString(),
             QStringLiteral("Прутки арматурные для железобетонных конструкций"));
    // The payment terms carry no hint. QString compares null and empty as equal, so this holds
    // both for no tooltip value and for an empty one.
    QCOMPARE(cell("USL_OPL").data(Qt::ToolTipRole).toString(), QString());
    // Nothing to tick in a registry.
    QVERIFY(!(cell("NAME_GOOD").flags() & Qt::ItemIsUserCheckable));
    // Pins the position of the column: a column added or removed before LOCATION changes this
    // number.
    QCOMPARE(model->columnOf(QStringLiteral("LOCATION")), 15);
    QVERIFY(!grid->chooserFields().contains(QStringLiteral("PRCENDS")));
    QVERIFY(grid->chooserFields().contains(QStringLiteral("LOCATION")));
}

// Checks that the counter button is worked out again for each clicked row. It goes from enabled to
// disabled and back, so a handler that could only switch it one way would fail.
void TestRegistryTab::purchaseCounterFollowsTheClickedRow()
{
    // Session 5101 (stage 1), subgroup 102: other firms' purchases 700202 (size code 63509) and
    // 700251 (an ordinary size).
    SignedInWorkspace ws(m_sandbox->baseUrl(), 1001, 2001);
    QVERIFY(ws.load(5101));
    ws.window->resize(1200, 700);
    ws.window->show();
    // clickBid works with real positions in the view, so the window has to be on the screen before
    // the first click.
    QVERIFY(QTest::qWaitForWindowExposed(ws.window.get()));
    RegistryTab *tab = ws.window->PurchaseRegistry;
    ws.window->cxPageControl1->setCurrentWidget(tab);
    QVERIFY(!tab->showButton->isEnabled());
    showRegistry(tab, 102);
    QVERIFY(tab->showButton->isEnabled());
    QCOMPARE(ws.dm.ClientDataSetNaprav1->recordCount(), 2);
    // Row 0 is the bid that may be answered. Nothing has been clicked yet, so the enabled counter
    // button checked next belongs to the list's state right after loading.
    QCOMPARE(ws.dm.ClientDataSetNaprav1->asInt(0, QStringLiteral("ID_GOOD")), 700202);
    QVERIFY(tab->counterButton->isEnabled());
    QVERIFY(tab->infoButton->isEnabled());
    QVERIFY(tab->saveButton->isEnabled());

    clickBid(tab->grid, 700251);
    QVERIFY(!tab->counterButton->isEnabled());
    clickBid(tab->grid, 700202);
    QVERIFY(tab->counterButton->isEnabled());
    QVERIFY(saveScreenshot(*ws.window, QStringLiteral("purchase-registry")));

    // The data module's session is the current one again.
    QCOMPARE(ws.dm.id_session, QStringLiteral("5101"));
}

// The list holds one bid and the details button is enabled, so the disabled counter button comes
// from the session's stage and not from an empty list.
void TestRegistryTab::saleCounterClosedInStage3()
{
    SignedInWorkspace ws(m_sandbox->baseUrl(), 1001, 2001);
    QVERIFY(ws.load(5103)); // stage 3: sales only, so no purchase can answer a sale
    RegistryTab *tab = ws.window->SaleRegistry;
    showRegistry(tab, 101);
    QCOMPARE(ws.dm.ClientDataSetIdNaprav2->recordCount(), 1); // 700221
    QVERIFY(!tab->counterButton->isEnabled());
    QVERIFY(tab->infoButton->isEnabled());
}

// Reads the details window row by row through its captions. Hidden rows are left out of the
// collected list, so the comparison checks which rows appear as well as their texts and order.
void TestRegistryTab::details()
{
    SignedInWorkspace ws(m_sandbox->baseUrl(), 1001, 2001);
    QVERIFY(ws.load(5101));
    RegistryTab *tab = ws.window->SaleRegistry;
    showRegistry(tab, 102);
    // Makes the bid the current row without a mouse click; the window of this test is not shown,
    // so there are no laid-out cells to click.
    QVERIFY(ws.dm.ClientDataSetIdNaprav2->locate(QStringLiteral("ID_GOOD"), 700211));
    QStringList rows;
    // The driver has to exist before the click on the details button: that click does not return
    // until the modal window closes, and the driver is what reads the window and closes it.
    WhenModal<TForm2> drive([&](TForm2 &details) {
        for (const QString &caption : TForm2::rowCaptions())
            if (details.isRowVisible(caption))
                rows << caption + u'=' + details.rowText(caption);
        details.accept();
    });
    // The whole dialog runs inside this call. The expected amounts follow from each other: 500 × 2
    // 095 = 1 047 500 without VAT, 20 % of that is 209 500, and together they make 1 257 000,00.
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

// Each row names a registry, a subgroup and a bid, and then either the refusal or the complete
// new-bid form. A sale turns into direction 1, a purchase, and a purchase into direction 2, a
// sale.
void TestRegistryTab::counterBids_data()
{
    QTest::addColumn<bool>("saleRegistry");
    QTest::addColumn<int>("subGroup");
    QTest::addColumn<int>("idGood");
    QTest::addColumn<QString>("refusal"); // empty: the form is filled as `form` says
    // Lookups are written "name=code|caption", edits "name=text", and the last line holds the
    // terms. The order has to match the order in which counterBids collects the controls.
    // "cxLCBCountry=000|" means that the code was taken over but has no caption in the lookup's
    // list.
    QTest::addColumn<QStringList>("form");
    // A sale answered by a purchase: the goods, amounts and terms; no location, no delivery
    // conditions (the trader gives them). The price has decimals in the registry (set below).
    QTest::newRow("a sale answered by a purchase")
        << true << 102 << 700211 << QString()
        << QStringList{
               "CBxNaprav1=1|покупка",
               "cxLCBxSubGroup=102|Арматура",
               "cxLCBNameGood=10201|Арматура А500С",
               "cxLCBSizeGood=1102|12 мм",
               "cxLCBMarka=107|А500С",
               "cxLCBStandart=5005|СТБ 1704-2012 Арматура ненапрягаемая для железобетонных конструкций",
               "cxLCBCountry=112|Беларусь",
               "cxLCBCodeTnVed=4|7214200000",
               "cxLCBFirmMade=1|ОАО «БМЗ — управляющая компания холдинга «БМК»»",
               "cxLCBOKRB=4|24.10.62.100",
               "cxLCBEdIzm=168|т",
               "cxLCBCodeVal=933|Белорусский рубль",
               "cxLCBLocation=|",
               "cxLCBUslPost=|",
               "cxCurEdLotValue=500",
               "cxCurEdPrice=1\u00A0234,56",
               "cxCurEdCefEdIzm=1",
               "cxBEUslOpl=Предоплата 100% в течение 5 банковских дней с момента регистрации договора на "
               "бирже",
               "cxBEDeliveryPeriod=В течение 10 календарных дней с момента поступления предоплаты",
               "cxETAddInformation=Поставка автотранспортом продавца",
               "cxETUslPostresult=",
               "terms=100/5/0 10/2",
           };
    // The form stays empty here because counterBids returns after checking the refusal and does
    // not compare it.
    QTest::newRow("a sale of free-text size")
        << true << 101 << 700214 << "Невозможно подать встречную заявку на покупку" << QStringList{};
    // A purchase answered by a sale: its delivery conditions too. The size "by drawings"
    // (code 63509) and the purchase's country "000" are not in the sale's lists: left to the
    // trader.
    QTest::newRow("a purchase answered by a sale")
        << false << 102 << 700202 << QString()
        << QStringList{
               "CBxNaprav1=2|продажа",
               "cxLCBxSubGroup=102|Арматура",
               "cxLCBNameGood=10201|Арматура А500С",
               "cxLCBSizeGood=63509|",
               "cxLCBMarka=107|А500С",
               "cxLCBStandart=5005|СТБ 1704-2012 Арматура ненапрягаемая для железобетонных конструкций",
               "cxLCBCountry=000|",
               "cxLCBCodeTnVed=4|7214200000",
               "cxLCBFirmMade=0|",
               "cxLCBOKRB=|",
               "cxLCBEdIzm=168|т",
               "cxLCBCodeVal=933|Белорусский рубль",
               "cxLCBLocation=|",
               "cxLCBUslPost=4|Франко-вагон станция назначения",
               "cxCurEdLotValue=310",
               "cxCurEdPrice=2\u00A0260",
               "cxCurEdCefEdIzm=1",
               "cxBEUslOpl=Предоплата 30% в течение 5 банковских дней с момента регистрации договора на "
               "бирже и 70% "
               "в течение 15 банковских дней по факту поставки",
               "cxBEDeliveryPeriod=В течение 20 календарных дней с момента поступления предоплаты",
               "cxETAddInformation=Нарезка по чертежам заказчика",
               "cxETUslPostresult=Франко-вагон станция назначения",
               "terms=30/5/15 20/2",
           };
}

// Goes the trader's way from a registry row to the new-bid tab, then compares the whole form as
// one list of strings, so a field filled by mistake fails the row just like a field left empty.
void TestRegistryTab::counterBids()
{
    QFETCH(bool, saleRegistry);
    QFETCH(int, subGroup);
    QFETCH(int, idGood);
    QFETCH(QString, refusal);
    QFETCH(QStringList, form);

    // A sandbox for each row, since the next step changes its database and the other tests expect
    // bid 700211 at 2 095,00.
    SandboxProcess sandbox;
    QVERIFY2(sandbox.isRunning(), qPrintable(sandbox.errorText()));
    // The price has to be changed before the list is fetched. 1234.56 then appears in the form as
    // "1 234,56", which shows that the decimals survive the way from the registry into the price
    // field.
    QVERIFY(changeSandbox(sandbox.databasePath(),
                          {QStringLiteral("UPDATE bids SET start_price = 1234.56 WHERE id_good = 700211")}));
    SignedInWorkspace ws(sandbox.baseUrl(), 1001, 2001);
    QVERIFY(ws.load(5101));
    ws.window->resize(1200, 700);
    ws.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(ws.window.get()));
    RegistryTab *tab = saleRegistry ? ws.window->SaleRegistry : ws.window->PurchaseRegistry;
    ws.window->cxPageControl1->setCurrentWidget(tab);
    showRegistry(tab, subGroup);
    clickBid(tab->grid, idGood);
    // asInt without a row reads the current record, so this confirms that the click moved the
    // dataset and not just the highlight in the view.
    QCOMPARE(tab->grid->dataSet()->asInt(QStringLiteral("ID_GOOD")), idGood);
    if (saleRegistry && refusal.isEmpty())
        QVERIFY(saveScreenshot(*ws.window, QStringLiteral("sale-registry")));

    NewBidTab *newBid = ws.window->NewBid;
    // Has to be alive before counterClick, because a message box shown there blocks the call until
    // somebody answers it.
    MessageBoxes boxes({QMessageBox::Ok});
    tab->counterClick();
    // A refusal must leave no trace: one box with this text, the registry still in front, no good
    // in the new-bid form, and Idadd still 0, where a counter-bid that goes through sets it to 1.
    if (!refusal.isEmpty()) {
        QCOMPARE(boxes.seen.size(), 1);
        QCOMPARE(boxes.seen[0].text, refusal);
        QCOMPARE(ws.window->cxPageControl1->currentWidget(), tab);
        QVERIFY(newBid->cxLCBNameGood->valueText().isEmpty());
        QCOMPARE(newBid->Idadd, 0);
        return;
    }
    // The condition inside the message keeps it from reading the first element of an empty list,
    // since QVERIFY2 may evaluate its description even when the check passes.
    QVERIFY2(boxes.seen.isEmpty(), boxes.seen.isEmpty() ? "" : qPrintable(boxes.seen[0].text));
    QCOMPARE(ws.window->cxPageControl1->currentIndex(), 0); // "Новая"
    QCOMPARE(newBid->Idadd, 1);
    QStringList shown;
    // Code and caption are both recorded: a lookup can hold a code that its list does not contain,
    // and then only the caption is empty.
    for (LookupComboBox *lookup :
         {newBid->CBxNaprav1, newBid->cxLCBxSubGroup, newBid->cxLCBNameGood, newBid->cxLCBSizeGood,
          newBid->cxLCBMarka, newBid->cxLCBStandart, newBid->cxLCBCountry, newBid->cxLCBCodeTnVed,
          newBid->cxLCBFirmMade, newBid->cxLCBOKRB, newBid->cxLCBEdIzm, newBid->cxLCBCodeVal,
          newBid->cxLCBLocation, newBid->cxLCBUslPost})
        shown << lookup->objectName() + u'=' + lookup->valueText() + u'|' + lookup->text();
    for (QLineEdit *edit :
         {newBid->cxCurEdLotValue, newBid->cxCurEdPrice, newBid->cxCurEdCefEdIzm, newBid->cxBEUslOpl,
          newBid->cxBEDeliveryPeriod, newBid->cxETAddInformation, newBid->cxETUslPostresult})
        shown << edit->objectName() + u'=' + edit->text();
    // The terms are kept as numbers next to their sentences. For "30% within 5 days and 70% within
    // 15 days, delivery in 20 days" the line begins 30/5/15 20; for full prepayment in 5 days the
    // remaining days are 0.
    shown << QStringLiteral("terms=%1/%2/%3 %4/%5")
                 .arg(newBid->PrepayPercentNew)
                 .arg(newBid->PrepayDaysNew)
                 .arg(newBid->RemainDaysNew)
                 .arg(newBid->DeliveryDaysNew)
                 .arg(newBid->DeliveryDayFromNew);
    QCOMPARE(shown, form);
    QVERIFY(saveScreenshot(*ws.window, saleRegistry ? QStringLiteral("counter-bid-purchase")
                                                    : QStringLiteral("counter-bid-sale")));
}

// Generates a main() with a QApplication. The class with Q_OBJECT is declared in this source file,
// so its moc output has to be included below for the test to link.
QTEST_MAIN(TestRegistryTab)
#include "test_registrytab.moc"
