#include "createoffert.h"

#include "bidgrids.h"
#include "grid/gridtexts.h"
#include "infof.h"
#include "lookupcombo.h"
#include "messages.h"
#include "newbid.h"
#include "sessionstage.h"

#include "platform/appinfo.h"
#include "tradingservice/datasetmodel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#ifndef VASKREL_FILE_VERSION
#define VASKREL_FILE_VERSION ""
#endif

namespace workspace {

using tradingservice::ClientDataSet;

QString GetVersionStr()
{
    return QStringLiteral(VASKREL_FILE_VERSION);
}

QString GetUserAppDir()
{
    return platform::userDataDir();
}

namespace {

// Tab indexes of cxPageControl1.
constexpr int kTabNew = 0;
constexpr int kTabArchive = 1;
constexpr int kTabSaleRegistry = 2;
constexpr int kTabPurchaseRegistry = 3;
constexpr int kTabOwnBids = 4;

const QString kLimitHintDesign = QStringLiteral("Данным цветом выделяются заявки на покупку свыше 300 млн, "
                                                "которые согласно регламенту нельзя скопировать на "
                                                "выбранную сессию");

// Stages in which own bids cannot be edited, withdrawn or transferred.
bool closedStage(int stage)
{
    return stage == 4 || stage == 7 || stage == 10 || stage == 22;
}

QPushButton *button(QWidget *parent, const char *name, const QString &caption, bool enabled = true,
                    const QString &hint = {})
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    b->setEnabled(enabled);
    if (!hint.isEmpty())
        b->setToolTip(hint);
    return b;
}

QLabel *label(QWidget *parent, const char *name, const QString &text)
{
    auto *l = new QLabel(text, parent);
    if (name)
        l->setObjectName(QLatin1String(name));
    return l;
}

// A coloured legend square whose hint explains the colour of the grid rows.
QLabel *legend(QWidget *parent, const char *name, const char *rgb, const QString &hint)
{
    auto *panel = new QLabel(parent);
    panel->setObjectName(QLatin1String(name));
    panel->setFixedSize(28, 18);
    panel->setFrameShape(QFrame::Box);
    panel->setAutoFillBackground(true);
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, QColor(QLatin1String(rgb)));
    panel->setPalette(palette);
    panel->setToolTip(hint);
    return panel;
}

LookupComboBox *lookup(QWidget *parent, const char *name, ClientDataSet *list, const char *key,
                       const QStringList &shown)
{
    auto *combo = new LookupComboBox(parent);
    combo->setObjectName(QLatin1String(name));
    combo->setList(list, QLatin1String(key), shown);
    combo->setMinimumWidth(220);
    return combo;
}

QAction *menuItem(QMenu *menu, const char *name, const QString &caption)
{
    QAction *action = menu->addAction(caption);
    action->setObjectName(QLatin1String(name));
    action->setEnabled(false);
    return action;
}

void attachMenu(QTableView *grid, QMenu *menu)
{
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(grid, &QWidget::customContextMenuRequested, menu,
                     [grid, menu](const QPoint &pos) { menu->popup(grid->viewport()->mapToGlobal(pos)); });
}

void reopen(ClientDataSet *dataSet)
{
    dataSet->close();
    dataSet->open();
}

// The time-out words of the transport and the server in the error texts of a long list.
bool isTimeout(const QString &text)
{
    for (const char *word : {"таймауту", "timeout", "TIMEOUT", "time-out", "Time-out"})
        if (text.contains(QString::fromUtf8(word)))
            return true;
    return false;
}

} // namespace

TCreateOffertF::TCreateOffertF(tradingservice::TDModuleInitF &dm, QWidget *parent)
    : QMainWindow(parent), m_dm(dm)
{
    setObjectName(QStringLiteral("TCreateOffertF"));
    setWindowTitle(QStringLiteral("ЗАЯВКИ НА ТОРГИ ПО СЕКЦИИ МЕТАЛЛОПРОДУКЦИИ"));
    resize(1231, 749);
    buildFrame();
    createServiceComponents();
    connectSessionPickers();
    m_dm.setMainWindowState(this);
}

TCreateOffertF::~TCreateOffertF()
{
    m_dm.setMainWindowState(nullptr);
    delete InfoF;
}

void TCreateOffertF::setIdentity(int firmId, int traderId)
{
    m_firmId = firmId;
    m_traderId = traderId;
}

void TCreateOffertF::buildFrame()
{
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);

    // Session banner; the context labels exist before the tabs, which read them.
    auto *banner = new QFrame(central);
    banner->setObjectName(QStringLiteral("RzPanelSession"));
    banner->setFrameShape(QFrame::StyledPanel);
    auto *bannerLayout = new QHBoxLayout(banner);
    LblIdSession = label(banner, "LblIdSession", {});
    LblDateSession = label(banner, "LblDateSession", {});
    for (QLabel *value : {LblIdSession, LblDateSession}) {
        QFont font = value->font();
        font.setBold(true);
        value->setFont(font);
    }
    cxBtnSelectRetturnSession =
        button(banner, "cxBtnSelectRetturnSession", QStringLiteral("Вернуться к выбору сессии"));
    bannerLayout->addWidget(new QLabel(QStringLiteral("Заявки подаются на торговую сессию номер "), banner));
    bannerLayout->addWidget(LblIdSession);
    bannerLayout->addWidget(new QLabel(QStringLiteral("которая состоится "), banner));
    bannerLayout->addWidget(LblDateSession);
    bannerLayout->addStretch();
    bannerLayout->addWidget(cxBtnSelectRetturnSession);
    lblSessionType = label(banner, "lblSessionType", {});
    Label116 = label(banner, "Label116", {});
    MylblSessionType = label(banner, "MylblSessionType", {});
    for (QLabel *hidden : {lblSessionType, Label116, MylblSessionType})
        hidden->hide();
    connect(cxBtnSelectRetturnSession, &QPushButton::clicked, this,
            &TCreateOffertF::cxBtnSelectRetturnSessionClick);

    cxPageControl1 = new QTabWidget(central);
    cxPageControl1->setObjectName(QStringLiteral("cxPageControl1"));
    cxPageControl1->addTab(buildNewBidTab(), QStringLiteral("Новая"));
    cxPageControl1->addTab(buildArchiveTab(), QStringLiteral("Архив"));
    cxPageControl1->addTab(buildRegistryTab(2), QStringLiteral("Заявки на продажу"));
    cxPageControl1->addTab(buildRegistryTab(1), QStringLiteral("Заявки на покупку"));
    cxPageControl1->addTab(buildOwnBidsTab(), QStringLiteral("Мои заявки"));
    cxPageControl1->setCurrentIndex(kTabNew);
    connect(cxPageControl1, &QTabWidget::currentChanged, this, &TCreateOffertF::cxPageControl1Change);

    layout->addWidget(banner);
    layout->addWidget(cxPageControl1, 1);
    setCentralWidget(central);
}

QWidget *TCreateOffertF::buildNewBidTab()
{
    // The tab sheet keeps its own name; the form inside is the new-bid component.
    auto *tab = new QWidget;
    tab->setObjectName(QStringLiteral("cxTabSheetNewGood"));
    auto *layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 0, 0, 0);
    NewBid = new NewBidTab(m_dm, *this, tab);
    layout->addWidget(NewBid);
    return tab;
}

QWidget *TCreateOffertF::buildArchiveTab()
{
    auto *tab = new QWidget;
    tab->setObjectName(QStringLiteral("cxTabSheetGoodsOff"));
    auto *layout = new QVBoxLayout(tab);

    lblArchivInfo =
        label(tab, "lblArchivInfo",
              QStringLiteral("Можете выбрать вашу заявку из архива и подать ее на выбранную вами сессию"));
    cxLCBSesOff =
        lookup(tab, "cxLCBSesOff", m_dm.ClientDataSessionOff, "id_session",
               {QStringLiteral("id_session"), QStringLiteral("name_session"), QStringLiteral("date_reg")});
    cxLCBSubGroupGoodOff = lookup(tab, "cxLCBSubGroupGoodOff", m_dm.ClientDataSetSubGroupOff, "ID_SUBGROUP",
                                  {QStringLiteral("NAME_SUBGROUP")});
    cxLCBGoodOff =
        lookup(tab, "cxLCBGoodOff", m_dm.ClientDataSetGoodOff, "ID_NM_GOOD", {QStringLiteral("name_good")});
    cxButton1 = button(tab, "cxButton1", QStringLiteral("Показать"));

    auto *filters = new QGridLayout;
    filters->addWidget(new QLabel(QStringLiteral("Дата и номер сессии"), tab), 0, 0);
    filters->addWidget(new QLabel(QStringLiteral("Наименование товарной подгруппы"), tab), 0, 1);
    filters->addWidget(new QLabel(QStringLiteral("Наименование товара"), tab), 0, 2);
    filters->addWidget(cxLCBSesOff, 1, 0);
    filters->addWidget(cxLCBSubGroupGoodOff, 1, 1);
    filters->addWidget(cxLCBGoodOff, 1, 2);
    filters->addWidget(cxButton1, 1, 3);
    filters->setColumnStretch(4, 1);

    pnlArchivActions = new QWidget(tab);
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
        legend(tab, "PnlErrorGood", "#FC87F3",
               QStringLiteral("Данным цветом выделяются Некорректные заявки (не будут скопированы в торги)"));
    PnlReestrN =
        legend(tab, "PnlReestrN", "#AACD66",
               QStringLiteral("Для допуска к участию в биржевых торгах заявка должна подаваться только на "
                              "определенных условиях (п. 77.1 Правил биржевой торговли)"));
    PnlLimitPrice = legend(tab, "PnlLimitPrice", "#A63F00", kLimitHintDesign);
    PnlKomplekt =
        legend(tab, "PnlKomplekt", "#77380F",
               QStringLiteral("Заявки на покупку (продажу) Комплект предварительно изолированных "
                              "трубопроводов. Данные заявки не возможно скопировать на будущие торговые "
                              "сессии"));
    for (QLabel *panel : {PnlErrorGood, PnlReestrN, PnlLimitPrice, PnlKomplekt})
        legends->addWidget(panel);
    legends->addWidget(label(
        tab, "lblArchivNotice",
        QStringLiteral("Внимание! Заявки на покупку/продажу, имеющие спецификации, не копируются на будущие "
                       "сессии")));
    legends->addStretch();

    cxGridDBTableView7 =
        bidGrid(tab, "cxGridDBTableView7", m_dm.ClientDataSetGoodsOff, archiveColumns(), TickRule{0, 1});

    layout->addWidget(lblArchivInfo);
    layout->addLayout(filters);
    layout->addWidget(pnlArchivActions);
    layout->addLayout(legends);
    layout->addWidget(gridPlace(tab, "cxGrid7", cxGridDBTableView7, true), 1);
    return tab;
}

QWidget *TCreateOffertF::buildRegistryTab(int registry)
{
    const bool sale = registry == 2;
    auto *tab = new QWidget;
    tab->setObjectName(sale ? QStringLiteral("cxTabSheetReestr2") : QStringLiteral("cxTabSheetReestr1"));
    auto *layout = new QVBoxLayout(tab);

    LookupComboBox *subGroup = sale ? lookup(tab, "cxLCBSubgroupReestr2", m_dm.ClientDataSetSubgroupReestr2,
                                             "ID_SUBGROUP", {QStringLiteral("NAME_SUBGROUP")})
                                    : lookup(tab, "cxLCBSubgroupReestr1", m_dm.ClientDataSetSubgroupReestr1,
                                             "ID_SUBGROUP", {QStringLiteral("NAME_SUBGROUP")});
    LookupComboBox *good = sale ? lookup(tab, "cxLCBGoodReestr2", m_dm.ClientDataSetGoodReestr2, "ID_NM_GOOD",
                                         {QStringLiteral("name_good")})
                                : lookup(tab, "cxLCBGoodReestr1", m_dm.ClientDataSetGoodReestr1, "ID_NM_GOOD",
                                         {QStringLiteral("name_good")});
    QPushButton *show =
        sale ? button(tab, "cxBtnSelectReestr2", QStringLiteral("Показать заявки на продажу"), false)
             : button(tab, "cxBtnSelectReestr1", QStringLiteral("Показать заявки на покупку"), false);
    QPushButton *counter = button(tab, sale ? "cxBtnCounterGood1" : "cxBtnCounterGood2",
                                  QStringLiteral("Подать встречную"), false);
    QPushButton *save = button(tab, sale ? "cxBtnSaveReestr2Excel" : "cxBtnSaveReestr1",
                               QStringLiteral("Сохранить в EXCEL"), false);
    QPushButton *info = button(tab, sale ? "cxBtnInfoReestr2" : "cxBtnInfoReestr1",
                               QStringLiteral("Подробнее о заявке"), false);

    auto *top = new QGridLayout;
    top->addWidget(new QLabel(QStringLiteral("Наименование товарной подгруппы"), tab), 0, 0);
    top->addWidget(new QLabel(QStringLiteral("Наименование товара"), tab), 0, 1);
    top->addWidget(subGroup, 1, 0);
    top->addWidget(good, 1, 1);
    top->addWidget(show, 1, 2);
    top->addWidget(counter, 1, 3);
    top->addWidget(info, 1, 4);
    top->addWidget(save, 1, 5);
    top->setColumnStretch(6, 1);

    const QList<GridColumn> columns = registryColumns(sale);
    QTableView *grid =
        bidGrid(tab, sale ? "cxGrid2DBTableView1" : "cxGridDBTableView1",
                sale ? m_dm.ClientDataSetIdNaprav2 : m_dm.ClientDataSetNaprav1, columns, std::nullopt);
    auto *menu = new QMenu(this);
    menu->setObjectName(sale ? QStringLiteral("PopupMenu4") : QStringLiteral("PopupMenu3"));
    menuItem(menu, sale ? "ViewSpecifReestr2" : "ViewSpecifReestr1",
             QStringLiteral("Просмотреть спецификацию"));
    attachMenu(grid, menu);

    layout->addLayout(top);
    layout->addWidget(gridPlace(tab, sale ? "cxGrid2" : "cxGrid3", grid, true), 1);

    if (sale) {
        cxLCBSubgroupReestr2 = subGroup;
        cxLCBGoodReestr2 = good;
        cxBtnSelectReestr2 = show;
        cxBtnCounterGood1 = counter;
        cxBtnSaveReestr2Excel = save;
        cxBtnInfoReestr2 = info;
        cxGrid2DBTableView1 = grid;
        PopupMenu4 = menu;
    } else {
        cxLCBSubgroupReestr1 = subGroup;
        cxLCBGoodReestr1 = good;
        cxBtnSelectReestr1 = show;
        cxBtnCounterGood2 = counter;
        cxBtnSaveReestr1 = save;
        cxBtnInfoReestr1 = info;
        cxGridDBTableView1 = grid;
        PopupMenu3 = menu;
    }
    return tab;
}

QWidget *TCreateOffertF::buildOwnBidsTab()
{
    auto *tab = new QWidget;
    tab->setObjectName(QStringLiteral("cxTabSheetAllGoods"));
    auto *layout = new QVBoxLayout(tab);

    cxLCBSesTobe =
        lookup(tab, "cxLCBSesTobe", m_dm.ClientDataSetSesTobe1, "id_session",
               {QStringLiteral("id_session"), QStringLiteral("name_session"), QStringLiteral("date_reg")});
    cxLCBSubGroupTobe = lookup(tab, "cxLCBSubGroupTobe", m_dm.ClientDataSetSubGroupTobe, "ID_SUBGROUP",
                               {QStringLiteral("NAME_SUBGROUP")});
    cxLCBGoodTobe =
        lookup(tab, "cxLCBGoodTobe", m_dm.ClientDataSetGoodTobe, "ID_NM_GOOD", {QStringLiteral("name_good")});
    cxBtnSelectGoodTobe =
        button(tab, "cxBtnSelectGoodTobe", QStringLiteral("Показать (обновить) мои заявки"));
    connect(cxBtnSelectGoodTobe, &QPushButton::clicked, this, &TCreateOffertF::cxBtnSelectGoodTobeClick);

    const QString copyAllHint =
        QStringLiteral("Скопируются все корректные заявки на выбранную торговую сессию. "
                       "(не обязательно выделять галочками заявки)");
    cxBtUpdateGoods = button(tab, "cxBtUpdateGoods", QStringLiteral("Редактировать заявку"), false);
    cxBtnInfoTobe = button(tab, "cxBtnInfoTobe", QStringLiteral("Подробнее о заявке"), false);
    cxBtDOffGood = button(tab, "cxBtDOffGood", QStringLiteral("Снять заявку (и)"), false,
                          QStringLiteral("Снять заявки выделенные галочками"));
    cxBtnSaveExcelTobe = button(tab, "cxBtnSaveExcelTobe", QStringLiteral("Сохранить в EXCEL"), false);
    cxBtCopyGood = button(tab, "cxBtCopyGood", QStringLiteral("Перенести заявку(и) на сессию"), false,
                          QStringLiteral("Скопируются заявки выделенные галочками"));
    cxBtCopyGoods =
        button(tab, "cxBtCopyGoods", QStringLiteral("Скопировать все заявки "), false, copyAllHint);
    cxBtnSelectAll = button(tab, "cxBtnSelectAll", QStringLiteral("Выделить все"), false,
                            QStringLiteral("Выделить все заявки (с учетом фильтра)"));
    cxBtnRemoveAll = button(tab, "cxBtnRemoveAll", QStringLiteral("Снять все выделения"), false,
                            QStringLiteral("Снять выделение всех заявок (с учетом фильтра)"));
    cxBtnDeposit = button(tab, "cxBtnDeposit", QStringLiteral("Расчет задатка на сессию"));

    auto *top = new QGridLayout;
    top->addWidget(new QLabel(QStringLiteral("Дата и номер сессии"), tab), 0, 0);
    top->addWidget(new QLabel(QStringLiteral("Наименование товарной подгруппы"), tab), 0, 1);
    top->addWidget(new QLabel(QStringLiteral("Наименование товара"), tab), 0, 2);
    top->addWidget(cxLCBSesTobe, 1, 0);
    top->addWidget(cxLCBSubGroupTobe, 1, 1);
    top->addWidget(cxLCBGoodTobe, 1, 2);
    top->addWidget(cxBtnSelectGoodTobe, 1, 3);
    top->addWidget(cxBtnDeposit, 1, 4);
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
    PnlGoodErrorTobe =
        legend(tab, "PnlGoodErrorTobe", "#FC87F3",
               QStringLiteral("Данным цветом выделяются Некорректные заявки (не будут скопированы в "
                              "торги). Требуется их редактирование"));
    PnlErrorUslOpl = legend(tab, "PnlErrorUslOpl", "#30E50D",
                            QStringLiteral("Данным цветом выделяются заявки требующие коректировки в связи с "
                                           "несоответствием условий оплаты и сроков поставки"));
    PnlLimitTobe = legend(tab, "PnlLimitTobe", "#A63F00", kLimitHintDesign);
    Panel96 =
        legend(tab, "Panel96", "#AACD66",
               QStringLiteral("Для допуска к участию в биржевых торгах заявка должна подаваться только на "
                              "определенных условиях (п. 77.1 Правил биржевой торговли)"));
    PnlSpecifTobe = legend(tab, "PnlSpecifTobe", "#AA87F3",
                           QStringLiteral("Данным цветом выделяются заявки не имеющие спецификацию. "));
    PnlPriceLimits =
        legend(tab, "PnlPriceLimits", "#6655F3",
               QStringLiteral("Данным цветом выделяются заявки не попавшие в ценовой коридор. (Не "
                              "будут скопированы в торги)"));
    PnlErrorOKRB = legend(tab, "PnlErrorOKRB", "#CD0BEA",
                          QStringLiteral("Данным цветом выделяются заявки без кода ОКРБ"));
    PnlErrorOKRB->hide();
    for (QLabel *panel : {PnlGoodErrorTobe, PnlErrorUslOpl, PnlLimitTobe, Panel96, PnlSpecifTobe,
                          PnlPriceLimits, PnlErrorOKRB})
        legends->addWidget(panel);
    Label124 =
        label(tab, "Label124",
              QStringLiteral("Внимание! Заявки на покупку/продажу, имеющие спецификации, не копируются на "
                             "будущие сессии"));
    legends->addWidget(Label124);
    legends->addStretch();

    cxPageControl2 = new QTabWidget(tab);
    cxPageControl2->setObjectName(QStringLiteral("cxPageControl2"));
    cxGridDBTableView4 =
        bidGrid(tab, "cxGridDBTableView4", m_dm.ClientDataSetOLDZAJAV, ownBidColumns(), TickRule{0, 1});
    cxGridDBTableView5 = bidGrid(tab, "cxGridDBTableView5", m_dm.ClientDataSetMIZajav_doff,
                                 withdrawnColumns(), TickRule{1, 0});
    cxPageControl2->addTab(gridPlace(tab, "cxGrid4", cxGridDBTableView4, true), QStringLiteral("Мои заявки"));
    cxPageControl2->addTab(gridPlace(tab, "cxGrid5", cxGridDBTableView5, false),
                           QStringLiteral("Снятые заявки"));
    connect(cxPageControl2, &QTabWidget::currentChanged, this, &TCreateOffertF::ownBidsPageChanged);

    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    menuItem(PopupMenu2, "N2", QStringLiteral("Добавить Спецификацию"));
    menuItem(PopupMenu2, "N3", QStringLiteral("Просмотреть Спецификацию"));
    menuItem(PopupMenu2, "N4", QStringLiteral("Удалить спецификацию"));
    menuItem(PopupMenu2, "N1", QStringLiteral("Снять заявку"));
    attachMenu(cxGridDBTableView4, PopupMenu2);

    layout->addLayout(top);
    layout->addLayout(actions);
    layout->addLayout(transfers);
    layout->addLayout(legends);
    layout->addWidget(cxPageControl2, 1);
    return tab;
}

void TCreateOffertF::connectSessionPickers()
{
    // Each picker borrows the data module's session parameter for the lists of another
    // session; the own-bids show and the session loading give it back.
    const auto onLeaving = [this](LookupComboBox *picker, auto action) {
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
        cxLCBGoodOff->setValue(0);
        m_dm.id_session = cxLCBSesOff->valueText();
        m_dm.wsIdSubGroup = cxLCBSubGroupGoodOff->valueText();
        reopen(m_dm.ClientDataSetGoodOff);
    });
    onLeaving(cxLCBSesTobe, [this] {
        m_dm.id_session = cxLCBSesTobe->valueText();
        reopen(m_dm.ClientDataSetSubGroupTobe);
    });
    onLeaving(cxLCBSubGroupTobe, [this] {
        cxLCBGoodTobe->setValue(0);
        m_dm.id_session = cxLCBSesTobe->valueText();
        m_dm.wsIdSubGroup = cxLCBSubGroupTobe->valueText();
        reopen(m_dm.ClientDataSetGoodTobe);
    });
}

bool TCreateOffertF::FormCreate()
{
    if (!InfoF)
        InfoF = new TInfoF(m_dm, *this, m_firmId, m_traderId);
    InfoF->exec();
    if (InfoF->Tag == 5 || DocFirm == 4)
        return false;
    guarded(this, [this] {
        applyFirmKind();
        LoadingData();
        int typeRez = 0;
        m_dm.HTTPRIO1.GetFirmRez(m_firmId, typeRez);
        FirmRez = typeRez;
        if (FirmRez == 2)
            NewBid->RBNotNds->setEnabled(false);
        reopen(m_dm.ClDtStIdNaprav);
    });
    return true;
}

void TCreateOffertF::applyFirmKind()
{
    switch (DocFirm) {
    case 1:
        NewBid->cxLCBClient->hide();
        NewBid->lblClient->hide();
        cxBtnDeposit->setVisible(m_dm.HTTPRIO1.Deposit_type(m_firmId) == 1);
        NewBid->GetBranch(0);
        break;
    case 2:
    case 3:
        NewBid->cxLCBClient->show();
        NewBid->lblClient->show();
        break;
    default:
        break;
    }
}

void TCreateOffertF::retitleGoodsColumns(int metallGroup)
{
    // Coke and similar fuels are sold by fraction and calorific value.
    const bool coke = metallGroup == 3 || metallGroup == 4 || metallGroup == 10;
    const QString size = coke ? QStringLiteral("Фракция") : QStringLiteral("Типоразмер");
    const auto retitle = [&](QTableView *grid, const QString &grade) {
        auto *model = qobject_cast<tradingservice::DataSetModel *>(grid->model());
        model->setCaption(QStringLiteral("SIZE_GOOD"), size);
        if (!grade.isEmpty())
            model->setCaption(QStringLiteral("MARKA"), coke ? grade : QStringLiteral("Марка"));
    };
    retitle(cxGridDBTableView7, QStringLiteral("Калорийность минимальная, kДж/кг"));
    retitle(cxGrid2DBTableView1, QStringLiteral("Калорийность минимальная, ккал/кг"));
    retitle(cxGridDBTableView4, QStringLiteral("Калорийность минимальная, ккал/кг"));
    retitle(cxGridDBTableView1, QString());
}

void TCreateOffertF::LoadingData()
{
    ClientDataSet *session = m_dm.ClientDataSetSesTobe;
    if (!session->active() || session->isEmpty())
        return;
    const QString idSession = session->asString(QStringLiteral("ID_SESSION"));
    const QString dateReg = session->asString(QStringLiteral("DATE_REG"));
    const QString sessionType = session->asString(QStringLiteral("ID_SESSION_TYPE"));
    const int idTypeMarket = int(session->asInt(QStringLiteral("ID_TYPE_MARKET")));

    const int metallGroup = int(session->asInt(QStringLiteral("ID_METALL_GROUP")));
    NewBid->MetallGroup(metallGroup);
    retitleGoodsColumns(metallGroup);

    const bool finalRegistries = session->asInt(QStringLiteral("ID_SESSION_STAGE")) == 10;
    cxPageControl1->setTabText(kTabSaleRegistry,
                               finalRegistries ? QStringLiteral("Реестр заявок на продажу (окончательный)")
                                               : QStringLiteral("Заявки на продажу"));
    cxPageControl1->setTabText(kTabPurchaseRegistry,
                               finalRegistries ? QStringLiteral("Реестр заявок на покупку (окончательный)")
                                               : QStringLiteral("Заявки на покупку"));

    const auto limitHint = [this] {
        return QStringLiteral("Данным цветом выделяются заявки на покупку свыше ") + m_dm.HTTPRIO1.Limit() +
               QStringLiteral(" рублей,которые согласно регламенту нельзя скопировать на выбранную сессию");
    };
    PnlLimitTobe->setToolTip(limitHint());
    PnlLimitPrice->setToolTip(limitHint());

    m_dm.id_firm = QString::number(m_firmId);
    m_dm.id_trader = QString::number(m_traderId);
    m_dm.id_session = idSession;
    m_dm.DATE_SES = dateReg;
    m_dm.id_session_type = sessionType;

    m_dm.ClientDataSetUsl_post->setFiltered(false);
    MylblSessionType->setText(sessionType);

    m_dm.ClientDataSetSesTobe1->refresh();
    m_dm.ClientDataSetSesTobe2->refresh();
    const int stage = SessionStage(idSession.toInt());

    for (ClientDataSet *list :
         {m_dm.ClientDataSetSubGroups, m_dm.ClientDataSetUsl_post, m_dm.ClientDataSetCountries,
          m_dm.ClientDataSetClient, m_dm.ClientDataSessionOff, m_dm.ClientDataSetLocation,
          m_dm.ClientDataSetFinance, m_dm.ClientDataSetSubgroupReestr1, m_dm.ClientDataSetSubgroupReestr2,
          m_dm.ClientDataSetCode_val})
        list->refresh();

    NewBid->loadSession(stage, idTypeMarket, sessionType.toInt());

    NewBid->code_pref_client(m_firmId);
    OpenPageControl(stage);

    const QString target = QStringLiteral("на сессию  № ") + idSession + QStringLiteral("  ") + dateReg;
    cxBtnInsertgood->setText(QStringLiteral("Скопировать выделенные заявки ") + target);
    cxBtCopyGood->setText(QStringLiteral("Скопировать выделенные заявки ") + target);
    cxBtnInsertAllGoods->setText(QStringLiteral("Скопировать ВСЕ заявки ") + target);
    cxBtCopyGoods->setText(QStringLiteral("Скопировать ВСЕ заявки ") + target);

    switch (NewBid->direction()) {
    case 2:
        NewBid->NapravNewGood(2);
        break;
    case 1:
        NewBid->NapravNewGood(1);
        break;
    default:
        break;
    }
}

void TCreateOffertF::setSessionContext(bool withSessionType)
{
    ClientDataSet *session = m_dm.ClientDataSetSesTobe;
    LblIdSession->setText(session->asString(QStringLiteral("ID_SESSION")));
    LblDateSession->setText(session->asString(QStringLiteral("DATE_REG")));
    Label116->setText(session->asString(QStringLiteral("ID_TYPE_MARKET")));
    if (withSessionType)
        lblSessionType->setText(session->asString(QStringLiteral("ID_SESSION_TYPE")));
}

int TCreateOffertF::OpenPageControl(int IdSessionStageAll)
{
    const StageView view = stageView(IdSessionStageAll);
    if (view == StageView::Unchanged)
        return 0;
    NewBid->applyStage(IdSessionStageAll);
    switch (view) {
    case StageView::BothDirections:
    case StageView::SaleOnly:
        pnlArchivActions->show();
        cxPageControl1->setTabVisible(kTabNew, true);
        cxPageControl1->setTabVisible(kTabArchive, true);
        setSessionContext(true);
        m_dm.ClientDataSetCountries->setFiltered(false);
        if (view == StageView::SaleOnly)
            Naprav(IdSessionStageAll);
        break;
    case StageView::PurchaseOnly:
        // lblSessionType keeps the previous session's type here.
        pnlArchivActions->show();
        cxPageControl1->setTabVisible(kTabNew, true);
        setSessionContext(false);
        m_dm.ClientDataSetCountries->setFiltered(false);
        Naprav(IdSessionStageAll);
        break;
    case StageView::ViewOnly:
        cxPageControl1->setTabVisible(kTabNew, false);
        cxPageControl1->setTabVisible(kTabArchive, false);
        pnlArchivActions->hide();
        setSessionContext(false);
        Naprav(IdSessionStageAll);
        m_dm.ClientDataSetCountries->setFiltered(false);
        break;
    case StageView::Unchanged:
        break;
    }
    return 0;
}

void TCreateOffertF::Naprav(int IdSessionStage)
{
    NewBid->Naprav(IdSessionStage);
}

int TCreateOffertF::SessionStage(int IdSession)
{
    return workspace::SessionStage(m_dm, IdSession);
}

void TCreateOffertF::cxBtnSelectRetturnSessionClick()
{
    try {
        {
            BusyCursor busy;
            m_dm.ClientDataSetSesTobe->refresh();
            for (ClientDataSet *list : {m_dm.ClientDataSetOLDZAJAV, m_dm.ClientDataSetGoodsOff,
                                        m_dm.ClientDataSetNaprav1, m_dm.ClientDataSetIdNaprav2})
                if (list->active())
                    list->emptyDataSet();
            for (QPushButton *b :
                 {cxBtUpdateGoods, cxBtnInfoTobe, cxBtnInfoOff, cxBtnInfoReestr1, cxBtnInfoReestr2,
                  cxBtCopyGood, cxBtCopyGoods, cxBtDOffGood, cxBtnSaveExcelTobe, cxBtnSaveReestr1,
                  cxBtnSaveReestr2Excel, cxBtnInsertgood, cxBtnInsertAllGoods, cxBtnCounterGood1,
                  cxBtnCounterGood2, cxBtnSelectReestr2, cxBtnSelectReestr1})
                b->setEnabled(false);
            cxLCBSubgroupReestr1->clearValue();
            cxLCBSubgroupReestr2->clearValue();
            NewBid->ClearNewForm();
        }
        // The choice itself goes without the busy cursor: the trader works in it.
        if (!InfoF)
            InfoF = new TInfoF(m_dm, *this, m_firmId, m_traderId);
        InfoF->exec();
        if (InfoF->Tag == 5)
            return; // "Выход" has told the application to end
        BusyCursor busy;
        LoadingData();
        busy.release();
        LblCountGoods->setText(QStringLiteral("0"));
    } catch (...) {
        for (ClientDataSet *list :
             {m_dm.ClientDataSetOLDZAJAV, m_dm.ClientDataSetGoodsOff, m_dm.ClientDataSetNaprav1,
              m_dm.ClientDataSetIdNaprav2, m_dm.ClientDataSessionOff, m_dm.ClientDataSetSesTobe,
              m_dm.ClientDataSetSesTobe1})
            list->close();
        emit terminateRequested();
    }
}

void TCreateOffertF::cxPageControl1Change(int index)
{
    if (index == kTabOwnBids) {
        cxGridDBTableView4->setColumnHidden(ownBidColumn("WAREHOUSE_NUM_REAL"),
                                            MylblSessionType->text() != u"5");
    } else if (index == kTabNew) {
        guarded(this, [this] { NewBid->OpenUslPost(); });
    }
}

void TCreateOffertF::FormActivate()
{
    grid::installGridTexts();
    retranslateGridTexts(this);
}

void TCreateOffertF::cxBtnSelectGoodTobeClick()
{
    BusyCursor busy;
    if (!cxLCBSesTobe->hasText()) {
        busy.release();
        showMessage(this, QStringLiteral("Не выбрана дата торгов!"));
        return;
    }
    const int chosen = cxLCBSesTobe->value().toInt();
    try {
        m_dm.wsIdgood = cxLCBGoodTobe->hasText() ? cxLCBGoodTobe->valueText() : QStringLiteral("0");
        m_dm.wsIdSubGroup =
            cxLCBSubGroupTobe->hasText() ? cxLCBSubGroupTobe->valueText() : QStringLiteral("0");
        ClientDataSet *sessions = m_dm.ClientDataSetSesTobe1;
        sessions->locate(QStringLiteral("id_session"), m_dm.id_session);
        m_dm.date1 = m_dm.ClientDataSetSesTobe->asString(QStringLiteral("DATE_REG"));
        cxGridDBTableView4->setColumnHidden(ownBidColumn("WAREHOUSE_NUM_REAL"),
                                            sessions->asInt(QStringLiteral("id_session_type")) != 5);
        if (cxPageControl2->currentIndex() == 0) {
            // The stages are read before the list: the viewed session's, then the current one's.
            IdSessionCur = chosen;
            const int viewedStage = SessionStage(IdSessionCur);
            const int currentStage = SessionStage(LblIdSession->text().toInt());
            m_dm.id_trader = QString::number(m_traderId);
            m_dm.id_session = QString::number(IdSessionCur);
            cxGridDBTableView4->setUpdatesEnabled(false);
            const auto repaint = qScopeGuard([this] { cxGridDBTableView4->setUpdatesEnabled(true); });
            reopen(m_dm.ClientDataSetOLDZAJAV);
            enableOwnBidsButtons(viewedStage, currentStage);
        } else {
            IdSessionCurDoof = chosen;
            m_dm.id_session = QString::number(IdSessionCurDoof);
            reopen(m_dm.ClientDataSetMIZajav_doff);
            enableWithdrawnButtons();
        }
        m_dm.id_session = LblIdSession->text();
    } catch (const std::exception &e) {
        m_dm.id_session = LblIdSession->text();
        busy.release();
        if (isTimeout(errorText(e)))
            showError(this, QStringLiteral(
                                "Невозможно отобразить заявки. Попробуйте отобразить заявки по подгруппам."));
    }
}

void TCreateOffertF::enableOwnBidsButtons(int viewedStage, int currentStage)
{
    const bool rows = m_dm.ClientDataSetOLDZAJAV->active() && !m_dm.ClientDataSetOLDZAJAV->isEmpty();
    const bool viewedOpen = !closedStage(viewedStage);
    const bool currentOpen = !closedStage(currentStage);
    cxBtUpdateGoods->setEnabled(rows && viewedOpen);
    cxBtDOffGood->setEnabled(rows && viewedOpen);
    cxBtDOffGood->setText(QStringLiteral("Снять заявку (и)"));
    cxBtCopyGood->setEnabled(rows && currentOpen);
    cxBtCopyGoods->setEnabled(rows && currentOpen);
    for (QPushButton *b : {cxBtnInfoTobe, cxBtnSaveExcelTobe, cxBtnSelectAll, cxBtnRemoveAll})
        b->setEnabled(rows);
}

void TCreateOffertF::enableWithdrawnButtons()
{
    const bool rows = m_dm.ClientDataSetMIZajav_doff->active() && !m_dm.ClientDataSetMIZajav_doff->isEmpty();
    cxBtnInfoTobe->setEnabled(rows);
    cxBtnSaveExcelTobe->setEnabled(rows);
    cxBtDOffGood->setText(QStringLiteral("Восстановить заявки"));
    cxBtDOffGood->setEnabled(rows && !closedStage(SessionStage(IdSessionCurDoof)));
}

void TCreateOffertF::ownBidsPageChanged(int page)
{
    cxBtDOffGood->setEnabled(false);
    guarded(this, [this, page] {
        if (page == 0) {
            if (m_dm.ClientDataSetOLDZAJAV->active()) {
                const int viewedStage = SessionStage(IdSessionCur);
                enableOwnBidsButtons(viewedStage, SessionStage(LblIdSession->text().toInt()));
            }
            return;
        }
        if (m_dm.ClientDataSetMIZajav_doff->active()) {
            enableWithdrawnButtons();
        } else {
            cxBtnInfoTobe->setEnabled(false);
            cxBtnSaveExcelTobe->setEnabled(false);
        }
        for (QPushButton *b : {cxBtUpdateGoods, cxBtCopyGood, cxBtCopyGoods, cxBtnSelectAll, cxBtnRemoveAll})
            b->setEnabled(false);
    });
}

int TCreateOffertF::activeTabIndex() const
{
    return cxPageControl1->currentIndex();
}

QString TCreateOffertF::newBidDirection() const
{
    const int direction = NewBid->direction();
    return direction == 0 ? QString() : QString::number(direction);
}

QString TCreateOffertF::currentOwnBidNaprav() const
{
    return m_dm.ClientDataSetOLDZAJAV->asString(QStringLiteral("id_naprav"));
}

bool TCreateOffertF::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate)
        FormActivate();
    return QMainWindow::event(event);
}

void TCreateOffertF::closeEvent(QCloseEvent *event)
{
    // Each call of the dataset connection is an exchange of its own; closing the lists is
    // all there is to disconnect.
    for (ClientDataSet *list : m_dm.dataSets())
        list->close();
    delete InfoF;
    InfoF = nullptr;
    event->accept();
    emit terminateRequested();
}

} // namespace workspace
