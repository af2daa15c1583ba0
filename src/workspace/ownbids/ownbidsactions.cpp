// Withdrawal and restoring of the "Мои заявки" tab, and its grid's context menu.

#include "ownbidstab.h"

#include "bids/ownbidsrules.h"
#include "bids/sessionstage.h"
#include "bids/withdrawal.h"
#include "workspace/common/formparts.h"
#include "workspace/common/lookupcombo.h"
#include "workspace/common/messages.h"
#include "workspace/newbid/newbid_filingui.h"

#include "grid/bidgrid.h"
#include "tradingservice/dmoduleinit.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>

namespace workspace {

using grid::BidGrid;
using tradingservice::ClientDataSet;

namespace {

// The service calls under the busy cursor; the boxes between them go without it.
class BusyWithdrawalService : public IWithdrawalService {
public:
    // Takes the service by reference and passes it on to m_calls; the wrapper adds nothing but the
    // cursor to each call.
    explicit BusyWithdrawalService(const tradingservice::ILOADER_OFFERTS &service) : m_calls(service) {}
    QString Limit() override
    {
        BusyCursor busy;
        return m_calls.Limit();
    }
    QString goodsDoff(const QString &idgood) override
    {
        BusyCursor busy;
        return m_calls.goodsDoff(idgood);
    }
    QString goodsDoffN(const QString &idgood) override
    {
        BusyCursor busy;
        return m_calls.goodsDoffN(idgood);
    }
    int Reglament(const QStringList &send) override
    {
        BusyCursor busy;
        return m_calls.Reglament(send);
    }

private:
    TradingWithdrawalService m_calls;
};

// Every bid of the grid's dataset from the first, whatever the grid's filter shows, with
// the grid's painting suspended until the walk ends, however it ends.
BidWalk walkOf(BidGrid *grid)
{
    // The dataset is fetched when the walk runs, not when it is built, and a closed one is left
    // without a visit. The captured grid pointer must still be valid by then.
    return [grid](const BidVisitor &visit) {
        ClientDataSet *bids = grid->dataSet();
        if (!bids->active())
            return;
        BusyCursor busy;
        grid->beginUpdate();
        // Declared after the cursor, so it is destroyed first: the grid repaints while the busy
        // cursor is still up.
        const auto repaint = qScopeGuard([grid] { grid->endUpdate(); });
        // One reader serves the whole loop, because next() moves the dataset under it. A visitor
        // has to take the values it needs during its own visit.
        const FieldText bid = currentRowText(*bids);
        for (bids->first(); !bids->eof(); bids->next())
            visit(bid);
    };
}

} // namespace

// Needs the button, the menu and N1 to exist already, so the constructor calls it after building
// them. The aboutToShow signal comes before the menu is drawn, which leaves time to set its items.
void OwnBidsTab::connectWithdrawal()
{
    connect(cxBtDOffGood, &QPushButton::clicked, this, &OwnBidsTab::cxBtDOffGoodClick);
    connect(N1, &QAction::triggered, this, &OwnBidsTab::N1Click);
    connect(PopupMenu2, &QMenu::aboutToShow, this, &OwnBidsTab::PopupMenu2Prepare);
}

void OwnBidsTab::cxBtDOffGoodClick()
{
    MessageBoxFilingUi ui(this);
    BusyWithdrawalService service(m_dm.HTTPRIO1);
    const StageOf stageOf = [this](int idSession) {
        BusyCursor busy;
        return workspace::SessionStage(m_dm, idSession);
    };
    // Works on the session whose list was last shown, not on the picker. With session 120 shown
    // and 121 picked but not yet shown, the ticked bids still go out with 120.
    if (cxPageControl2->currentIndex() == 0) {
        withdrawTicked(BidList::Own, IdSessionCur, walkOf(cxGridDBTableView4), ui, service, stageOf);
        return;
    }
    // Restoring shows the withdrawn list again, and leaves the data module on its session.
    const auto reload = [this] {
        BusyCursor busy;
        cxGridDBTableView5->beginUpdate();
        const auto repaint = qScopeGuard([this] { cxGridDBTableView5->endUpdate(); });
        // The pickers and the show button also write id_session, so it is set again here before
        // the list is reopened.
        m_dm.id_session = QString::number(IdSessionCurDoof);
        reopen(m_dm.ClientDataSetMIZajav_doff);
    };
    // Only this branch passes a reload; the withdrawal branch above hands over none.
    withdrawTicked(BidList::Withdrawn, IdSessionCurDoof, walkOf(cxGridDBTableView5), ui, service, stageOf,
                   reload);
}

void OwnBidsTab::N1Click()
{
    const ClientDataSet &bids = *m_dm.ClientDataSetOLDZAJAV;
    // A closed or empty list has no focused bid to withdraw.
    if (!bids.active() || bids.isEmpty())
        return;
    MessageBoxFilingUi ui(this);
    BusyWithdrawalService service(m_dm.HTTPRIO1);
    withdrawOne(currentRowText(bids), IdSessionCur, ui, service, [this](int idSession) {
        BusyCursor busy;
        return workspace::SessionStage(m_dm, idSession);
    });
}

void OwnBidsTab::PopupMenu2Prepare()
{
    // Without a chosen session the items keep the state they had before.
    if (!cxLCBSesTobe->hasText())
        return;
    guarded(this, [this] {
        // The stage is passed as a function, so the service is asked only if the menu rules call
        // it.
        const OwnBidMenu items = ownBidMenu(currentRowText(*m_dm.ClientDataSetOLDZAJAV),
                                            [this] { return workspace::SessionStage(m_dm, IdSessionCur); });
        N2->setVisible(items.N2Visible);
        N2->setEnabled(items.N2Enabled);
        N3->setVisible(items.N3Visible);
        N3->setEnabled(items.N3Enabled);
        N4->setVisible(items.N4Visible);
        N4->setEnabled(items.N4Enabled);
        N1->setVisible(items.N1Visible);
        // N1 is governed by its visibility alone, unlike the three items above.
        N1->setEnabled(true);
    });
}

} // namespace workspace
