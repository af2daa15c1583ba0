/*
 * Builds the bid workspace window and moves it from one trading session to the next. FormCreate
 * runs the session choice; LoadingData then takes the chosen row of ClientDataSetSesTobe, passes
 * it to the data module, refreshes the lists and lets OpenPageControl fit the tabs to the
 * session's stage. The tabs are given a reference to m_session, so a change made through
 * changeSession reaches them and the banner labels together. A return to the session choice first
 * clears the old lists and buttons, then goes through LoadingData again.
 */
#include "createoffert.h"

#include "bids/sessionstage.h"
#include "grid/gridtexts.h"
#include "startupchain.h"
#include "workspace/archive/archivetab.h"
#include "workspace/common/bidgrids.h"
#include "workspace/common/formparts.h"
#include "workspace/common/lookupcombo.h"
#include "workspace/common/messages.h"
#include "workspace/newbid/newbid.h"
#include "workspace/ownbids/ownbidstab.h"
#include "workspace/registries/registrytab.h"
#include "workspace/sessionchoice/infof.h"

#include "grid/bidgrid.h"
#include "platform/appinfo.h"
#include "platform/fileversion.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace workspace {

using tradingservice::ClientDataSet;

QString GetVersionStr()
{
    return platform::fileVersion();
}

QString GetUserAppDir()
{
    return platform::userDataDir();
}

namespace {

// Tab indexes of cxPageControl1.
constexpr int kTabNew = 0;
// The indexes must follow the order of the addTab calls in buildFrame: "Архив" is added second and
// so has index 1. Inserting a tab there means renumbering here.
constexpr int kTabArchive = 1;
constexpr int kTabSaleRegistry = 2;
constexpr int kTabPurchaseRegistry = 3;
constexpr int kTabOwnBids = 4;

} // namespace

TCreateOffertF::TCreateOffertF(tradingservice::TDModuleInitF &dm, QWidget *parent)
    : QMainWindow(parent), m_dm(dm)
{
    setObjectName(QStringLiteral("TCreateOffertF"));
    setWindowTitle(QStringLiteral("ЗАЯВКИ НА ТОРГИ ПО СЕКЦИИ МЕТАЛЛОПРОДУКЦИИ"));
    resize(1231, 749);
    buildFrame();
    Startup = new StartupChain(m_dm, *this);
    // Registered only after buildFrame, because the state queries use cxPageControl1, NewBid and
    // OwnBids without a null check.
    m_dm.setMainWindowState(this);
}

TCreateOffertF::~TCreateOffertF()
{
    // Withdraws the window first, so the data module is not left with a pointer to a destroyed
    // object.
    m_dm.setMainWindowState(nullptr);
    delete InfoF;
}

void TCreateOffertF::setIdentity(int firmId, int traderId)
{
    changeSession([&](SessionContext &context) {
        context.firmId = firmId;
        context.traderId = traderId;
    });
}

void TCreateOffertF::changeSession(const std::function<void(SessionContext &)> &change)
{
    // The change works on the live context, not on a copy. If it throws, the fields already set
    // stay set and the labels are not redrawn.
    change(m_session);
    showSession();
}

void TCreateOffertF::showSession()
{
    LblIdSession->setText(shownNumber(m_session.session));
    LblDateSession->setText(m_session.sessionDate);
    Label116->setText(shownNumber(m_session.market));
    // The two session types can differ: the purchase-only and view-only stages leave
    // formSessionType at its previous value, while LoadingData sets sessionType for each session
    // it loads.
    lblSessionType->setText(shownNumber(m_session.formSessionType));
    MylblSessionType->setText(shownNumber(m_session.sessionType));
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
    // The tabs get no parent here; addTab places them in the tab widget, which owns them from then
    // on.
    Archive = new ArchiveTab(m_dm, m_session);
    SaleRegistry = new RegistryTab(m_dm, m_session, 2);
    PurchaseRegistry = new RegistryTab(m_dm, m_session, 1);
    OwnBids = new OwnBidsTab(m_dm, m_session);
    // buildNewBidTab sets NewBid, so it has to run before NewBid is handed to the other tabs
    // below.
    cxPageControl1->addTab(buildNewBidTab(), QStringLiteral("Новая"));
    OwnBids->NewBid = NewBid;
    for (RegistryTab *registry : {SaleRegistry, PurchaseRegistry}) {
        registry->NewBid = NewBid;
        // When a registry reports a filled counter bid, the new-bid tab comes to the front. The
        // switch also runs cxPageControl1Change, just as a click on the tab would.
        connect(registry, &RegistryTab::counterBidFilled, this,
                [this] { cxPageControl1->setCurrentIndex(kTabNew); });
    }
    cxPageControl1->addTab(Archive, QStringLiteral("Архив"));
    cxPageControl1->addTab(SaleRegistry, QStringLiteral("Заявки на продажу"));
    cxPageControl1->addTab(PurchaseRegistry, QStringLiteral("Заявки на покупку"));
    cxPageControl1->addTab(OwnBids, QStringLiteral("Мои заявки"));
    cxPageControl1->setCurrentIndex(kTabNew);
    // Connected last: adding the first tab already changes the current index, and the handler
    // would otherwise run while the window is still being built.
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
    NewBid = new NewBidTab(m_dm, m_session, tab);
    layout->addWidget(NewBid);
    return tab;
}

bool TCreateOffertF::FormCreate()
{
    // The firm and trader are passed only when the choice window is created, so setIdentity must
    // come before FormCreate.
    if (!InfoF)
        InfoF = new TInfoF(m_dm, *this, m_session.firmId, m_session.traderId);
    InfoF->exec();
    // Tag 5 stands for "Выход" and docFirm 4 for expired documents. Both end the start-up before
    // any session data is loaded.
    if (InfoF->Tag == 5 || m_session.docFirm == 4)
        return false;
    guarded(this, [this] {
        applyFirmKind();
        LoadingData();
        int typeRez = 0;
        m_dm.HTTPRIO1.GetFirmRez(m_session.firmId, typeRez);
        // The residence type must be in the context before applyResidence, which gets no argument
        // of its own.
        changeSession([typeRez](SessionContext &context) { context.firmRez = typeRez; });
        NewBid->applyResidence();
        reopen(m_dm.ClDtStIdNaprav);
    });
    return true;
}

void TCreateOffertF::applyFirmKind()
{
    // Kind 1 hides the client, shows the deposit button only if the service answers 1, and calls
    // GetBranch(0). Kinds 2 and 3 show the client and leave the deposit button as it was; other
    // kinds change nothing.
    switch (m_session.docFirm) {
    case 1:
        NewBid->setClientShown(false);
        OwnBids->cxBtnDeposit->setVisible(m_dm.HTTPRIO1.Deposit_type(m_session.firmId) == 1);
        NewBid->GetBranch(0);
        break;
    case 2:
    case 3:
        NewBid->setClientShown(true);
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
    // An empty grade leaves the MARKA caption alone, as for the purchase registry. Otherwise the
    // caption is set in both cases, so going from group 3 to group 5 brings "Марка" back.
    const auto retitle = [&](grid::BidGrid *grid, const QString &grade) {
        grid::GridModel *model = grid->model();
        model->setCaption(QStringLiteral("SIZE_GOOD"), size);
        if (!grade.isEmpty())
            model->setCaption(QStringLiteral("MARKA"), coke ? grade : QStringLiteral("Марка"));
    };
    // The unit depends on the grid: kJ/kg in the archive, kcal/kg in the sale registry and the own
    // bids. That is why the grade text is a parameter and not a constant like the size.
    retitle(Archive->cxGridDBTableView7, QStringLiteral("Калорийность минимальная, kДж/кг"));
    retitle(SaleRegistry->grid, QStringLiteral("Калорийность минимальная, ккал/кг"));
    retitle(OwnBids->cxGridDBTableView4, QStringLiteral("Калорийность минимальная, ккал/кг"));
    retitle(PurchaseRegistry->grid, QString());
}

void TCreateOffertF::LoadingData()
{
    ClientDataSet *session = m_dm.ClientDataSetSesTobe;
    // Without a current row nothing is touched, so the window keeps the context, captions and tabs
    // it had.
    if (!session->active() || session->isEmpty())
        return;
    const QString idSession = session->asString(QStringLiteral("ID_SESSION"));
    const QString dateReg = session->asString(QStringLiteral("DATE_REG"));
    const QString sessionType = session->asString(QStringLiteral("ID_SESSION_TYPE"));
    const int idTypeMarket = int(session->asInt(QStringLiteral("ID_TYPE_MARKET")));

    const int metallGroup = int(session->asInt(QStringLiteral("ID_METALL_GROUP")));
    NewBid->MetallGroup(metallGroup);
    retitleGoodsColumns(metallGroup);

    // The captions follow the stage stored in the row, while the tabs below follow the one
    // SessionStage returns. Both texts are set for other stages too, because the window is reused
    // and may still show the "окончательный" captions of an earlier session.
    const bool finalRegistries = session->asInt(QStringLiteral("ID_SESSION_STAGE")) == 10;
    cxPageControl1->setTabText(kTabSaleRegistry,
                               finalRegistries ? QStringLiteral("Реестр заявок на продажу (окончательный)")
                                               : QStringLiteral("Заявки на продажу"));
    cxPageControl1->setTabText(kTabPurchaseRegistry,
                               finalRegistries ? QStringLiteral("Реестр заявок на покупку (окончательный)")
                                               : QStringLiteral("Заявки на покупку"));

    // Limit() is called each time the hint is built. An error from it leaves this method before
    // the data module has received the new session.
    const auto limitHint = [this] {
        return QStringLiteral("Данным цветом выделяются заявки на покупку свыше ") + m_dm.HTTPRIO1.Limit() +
               QStringLiteral(" рублей,которые согласно регламенту нельзя скопировать на выбранную сессию");
    };
    OwnBids->PnlLimitTobe->setToolTip(limitHint());
    Archive->PnlLimitPrice->setToolTip(limitHint());

    // Set before the refreshes below, so that a request built from these fields carries the new
    // session and not the previous one.
    m_dm.id_firm = QString::number(m_session.firmId);
    m_dm.id_trader = QString::number(m_session.traderId);
    m_dm.id_session = idSession;
    m_dm.DATE_SES = dateReg;
    m_dm.id_session_type = sessionType;

    m_dm.ClientDataSetUsl_post->setFiltered(false);
    changeSession([&](SessionContext &context) {
        context.sessionType = givenNumber(sessionType);
        context.metalGroup = metallGroup;
    });

    // ClientDataSetSesTobe itself must not be refreshed in this method: setSessionContext reads
    // its current row again later, and that row is the trader's choice.
    m_dm.ClientDataSetSesTobe1->refresh();
    m_dm.ClientDataSetSesTobe2->refresh();
    const int stage = SessionStage(idSession.toInt());
    changeSession([stage](SessionContext &context) { context.stage = stage; });

    // The lists are refreshed one after another. An error in one skips the rest, along with the
    // new-bid form and the tab changes below.
    for (ClientDataSet *list :
         {m_dm.ClientDataSetSubGroups, m_dm.ClientDataSetUsl_post, m_dm.ClientDataSetCountries,
          m_dm.ClientDataSetClient, m_dm.ClientDataSessionOff, m_dm.ClientDataSetLocation,
          m_dm.ClientDataSetFinance, m_dm.ClientDataSetSubgroupReestr1, m_dm.ClientDataSetSubgroupReestr2,
          m_dm.ClientDataSetCode_val})
        list->refresh();

    NewBid->loadSession(stage, idTypeMarket, sessionType.toInt());

    NewBid->code_pref_client(m_session.firmId);
    // Only this call puts the session's number, date and market into the context; up to here the
    // banner still shows the former ones.
    OpenPageControl(stage);

    // With ID_SESSION 120 the buttons end in "на сессию  № 120", followed by the session's date.
    const QString target = QStringLiteral("на сессию  № ") + idSession + QStringLiteral("  ") + dateReg;
    Archive->cxBtnInsertgood->setText(QStringLiteral("Скопировать выделенные заявки ") + target);
    OwnBids->cxBtCopyGood->setText(QStringLiteral("Скопировать выделенные заявки ") + target);
    Archive->cxBtnInsertAllGoods->setText(QStringLiteral("Скопировать ВСЕ заявки ") + target);
    OwnBids->cxBtCopyGoods->setText(QStringLiteral("Скопировать ВСЕ заявки ") + target);

    // A direction already chosen is applied again now that the lists and the stage are in place.
    // Another value, such as 0 for no direction, is left alone.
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
    // The current row is read without a test. LoadingData returns early when there is none;
    // another caller of OpenPageControl has to make sure of it.
    changeSession([&](SessionContext &context) {
        context.session = givenNumber(session->asString(QStringLiteral("ID_SESSION")));
        context.sessionDate = session->asString(QStringLiteral("DATE_REG"));
        context.market = givenNumber(session->asString(QStringLiteral("ID_TYPE_MARKET")));
        if (withSessionType)
            context.formSessionType = givenNumber(session->asString(QStringLiteral("ID_SESSION_TYPE")));
    });
}

int TCreateOffertF::OpenPageControl(int IdSessionStageAll)
{
    const StageView view = stageView(IdSessionStageAll);
    // Such a stage leaves the tabs, the new-bid form and the session context exactly as they are.
    if (view == StageView::Unchanged)
        return 0;
    NewBid->applyStage(IdSessionStageAll);
    switch (view) {
    case StageView::BothDirections:
    case StageView::SaleOnly:
        Archive->pnlArchivActions->show();
        // ViewOnly hides these tabs and the same window serves later sessions, so they have to be
        // shown again explicitly.
        cxPageControl1->setTabVisible(kTabNew, true);
        cxPageControl1->setTabVisible(kTabArchive, true);
        setSessionContext(true);
        m_dm.ClientDataSetCountries->setFiltered(false);
        // With both directions open there is nothing to narrow, so Naprav is called only for the
        // other views.
        if (view == StageView::SaleOnly)
            Naprav(IdSessionStageAll);
        break;
    case StageView::PurchaseOnly:
        // The form's session type stays the previous session's here.
        Archive->pnlArchivActions->show();
        cxPageControl1->setTabVisible(kTabNew, true);
        setSessionContext(false);
        m_dm.ClientDataSetCountries->setFiltered(false);
        Naprav(IdSessionStageAll);
        break;
    case StageView::ViewOnly:
        // The tabs are hidden, not removed: removal would shift the indexes of the remaining tabs
        // and break the kTab constants.
        cxPageControl1->setTabVisible(kTabNew, false);
        cxPageControl1->setTabVisible(kTabArchive, false);
        Archive->pnlArchivActions->hide();
        setSessionContext(false);
        Naprav(IdSessionStageAll);
        m_dm.ClientDataSetCountries->setFiltered(false);
        break;
    // Not reached, since Unchanged has already returned above.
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
    // The qualifier is needed: a bare SessionStage would find this one-argument member and not the
    // free function.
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
            // Switched off before the choice opens, so that none of them can act on rows of the
            // session being left.
            for (QPushButton *b :
                 {OwnBids->cxBtUpdateGoods, OwnBids->cxBtnInfoTobe, Archive->cxBtnInfoOff,
                  PurchaseRegistry->infoButton, SaleRegistry->infoButton, OwnBids->cxBtCopyGood,
                  OwnBids->cxBtCopyGoods, OwnBids->cxBtDOffGood, OwnBids->cxBtnSaveExcelTobe,
                  PurchaseRegistry->saveButton, SaleRegistry->saveButton, Archive->cxBtnInsertgood,
                  Archive->cxBtnInsertAllGoods, SaleRegistry->counterButton, PurchaseRegistry->counterButton,
                  SaleRegistry->showButton, PurchaseRegistry->showButton})
                b->setEnabled(false);
            PurchaseRegistry->subGroup->clearValue();
            SaleRegistry->subGroup->clearValue();
            NewBid->ClearNewForm();
        }
        // The choice itself goes without the busy cursor: the trader works in it.
        if (!InfoF)
            InfoF = new TInfoF(m_dm, *this, m_session.firmId, m_session.traderId);
        InfoF->exec();
        if (InfoF->Tag == 5)
            return; // "Выход" has told the application to end
        BusyCursor busy;
        LoadingData();
        busy.release();
        Archive->LblCountGoods->setText(QStringLiteral("0"));
    } catch (...) {
        // Nothing is rethrown, because an exception must not escape from a slot into Qt's event
        // loop. The lists are closed here, not just emptied as above.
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
    // Decided on each entry, because the session may have changed since the last visit: type 5
    // shows the warehouse column, another type hides it. The archive and the registries need no
    // work on entry.
    if (index == kTabOwnBids) {
        OwnBids->showWarehouseColumn(m_session.sessionType == 5);
    } else if (index == kTabNew) {
        guarded(this, [this] { NewBid->OpenUslPost(); });
    }
}

void TCreateOffertF::FormActivate()
{
    grid::installGridTexts();
    retranslateGridTexts(this);
}

int TCreateOffertF::activeTabIndex() const
{
    return cxPageControl1->currentIndex();
}

QString TCreateOffertF::currentOwnBidNaprav() const
{
    return OwnBids->currentOwnBidNaprav();
}

QString TCreateOffertF::newBidDirection() const
{
    const int direction = NewBid->direction();
    // No direction (0) becomes an empty text instead of "0"; direction 2 becomes "2".
    return direction == 0 ? QString() : QString::number(direction);
}

bool TCreateOffertF::event(QEvent *event)
{
    // This happens on each activation, not just the first, so FormActivate must bear repetition.
    // The event still goes on to QMainWindow for its own handling.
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
    // The window object lives on after closing and its destructor deletes InfoF too; the null
    // turns that second delete into a no-op.
    InfoF = nullptr;
    event->accept();
    emit terminateRequested();
}

} // namespace workspace
