#include "sessioncopyui.h"

#include "messages.h"

#include "bids/sessioncopy.h"
#include "bids/sessionstage.h"
#include "grid/bidgrid.h"
#include "tradingservice/dmoduleinit.h"

#include <QScopeGuard>

namespace workspace {

void copyTickedIntoSession(QWidget *parent, tradingservice::TDModuleInitF &dm, const SessionContext &session,
                           grid::BidGrid *grid, int tickedValue,
                           const std::function<QString(const QString &)> &send, const QString &nothingSent)
{
    guarded(parent, [&] {
        const int stage = SessionStage(dm, session.session.value_or(0));
        if (stage == 4) {
            showMessage(parent, kCopyStageClosed);
            return;
        }
        const tradingservice::ClientDataSet *bids = grid->dataSet();
        QList<TickedBid> ticked;
        for (int row = 0; row < bids->recordCount(); ++row)
            if (bids->asInt(row, QStringLiteral("is_active")) == tickedValue)
                ticked.append({bids->asString(row, QStringLiteral("id_good")),
                               bids->asString(row, QStringLiteral("id_naprav"))});
        grid->beginUpdate();
        const auto repaint = qScopeGuard([grid] { grid->endUpdate(); });
        showMessage(parent, copyTicked(stage, ticked, send, nothingSent).message());
    });
}

void copyAllIntoSession(QWidget *parent, tradingservice::TDModuleInitF &dm, const SessionContext &session,
                        const std::function<QString()> &copy)
{
    BusyCursor busy;
    try {
        if (SessionStage(dm, session.session.value_or(0)) == 4) {
            busy.release();
            showMessage(parent, kCopyStageClosed);
            return;
        }
        const QString reply = copy();
        busy.release();
        showMessage(parent, reply);
    } catch (const std::exception &e) {
        busy.release();
        // A time-out leaves the copy running on the server; any other failure is told as it is,
        // so that the trader does not take a copy that never ran for one that did.
        if (mentionsTimeout(errorText(e)))
            showMessage(parent, QStringLiteral("Процедура копирования займет еще некоторое время."));
        else
            showError(parent, errorText(e));
    }
}

} // namespace workspace
