// The specification commands of the "Мои заявки" grid's context menu: adding, viewing and
// deleting the specification of the focused own bid.

#include "ownbidstab.h"

#include "bids/sessionstage.h"
#include "bids/specification.h"
#include "workspace/common/messages.h"
#include "workspace/common/specifcommands.h"
#include "workspace/newbid/newbid_filingui.h"

#include "grid/bidgrid.h"
#include "tradingservice/dmoduleinit.h"

#include <QAction>
#include <QScopeGuard>

namespace workspace {

using tradingservice::ClientDataSet;

namespace {

// The service calls under the busy cursor; the boxes between them go without it.
class BusySpecificationService : public ISpecificationService {
public:
    explicit BusySpecificationService(const tradingservice::ILOADER_OFFERTS &service) : m_calls(service) {}
    QString Limit() override
    {
        BusyCursor busy;
        return m_calls.Limit();
    }
    int Reglament(const QStringList &send) override
    {
        BusyCursor busy;
        return m_calls.Reglament(send);
    }
    QString addspecif(const QString &specif, const QString &id_good, const QString &fileName) override
    {
        BusyCursor busy;
        return m_calls.addspecif(specif, id_good, fileName);
    }
    QString Deletespecif(const QString &id_good) override
    {
        BusyCursor busy;
        return m_calls.Deletespecif(id_good);
    }

private:
    TradingSpecificationService m_calls;
};

// The stage of the current session (the one chosen at start), under the busy cursor.
std::function<int()> currentStage(tradingservice::TDModuleInitF &dm, const SessionContext &session)
{
    return [&dm, &session] {
        BusyCursor busy;
        return SessionStage(dm, session.session.value_or(0));
    };
}

// The list of the shown session again, so that the bid's marker follows; the data module's
// session is given back afterwards, as after showing the list.
std::function<void()> refreshOwnBids(OwnBidsTab &tab, tradingservice::TDModuleInitF &dm,
                                     const SessionContext &session)
{
    return [&tab, &dm, &session] {
        BusyCursor busy;
        tab.cxGridDBTableView4->beginUpdate();
        const auto repaint = qScopeGuard([&tab] { tab.cxGridDBTableView4->endUpdate(); });
        dm.id_session = QString::number(tab.IdSessionCur);
        const auto giveBack = qScopeGuard([&dm, &session] { dm.id_session = shownNumber(session.session); });
        dm.ClientDataSetOLDZAJAV->refresh();
    };
}

} // namespace

void OwnBidsTab::connectSpecifications()
{
    connect(N2, &QAction::triggered, this, &OwnBidsTab::N2Click);
    connect(N3, &QAction::triggered, this, &OwnBidsTab::N3Click);
    connect(N4, &QAction::triggered, this, &OwnBidsTab::N4Click);
}

void OwnBidsTab::N2Click()
{
    const ClientDataSet &bids = *m_dm.ClientDataSetOLDZAJAV;
    if (!bids.active() || bids.isEmpty())
        return;
    MessageBoxFilingUi ui(this);
    BusySpecificationService service(m_dm.HTTPRIO1);
    SpecificationAddSteps steps;
    steps.choose = [this] { return chooseSpecificationFile(window()); };
    steps.prepare = [](SpecificationKind kind, const QString &path, const QString &heading) {
        BusyCursor busy;
        return specificationUpload(kind, path, heading);
    };
    steps.refresh = refreshOwnBids(*this, m_dm, m_session);
    addSpecification(currentRowText(bids), currentStage(m_dm, m_session), ui, service, steps);
}

void OwnBidsTab::N3Click()
{
    const ClientDataSet &bids = *m_dm.ClientDataSetOLDZAJAV;
    if (!bids.active() || bids.isEmpty())
        return;
    viewSpecification(this, m_dm, bids.asString(QStringLiteral("id_good")));
}

void OwnBidsTab::N4Click()
{
    const ClientDataSet &bids = *m_dm.ClientDataSetOLDZAJAV;
    if (!bids.active() || bids.isEmpty())
        return;
    MessageBoxFilingUi ui(this);
    BusySpecificationService service(m_dm.HTTPRIO1);
    deleteSpecification(currentRowText(bids), currentStage(m_dm, m_session), ui, service,
                        refreshOwnBids(*this, m_dm, m_session));
}

} // namespace workspace
