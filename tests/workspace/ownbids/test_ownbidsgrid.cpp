// The lists of the "Мои заявки" tab against the sandbox: session 5101 of firm 1001 holds an own
// bid of every status, and withdrawn bids. The row colours, the tick locks and values, the cell
// hints, the footer and the grouping of the withdrawn list as the trader sees them.

#include "editordriver.h"
#include "sandboxprocess.h"
#include "screenshot.h"
#include "sessiondriver.h"

#include "grid/bidgrid.h"
#include "tradingservice/dmoduleinit.h"
#include "workspace/common/lookupcombo.h"
#include "workspace/mainwindow/createoffert.h"
#include "workspace/mainwindow/program.h"
#include "workspace/ownbids/form2.h"
#include "workspace/ownbids/ownbidstab.h"
#include "workspace/sessionchoice/infof.h"

#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>

#include <memory>

using namespace workspace;
using grid::BidGrid;
using grid::GridModel;

namespace {

// Shows the two bid lists in a real window signed in to a sandbox process, and compares what the
// model, the view and the details window give with the bids the sandbox holds. One sandbox serves
// the whole class, but each test, and each row of the colour test, signs in with a Workspace of
// its own. The usual path is load, then show, then rowOfBid to turn a bid id into a dataset row,
// then indexOfRow to turn that row into a model index. The details tests also make a row current
// first, because the info button works on the focused bid.
struct Workspace : SignedInWorkspace {
    using SignedInWorkspace::SignedInWorkspace;
    // "Показать (обновить) мои заявки" for a session on the given inner page.
    void show(int session, int page)
    {
        OwnBidsTab *tab = window->OwnBids;
        tab->cxPageControl2->setCurrentIndex(page);
        tab->cxLCBSesTobe->setValue(session);
        QTest::keyClick(tab->cxLCBSesTobe, Qt::Key_Return);
        QTest::mouseClick(tab->cxBtnSelectGoodTobe, Qt::LeftButton);
    }
};

// Gives the row in the dataset, not a position in the view; in a grouped list the two differ, so
// callers pass the result through indexOfRow. An id that is not in the list gives -1.
int rowOfBid(const tradingservice::ClientDataSet *list, int idGood)
{
    for (int row = 0; row < list->recordCount(); ++row)
        if (list->asInt(row, QStringLiteral("ID_GOOD")) == idGood)
            return row;
    return -1;
}

} // namespace

class TestOwnBidsGrid : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void ownBidColoursAndTicks_data();
    void ownBidColoursAndTicks();
    void ownBidHintsAndFooter();
    void withdrawnGroupedBySession();
    void details();
    void detailsOfWarehouseSession();

private:
    // Held by pointer so that the start waits for initTestCase, where a failure can be reported.
    // It then stays for all tests, so a change made on the server by one test would be seen by the
    // next.
    std::unique_ptr<SandboxProcess> m_sandbox;
};

void TestOwnBidsGrid::initTestCase()
{
    // The translations are installed before any window is built, so that texts fetched during
    // construction are already Russian.
    QVERIFY(installRussianTranslations(*qApp));
    m_sandbox = std::make_unique<SandboxProcess>();
    // A failure here makes Qt Test skip the tests of the class, and the sandbox's own error text
    // is printed as the reason.
    QVERIFY2(m_sandbox->isRunning(), qPrintable(m_sandbox->errorText()));
}

void TestOwnBidsGrid::ownBidColoursAndTicks_data()
{
    QTest::addColumn<int>("idGood");
    QTest::addColumn<QColor>("colour"); // invalid: the grid's own background
    // Colour and lock are separate expectations: pr 10 is coloured and can be ticked, while pr 0
    // is coloured and locked.
    QTest::addColumn<bool>("tickable");
    QTest::newRow("pr 1: plain") << 700001 << QColor() << true;
    QTest::newRow("pr 10: terms to correct") << 700002 << QColor(0x30, 0xE5, 0x0D) << true;
    QTest::newRow("pr 0: incorrect") << 700003 << QColor(0xFC, 0x87, 0xF3) << false;
    QTest::newRow("pr -100: above the limit") << 700004 << QColor(0xA6, 0x3F, 0x00) << false;
    QTest::newRow("pr 777: conditions") << 700005 << QColor(0xAA, 0xCD, 0x66) << true;
    QTest::newRow("pr 500, size 3002: no specification") << 700006 << QColor(0xAA, 0x87, 0xF3) << false;
    QTest::newRow("pr -501: no specification") << 700007 << QColor(0xAA, 0x87, 0xF3) << false;
    QTest::newRow("pr 700: incorrect") << 700008 << QColor(0xFC, 0x87, 0xF3) << false;
    // With pr 1 alone the row would be plain and tickable, as bid 700001 is; a PRRRR of 0 takes
    // precedence and both colours and locks it.
    QTest::newRow("PRRRR 0 over pr 1: price corridor") << 700009 << QColor(0x66, 0x55, 0xF3) << false;
    // Same colour as bid 700005, since pr 777 decides the colour, yet locked, since the size code
    // decides the tick. The pair shows that the two rules work independently.
    QTest::newRow("pr 777 with size 3002: locked by size") << 700010 << QColor(0xAA, 0xCD, 0x66) << false;
}

void TestOwnBidsGrid::ownBidColoursAndTicks()
{
    QFETCH(int, idGood);
    QFETCH(QColor, colour);
    QFETCH(bool, tickable);

    // A new workspace for each data row, so no tick set for an earlier bid is left in the dataset.
    Workspace ws(m_sandbox->baseUrl(), 1001, 2001);
    QVERIFY(ws.load(5101));
    ws.show(5101, 0);
    BidGrid *grid = ws.window->OwnBids->cxGridDBTableView4;
    GridModel *model = grid->model();
    // The view uses the grid's model directly, with no proxy between them, so indexes taken from
    // the model can be handed to the view as they are.
    QCOMPARE(grid->view()->model(), model);
    const int row = rowOfBid(ws.dm.ClientDataSetOLDZAJAV, idGood);
    QVERIFY(row >= 0);

    // The whole row takes the colour: the tick box, the goods name and the last column.
    const int tick = model->columnOf(QStringLiteral("is_active"));
    QCOMPARE(tick, 0);
    for (const char *field : {"is_active", "NAME_GOOD", "R_CODE"}) {
        const QModelIndex cell = model->indexOfRow(row, model->columnOf(QLatin1String(field)));
        QVERIFY(cell.isValid());
        // When the model gives no background, the empty variant converts to an invalid QColor,
        // which equals the QColor() of the plain row.
        QCOMPARE(cell.data(Qt::BackgroundRole).value<QColor>(), colour);
    }

    // Unticked at load (is_active 1); ticking sets 0, or is refused on a locked row.
    const QModelIndex box = model->indexOfRow(row, tick);
    QCOMPARE(ws.dm.ClientDataSetOLDZAJAV->asInt(row, QStringLiteral("is_active")), 1);
    QCOMPARE(box.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    QCOMPARE(bool(box.flags() & Qt::ItemIsUserCheckable), tickable);
    // setData reports the refusal by returning false. On a locked bid such as 700003 the next
    // checks then find is_active still 1 and the box unticked.
    QCOMPARE(model->setData(box, Qt::Checked, Qt::CheckStateRole), tickable);
    QCOMPARE(ws.dm.ClientDataSetOLDZAJAV->asInt(row, QStringLiteral("is_active")), tickable ? 0 : 1);
    QCOMPARE(box.data(Qt::CheckStateRole).toInt(), int(tickable ? Qt::Checked : Qt::Unchecked));
    if (tickable) {
        // Unticking must put back 1, the value from loading, since a tick is stored as 0 in this
        // list.
        QVERIFY(model->setData(box, Qt::Unchecked, Qt::CheckStateRole));
        QCOMPARE(ws.dm.ClientDataSetOLDZAJAV->asInt(row, QStringLiteral("is_active")), 1);
    }
    // Only the tick column is editable.
    const QModelIndex name = model->indexOfRow(row, model->columnOf(QStringLiteral("NAME_GOOD")));
    // The refusal here comes from the column and not from the row: it is expected for tickable
    // bids too.
    QVERIFY(!model->setData(name, Qt::Checked, Qt::CheckStateRole));
}

void TestOwnBidsGrid::ownBidHintsAndFooter()
{
    Workspace ws(m_sandbox->baseUrl(), 1001, 2001);
    QVERIFY(ws.load(5101));
    ws.window->resize(1231, 749);
    ws.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(ws.window.get()));
    ws.window->cxPageControl1->setCurrentIndex(4);
    ws.show(5101, 0);
    BidGrid *grid = ws.window->OwnBids->cxGridDBTableView4;
    GridModel *model = grid->model();
    const int row = rowOfBid(ws.dm.ClientDataSetOLDZAJAV, 700002);
    QVERIFY(row >= 0);
    // Looks a cell up by field name and not by column number, so the checks below hold whatever
    // the order of the columns.
    const auto cell = [&](const char *field) {
        return model->indexOfRow(row, model->columnOf(QLatin1String(field)));
    };
    QCOMPARE(cell("R_CODE").data(Qt::DisplayRole).toString(), QStringLiteral("24.20.34.000"));
    QCOMPARE(cell("R_CODE").data(Qt::ToolTipRole).toString(),
             QStringLiteral("Трубы сварные круглого сечения из стали прочие"));
    QCOMPARE(cell("USL_OPL").data(Qt::DisplayRole).toString(), QStringLiteral("()/{100+30}"));
    QCOMPARE(cell("USL_OPL").data(Qt::ToolTipRole).toString(),
             QStringLiteral("Оплата в течение 30 банковских дней по факту поставки"));
    QCOMPARE(cell("DELIVERY_PERIOD").data(Qt::DisplayRole).toString(), QStringLiteral("(Рд+30)"));
    QCOMPARE(cell("DELIVERY_PERIOD").data(Qt::ToolTipRole).toString(),
             QStringLiteral("В течение 30 календарных дней с момента регистрации договора на бирже"));
    QCOMPARE(cell("START_PRICE").data(Qt::DisplayRole).toString(), QStringLiteral("2 890,00"));
    // A column without a hint of its own has none.
    QCOMPARE(cell("MARKA").data(Qt::ToolTipRole).toString(), QString());

    // Footer: the count under the tick and the goods name, the weight summed.
    QCOMPARE(model->summaryText(model->columnOf(QStringLiteral("is_active"))),
             QStringLiteral("Кол-во заявок"));
    // Ten is one for each bid of the colour test, 700001 to 700010, so locked bids are counted
    // too.
    QCOMPARE(model->summaryText(model->columnOf(QStringLiteral("NAME_GOOD"))), QStringLiteral("10"));
    QCOMPARE(model->summaryText(model->columnOf(QStringLiteral("ves"))), QStringLiteral("150 406,9"));

    // The codes the rules read are neither shown nor offered; "Доп. информация" is offered.
    const QStringList offered = grid->chooserFields();
    for (const char *field : {"pr", "PRRRR", "ID_GOOD", "PR_DOPUSK", "PRCENDS", "WAREHOUSE_NUM_REAL"}) {
        // The field name is the failure message, as the loop would otherwise not tell which field
        // was offered.
        QVERIFY2(!offered.contains(QLatin1String(field)), field);
        QVERIFY2(!grid->isColumnVisible(QLatin1String(field)), field);
    }
    // Offered but not visible: the trader can add this column from the chooser, while the codes
    // above can be reached neither way.
    QVERIFY(offered.contains(QStringLiteral("ADD_INFORMATION")));
    QVERIFY(!grid->isColumnVisible(QStringLiteral("ADD_INFORMATION")));
    QVERIFY(saveScreenshot(*ws.window, QStringLiteral("own-bids-list")));
}

void TestOwnBidsGrid::withdrawnGroupedBySession()
{
    Workspace ws(m_sandbox->baseUrl(), 1001, 2001);
    QVERIFY(ws.load(5101));
    ws.window->resize(1231, 749);
    ws.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(ws.window.get()));
    ws.window->cxPageControl1->setCurrentIndex(4);
    ws.show(5101, 1);
    BidGrid *grid = ws.window->OwnBids->cxGridDBTableView5;
    GridModel *model = grid->model();
    // The grouping is fixed for the trader: the group-by box is hidden and the SES field is
    // missing from the chooser, so it can be neither removed nor changed there.
    QCOMPARE(model->groupFields(), QStringList{QStringLiteral("SES")});
    QVERIFY(!grid->groupByBoxVisible());
    QVERIFY(!grid->chooserFields().contains(QStringLiteral("SES")));
    // In a grouped model the top-level rows are the groups; the two withdrawn bids are children of
    // the single group and are counted through rowCount(group).
    QCOMPARE(model->rowCount(), 1); // one session, one group
    const QModelIndex group = model->index(0, 0);
    QVERIFY(model->isGroupIndex(group));
    QCOMPARE(model->rowCount(group), 2);
    QVERIFY(grid->view()->isExpanded(group));

    // Ticked is 1 here, unticked 0; no row is locked.
    const int row = rowOfBid(ws.dm.ClientDataSetMIZajav_doff, 700011);
    QVERIFY(row >= 0);
    // indexOfRow finds the cell under its group from the dataset row, so the test need not know
    // the group's position.
    const QModelIndex box = model->indexOfRow(row, model->columnOf(QStringLiteral("is_active")));
    QCOMPARE(ws.dm.ClientDataSetMIZajav_doff->asInt(row, QStringLiteral("is_active")), 0);
    QVERIFY(model->setData(box, Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(ws.dm.ClientDataSetMIZajav_doff->asInt(row, QStringLiteral("is_active")), 1);
    // An invalid colour means no background of its own: this list has no row colours for the bid,
    // ticked or not.
    QCOMPARE(box.data(Qt::BackgroundRole).value<QColor>(), QColor());
    const QModelIndex okrb = model->indexOfRow(row, model->columnOf(QStringLiteral("R_CODE")));
    QCOMPARE(okrb.data(Qt::ToolTipRole).toString(),
             QStringLiteral("Прутки арматурные для железобетонных конструкций"));
    QVERIFY(saveScreenshot(*ws.window, QStringLiteral("own-bids-withdrawn")));
}

// The details of the focused bid, read as the window shows them, row by row.
QHash<QString, QString> shownDetails(OwnBidsTab *tab, const QString &picture, bool *visibleWarehouse,
                                     QString *okrbHint, QStringList *hiddenRows)
{
    QHash<QString, QString> rows;
    // The handler is set up before the click at the end, because that click returns only once the
    // modal window has been closed. It fills the local variables by reference, which is sound as
    // they are still alive during the click.
    whenModal([&](QWidget *modal) {
        auto *details = qobject_cast<TForm2 *>(modal);
        if (!details)
            return;
        // Rows are read in the order of rowCaptions, so hiddenRows gets that order too. It is
        // appended to and not cleared, which a caller must do before a second use.
        for (const QString &caption : TForm2::rowCaptions()) {
            rows.insert(caption, details->rowText(caption));
            if (!details->isRowVisible(caption))
                *hiddenRows << caption;
        }
        *visibleWarehouse = details->isRowVisible(QStringLiteral("Номер склада"));
        *okrbHint = details->rowHint(QStringLiteral("ОКРБ 007-2012"));
        // A failed screenshot empties the result, so the caller's text comparisons fail instead of
        // the problem passing unnoticed.
        if (!saveScreenshot(*details, picture))
            rows.clear();
        // Closing the window here is what lets the click on the info button return.
        QTest::mouseClick(details->OKButton, Qt::LeftButton);
    });
    QTest::mouseClick(tab->cxBtnInfoTobe, Qt::LeftButton);
    return rows;
}

void TestOwnBidsGrid::details()
{
    Workspace ws(m_sandbox->baseUrl(), 1001, 2001);
    QVERIFY(ws.load(5101));
    OwnBidsTab *tab = ws.window->OwnBids;
    ws.show(5101, 0);
    GridModel *model = tab->cxGridDBTableView4->model();
    const int row = rowOfBid(ws.dm.ClientDataSetOLDZAJAV, 700002);
    // Setting the view's current index must move the dataset's current row as well; the next line
    // checks this, because the details are those of the dataset's current bid.
    tab->cxGridDBTableView4->view()->setCurrentIndex(model->indexOfRow(row, 2));
    QCOMPARE(ws.dm.ClientDataSetOLDZAJAV->currentRow(), row);
    QVERIFY(tab->cxBtnInfoTobe->isEnabled());

    // Starts as true, the opposite of what is expected, so the later check passes only if the
    // handler really ran and wrote to it.
    bool warehouse = true;
    QString hint;
    QStringList hidden;
    const QHash<QString, QString> own =
        shownDetails(tab, QStringLiteral("own-bid-details"), &warehouse, &hint, &hidden);
    QVERIFY(!QApplication::activeModalWidget());
    // The sums agree with one another: 157 794 less the VAT of 26 299 leaves 131 495, and 20 % of
    // that is 26 299.
    const QList<std::pair<const char *, const char *>> expectedOwn = {
        {"Наименование товара", "Труба стальная электросварная"},
        {"Стандарт", "ГОСТ 10705-80 Трубы стальные электросварные. Технические условия"},
        {"Марка", "Ст3сп"},
        {"Типоразмер", "108х4"},
        {"Страна происхождения товара", "Любая страна"},
        {"Код ТНВЭД", "7306308000"},
        {"Единицы измерения товара", "т"},
        {"Цена без НДС", "2 890,00"},
        {"Стоимость с учетом НДС", "157 794,00"},
        {"Сумма НДС", "26299"},
        {"Ставка НДС", "20"},
        {"Валюта", "BYN"},
        {"Условия оплаты", "Оплата в течение 30 банковских дней по факту поставки"},
        {"Срок поставки", "В течение 30 календарных дней с момента регистрации договора на бирже"},
        {"Условия поставки", "Франко-склад покупателя г. Минск, ул. Тимирязева, 65"},
        {"Дополнительные условия поставки", "г. Минск, ул. Тимирязева, 65"},
        {"Направление заявки (покупка/продажа)", "покупка"},
        {"Структурное подразделение", "Гомельский филиал ООО «Металлоторг-Демо»"},
        {"ОКРБ 007-2012", "24.20.34.000"},
        {"Источник финансирования", "Собственные средства"},
    };
    // A caption that was not read gives an empty string, and no expected text is empty, so a
    // missing row fails here.
    for (const auto &[caption, text] : expectedOwn)
        QCOMPARE(own.value(QString::fromUtf8(caption)), QString::fromUtf8(text));
    QCOMPARE(hint, QStringLiteral("Трубы сварные круглого сечения из стали прочие"));
    QVERIFY(!warehouse); // 5101 is no warehouse session
    // The comparison covers the order as well, which is that of TForm2::rowCaptions. A row hidden
    // or shown in addition to these three makes it fail.
    QCOMPARE(hidden, (QStringList{QStringLiteral("Коэффициент приведение в тонны ед. из. товара"),
                                  QStringLiteral("Товар производителя или сбытовой организации"),
                                  QStringLiteral("Номер склада")}));

    // The same window goes on to the withdrawn list, so details left over from the own-bids list
    // would show up in the checks below.
    ws.show(5101, 1);
    const int withdrawnRow = rowOfBid(ws.dm.ClientDataSetMIZajav_doff, 700011);
    GridModel *withdrawnModel = tab->cxGridDBTableView5->model();
    tab->cxGridDBTableView5->view()->setCurrentIndex(withdrawnModel->indexOfRow(withdrawnRow, 2));
    QCOMPARE(ws.dm.ClientDataSetMIZajav_doff->currentRow(), withdrawnRow);
    // shownDetails appends to this list, so the rows of the first window have to go first.
    hidden.clear();
    const QHash<QString, QString> off =
        shownDetails(tab, QStringLiteral("withdrawn-bid-details"), &warehouse, &hint, &hidden);
    // The withdrawn list: its own bid, the cost with VAT and the subdivision left empty.
    QCOMPARE(off.value(QStringLiteral("Наименование товара")), QStringLiteral("Арматура А500С"));
    QCOMPARE(off.value(QStringLiteral("Цена без НДС")), QStringLiteral("2 190,00"));
    QCOMPARE(off.value(QStringLiteral("Сумма НДС")), QStringLiteral("26280"));
    QCOMPARE(off.value(QStringLiteral("Направление заявки (покупка/продажа)")), QStringLiteral("продажа"));
    QCOMPARE(off.value(QStringLiteral("Местонахождение товара")),
             QStringLiteral("Республика Беларусь, г. Жлобин"));
    // An unread row would also be empty; the filled values checked above show that the window was
    // in fact read.
    QCOMPARE(off.value(QStringLiteral("Стоимость с учетом НДС")), QString());
    QCOMPARE(off.value(QStringLiteral("Структурное подразделение")), QString());
    QCOMPARE(hint, QStringLiteral("Прутки арматурные для железобетонных конструкций"));
}

void TestOwnBidsGrid::detailsOfWarehouseSession()
{
    Workspace ws(m_sandbox->baseUrl(), 1001, 2001);
    QVERIFY(ws.load(5112)); // a warehouse session (type 5)
    OwnBidsTab *tab = ws.window->OwnBids;
    ws.show(5112, 0);
    // The own-bids test finds this column hidden for session 5101, so its visibility depends on
    // the session.
    QVERIFY(tab->cxGridDBTableView4->isColumnVisible(QStringLiteral("WAREHOUSE_NUM_REAL")));
    const int row = rowOfBid(ws.dm.ClientDataSetOLDZAJAV, 700016);
    QVERIFY(row >= 0);
    tab->cxGridDBTableView4->view()->setCurrentIndex(tab->cxGridDBTableView4->model()->indexOfRow(row, 2));
    // Starts as false for the same reason that the other test starts with true: only a handler
    // that ran can turn it.
    bool warehouse = false;
    QString hint;
    QStringList hidden;
    const QHash<QString, QString> shown =
        shownDetails(tab, QStringLiteral("warehouse-bid-details"), &warehouse, &hint, &hidden);
    QVERIFY(warehouse);
    QCOMPARE(shown.value(QStringLiteral("Номер склада")), QStringLiteral("12"));
}

QTEST_MAIN(TestOwnBidsGrid)
#include "test_ownbidsgrid.moc"
