/*
 * Lists the bids of a past session and copies them to the session held in m_session. The pickers
 * feed one another: leaving the session reloads the subgroups and leaving the subgroup reloads the
 * goods, in both cases by writing parameters into the shared data module and reopening a dataset.
 * The show button hands over the choices, reopens the bid list and switches the action buttons by
 * whether it has rows. The copy buttons ask first and then pass a service call as a callback to
 * shared helpers. The data module and the session are held by reference and must outlive the tab.
 */
#include "archivetab.h"

#include "workspace/common/bidgrids.h"
#include "workspace/common/formparts.h"
#include "workspace/common/lookupcombo.h"
#include "workspace/common/messages.h"
#include "workspace/common/sessioncopyui.h"
#include "workspace/ownbids/form2.h"

#include "bids/sessioncopy.h"
#include "bids/sessionstage.h"

#include "grid/bidgrid.h"
#include "tradingservice/dmoduleinit.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>

namespace workspace {

using Column = grid::GridColumn;
using grid::RowRule;

namespace {

// The trader's bids of a past session.
QList<Column> archiveColumns()
{
    // Two of these names are used again elsewhere: is_active is made the tick column in the
    // constructor, and PR is the field that archiveRules() tests. Rename them in both places.
    return {
        Column("is_active", ""),
        Column("NAME_GOOD", "Наименование товара"),
        Column("STANDART", "Стандарт"),
        Column("MARKA", "Марка"),
        Column("SIZE_GOOD", "Типоразмер"),
        Column("LOT_VALUE", "Количество/объем"),
        Column("name_sh", "Ед.изм."),
        Column("START_PRICE", "Цена без НДС"),
        Column("PRCENDS", "Цена с НДС").unavailable(),
        Column("STNONDS", "Сумма НДС"),
        Column("STNDS", "Стоимость с учетом НДС"),
        Column("ACT", "Ставка НДС"),
        Column("NAME_ENG", "Валюта"),
        Column("DELIVERY_PERIOD", "Срок поставки").hint(QStringLiteral("delivery_period")),
        Column("DELIVERY_CONDITION", "Условия поставки"),
        Column("USL_OPL", "Уловия оплаты").hint(QStringLiteral("usl_opl")),
        Column("ID_NAPRAV", "Направление заявки"),
        Column("name_firm", "Наименование клиента"),
        Column("OKSMT_MADE", "Страна происхождения"),
        Column("FIRM_MADE", "Предприятие, изготовитель"),
        Column("LOCATION", "Местонахождение"),
        Column("ADD_INFORMATION", "Дополнительная информация"),
        Column("PR", "").unavailable(),
        Column("ID_GOOD", "").unavailable(),
        Column("WAREHOUSE_NUM_REAL", "Номер склада").hidden(),
        Column("name_finance", "Источник финансирования"),
        Column("R_CODE", "ОКРБ 007-2012").hint(QStringLiteral("OKRB_VALUE")),
    };
}

// The status colours of the archive's bids (a later hit wins); the bids that cannot be
// copied cannot be ticked.
QList<RowRule> archiveRules()
{
    // All rules test the one field PR for different single values, so at most one fits a row: 777
    // gives a coloured row that can be ticked, while 500 gives one that cannot. The colours
    // FC87F3, AACD66 and A63F00 are written again in the constructor's legends and have to be
    // changed together with them.
    return {
        {QStringLiteral("PR"), {0}, QColor(0xFC87F3), false},
        {QStringLiteral("PR"), {777}, QColor(0xAACD66), true},
        {QStringLiteral("PR"), {-100}, QColor(0xA63F00), false},
        {QStringLiteral("PR"), {500}, QColor(0x7787F3), false},
        {QStringLiteral("PR"), {700}, QColor(0xFC87F3), false},
    };
}

} // namespace

ArchiveTab::ArchiveTab(tradingservice::TDModuleInitF &dm, const SessionContext &session, QWidget *parent)
    : QWidget(parent), m_dm(dm), m_session(session)
{
    setObjectName(QStringLiteral("cxTabSheetGoodsOff"));
    auto *layout = new QVBoxLayout(this);

    lblArchivInfo =
        label(this, "lblArchivInfo",
              QStringLiteral("Можете выбрать вашу заявку из архива и подать ее на выбранную вами сессию"));
    // The value read from this picker later goes to the data module as the session, and to the
    // copy calls as the archive session.
    cxLCBSesOff =
        lookup(this, "cxLCBSesOff", m_dm.ClientDataSessionOff, "id_session",
               {QStringLiteral("id_session"), QStringLiteral("name_session"), QStringLiteral("date_reg")});
    cxLCBSubGroupGoodOff = lookup(this, "cxLCBSubGroupGoodOff", m_dm.ClientDataSetSubGroupOff, "ID_SUBGROUP",
                                  {QStringLiteral("NAME_SUBGROUP")});
    cxLCBGoodOff =
        lookup(this, "cxLCBGoodOff", m_dm.ClientDataSetGoodOff, "ID_NM_GOOD", {QStringLiteral("name_good")});
    cxButton1 = button(this, "cxButton1", QStringLiteral("Показать"));

    auto *filters = new QGridLayout;
    filters->addWidget(new QLabel(QStringLiteral("Дата и номер сессии"), this), 0, 0);
    filters->addWidget(new QLabel(QStringLiteral("Наименование товарной подгруппы"), this), 0, 1);
    filters->addWidget(new QLabel(QStringLiteral("Наименование товара"), this), 0, 2);
    filters->addWidget(cxLCBSesOff, 1, 0);
    filters->addWidget(cxLCBSubGroupGoodOff, 1, 1);
    filters->addWidget(cxLCBGoodOff, 1, 2);
    filters->addWidget(cxButton1, 1, 3);
    // Column 4 holds no widget; it takes the spare width so that the pickers and the button stay
    // together on the left.
    filters->setColumnStretch(4, 1);

    // The action buttons and the count are children of this panel, so hiding or disabling it acts
    // on all of them at once.
    pnlArchivActions = new QWidget(this);
    pnlArchivActions->setObjectName(QStringLiteral("pnlArchivActions"));
    auto *actions = new QHBoxLayout(pnlArchivActions);
    actions->setContentsMargins(0, 0, 0, 0);
    const QString copyAllHint =
        QStringLiteral("Скопируются все корректные заявки на выбранную торговую сессию. "
                       "(не обязательно выделять галочками заявки)");
    cxBtnInsertgood =
        button(pnlArchivActions, "cxBtnInsertgood", QStringLiteral("Подать заявку(и) на сессию"), false,
               QStringLiteral("Скопируются заявки выделенные галочками"));
    cxBtnInfoOff = button(pnlArchivActions, "cxBtnInfoOff", QStringLiteral("Подробнее о заявке"), false);
    cxBtnInsertAllGoods = button(pnlArchivActions, "cxBtnInsertAllGoods",
                                 QStringLiteral("Скопировать все заявки"), false, copyAllHint);
    Label126 = label(pnlArchivActions, "Label126", QStringLiteral("Общее кол-во заявок"));
    LblCountGoods = label(pnlArchivActions, "LblCountGoods", QStringLiteral("0"));
    actions->addWidget(cxBtnInsertgood);
    actions->addWidget(cxBtnInsertAllGoods);
    actions->addWidget(cxBtnInfoOff);
    actions->addStretch();
    actions->addWidget(Label126);
    actions->addWidget(LblCountGoods);

    auto *legends = new QHBoxLayout;
    PnlErrorGood =
        legend(this, "PnlErrorGood", "#FC87F3",
               QStringLiteral("Данным цветом выделяются Некорректные заявки (не будут скопированы в торги)"));
    PnlReestrN =
        legend(this, "PnlReestrN", "#AACD66",
               QStringLiteral("Для допуска к участию в биржевых торгах заявка должна подаваться только на "
                              "определенных условиях (п. 77.1 Правил биржевой торговли)"));
    PnlLimitPrice = legend(this, "PnlLimitPrice", "#A63F00", limitHintDesign());
    PnlKomplekt =
        legend(this, "PnlKomplekt", "#77380F",
               QStringLiteral("Заявки на покупку (продажу) Комплект предварительно изолированных "
                              "трубопроводов. Данные заявки не возможно скопировать на будущие торговые "
                              "сессии"));
    for (QLabel *panel : {PnlErrorGood, PnlReestrN, PnlLimitPrice, PnlKomplekt})
        legends->addWidget(panel);
    legends->addWidget(label(
        this, "lblArchivNotice",
        QStringLiteral("Внимание! Заявки на покупку/продажу, имеющие спецификации, не копируются на будущие "
                       "сессии")));
    legends->addStretch();

    // The grid shows the dataset that cxButton1Click() reopens, so the tab keeps no rows of its
    // own.
    cxGridDBTableView7 = new grid::BidGrid(m_dm.ClientDataSetGoodsOff, this);
    cxGridDBTableView7->setObjectName(QStringLiteral("cxGridDBTableView7"));
    cxGridDBTableView7->setColumns(archiveColumns());
    cxGridDBTableView7->setTickColumn(QStringLiteral("is_active"), 0, 1);
    cxGridDBTableView7->setRowRules(archiveRules());

    layout->addWidget(lblArchivInfo);
    layout->addLayout(filters);
    layout->addWidget(pnlArchivActions);
    layout->addLayout(legends);
    // Only the grid has a stretch factor, so it takes the spare height when the tab grows.
    layout->addWidget(gridPlace(this, "cxGrid7", cxGridDBTableView7), 1);

    // Connected after every widget has been made, because the handlers use the pickers, the grid
    // and the count label without checking for null.
    connectSessionPickers();
    connect(cxButton1, &QPushButton::clicked, this, &ArchiveTab::cxButton1Click);
    connect(cxBtnInsertgood, &QPushButton::clicked, this, &ArchiveTab::cxBtnInsertgoodClick);
    connect(cxBtnInsertAllGoods, &QPushButton::clicked, this, &ArchiveTab::cxBtnInsertAllGoodsClick);
    connect(cxBtnInfoOff, &QPushButton::clicked, this, &ArchiveTab::cxBtnInfoOffClick);
    // The count follows the rows the grid's filter leaves.
    connect(cxGridDBTableView7, &grid::BidGrid::filterChanged, this,
            [this] { LblCountGoods->setText(QString::number(cxGridDBTableView7->model()->shownCount())); });
}

void ArchiveTab::connectSessionPickers()
{
    // Each picker borrows the data module's session parameter for the lists of another
    // session; the own-bids show and the session loading give it back.
    const auto onLeaving = [this](LookupComboBox *picker, auto action) {
        // The picker and the action are captured by value, since the connection outlives this
        // function. A picker left empty does nothing, so the dependent list keeps its earlier
        // rows.
        connect(picker, &LookupComboBox::leftWithText, this, [this, picker, action] {
            if (picker->hasText())
                guarded(this, action);
        });
    };
    onLeaving(cxLCBSesOff, [this] {
        m_dm.id_session = cxLCBSesOff->valueText();
        reopen(m_dm.ClientDataSetSubGroupOff);
    });
    onLeaving(cxLCBSubGroupGoodOff, [this] {
        // The good chosen so far comes from the previous subgroup's list, so it is reset before
        // that list is replaced.
        cxLCBGoodOff->setValue(0);
        // Set again although the session picker has set it already: the parameter is shared and
        // may have been given back in the meantime.
        m_dm.id_session = cxLCBSesOff->valueText();
        m_dm.wsIdSubGroup = cxLCBSubGroupGoodOff->valueText();
        reopen(m_dm.ClientDataSetGoodOff);
    });
}

void ArchiveTab::cxButton1Click()
{
    // The session is the one required choice; the subgroup and the good may stay empty.
    if (!cxLCBSesOff->hasText()) {
        showMessage(this, QStringLiteral("Не выбрана дата торгов!"));
        return;
    }
    // Declared outside the try block so that the handler below can still release it before the
    // message box opens.
    BusyCursor busy;
    try {
        // The session goes to id_session1 here, not to the id_session that the pickers write.
        m_dm.id_session1 = cxLCBSesOff->valueText();
        m_dm.date1 = m_dm.ClientDataSetSesTobe->asString(QStringLiteral("DATE_REG"));
        // "0" stands for no choice. With a subgroup picked and no good, wsIdgood becomes "0" and
        // wsIdSubGroup the picked value, which also overwrites what an earlier show or picker left
        // there.
        m_dm.wsIdgood = cxLCBGoodOff->hasText() ? cxLCBGoodOff->valueText() : QStringLiteral("0");
        m_dm.wsIdSubGroup =
            cxLCBSubGroupGoodOff->hasText() ? cxLCBSubGroupGoodOff->valueText() : QStringLiteral("0");
        cxGridDBTableView7->beginUpdate();
        // Pairs with beginUpdate() on every way out. If reopen() throws, unwinding runs this
        // before the catch block, so the grid is updating again by the time the error is shown.
        const auto repaint = qScopeGuard([this] { cxGridDBTableView7->endUpdate(); });
        reopen(m_dm.ClientDataSetGoodsOff);
        enableListButtons();
    } catch (const std::exception &e) {
        busy.release();
        // The failed reopening may have left the dataset closed or empty, so the buttons and the
        // count are worked out afresh and do not describe the previous list.
        enableListButtons();
        // A failure other than a time-out is told as it is: a list that stays empty without a
        // word cannot be told from a session without bids.
        showError(this, mentionsTimeout(errorText(e))
                            ? QStringLiteral(
                                  "Невозможно отобразить заявки. Попробуйте отобразить заявки по подгруппам.")
                            : errorText(e));
    }
}

void ArchiveTab::enableListButtons()
{
    const tradingservice::ClientDataSet *bids = m_dm.ClientDataSetGoodsOff;
    // active() is asked first, so a closed dataset is never asked for its rows; the count below
    // follows the same order and falls back to 0.
    const bool rows = bids->active() && !bids->isEmpty();
    for (QPushButton *b : {cxBtnInsertgood, cxBtnInfoOff, cxBtnInsertAllGoods})
        b->setEnabled(rows);
    // This counts the records of the dataset, while the filterChanged handler counts the rows
    // shown: 12 loaded bids give "12", and a filter that leaves 3 of them changes it to "3".
    LblCountGoods->setText(QString::number(bids->active() ? bids->recordCount() : 0));
}

void ArchiveTab::cxBtnInsertgoodClick()
{
    // The same text goes into the question and into the service call, so the bids are copied to
    // the session the trader has confirmed.
    const QString session = shownNumber(m_session.session);
    if (!askYesNo(this,
                  QStringLiteral("Вы действительно хотите скопировать заявку на сессию № ") + session +
                      QStringLiteral("  ") + m_session.sessionDate + QStringLiteral(" ?"),
                  QStringLiteral("Скопировать заявку")))
        return;
    const QString trader = QString::number(m_session.traderId);
    const QString archive = cxLCBSesOff->valueText();
    // The callback copies one bid, by the id the helper passes in. It captures this handler's
    // locals by reference, so it must not be kept beyond the call.
    copyTickedIntoSession(
        this, m_dm, m_session, cxGridDBTableView7, 0,
        [&](const QString &idGood) { return m_dm.HTTPRIO1.inserIsOff(idGood, session, trader, archive); },
        kNothingCopied);
}

void ArchiveTab::cxBtnInsertAllGoodsClick()
{
    const QString session = shownNumber(m_session.session);
    if (!askYesNo(this,
                  QStringLiteral("Вы действительно хотите скопировать все заявки на сессию № ") + session +
                      QStringLiteral("    ") + m_session.sessionDate + QStringLiteral(" ?"),
                  QStringLiteral("Скопировать заявки")))
        return;
    // One service call covers the whole selection and the ticks play no part. The bids are
    // described by archive session, subgroup and good, with "0" for an empty picker as in
    // cxButton1Click(); the pickers are read when the callback runs, after the question has been
    // answered.
    copyAllIntoSession(this, m_dm, m_session, [&] {
        return m_dm.HTTPRIO1.inserIsOffAll(
            session, cxLCBSesOff->valueText(), QString::number(m_session.traderId), m_session.sessionDate,
            cxLCBSubGroupGoodOff->hasText() ? cxLCBSubGroupGoodOff->valueText() : QStringLiteral("0"),
            cxLCBGoodOff->hasText() ? cxLCBGoodOff->valueText() : QStringLiteral("0"));
    });
}

void ArchiveTab::cxBtnInfoOffClick()
{
    const tradingservice::ClientDataSet *bids = m_dm.ClientDataSetGoodsOff;
    // Checked here as well as through the button's state, since this public method can be called
    // without the button.
    if (!bids->active() || bids->isEmpty())
        return;
    // The dialog lives on the stack: exec() blocks until it is closed, and it is destroyed on
    // return.
    TForm2 details(window());
    details.fillFromOwnBid(*bids, false, true);
    // The row is addressed by its caption, so the text has to match the one the dialog uses.
    details.setRowVisible(QStringLiteral("Структурное подразделение"), false);
    details.exec();
}

} // namespace workspace
