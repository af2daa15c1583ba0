/*
 * Builds the tab with the own and the withdrawn bids, loads their lists and decides which buttons
 * work. The pickers write their choice into the shared data module, and the show button opens the
 * list of the page in view and remembers its session in IdSessionCur or IdSessionCurDoof. The
 * state of that list then goes through ownBidsButtons to applyButtons; a page switch repeats only
 * this last part on the list already loaded. The data module's id_session is shared, so it has to
 * be set before a list is opened and is put back to the current session after a show, failed or
 * not.
 */
#include "ownbidstab.h"

#include "form2.h"

#include "workspace/common/bidgrids.h"
#include "workspace/common/excelsave.h"
#include "workspace/common/formparts.h"
#include "workspace/common/lookupcombo.h"
#include "workspace/common/messages.h"
#include "workspace/deposit/form5.h"
#include "workspace/editbid/form1.h"

#include "bids/ownbidsrules.h"
#include "bids/sessionstage.h"

#include "grid/bidgrid.h"
#include "tradingservice/dmoduleinit.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

namespace workspace {

using grid::BidGrid;
using Column = grid::GridColumn;
using grid::RowRule;
using tradingservice::ClientDataSet;

// The trader's bids of one session, in the order the trader reads them (also what the show
// benchmark puts into a grid).
QList<Column> ownBidColumns()
{
    // The first argument is the dataset field. Some unavailable columns still matter: the row
    // rules test the fields pr and PRRRR, and showWarehouseColumn looks up WAREHOUSE_NUM_REAL by
    // this exact name.
    return {
        Column("is_active", "").count(QStringLiteral("Кол-во заявок")),
        Column("d_on", "Дата подачи заявки"),
        Column("NAME_GOOD", "Наименование товара").count(),
        Column("STANDART", "Стандарт"),
        Column("MARKA", "Марка"),
        Column("SIZE_GOOD", "Типоразмер"),
        Column("LOT_VALUE", "Количество/объем"),
        Column("name_sh", "Ед.изм."),
        Column("START_PRICE", "Цена без НДС").format(QStringLiteral(",0.00")),
        Column("PRCENDS", "Цена с НДС").unavailable(),
        Column("STNONDS", "Сумма НДС"),
        Column("STNDS", "Стоимость с учетом НДС").format(QStringLiteral(",0.00")),
        Column("ACT", "Ставка НДС"),
        Column("NAME_ENG", "Валюта"),
        Column("DELIVERY_PERIOD", "Срок поставки").hint(QStringLiteral("delivery_period")),
        Column("DELIVERY_CONDITION", "Условия поставки"),
        Column("WAREHOUSE_NUM_REAL", "Склад").unavailable(),
        Column("USL_OPL", "Условия оплаты").hint(QStringLiteral("usl_opl")),
        Column("ID_NAPRAV", "Направление"),
        Column("name_firm", "Наименование клиента"),
        Column("name_short", "Структурное подразделение"),
        Column("location", "Местонахождение"),
        Column("OKSMT_MADE", "Страна поисхождения"),
        Column("FIRM_MADE", "Предприятие"),
        Column("pr", "").unavailable(),
        Column("ves", "Вес в тоннах").sum(),
        Column("ID_GOOD", "").unavailable(),
        Column("SPECIF1", "Наличие спецификации"),
        Column("PR_DOPUSK", "Статус заявки").unavailable(),
        Column("PRRRR", "").unavailable(),
        Column("name_finance", "Источник финансирования"),
        Column("R_CODE", "ОКРБ 007-2012").hint(QStringLiteral("OKRB_VALUE")),
        Column("ADD_INFORMATION", "Доп. информация").hidden(),
    };
}

namespace {

// The withdrawn bids, grouped by their session (SES).
QList<Column> withdrawnColumns()
{
    // SES is kept from the trader as a column, but the constructor groups the grid by it, so it
    // has to stay in the list.
    return {
        Column("SES", "").unavailable(),
        Column("is_active", ""),
        Column("NAME_GOOD", "Наименование товара"),
        Column("STANDART", "Стандарт"),
        Column("MARKA", "Марка"),
        Column("SIZE_GOOD", "Типоразмер"),
        Column("START_PRICE", "Цена без НДС").format(QStringLiteral(",0.##")),
        Column("PRCENDS", "Цена с учетом НДС").unavailable(),
        Column("STNONDS", "Стоимость без учета НДС").unavailable(),
        Column("STNDS", "Стоимость с учета НДС").format(QStringLiteral(",0.##")),
        Column("LOT_VALUE", "Количество товара").format(QStringLiteral(",0.####")),
        Column("name_sh", "Ед.изм."),
        Column("ACT", "НДС"),
        Column("NAME_ENG", "Валюта"),
        Column("DD", "Статус заявки"),
        Column("ID_NAPRAV", "Направление заявки"),
        Column("name_firm", "Наименование клиента"),
        Column("location", "Местонахождение"),
        Column("name_finance", "Источник финансирования"),
        Column("R_CODE", "ОКРБ 007-2012").hint(QStringLiteral("OKRB_VALUE")),
        Column("REASON_REJECTION", "Причина отклонения"),
    };
}

// The status colours of the own bids, in the order they are applied (a later hit wins); the
// rows of the untickable lines, and the bids of size code 3002, cannot be ticked.
QList<RowRule> ownBidRules()
{
    // A bid with pr 10 and PRRRR 0 hits two rules: the first paints it 0x30E50D and would allow
    // the tick, the later one repaints it 0x6655F3 and bars it. The colours are repeated in the
    // legend labels of the constructor, so change both together. The code_size rule has an invalid
    // QColor and serves only to bar the tick.
    return {
        {QStringLiteral("pr"), {0}, QColor(0xFC87F3), false},
        {QStringLiteral("pr"), {10}, QColor(0x30E50D), true},
        {QStringLiteral("pr"), {-100}, QColor(0xA63F00), false},
        {QStringLiteral("pr"), {777}, QColor(0xAACD66), true},
        {QStringLiteral("pr"), {500, -501}, QColor(0xAA87F3), false},
        {QStringLiteral("pr"), {700}, QColor(0xFC87F3), false},
        {QStringLiteral("PRRRR"), {0}, QColor(0x6655F3), false},
        {QStringLiteral("code_size"), {3002}, QColor(), false},
    };
}

// What the buttons are decided from, but the stages: whether the list is open and has rows.
OwnBidsPage listState(OwnBidsPage::Occasion occasion, int page, const ClientDataSet &list)
{
    // The stages are left at their defaults here; callers fill them in, since each stage costs a
    // request and is not needed in each case.
    OwnBidsPage state;
    state.occasion = occasion;
    state.page = page;
    state.listOpen = list.active();
    // Rows are looked for only in an open list. A closed list gives listOpen false and rows false,
    // an open one without bids gives true and false.
    state.rows = list.active() && !list.isEmpty();
    return state;
}

} // namespace

// The data module and the session context are kept as references, so both must outlive the tab.
OwnBidsTab::OwnBidsTab(tradingservice::TDModuleInitF &dm, const SessionContext &session, QWidget *parent)
    : QWidget(parent), m_dm(dm), m_session(session)
{
    setObjectName(QStringLiteral("cxTabSheetAllGoods"));
    // Installed on the tab at once but filled only at the end, when the parts it holds have been
    // made.
    auto *layout = new QVBoxLayout(this);

    cxLCBSesTobe =
        lookup(this, "cxLCBSesTobe", m_dm.ClientDataSetSesTobe1, "id_session",
               {QStringLiteral("id_session"), QStringLiteral("name_session"), QStringLiteral("date_reg")});
    cxLCBSubGroupTobe = lookup(this, "cxLCBSubGroupTobe", m_dm.ClientDataSetSubGroupTobe, "ID_SUBGROUP",
                               {QStringLiteral("NAME_SUBGROUP")});
    cxLCBGoodTobe = lookup(this, "cxLCBGoodTobe", m_dm.ClientDataSetGoodTobe, "ID_NM_GOOD",
                           {QStringLiteral("name_good")});
    cxBtnSelectGoodTobe =
        button(this, "cxBtnSelectGoodTobe", QStringLiteral("Показать (обновить) мои заявки"));
    connect(cxBtnSelectGoodTobe, &QPushButton::clicked, this, &OwnBidsTab::cxBtnSelectGoodTobeClick);

    const QString copyAllHint =
        QStringLiteral("Скопируются все корректные заявки на выбранную торговую сессию. "
                       "(не обязательно выделять галочками заявки)");
    cxBtUpdateGoods = button(this, "cxBtUpdateGoods", QStringLiteral("Редактировать заявку"), false);
    cxBtnInfoTobe = button(this, "cxBtnInfoTobe", QStringLiteral("Подробнее о заявке"), false);
    cxBtDOffGood = button(this, "cxBtDOffGood", QStringLiteral("Снять заявку (и)"), false,
                          QStringLiteral("Снять заявки выделенные галочками"));
    cxBtnSaveExcelTobe = button(this, "cxBtnSaveExcelTobe", QStringLiteral("Сохранить в EXCEL"), false);
    cxBtCopyGood = button(this, "cxBtCopyGood", QStringLiteral("Перенести заявку(и) на сессию"), false,
                          QStringLiteral("Скопируются заявки выделенные галочками"));
    cxBtCopyGoods =
        button(this, "cxBtCopyGoods", QStringLiteral("Скопировать все заявки "), false, copyAllHint);
    cxBtnSelectAll = button(this, "cxBtnSelectAll", QStringLiteral("Выделить все"), false,
                            QStringLiteral("Выделить все заявки (с учетом фильтра)"));
    cxBtnRemoveAll = button(this, "cxBtnRemoveAll", QStringLiteral("Снять все выделения"), false,
                            QStringLiteral("Снять выделение всех заявок (с учетом фильтра)"));
    cxBtnDeposit = button(this, "cxBtnDeposit", QStringLiteral("Расчет задатка на сессию"));

    auto *top = new QGridLayout;
    top->addWidget(new QLabel(QStringLiteral("Дата и номер сессии"), this), 0, 0);
    top->addWidget(new QLabel(QStringLiteral("Наименование товарной подгруппы"), this), 0, 1);
    top->addWidget(new QLabel(QStringLiteral("Наименование товара"), this), 0, 2);
    top->addWidget(cxLCBSesTobe, 1, 0);
    top->addWidget(cxLCBSubGroupTobe, 1, 1);
    top->addWidget(cxLCBGoodTobe, 1, 2);
    top->addWidget(cxBtnSelectGoodTobe, 1, 3);
    top->addWidget(cxBtnDeposit, 1, 4);
    // Column 5 holds nothing; it takes the spare width so that the pickers and buttons stay
    // together on the left.
    top->setColumnStretch(5, 1);

    // The transfer buttons carry the session in their captions: a row of their own.
    auto *actions = new QHBoxLayout;
    for (QPushButton *b :
         {cxBtUpdateGoods, cxBtnInfoTobe, cxBtDOffGood, cxBtnSaveExcelTobe, cxBtnSelectAll, cxBtnRemoveAll})
        actions->addWidget(b);
    actions->addStretch();
    auto *transfers = new QHBoxLayout;
    transfers->addWidget(cxBtCopyGood);
    transfers->addWidget(cxBtCopyGoods);
    transfers->addStretch();

    auto *legends = new QHBoxLayout;
    // The legend colours are those of ownBidRules: this one stands for pr 0 and 700, for example,
    // and #AA87F3 below for pr 500 and -501.
    PnlGoodErrorTobe =
        legend(this, "PnlGoodErrorTobe", "#FC87F3",
               QStringLiteral("Данным цветом выделяются Некорректные заявки (не будут скопированы в "
                              "торги). Требуется их редактирование"));
    PnlErrorUslOpl = legend(this, "PnlErrorUslOpl", "#30E50D",
                            QStringLiteral("Данным цветом выделяются заявки требующие коректировки в связи с "
                                           "несоответствием условий оплаты и сроков поставки"));
    PnlLimitTobe = legend(this, "PnlLimitTobe", "#A63F00", limitHintDesign());
    Panel96 =
        legend(this, "Panel96", "#AACD66",
               QStringLiteral("Для допуска к участию в биржевых торгах заявка должна подаваться только на "
                              "определенных условиях (п. 77.1 Правил биржевой торговли)"));
    PnlSpecifTobe = legend(this, "PnlSpecifTobe", "#AA87F3",
                           QStringLiteral("Данным цветом выделяются заявки не имеющие спецификацию. "));
    PnlPriceLimits =
        legend(this, "PnlPriceLimits", "#6655F3",
               QStringLiteral("Данным цветом выделяются заявки не попавшие в ценовой коридор. (Не "
                              "будут скопированы в торги)"));
    PnlErrorOKRB = legend(this, "PnlErrorOKRB", "#CD0BEA",
                          QStringLiteral("Данным цветом выделяются заявки без кода ОКРБ"));
    // No rule in ownBidRules paints this colour, so its legend stays hidden. A hidden label takes
    // no room in the row.
    PnlErrorOKRB->hide();
    for (QLabel *panel : {PnlGoodErrorTobe, PnlErrorUslOpl, PnlLimitTobe, Panel96, PnlSpecifTobe,
                          PnlPriceLimits, PnlErrorOKRB})
        legends->addWidget(panel);
    Label124 =
        label(this, "Label124",
              QStringLiteral("Внимание! Заявки на покупку/продажу, имеющие спецификации, не копируются на "
                             "будущие сессии"));
    legends->addWidget(Label124);
    legends->addStretch();

    cxPageControl2 = new QTabWidget(this);
    cxPageControl2->setObjectName(QStringLiteral("cxPageControl2"));
    // The grid stays bound to this dataset for the life of the tab. Showing another session
    // reopens the same dataset instead of replacing it.
    cxGridDBTableView4 = new BidGrid(m_dm.ClientDataSetOLDZAJAV, this);
    cxGridDBTableView4->setObjectName(QStringLiteral("cxGridDBTableView4"));
    cxGridDBTableView4->setColumns(ownBidColumns());
    cxGridDBTableView4->setTickColumn(QStringLiteral("is_active"), 0, 1);
    cxGridDBTableView4->setRowRules(ownBidRules());
    cxGridDBTableView5 = new BidGrid(m_dm.ClientDataSetMIZajav_doff, this);
    cxGridDBTableView5->setObjectName(QStringLiteral("cxGridDBTableView5"));
    cxGridDBTableView5->setColumns(withdrawnColumns());
    // The two values are the reverse of those of the own-bids grid, so the same is_active value
    // means the opposite tick state on this page.
    cxGridDBTableView5->setTickColumn(QStringLiteral("is_active"), 1, 0);
    cxGridDBTableView5->groupBy(QStringLiteral("SES"));
    cxGridDBTableView5->setGroupByBoxVisible(false);
    // The order of these two calls fixes the page numbers used throughout the class: 0 is the own
    // bids, 1 the withdrawn ones.
    cxPageControl2->addTab(gridPlace(this, "cxGrid4", cxGridDBTableView4), QStringLiteral("Мои заявки"));
    cxPageControl2->addTab(gridPlace(this, "cxGrid5", cxGridDBTableView5), QStringLiteral("Снятые заявки"));
    // Connected after both pages are added: adding the first page to an empty QTabWidget already
    // emits currentChanged, which would run ownBidsPageChanged in the middle of the constructor.
    connect(cxPageControl2, &QTabWidget::currentChanged, this, &OwnBidsTab::ownBidsPageChanged);
    connect(cxBtnInfoTobe, &QPushButton::clicked, this, &OwnBidsTab::cxBtnInfoTobeClick);
    // The tab is the parent and deletes the window with itself; cxBtnDepositClick reuses this one
    // window for each request.
    Form5 = new TForm5(m_dm.HTTPRIO1, this);
    connect(cxBtnDeposit, &QPushButton::clicked, this, &OwnBidsTab::cxBtnDepositClick);
    connectTransfers();
    // NewBid is set from outside after construction, so it is tested at the click, and without it
    // the button does nothing. IdSessionCur is also read at the click and so follows the last
    // show.
    connect(cxBtUpdateGoods, &QPushButton::clicked, this, [this] {
        if (NewBid)
            EditOwnBid({m_dm, m_session, *NewBid, IdSessionCur, cxGridDBTableView4, window()});
    });
    // "Сохранить в EXCEL": the grid of the inner page shown.
    connect(cxBtnSaveExcelTobe, &QPushButton::clicked, this, [this] {
        saveGridToExcel(this,
                        cxPageControl2->currentIndex() == 1 ? *cxGridDBTableView5 : *cxGridDBTableView4);
    });

    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    N2 = menuItem(PopupMenu2, "N2", QStringLiteral("Добавить Спецификацию"));
    N3 = menuItem(PopupMenu2, "N3", QStringLiteral("Просмотреть Спецификацию"));
    N4 = menuItem(PopupMenu2, "N4", QStringLiteral("Удалить спецификацию"));
    N1 = menuItem(PopupMenu2, "N1", QStringLiteral("Снять заявку"));
    // Only the own-bids grid gets this menu, which is why its commands can read the own-bids
    // dataset without asking which page is in view.
    attachMenu(cxGridDBTableView4->view(), PopupMenu2);

    layout->addLayout(top);
    layout->addLayout(actions);
    layout->addLayout(transfers);
    layout->addLayout(legends);
    // The stretch gives the spare height to the grids; the rows above keep their natural size.
    layout->addWidget(cxPageControl2, 1);

    // These three connect widgets and actions created above, so they have to come after them: a
    // connect on a null sender fails with no more than a runtime warning.
    connectSessionPickers();
    connectWithdrawal();
    connectSpecifications();
}

void OwnBidsTab::connectSessionPickers()
{
    // Each picker borrows the data module's session parameter for the lists of another
    // session; the own-bids show and the session loading give it back.
    const auto onLeaving = [this](LookupComboBox *picker, auto action) {
        // The action is captured by value, because the parameters of onLeaving are gone by the
        // time the signal arrives. The text is tested again when the slot runs.
        connect(picker, &LookupComboBox::leftWithText, this, [this, picker, action] {
            if (picker->hasText())
                guarded(this, action);
        });
    };
    // The subgroups depend on the session, so id_session is written first and the list reopened
    // after it.
    onLeaving(cxLCBSesTobe, [this] {
        m_dm.id_session = cxLCBSesTobe->valueText();
        reopen(m_dm.ClientDataSetSubGroupTobe);
    });
    onLeaving(cxLCBSubGroupTobe, [this] {
        // The good chosen before may not belong to the new subgroup, so the choice is reset before
        // the goods are loaded again.
        cxLCBGoodTobe->setValue(0);
        // Set again although leaving the session picker did so already, because a show in between
        // puts id_session back. With 120 picked and 118 as the current session, the goods would
        // otherwise be loaded for 118.
        m_dm.id_session = cxLCBSesTobe->valueText();
        m_dm.wsIdSubGroup = cxLCBSubGroupTobe->valueText();
        reopen(m_dm.ClientDataSetGoodTobe);
    });
}

// Loads the list of the page in view only; the other page keeps its list and its remembered
// session. Requests, list and button states share one try block, so a failure in one of them ends
// in the same handler.
void OwnBidsTab::cxBtnSelectGoodTobeClick()
{
    BusyCursor busy;
    if (!cxLCBSesTobe->hasText()) {
        // The busy cursor is dropped before the box opens, since the trader has to answer it.
        busy.release();
        showMessage(this, QStringLiteral("Не выбрана дата торгов!"));
        return;
    }
    const int chosen = cxLCBSesTobe->value().toInt();
    try {
        // The good and the subgroup are optional: an empty picker sends "0" and does not stop the
        // show, while a missing session does.
        m_dm.wsIdgood = cxLCBGoodTobe->hasText() ? cxLCBGoodTobe->valueText() : QStringLiteral("0");
        m_dm.wsIdSubGroup =
            cxLCBSubGroupTobe->hasText() ? cxLCBSubGroupTobe->valueText() : QStringLiteral("0");
        ClientDataSet *sessions = m_dm.ClientDataSetSesTobe1;
        sessions->locate(QStringLiteral("id_session"), m_dm.id_session);
        m_dm.date1 = m_dm.ClientDataSetSesTobe->asString(QStringLiteral("DATE_REG"));
        showWarehouseColumn(sessions->asInt(QStringLiteral("id_session_type")) == 5);
        if (cxPageControl2->currentIndex() == 0) {
            // The stages are read before the list: the viewed session's, then the current one's.
            IdSessionCur = chosen;
            // Both stages are fetched while the old list is still untouched, so a request that
            // throws here leaves the dataset as it was.
            const int viewedStage = workspace::SessionStage(m_dm, IdSessionCur);
            const int currentStage = workspace::SessionStage(m_dm, m_session.session.value_or(0));
            m_dm.id_trader = QString::number(m_session.traderId);
            m_dm.id_session = QString::number(IdSessionCur);
            cxGridDBTableView4->beginUpdate();
            // Holds painting back until the list is loaded and the buttons are set. If the
            // reopening throws, the guard runs during unwinding, before the handler below, so the
            // error box does not appear over a frozen grid.
            const auto repaint = qScopeGuard([this] { cxGridDBTableView4->endUpdate(); });
            reopen(m_dm.ClientDataSetOLDZAJAV);
            OwnBidsPage state = listState(OwnBidsPage::Occasion::Show, 0, *m_dm.ClientDataSetOLDZAJAV);
            state.viewedStage = viewedStage;
            state.currentStage = currentStage;
            applyButtons(ownBidsButtons(state));
        } else {
            // Kept apart from IdSessionCur because the pages can show different sessions: with 120
            // on the first and 115 here, restoring must use 115 and withdrawing 120.
            IdSessionCurDoof = chosen;
            m_dm.id_session = QString::number(IdSessionCurDoof);
            reopen(m_dm.ClientDataSetMIZajav_doff);
            OwnBidsPage state = listState(OwnBidsPage::Occasion::Show, 1, *m_dm.ClientDataSetMIZajav_doff);
            if (state.rows) // the stage is asked only for a list with rows
                state.viewedStage = workspace::SessionStage(m_dm, IdSessionCurDoof);
            applyButtons(ownBidsButtons(state));
        }
        // The rest of the program reads id_session as the current session, so the borrowed value
        // is given back once the list is loaded.
        m_dm.id_session = shownNumber(m_session.session);
    } catch (const std::exception &e) {
        // The exception skipped the line that gives the session back, so it is done here too,
        // before the message box.
        m_dm.id_session = shownNumber(m_session.session);
        busy.release();
        // The list that failed to come is closed: nothing can be done with its rows.
        const ClientDataSet &list = cxPageControl2->currentIndex() == 0 ? *m_dm.ClientDataSetOLDZAJAV
                                                                        : *m_dm.ClientDataSetMIZajav_doff;
        // The buttons are switched off only if the list is closed or has no rows. The show and
        // deposit buttons are left out, as they do not work on the rows.
        if (!list.active() || list.isEmpty()) {
            for (QPushButton *b : {cxBtUpdateGoods, cxBtnInfoTobe, cxBtDOffGood, cxBtnSaveExcelTobe,
                                   cxBtCopyGood, cxBtCopyGoods, cxBtnSelectAll, cxBtnRemoveAll})
                b->setEnabled(false);
        }
        // A failure other than a time-out is told as it is: a list that stays empty without a
        // word cannot be told from a session without bids.
        showError(this, mentionsTimeout(errorText(e))
                            ? QStringLiteral(
                                  "Невозможно отобразить заявки. Попробуйте отобразить заявки по подгруппам.")
                            : errorText(e));
    }
}

// Carries out the decision of ownBidsButtons for the show and for the page switch. An unset entry
// means that the button keeps its present state.
void OwnBidsTab::applyButtons(const OwnBidsButtons &buttons)
{
    const std::pair<QPushButton *, std::optional<bool>> states[] = {
        {cxBtUpdateGoods, buttons.cxBtUpdateGoods}, {cxBtnInfoTobe, buttons.cxBtnInfoTobe},
        {cxBtDOffGood, buttons.cxBtDOffGood},       {cxBtnSaveExcelTobe, buttons.cxBtnSaveExcelTobe},
        {cxBtCopyGood, buttons.cxBtCopyGood},       {cxBtCopyGoods, buttons.cxBtCopyGoods},
        {cxBtnSelectAll, buttons.cxBtnSelectAll},   {cxBtnRemoveAll, buttons.cxBtnRemoveAll},
    };
    // The test asks whether a value is present, not whether it is true: an entry holding false
    // passes it and disables the button, an empty one is skipped.
    for (const auto &[button, enabled] : states)
        if (enabled)
            button->setEnabled(*enabled);
    // One button serves both pages, so its caption has to change along with what its click does.
    if (buttons.cxBtDOffGoodCaption)
        cxBtDOffGood->setText(*buttons.cxBtDOffGoodCaption);
}

// Nothing is loaded on a page switch: the buttons are decided from whatever the page's dataset
// holds since its last show, and a list never shown counts as closed.
void OwnBidsTab::ownBidsPageChanged(int page)
{
    // Switched off before the stage requests, so that if one fails the button cannot be pressed
    // with the other page's caption still on it.
    cxBtDOffGood->setEnabled(false);
    guarded(this, [this, page] {
        const ClientDataSet &list = page == 0 ? *m_dm.ClientDataSetOLDZAJAV : *m_dm.ClientDataSetMIZajav_doff;
        OwnBidsPage state = listState(OwnBidsPage::Occasion::PageSwitch, page, list);
        // An open own-bids list needs both stages even when it is empty. The second branch is in
        // effect for the withdrawn page only, because rows implies an open list, and there only
        // the stage of its own session is asked. A closed list causes no request.
        if (state.listOpen && page == 0) {
            state.viewedStage = workspace::SessionStage(m_dm, IdSessionCur);
            state.currentStage = workspace::SessionStage(m_dm, m_session.session.value_or(0));
        } else if (state.rows) {
            state.viewedStage = workspace::SessionStage(m_dm, IdSessionCurDoof);
        }
        applyButtons(ownBidsButtons(state));
    });
}

void OwnBidsTab::showWarehouseColumn(bool shown)
{
    // Never offered in the column chooser: the column belongs to warehouse sessions only.
    const int column = cxGridDBTableView4->model()->columnOf(QStringLiteral("WAREHOUSE_NUM_REAL"));
    // The model's setting and the view's are separate, so both are changed: this one governs what
    // the column chooser offers, the call below what is on the screen.
    cxGridDBTableView4->model()->setColumnVisibility(column, shown ? grid::ColumnVisibility::Shown
                                                                   : grid::ColumnVisibility::Unavailable);
    // The view takes the logical column number, so the right column is hidden even if the trader
    // has moved the columns about.
    cxGridDBTableView4->view()->setColumnHidden(column, !shown);
}

void OwnBidsTab::cxBtnInfoTobeClick()
{
    const bool withdrawn = cxPageControl2->currentIndex() == 1;
    ClientDataSet *bids = withdrawn ? m_dm.ClientDataSetMIZajav_doff : m_dm.ClientDataSetOLDZAJAV;
    // Without an open list and a row there is nothing to show, so the click is ignored without a
    // message.
    if (!bids->active() || bids->isEmpty())
        return;
    // Lives only for this click: it is filled from the dataset's current row before exec, which
    // returns when the window is closed.
    TForm2 details(window());
    details.fillFromOwnBid(*bids, withdrawn, m_session.sessionType == 5);
    details.exec();
}

// Reads the row the own-bids dataset stands on, whichever page is in view, so a caller needs that
// list open with a current row.
QString OwnBidsTab::currentOwnBidNaprav() const
{
    return m_dm.ClientDataSetOLDZAJAV->asString(QStringLiteral("id_naprav"));
}

} // namespace workspace
