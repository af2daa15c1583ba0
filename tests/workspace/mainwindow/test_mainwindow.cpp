// The main window against the sandbox, driven through its widgets: the frame, loading a
// session of each stage, the start-up chain from the session choice on, the return to the
// session choice, the session pickers of the other tabs, the tab change and closing.
#include "sandboxprocess.h"
#include "sessiondriver.h"

#include "grid/bidgrid.h"
#include "grid/gridtexts.h"
#include "tradingservice/dmoduleinit.h"
#include "workspace/archive/archivetab.h"
#include "workspace/common/lookupcombo.h"
#include "workspace/mainwindow/createoffert.h"
#include "workspace/mainwindow/form3.h"
#include "workspace/mainwindow/program.h"
#include "workspace/newbid/newbid.h"
#include "workspace/ownbids/ownbidstab.h"
#include "workspace/registries/registrytab.h"
#include "workspace/sessionchoice/infof.h"

#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTreeView>

using namespace workspace;
using namespace grid;

namespace {

// A signed-in main window together with its data module, built from the sandbox address, a firm
// and a trader. The inherited constructors keep these arguments as they are; the helpers here only
// look things up.
struct Workspace : SignedInWorkspace {
    using SignedInWorkspace::SignedInWorkspace;
    // Asks about the tab itself and not the page. The indexes are fixed: 0 new bid, 1 archive, 2
    // sale registry, 3 purchase registry, 4 own bids.
    bool tabVisible(int index) const { return window->cxPageControl1->isTabVisible(index); }
    // Searches the whole window by object name and type. The result is null when either does not
    // match, so a renamed widget shows up at the place of use.
    template <typename T> T *child(const char *name) const
    {
        return window->findChild<T *>(QLatin1String(name));
    }
};

// Hidden tabs are included, since they still count in a QTabWidget.
QStringList tabTexts(const QTabWidget *tabs)
{
    QStringList texts;
    for (int i = 0; i < tabs->count(); ++i)
        texts << tabs->tabText(i);
    return texts;
}

// Tells whether a session of the table below is in stage 7; 5107 is the one used there.
bool stageOf7(int session)
{
    return session == 5107;
}

// Returns the first column with exactly this caption, or -1. It reads the model, so columns hidden
// in the view are found as well; tests use that to ask whether a column is hidden.
int columnOf(const QAbstractItemModel *model, const QString &caption)
{
    for (int column = 0; column < model->columnCount(); ++column)
        if (model->headerData(column, Qt::Horizontal).toString() == caption)
            return column;
    return -1;
}

int columnOf(const grid::BidGrid *grid, const QString &caption)
{
    return columnOf(grid->model(), caption);
}

// The buttons the return to the session choice disables.
const char *const kResetButtons[] = {"cxBtUpdateGoods",     "cxBtnInfoTobe",         "cxBtnInfoOff",
                                     "cxBtnInfoReestr1",    "cxBtnInfoReestr2",      "cxBtCopyGood",
                                     "cxBtCopyGoods",       "cxBtDOffGood",          "cxBtnSaveExcelTobe",
                                     "cxBtnSaveReestr1",    "cxBtnSaveReestr2Excel", "cxBtnInsertgood",
                                     "cxBtnInsertAllGoods", "cxBtnCounterGood1",     "cxBtnCounterGood2",
                                     "cxBtnSelectReestr2",  "cxBtnSelectReestr1"};

} // namespace

// Each test, and each data row, builds its own Workspace, so no window or data set state passes
// from one to the next. Only the sandbox process is shared.
class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void frame();
    void controlsAtStart_data();
    void controlsAtStart();
    void stageDecidesTabsAndDirection_data();
    void stageDecidesTabsAndDirection();
    void loadingCopiesSessionContext();
    void cokeSessionsRetitleGoodsColumns();
    void sessionStage_data();
    void sessionStage();
    void startUpChain_data();
    void startUpChain();
    void returnToSessionChoiceResets();
    void returnWithExpiredDocumentsLoads();
    void returnEndsProgram();
    void returnFailureEndsSilently();
    void sessionPickers();
    void ownBidsShow();
    void tabChange();
    void activationAndTexts();
    void closingEndsProgram();
    void screenshots();

private:
    // Started once in initTestCase. A test that has to stop the server starts a process of its own
    // instead.
    std::unique_ptr<SandboxProcess> m_sandbox;
};

// The translations go in before any window is built, as the captions compared below are Russian.
// If a check fails here, QTest does not run the other tests.
void TestMainWindow::initTestCase()
{
    QVERIFY(installRussianTranslations(*qApp));
    m_sandbox = std::make_unique<SandboxProcess>();
    QVERIFY2(m_sandbox->isRunning(), qPrintable(m_sandbox->errorText()));
}

// Compares the freshly built window, before a session is loaded, with its fixed outline: tabs,
// start values, grid columns, the popup menu and the help window.
void TestMainWindow::frame()
{
    Workspace ws(m_sandbox->baseUrl(), 1001, 2001);
    TCreateOffertF &w = *ws.window;
    QCOMPARE(w.windowTitle(), QStringLiteral("ЗАЯВКИ НА ТОРГИ ПО СЕКЦИИ МЕТАЛЛОПРОДУКЦИИ"));
    QCOMPARE(tabTexts(w.cxPageControl1),
             (QStringList{"Новая", "Архив", "Заявки на продажу", "Заявки на покупку", "Мои заявки"}));
    QStringList sheets;
    for (int i = 0; i < w.cxPageControl1->count(); ++i)
        sheets << w.cxPageControl1->widget(i)->objectName();
    // The numbers in the names run against the tab order: the sale registry at index 2 is
    // cxTabSheetReestr2, the purchase registry at index 3 is cxTabSheetReestr1.
    QCOMPARE(sheets, (QStringList{"cxTabSheetNewGood", "cxTabSheetGoodsOff", "cxTabSheetReestr2",
                                  "cxTabSheetReestr1", "cxTabSheetAllGoods"}));
    QCOMPARE(w.cxPageControl1->currentIndex(), 0);
    QVERIFY(w.cxPageControl1->widget(0)->isAncestorOf(w.NewBid));
    QCOMPARE(tabTexts(w.OwnBids->cxPageControl2), (QStringList{"Мои заявки", "Снятые заявки"}));
    QVERIFY(w.cxPageControl1->widget(4)->isAncestorOf(w.OwnBids->cxPageControl2));

    // Fields start at 0; the three context labels are never shown.
    for (int field :
         {w.NewBid->PrepayPercentNew, w.NewBid->PrepayDaysNew, w.NewBid->RemainDaysNew,
          w.NewBid->DeliveryDaysNew, w.NewBid->DeliveryDayFromNew, w.session().docFirm, w.NewBid->Idadd,
          w.session().firmRez, w.OwnBids->IdSessionCur, w.OwnBids->IdSessionCurDoof})
        QCOMPARE(field, 0);
    for (QLabel *hidden : {w.lblSessionType, w.Label116, w.MylblSessionType})
        QVERIFY(hidden->isHidden());

    // The grids' places with their columns; the own-bids grid keeps its hidden columns.
    auto *own = ws.child<grid::BidGrid>("cxGridDBTableView4");
    QVERIFY(own);
    // The count includes the hidden columns, since it is taken from the model.
    QCOMPARE(own->model()->columnCount(), 33);
    QVERIFY(own->view()->isColumnHidden(columnOf(own, QStringLiteral("Цена с НДС"))));
    QVERIFY(own->view()->isColumnHidden(columnOf(own, QStringLiteral("Склад"))));
    QVERIFY(!own->view()->isColumnHidden(columnOf(own, QStringLiteral("Вес в тоннах"))));
    QCOMPARE(ws.child<grid::BidGrid>("cxGridDBTableView5")->model()->columnCount(), 21);
    QCOMPARE(ws.child<grid::BidGrid>("cxGridDBTableView7")->model()->columnCount(), 27);
    const grid::BidGrid *sale = ws.child<grid::BidGrid>("cxGrid2DBTableView1");
    const grid::BidGrid *purchase = ws.child<grid::BidGrid>("cxGridDBTableView1");
    // Only the sale registry has the location column; -1 means the purchase registry lacks it
    // altogether, not that it is hidden.
    QCOMPARE(columnOf(sale, QStringLiteral("Местонахождение")), 15);
    QCOMPARE(columnOf(purchase, QStringLiteral("Местонахождение")), -1);
    QVERIFY(ws.child<QWidget>("cxGrid2")->isAncestorOf(sale));
    QVERIFY(ws.child<QWidget>("cxGrid3")->isAncestorOf(purchase));

    QStringList ownMenu;
    for (QAction *item : w.OwnBids->PopupMenu2->actions())
        ownMenu << item->objectName() + u'=' + item->text();
    // Name and text are joined so that one comparison covers both as well as the order; N1 comes
    // last.
    QCOMPARE(ownMenu, (QStringList{"N2=Добавить Спецификацию", "N3=Просмотреть Спецификацию",
                                   "N4=Удалить спецификацию", "N1=Снять заявку"}));

    TForm3 help;
    QCOMPARE(help.windowTitle(), QStringLiteral("Помощь"));
    for (QPlainTextEdit *memo : {help.Memo1, help.Memo2, help.Memo3}) {
        QVERIFY(memo->isReadOnly());
        QVERIFY(memo->toPlainText().size() > 100);
    }

    // The pattern also accepts an empty string because the whole group is optional, so the check
    // after it asks for a version to be there.
    QVERIFY(QRegularExpression(QStringLiteral("^(\\d+\\.\\d+\\.\\d+\\.\\d+)?$"))
                .match(GetVersionStr())
                .hasMatch());
    QVERIFY(!GetVersionStr().isEmpty()); // the build carries VASKREL_FILE_VERSION
    QVERIFY(!GetUserAppDir().isEmpty());
}

// The state of the buttons before a session is loaded. Enabled are only the ones for choosing a
// session again, showing the archive, showing own bids and the deposit; the others wait for data.
void TestMainWindow::controlsAtStart_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("enabled");

    // The object name serves as the row's label too, so a failure names the button. Captions are
    // decoded as UTF-8 because they are Cyrillic.
    const auto row = [](const char *name, const char *caption, bool enabled) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromUtf8(caption) << enabled;
    };
    row("cxBtnSelectRetturnSession", "Вернуться к выбору сессии", true);
    row("cxButton1", "Показать", true);
    row("cxBtnInsertgood", "Подать заявку(и) на сессию", false);
    row("cxBtnInfoOff", "Подробнее о заявке", false);
    row("cxBtnInsertAllGoods", "Скопировать все заявки", false);
    row("cxBtnSelectReestr2", "Показать заявки на продажу", false);
    row("cxBtnCounterGood1", "Подать встречную", false);
    row("cxBtnSaveReestr2Excel", "Сохранить в EXCEL", false);
    row("cxBtnInfoReestr2", "Подробнее о заявке", false);
    row("cxBtnSelectReestr1", "Показать заявки на покупку", false);
    row("cxBtnCounterGood2", "Подать встречную", false);
    row("cxBtnSaveReestr1", "Сохранить в EXCEL", false);
    row("cxBtnInfoReestr1", "Подробнее о заявке", false);
    row("cxBtnSelectGoodTobe", "Показать (обновить) мои заявки", true);
    row("cxBtUpdateGoods", "Редактировать заявку", false);
    row("cxBtnInfoTobe", "Подробнее о заявке", false);
    row("cxBtDOffGood", "Снять заявку (и)", false);
    row("cxBtnSaveExcelTobe", "Сохранить в EXCEL", false);
    row("cxBtCopyGood", "Перенести заявку(и) на сессию", false);
    // The space at the end belongs to the caption and is compared with it.
    row("cxBtCopyGoods", "Скопировать все заявки ", false);
    row("cxBtnSelectAll", "Выделить все", false);
    row("cxBtnRemoveAll", "Снять все выделения", false);
    row("cxBtnDeposit", "Расчет задатка на сессию", true);
}

// Looks the button up by name in a new window for each row, so no earlier click or load can have
// changed its state.
void TestMainWindow::controlsAtStart()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(bool, enabled);
    Workspace ws(m_sandbox->baseUrl(), 1001, 2001);
    auto *b = ws.window->findChild<QPushButton *>(name);
    QVERIFY(b);
    QCOMPARE(b->text(), caption);
    QCOMPARE(b->isEnabled(), enabled);
}

// Rows are named after the stage. Each loads two sessions in turn, and the previous one is chosen
// so that the tabs start in the opposite state where the stage changes them.
void TestMainWindow::stageDecidesTabsAndDirection_data()
{
    QTest::addColumn<int>("previous");
    QTest::addColumn<int>("session");
    QTest::addColumn<bool>("newTab");
    QTest::addColumn<bool>("archiveTab");
    QTest::addColumn<int>("direction"); // -1: not looked at
    QTest::addColumn<bool>("directionLocked");
    QTest::addColumn<bool>("finalRegistries");

    // From a view-only session (both tabs hidden), so that what a stage shows is its own.
    QTest::newRow("1") << 5104 << 5101 << true << true << -1 << false << false;
    // Stages 2, 6 and 9 show the new-bid tab without the archive and lock the direction at 1.
    QTest::newRow("2") << 5104 << 5102 << true << false << 1 << true << false;
    QTest::newRow("6") << 5104 << 5106 << true << false << 1 << true << false;
    QTest::newRow("9") << 5104 << 5109 << true << false << 1 << true << false;
    // Stages 3, 5 and 8 show both tabs and lock the direction at 2.
    QTest::newRow("3") << 5104 << 5103 << true << true << 2 << true << false;
    QTest::newRow("5") << 5104 << 5105 << true << true << 2 << true << false;
    QTest::newRow("8") << 5104 << 5108 << true << true << 2 << true << false;
    // These view-only stages follow 5101, which shows both tabs, so the hiding is their own doing.
    QTest::newRow("4") << 5101 << 5104 << false << false << -1 << false << false;
    // Stage 10 alone gives the two registries their final titles.
    QTest::newRow("10") << 5101 << 5110 << false << false << -1 << false << true;
    QTest::newRow("21") << 5101 << 5114 << false << false << -1 << false << false;
    QTest::newRow("22") << 5101 << 5115 << false << false << -1 << false << false;
    // Stage 7 leaves the tabs as the previous session left them.
    QTest::newRow("7 after 4") << 5104 << 5107 << false << false << -1 << false << false;
    QTest::newRow("7 after 1") << 5101 << 5107 << true << true << -1 << false << false;
    // The final titles go when the next session is not in stage 10.
    QTest::newRow("1 after 10") << 5110 << 5101 << true << true << -1 << false << false;
}

// Loads both sessions of the row into one window and then checks tabs, direction and registry
// titles, as they stand after the second load.
void TestMainWindow::stageDecidesTabsAndDirection()
{
    QFETCH(int, previous);
    QFETCH(int, session);
    QFETCH(bool, newTab);
    QFETCH(bool, archiveTab);
    QFETCH(int, direction);
    QFETCH(bool, directionLocked);
    QFETCH(bool, finalRegistries);

    Workspace ws(m_sandbox->baseUrl(), 1001, 2001);
    // A new workspace has docFirm 0, and in startUpChain it is FormCreate that fills it. Here the
    // sessions are loaded without that chain, so the value is set by hand.
    ws.window->changeSession([](SessionContext &context) { context.docFirm = 1; });
    QVERIFY(ws.load(previous));
    QVERIFY(ws.load(session));

    // Stage 7 leaves even the banner: the session context is set by the stages that show tabs.
    QCOMPARE(ws.window->LblIdSession->text(), QString::number(stageOf7(session) ? previous : session));
    // The data module takes the new number at every stage, so after stage 7 it differs from the
    // banner: 5107 here against 5104 or 5101 there.
    QCOMPARE(ws.dm.id_session, QString::number(session));
    QCOMPARE(ws.tabVisible(0), newTab);
    QCOMPARE(ws.tabVisible(1), archiveTab);
    // The two registries and the own bids stay visible at every stage.
    QVERIFY(ws.tabVisible(2) && ws.tabVisible(3) && ws.tabVisible(4));
    // -1 in the table skips the check. Otherwise the form's number and the window's text must
    // agree, for instance 2 and "2".
    if (direction >= 0) {
        QCOMPARE(ws.window->NewBid->direction(), direction);
        QCOMPARE(ws.window->newBidDirection(), QString::number(direction));
    }
    QCOMPARE(!ws.window->NewBid->CBxNaprav1->isEnabled(), directionLocked);
    QCOMPARE(ws.window->cxPageControl1->tabText(2),
             finalRegistries ? QStringLiteral("Реестр заявок на продажу (окончательный)")
                             : QStringLiteral("Заявки на продажу"));
    QCOMPARE(ws.window->cxPageControl1->tabText(3),
             finalRegistries ? QStringLiteral("Реестр заявок на покупку (окончательный)")
                             : QStringLiteral("Заявки на покупку"));
}

// After a load the same facts live in several places: the labels, the session context, the data
// module and the button captions. The test checks that they agree, and then which of them a stage
// 2 session leaves behind.
void TestMainWindow::loadingCopiesSessionContext()
{
    Workspace ws(m_sandbox->baseUrl(), 1001, 2001);
    TCreateOffertF &w = *ws.window;
    w.changeSession([](SessionContext &context) { context.docFirm = 1; });
    QVERIFY(ws.load(5112)); // stage 1, warehouse session (type 5)

    QCOMPARE(w.LblIdSession->text(), QStringLiteral("5112"));
    QCOMPARE(w.LblDateSession->text(), QStringLiteral("22.12.2026"));
    QCOMPARE(w.lblSessionType->text(), QStringLiteral("5"));
    QCOMPARE(w.MylblSessionType->text(), QStringLiteral("5"));
    QCOMPARE(w.Label116->text(), QStringLiteral("1"));
    // The labels show the session context, which the tabs read.
    QCOMPARE(w.session().session, std::optional<int>(5112));
    QCOMPARE(w.session().sessionDate, QStringLiteral("22.12.2026"));
    QCOMPARE(w.session().market, std::optional<int>(1));
    QCOMPARE(w.session().formSessionType, std::optional<int>(5));
    QCOMPARE(w.session().sessionType, std::optional<int>(5));
    QCOMPARE(w.session().stage, 1);
    QCOMPARE(w.session().metalGroup, 1);
    // Was set before the load and must survive it.
    QCOMPARE(w.session().docFirm, 1);
    QCOMPARE(w.session().firmId, 1001);
    QCOMPARE(w.session().traderId, 2001);
    QCOMPARE(ws.dm.id_firm, QStringLiteral("1001"));
    QCOMPARE(ws.dm.id_trader, QStringLiteral("2001"));
    QCOMPARE(ws.dm.id_session, QStringLiteral("5112"));
    QCOMPARE(ws.dm.DATE_SES, QStringLiteral("22.12.2026"));
    QCOMPARE(ws.dm.id_session_type, QStringLiteral("5"));
    // The number and date of the loaded session become part of the caption, and the archive and
    // own-bids buttons carry the same text.
    QCOMPARE(w.Archive->cxBtnInsertgood->text(),
             QStringLiteral("Скопировать выделенные заявки на сессию  № 5112  22.12.2026"));
    QCOMPARE(w.OwnBids->cxBtCopyGood->text(), w.Archive->cxBtnInsertgood->text());
    QCOMPARE(w.Archive->cxBtnInsertAllGoods->text(),
             QStringLiteral("Скопировать ВСЕ заявки на сессию  № 5112  22.12.2026"));
    QCOMPARE(w.OwnBids->cxBtCopyGoods->text(), w.Archive->cxBtnInsertAllGoods->text());
    // The limit is asked from the service again, so the expected text follows the sandbox and not
    // a number written here.
    const QString limitHint =
        QStringLiteral("Данным цветом выделяются заявки на покупку свыше ") + ws.dm.HTTPRIO1.Limit() +
        QStringLiteral(" рублей,которые согласно регламенту нельзя скопировать на выбранную сессию");
    QCOMPARE(w.OwnBids->PnlLimitTobe->toolTip(), limitHint);
    QCOMPARE(w.Archive->PnlLimitPrice->toolTip(), limitHint);
    // The lists the new-bid form and the other tabs pick from are loaded.
    for (auto *list :
         {ws.dm.ClientDataSetSesTobe1, ws.dm.ClientDataSetSesTobe2, ws.dm.ClientDataSetSubGroups,
          ws.dm.ClientDataSetCountries, ws.dm.ClientDataSetClient, ws.dm.ClientDataSessionOff,
          ws.dm.ClientDataSetLocation, ws.dm.ClientDataSetFinance, ws.dm.ClientDataSetSubgroupReestr1,
          ws.dm.ClientDataSetSubgroupReestr2, ws.dm.ClientDataSetCode_val})
        QVERIFY2(list->active(), qPrintable(list->name()));
    // Both lists are shared, so a filter left on after loading would hide rows from the next
    // reader.
    QVERIFY(!ws.dm.ClientDataSetCountries->filtered());
    QVERIFY(!ws.dm.ClientDataSetSesTobe2->filtered());

    // Stage 2 keeps the previous session's type in lblSessionType; the own-bids view's
    // label follows the new session.
    QVERIFY(ws.load(5102));
    QCOMPARE(w.LblIdSession->text(), QStringLiteral("5102"));
    QCOMPARE(w.lblSessionType->text(), QStringLiteral("5"));
    QCOMPARE(w.MylblSessionType->text(), QStringLiteral("0"));
    // From here the two types differ: formSessionType keeps the 5 of session 5112, while
    // sessionType takes the 0 of 5102.
    QCOMPARE(w.session().formSessionType, std::optional<int>(5));
    QCOMPARE(w.session().sessionType, std::optional<int>(0));
    QCOMPARE(w.session().stage, 2);
    QCOMPARE(ws.dm.id_session_type, QStringLiteral("0"));
    // With the direction known the delivery conditions are built.
    QVERIFY(ws.dm.ClientDataSetUsl_post->active());
    // Stage 2 fixes the direction at 1, which is what the conditions are built for; an open but
    // empty list would mean that they were not.
    QVERIFY(!ws.dm.ClientDataSetUsl_post->isEmpty());
}

// The metal group of a session decides the captions of the goods columns. Loading a coke session
// and then an ordinary one shows that the change works both ways.
void TestMainWindow::cokeSessionsRetitleGoodsColumns()
{
    Workspace ws(m_sandbox->baseUrl(), 1001, 2001);
    TCreateOffertF &w = *ws.window;
    w.changeSession([](SessionContext &context) { context.docFirm = 1; });

    QVERIFY(ws.load(5104)); // metal group 3, coke
    for (grid::BidGrid *grid :
         {w.Archive->cxGridDBTableView7, w.SaleRegistry->grid, w.PurchaseRegistry->grid})
        QVERIFY2(columnOf(grid, QStringLiteral("Фракция")) >= 0, qPrintable(grid->objectName()));
    QVERIFY(columnOf(w.OwnBids->cxGridDBTableView4, QStringLiteral("Фракция")) >= 0);
    // The archive gives the calorific value in kJ/kg, the sale registry and the own bids in
    // kcal/kg, so the captions differ on purpose of the columns and must not be unified.
    QVERIFY(columnOf(w.Archive->cxGridDBTableView7, QStringLiteral("Калорийность минимальная, kДж/кг")) >= 0);
    QVERIFY(columnOf(w.SaleRegistry->grid, QStringLiteral("Калорийность минимальная, ккал/кг")) >= 0);
    QVERIFY(columnOf(w.OwnBids->cxGridDBTableView4, QStringLiteral("Калорийность минимальная, ккал/кг")) >=
            0);
    // The purchase registry keeps the ordinary caption of this column in a coke session.
    QVERIFY(columnOf(w.PurchaseRegistry->grid, QStringLiteral("Марка")) >= 0);

    QVERIFY(ws.load(5101)); // metal group 1: the ordinary captions again
    for (grid::BidGrid *grid :
         {w.Archive->cxGridDBTableView7, w.SaleRegistry->grid, w.PurchaseRegistry->grid}) {
        // The same window is used again, so the coke captions must have been replaced and not only
        // set at construction.
        QVERIFY2(columnOf(grid, QStringLiteral("Типоразмер")) >= 0, qPrintable(grid->objectName()));
        QVERIFY2(columnOf(grid, QStringLiteral("Марка")) >= 0, qPrintable(grid->objectName()));
    }
    QVERIFY(columnOf(w.OwnBids->cxGridDBTableView4, QStringLiteral("Типоразмер")) >= 0);
    QVERIFY(columnOf(w.OwnBids->cxGridDBTableView4, QStringLiteral("Марка")) >= 0);
}

// Session numbers with the stage expected for them. A held session still has a stage, 23, although
// it cannot be chosen; a number that does not exist gives 0.
void TestMainWindow::sessionStage_data()
{
    QTest::addColumn<int>("session");
    QTest::addColumn<int>("stage");
    QTest::newRow("current") << 5101 << 1;
    QTest::newRow("final registry") << 5110 << 10;
    QTest::newRow("results") << 5115 << 22;
    QTest::newRow("held (not offered for choice)") << 5001 << 23;
    QTest::newRow("unknown") << 9999 << 0;
}

// Asks for the stage without loading the session.
void TestMainWindow::sessionStage()
{
    QFETCH(int, session);
    QFETCH(int, stage);
    Workspace ws(m_sandbox->baseUrl(), 1001, 2001);
    QCOMPARE(ws.window->SessionStage(session), stage);
    // The list is left whole for the next caller.
    QVERIFY(!ws.dm.ClientDataSetSesTobe2->filtered());
    // With the filter off the count covers the whole list; a lookup that narrowed the list to its
    // one session would fail here.
    QVERIFY(ws.dm.ClientDataSetSesTobe2->recordCount() > 20);
}

// Firm, trader and the way the choice window is left, with what should follow. docFirm differs for
// each firm, and the client field appears for 2 and 3 but not for 1.
void TestMainWindow::startUpChain_data()
{
    QTest::addColumn<int>("firm");
    QTest::addColumn<int>("trader");
    QTest::addColumn<QString>("action"); // in the choice window: ok, exit, close
    QTest::addColumn<bool>("goesOn");
    QTest::addColumn<int>("docFirm");
    QTest::addColumn<bool>("clientShown");

    QTest::newRow("own firm") << 1001 << 2001 << "ok" << true << 1 << false;
    QTest::newRow("broker") << 1002 << 2002 << "ok" << true << 2 << true;
    // Closing by the frame goes on just like OK for this firm, whereas the same action ends the
    // chain for the firm with expired documents below.
    QTest::newRow("closed by the frame") << 1003 << 2003 << "close" << true << 3 << true;
    QTest::newRow("exit") << 1001 << 2001 << "exit" << false << 1 << false;
    QTest::newRow("documents expired") << 1004 << 2004 << "close" << false << 4 << false;
}

// Runs FormCreate, which opens the choice window and reports whether the program goes on. The
// checks after it differ by that answer.
void TestMainWindow::startUpChain()
{
    QFETCH(int, firm);
    QFETCH(int, trader);
    QFETCH(QString, action);
    QFETCH(bool, goesOn);
    QFETCH(int, docFirm);
    QFETCH(bool, clientShown);

    Workspace ws(m_sandbox->baseUrl(), firm, trader);
    // Set up before FormCreate, because that call waits for the choice window and the lambda has
    // to act while it is open.
    WhenChoiceShown drive([&](TInfoF &choice) {
        focusSession(choice, 5103);
        if (action == u"ok")
            choice.okButton()->click();
        else if (action == u"exit")
            choice.exitButton()->click();
        else
            choice.close();
    });
    QCOMPARE(ws.window->FormCreate(), goesOn);
    QVERIFY(drive.done());
    // Filled in even when the chain stops, so it is checked before the early return.
    QCOMPARE(ws.window->session().docFirm, docFirm);
    // When the chain ends here, no session may have been loaded, so the banner is still empty.
    if (!goesOn) {
        QCOMPARE(ws.window->LblIdSession->text(), QString());
        return;
    }
    QCOMPARE(ws.window->LblIdSession->text(), QStringLiteral("5103"));
    // isHidden() reads the widget's own state; isVisible() would be false in any case while the
    // main window is not on screen.
    QCOMPARE(!ws.window->NewBid->cxLCBClient->isHidden(), clientShown);
    QCOMPARE(!ws.window->NewBid->lblClient->isHidden(), clientShown);
    // Asks the service directly for the value that the start-up should have put into the context.
    int typeRez = 0;
    ws.dm.HTTPRIO1.GetFirmRez(firm, typeRez);
    QCOMPARE(ws.window->session().firmRez, typeRez);
    QVERIFY(ws.dm.ClDtStIdNaprav->active());
    // The deposit button: for the firm itself only when its deposit type is 1.
    const bool deposit = docFirm != 1 || ws.dm.HTTPRIO1.Deposit_type(firm) == 1;
    QCOMPARE(!ws.window->OwnBids->cxBtnDeposit->isHidden(), deposit);
}

// Leaves traces of work on the other tabs, returns to the session choice through the button, picks
// another session and checks that the traces are gone and the new session is in place.
void TestMainWindow::returnToSessionChoiceResets()
{
    Workspace ws(m_sandbox->baseUrl(), 1001, 2001);
    TCreateOffertF &w = *ws.window;
    w.changeSession([](SessionContext &context) { context.docFirm = 1; });
    QVERIFY(ws.load(5101));
    // Remembered in order to see later that the return reuses this window and does not build a
    // second one.
    TInfoF *choice = w.InfoF;

    // Lists and buttons as work on the other tabs leaves them.
    w.OwnBids->cxLCBSesTobe->setValue(5101);
    w.OwnBids->cxBtnSelectGoodTobeClick();
    QVERIFY(ws.dm.ClientDataSetOLDZAJAV->recordCount() > 0);
    QVERIFY(w.OwnBids->cxBtnInfoTobe->isEnabled());
    // Enables all of them by hand, whatever state they were in, so each one found disabled
    // afterwards was disabled by the return.
    for (const char *name : kResetButtons)
        ws.child<QPushButton>(name)->setEnabled(true);
    // Takes the first subgroup of each list, so that both pickers hold a real value to be cleared.
    w.PurchaseRegistry->subGroup->setValue(
        ws.dm.ClientDataSetSubgroupReestr1->value(0, QStringLiteral("ID_SUBGROUP")));
    w.SaleRegistry->subGroup->setValue(
        ws.dm.ClientDataSetSubgroupReestr2->value(0, QStringLiteral("ID_SUBGROUP")));
    QVERIFY(w.PurchaseRegistry->subGroup->hasText() && w.SaleRegistry->subGroup->hasText());
    w.Archive->LblCountGoods->setText(QStringLiteral("12"));

    WhenChoiceShown drive([](TInfoF &shown) {
        QVERIFY(focusSession(shown, 5103));
        shown.okButton()->click();
    });
    // The choice window opens and closes within this click, so drive.done() can be checked right
    // after it.
    QTest::mouseClick(w.cxBtnSelectRetturnSession, Qt::LeftButton);
    QVERIFY(drive.done());

    QCOMPARE(w.InfoF, choice); // the same window object
    for (const char *name : kResetButtons)
        QVERIFY2(!ws.child<QPushButton>(name)->isEnabled(), name);
    QVERIFY(!w.PurchaseRegistry->subGroup->hasText());
    QVERIFY(!w.SaleRegistry->subGroup->hasText());
    // The list must be open and empty, not closed: both checks are needed to tell the two apart.
    QVERIFY(ws.dm.ClientDataSetOLDZAJAV->active());
    QCOMPARE(ws.dm.ClientDataSetOLDZAJAV->recordCount(), 0);
    QCOMPARE(w.Archive->LblCountGoods->text(), QStringLiteral("0"));
    QCOMPARE(w.LblIdSession->text(), QStringLiteral("5103"));
    QCOMPARE(ws.dm.id_session, QStringLiteral("5103"));
    // Session 5103 is in stage 3, which locks the direction at 2, so the new session's rules apply
    // after a return too.
    QCOMPARE(w.NewBid->direction(), 2);
    QVERIFY(!w.NewBid->CBxNaprav1->isEnabled());
}

// The same firm for which startUpChain stops. On a return its OK button is disabled, but closing
// the window still loads the focused session.
void TestMainWindow::returnWithExpiredDocumentsLoads()
{
    Workspace ws(m_sandbox->baseUrl(), 1004, 2004);
    QVERIFY(ws.load(5101));
    QSignalSpy terminate(ws.window.get(), &TCreateOffertF::terminateRequested);
    // Starts as true so that the check below fails unless the choice window was really seen with
    // OK disabled.
    bool okWasEnabled = true;
    WhenChoiceShown drive([&](TInfoF &shown) {
        focusSession(shown, 5103);
        okWasEnabled = shown.okButton()->isEnabled();
        shown.close();
    });
    QTest::mouseClick(ws.window->cxBtnSelectRetturnSession, Qt::LeftButton);
    QVERIFY(drive.done());
    QVERIFY(!okWasEnabled);
    QCOMPARE(ws.window->session().docFirm, 4);
    // After a return the expired documents do not end the program: the session is loaded.
    QCOMPARE(ws.window->LblIdSession->text(), QStringLiteral("5103"));
    // The main window must not ask for the end of the program either.
    QCOMPARE(terminate.count(), 0);
}

// Leaving the choice window by its exit button. The request to end comes from the choice window
// itself, so the spy listens there and not on the main window.
void TestMainWindow::returnEndsProgram()
{
    Workspace ws(m_sandbox->baseUrl(), 1001, 2001);
    QVERIFY(ws.load(5101));
    QSignalSpy exit(ws.window->InfoF, &TInfoF::terminateRequested);
    WhenChoiceShown drive([](TInfoF &shown) {
        focusSession(shown, 5103);
        shown.exitButton()->click();
    });
    QTest::mouseClick(ws.window->cxBtnSelectRetturnSession, Qt::LeftButton);
    QVERIFY(drive.done());
    QCOMPARE(exit.count(), 1);
    QCOMPARE(ws.window->InfoF->Tag, 5);
    // The focus was on 5103 when the exit was pressed, so the old number shows that the focused
    // session was ignored.
    QCOMPARE(ws.window->LblIdSession->text(), QStringLiteral("5101")); // nothing loaded after "Выход"
}

// Without the server the return cannot fetch its lists. The program must then ask to end, once,
// without a message box and with its lists closed.
void TestMainWindow::returnFailureEndsSilently()
{
    // Its own process, because it is stopped halfway; the shared one has to keep running for the
    // tests that follow.
    SandboxProcess sandbox;
    QVERIFY2(sandbox.isRunning(), qPrintable(sandbox.errorText()));
    Workspace ws(sandbox.baseUrl(), 1001, 2001);
    QVERIFY(ws.load(5101));
    QSignalSpy terminate(ws.window.get(), &TCreateOffertF::terminateRequested);
    // Stopped only after the session was loaded, so the failure falls into the return and not into
    // the load.
    sandbox.stop();

    // Must exist before the click, so that a box shown during the return would be recorded.
    MessageBoxCatcher boxes;
    QTest::mouseClick(ws.window->cxBtnSelectRetturnSession, Qt::LeftButton);
    QCOMPARE(terminate.count(), 1);
    QCOMPARE(boxes.texts, QStringList());
    // These are closed, in contrast to a successful return, which leaves the own-bids list open
    // and empty.
    for (auto *list : {ws.dm.ClientDataSetOLDZAJAV, ws.dm.ClientDataSetGoodsOff, ws.dm.ClientDataSetNaprav1,
                       ws.dm.ClientDataSetIdNaprav2, ws.dm.ClientDataSessionOff, ws.dm.ClientDataSetSesTobe,
                       ws.dm.ClientDataSetSesTobe1})
        QVERIFY2(!list->active(), qPrintable(list->name()));
}

// A picker acts on Return: choosing a session fetches its subgroups, and choosing a subgroup
// fetches its goods and clears the goods picker. The archive and the own bids follow the same
// steps on their own lists.
void TestMainWindow::sessionPickers()
{
    Workspace ws(m_sandbox->baseUrl(), 1001, 2001);
    TCreateOffertF &w = *ws.window;
    QVERIFY(ws.load(5101));

    // Leaving a picker without a value changes nothing.
    QTest::keyClick(w.Archive->cxLCBSesOff, Qt::Key_Return);
    // Nothing was chosen yet, so neither the session number nor the subgroup list may change.
    QCOMPARE(ws.dm.id_session, QStringLiteral("5101"));
    QVERIFY(!ws.dm.ClientDataSetSubGroupOff->active());

    // Archive: session, then subgroup.
    w.Archive->cxLCBSesOff->setValue(5001);
    QVERIFY(w.Archive->cxLCBSesOff->hasText());
    QTest::keyClick(w.Archive->cxLCBSesOff, Qt::Key_Return);
    // The picker moves the data module to the archive session although 5101 is the one loaded in
    // the window.
    QCOMPARE(ws.dm.id_session, QStringLiteral("5001"));
    QVERIFY(ws.dm.ClientDataSetSubGroupOff->recordCount() > 0);
    const QVariant subGroup = ws.dm.ClientDataSetSubGroupOff->value(0, QStringLiteral("ID_SUBGROUP"));
    w.Archive->cxLCBSubGroupGoodOff->setValue(subGroup);
    // Put back by hand, so the 5001 checked next must have been set by the subgroup picker and not
    // left over from the session picker.
    ws.dm.id_session = QStringLiteral("5101");
    QTest::keyClick(w.Archive->cxLCBSubGroupGoodOff, Qt::Key_Return);
    QCOMPARE(ws.dm.id_session, QStringLiteral("5001"));
    QCOMPARE(ws.dm.wsIdSubGroup, subGroup.toString());
    QVERIFY(ws.dm.ClientDataSetGoodOff->recordCount() > 0);
    // A good belongs to its subgroup, so after a change of subgroup the picker must be empty.
    QVERIFY(!w.Archive->cxLCBGoodOff->hasText());

    // Own bids: the same for the current and other sessions.
    w.OwnBids->cxLCBSesTobe->setValue(5101);
    QTest::keyClick(w.OwnBids->cxLCBSesTobe, Qt::Key_Return);
    QCOMPARE(ws.dm.id_session, QStringLiteral("5101"));
    QVERIFY(ws.dm.ClientDataSetSubGroupTobe->recordCount() > 0);
    const QVariant ownSubGroup = ws.dm.ClientDataSetSubGroupTobe->value(0, QStringLiteral("ID_SUBGROUP"));
    // Gives the goods picker a value if its list is already open, and an empty one otherwise, so
    // that there may be something for the subgroup change to clear.
    w.OwnBids->cxLCBGoodTobe->setValue(
        ws.dm.ClientDataSetGoodTobe->active()
            ? ws.dm.ClientDataSetGoodTobe->value(0, QStringLiteral("ID_NM_GOOD"))
            : QVariant());
    w.OwnBids->cxLCBSubGroupTobe->setValue(ownSubGroup);
    QTest::keyClick(w.OwnBids->cxLCBSubGroupTobe, Qt::Key_Return);
    QCOMPARE(ws.dm.wsIdSubGroup, ownSubGroup.toString());
    QVERIFY(ws.dm.ClientDataSetGoodTobe->recordCount() > 0);
    QVERIFY(!w.OwnBids->cxLCBGoodTobe->hasText());
}

// Follows the show button on both own-bids pages: without a session, on the page of current bids
// and on the page of withdrawn ones, with the order of fetches and the state of the buttons after
// each.
void TestMainWindow::ownBidsShow()
{
    Workspace ws(m_sandbox->baseUrl(), 1001, 2001);
    TCreateOffertF &w = *ws.window;
    QVERIFY(ws.load(5101));
    {
        // Kept in a block of its own so that the catcher is gone before the rest of the test runs.
        MessageBoxCatcher boxes;
        QTest::mouseClick(w.OwnBids->cxBtnSelectGoodTobe, Qt::LeftButton);
        QCOMPARE(boxes.texts, QStringList{QStringLiteral("Не выбрана дата торгов!")});
        QCOMPARE(boxes.icons, QList<QMessageBox::Icon>{QMessageBox::NoIcon});
    }
    // The message ends the request, so nothing may have been fetched.
    QVERIFY(!ws.dm.ClientDataSetOLDZAJAV->active());

    // The order of the fetches: on the own-bids page the two stages (viewed session, current
    // session) come before the list, on the withdrawn page the list comes first.
    QStringList fetches;
    // Ends the connections below when it is destroyed. It is declared after fetches, so it goes
    // first and no handler can touch a list that is already gone.
    QObject probe;
    for (tradingservice::ClientDataSet *list :
         {ws.dm.ClientDataSetSesTobe2, ws.dm.ClientDataSetOLDZAJAV, ws.dm.ClientDataSetMIZajav_doff})
        connect(list, &tradingservice::ClientDataSet::fetched, &probe,
                [&fetches, list] { fetches << list->name(); });

    w.OwnBids->cxLCBSesTobe->setValue(5101);
    QTest::keyClick(w.OwnBids->cxLCBSesTobe, Qt::Key_Return);
    QTest::mouseClick(w.OwnBids->cxBtnSelectGoodTobe, Qt::LeftButton);
    // The stage list comes twice, for the viewed session and for the current one. Here both are
    // 5101, and still two fetches are expected.
    QCOMPARE(fetches,
             (QStringList{QStringLiteral("ClientDataSetSesTobe2"), QStringLiteral("ClientDataSetSesTobe2"),
                          QStringLiteral("ClientDataSetOLDZAJAV")}));
    QCOMPARE(w.OwnBids->IdSessionCur, 5101);
    QVERIFY(ws.dm.ClientDataSetOLDZAJAV->recordCount() >= 8);
    QCOMPARE(ws.dm.id_session, QStringLiteral("5101"));
    // All of these were disabled at the start; showing a list with bids enables them together.
    for (QPushButton *b : {w.OwnBids->cxBtUpdateGoods, w.OwnBids->cxBtDOffGood, w.OwnBids->cxBtCopyGood,
                           w.OwnBids->cxBtCopyGoods, w.OwnBids->cxBtnInfoTobe, w.OwnBids->cxBtnSaveExcelTobe,
                           w.OwnBids->cxBtnSelectAll, w.OwnBids->cxBtnRemoveAll})
        QVERIFY2(b->isEnabled(), qPrintable(b->objectName()));
    // The data module reads the focused own bid's direction for the sizes list.
    QCOMPARE(w.OwnBids->currentOwnBidNaprav(),
             ws.dm.ClientDataSetOLDZAJAV->asString(QStringLiteral("id_naprav")));
    QVERIFY(!w.OwnBids->currentOwnBidNaprav().isEmpty());

    // The withdrawn page: restore instead of withdraw; edit and transfer are off there.
    w.OwnBids->cxPageControl2->setCurrentIndex(1);
    // Switching the page does not change the caption yet; that happens when the withdrawn bids are
    // shown.
    QCOMPARE(w.OwnBids->cxBtDOffGood->text(), QStringLiteral("Снять заявку (и)"));
    QVERIFY(!w.OwnBids->cxBtDOffGood->isEnabled());
    QVERIFY(!w.OwnBids->cxBtUpdateGoods->isEnabled() && !w.OwnBids->cxBtCopyGood->isEnabled() &&
            !w.OwnBids->cxBtnSelectAll->isEnabled());
    // Forgets the fetches of the first page, so the next comparison sees only those of the
    // withdrawn page.
    fetches.clear();
    QTest::mouseClick(w.OwnBids->cxBtnSelectGoodTobe, Qt::LeftButton);
    QCOMPARE(fetches, (QStringList{QStringLiteral("ClientDataSetMIZajav_doff"),
                                   QStringLiteral("ClientDataSetSesTobe2")}));
    // The withdrawn page keeps the session it shows in a field of its own, apart from
    // IdSessionCur.
    QCOMPARE(w.OwnBids->IdSessionCurDoof, 5101);
    QVERIFY(ws.dm.ClientDataSetMIZajav_doff->recordCount() > 0);
    QCOMPARE(w.OwnBids->cxBtDOffGood->text(), QStringLiteral("Восстановить заявки"));
    QVERIFY(w.OwnBids->cxBtDOffGood->isEnabled());
    // No click on the show button follows: the switch itself must bring back the caption and
    // enable the button.
    w.OwnBids->cxPageControl2->setCurrentIndex(0);
    QCOMPARE(w.OwnBids->cxBtDOffGood->text(), QStringLiteral("Снять заявку (и)"));
    QVERIFY(w.OwnBids->cxBtDOffGood->isEnabled());
}

// Two effects of a tab change: the warehouse column of the own bids follows the type of the loaded
// session, and the new-bid tab rebuilds its delivery conditions.
void TestMainWindow::tabChange()
{
    Workspace ws(m_sandbox->baseUrl(), 1001, 2001);
    TCreateOffertF &w = *ws.window;
    w.changeSession([](SessionContext &context) { context.docFirm = 1; });
    QTreeView *own = ws.child<grid::BidGrid>("cxGridDBTableView4")->view();
    // Found once by caption and then used as an index for the whole test, while the view only
    // shows or hides the column.
    const int warehouse = columnOf(own->model(), QStringLiteral("Склад"));

    QVERIFY(ws.load(5112)); // session type 5
    w.cxPageControl1->setCurrentIndex(4);
    QVERIFY(!own->isColumnHidden(warehouse));
    QCOMPARE(w.activeTabIndex(), 4);

    w.cxPageControl1->setCurrentIndex(0);
    // Loaded while another tab is in front, so the column is settled on the next switch to the own
    // bids.
    QVERIFY(ws.load(5102)); // type 0, purchase
    w.cxPageControl1->setCurrentIndex(4);
    QVERIFY(own->isColumnHidden(warehouse));

    // Back on "Новая" the delivery-condition list is rebuilt, every time.
    QSignalSpy rebuilt(ws.dm.ClientDataSetUsl_post, &tradingservice::ClientDataSet::fetched);
    w.cxPageControl1->setCurrentIndex(0);
    // One rebuild may take more than one fetch. The number is measured here and compared as 2 *
    // once after the second visit, so the test does not depend on it.
    const int once = int(rebuilt.count());
    QVERIFY(once > 0);
    w.cxPageControl1->setCurrentIndex(2);
    // Leaving for another tab fetches nothing.
    QCOMPARE(rebuilt.count(), once);
    w.cxPageControl1->setCurrentIndex(0);
    QCOMPARE(rebuilt.count(), 2 * once);
    QCOMPARE(w.activeTabIndex(), 0);
}

// Looks at the grid texts along both their ways, the label set when the window becomes active and
// the translation lookup, and at Qt's own Russian button texts.
void TestMainWindow::activationAndTexts()
{
    Workspace ws(m_sandbox->baseUrl(), 1001, 2001);
    QLabel *groupBy = ws.child<QWidget>("cxGrid4")->findChild<QLabel *>(QStringLiteral("GroupByBoxText"));
    QVERIFY(groupBy);
    // Puts the English text in place, so the Russian one found later must have been set by the
    // activation.
    groupBy->setText(QStringLiteral("Drag a column header here to group by that column"));
    ws.window->show();
    ws.window->activateWindow();
    // Waits for the window system, since activation arrives as an event and not within
    // activateWindow().
    QVERIFY(QTest::qWaitForWindowActive(ws.window.get()));
    QCOMPARE(groupBy->text(), QStringLiteral("Здесь размещаются столбцы для группировки"));
    // The withdrawn grid has no group-by box.
    QVERIFY(ws.child<QWidget>("cxGrid5")->findChild<QWidget *>(QStringLiteral("GroupByBox"))->isHidden());

    // The texts reach the grid component through the translation machinery too.
    QCOMPARE(QCoreApplication::translate(kGridTextContext, "(All)"), QStringLiteral("(Все)"));
    QCOMPARE(QCoreApplication::translate(kGridTextContext, "<Filter is Empty>"),
             QStringLiteral("<Условия для поиска отсутствуют>"));
    // The source text must be given with its ampersand, which is part of the key; the Russian text
    // has none.
    QCOMPARE(QCoreApplication::translate(kGridTextContext, "Clear &All"), QStringLiteral("Очистить все"));
    // The lookup distinguishes case, and a text it does not know comes back unchanged.
    QCOMPARE(gridText(u"AND"), QStringLiteral("И"));
    QCOMPARE(gridText(u"and"), QStringLiteral("и"));
    QCOMPARE(gridText(u"no such text"), QStringLiteral("no such text"));
    // Other contexts are left to Qt's own translation (Russian).
    QCOMPARE(QCoreApplication::translate(kGridTextContext, "no such text"), QStringLiteral("no such text"));
    // Is never shown; the standard buttons have their translated texts as soon as they are
    // created.
    QMessageBox box(QMessageBox::Question, QStringLiteral("снять заявки"), QStringLiteral("?"),
                    QMessageBox::Yes | QMessageBox::No);
    // Takes out the ampersand that marks the shortcut key, so only the word is compared.
    QCOMPARE(box.button(QMessageBox::Yes)->text().remove(u'&'), QStringLiteral("Да"));
    QCOMPARE(box.button(QMessageBox::No)->text().remove(u'&'), QStringLiteral("Нет"));
}

// Closing the main window ends the program's work: one request to end, the choice window deleted
// and every data set closed.
void TestMainWindow::closingEndsProgram()
{
    Workspace ws(m_sandbox->baseUrl(), 1001, 2001);
    QVERIFY(ws.load(5101));
    // A QPointer turns null when its object is deleted, which a plain pointer could not show.
    QPointer<TInfoF> choice = ws.window->InfoF;
    QSignalSpy terminate(ws.window.get(), &TCreateOffertF::terminateRequested);
    ws.window->show();
    QVERIFY(ws.window->close());
    QCOMPARE(terminate.count(), 1);
    // Checked without running the event loop in between, so the window must be deleted during
    // close() and not later.
    QVERIFY(choice.isNull());
    QCOMPARE(ws.window->InfoF, nullptr);
    // Goes through the data module's own list, so a data set added there is covered without a
    // change here.
    for (auto *list : ws.dm.dataSets())
        QVERIFY2(!list->active(), qPrintable(list->name()));
}

// Saves one picture of the window for each tab. Session 5101 is in stage 1, which shows all five
// tabs.
void TestMainWindow::screenshots()
{
    Workspace ws(m_sandbox->baseUrl(), 1001, 2001);
    TCreateOffertF &w = *ws.window;
    w.changeSession([](SessionContext &context) { context.docFirm = 1; });
    QVERIFY(ws.load(5101));
    // A fixed size keeps the pictures from depending on the size the layout would choose.
    w.resize(1231, 749);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.OwnBids->cxLCBSesTobe->setValue(5101);
    // Loads the own bids beforehand, so the last picture has rows in its grid.
    w.OwnBids->cxBtnSelectGoodTobeClick();
    // The position in the array is the tab index, so the names must keep the order of the tabs,
    // and the loop bound must match their number.
    const char *const names[] = {"main-window-new", "main-window-archive", "main-window-sale-registry",
                                 "main-window-purchase-registry", "main-window-own-bids"};
    for (int tab = 0; tab < 5; ++tab) {
        w.cxPageControl1->setCurrentIndex(tab);
        saveScreenshot(w, QLatin1String(names[tab]));
    }
    QVERIFY(QTest::qWaitForWindowExposed(&w));
}

QTEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
