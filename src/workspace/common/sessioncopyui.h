#pragma once

#include "bids/sessioncontext.h"

#include <QString>

#include <functional>

class QWidget;

namespace grid {
class BidGrid;
}

namespace tradingservice {
class TDModuleInitF;
}

namespace workspace {

// The copying of bids into the current session, as the archive and "Мои заявки" share it
// (each asks its own question first).

// The ticked bids of a grid's list (is_active equal to `tickedValue`), sent one by one with
// `send` as the current session's stage allows, with the grid's painting suspended; the last
// reply and the last refusal are shown. `nothingSent` is the reply when no bid went. A closed
// session (stage 4) takes nothing; a failing call ends the walk with its error shown.
void copyTickedIntoSession(QWidget *parent, tradingservice::TDModuleInitF &dm, const SessionContext &session,
                           grid::BidGrid *grid, int tickedValue,
                           const std::function<QString(const QString &)> &send, const QString &nothingSent);

// One call copies all of a list's bids (the server picks the correct ones): refused for a
// closed session; its reply shown; a time-out tells that the copy goes on at the server; other
// failures are dropped.
void copyAllIntoSession(QWidget *parent, tradingservice::TDModuleInitF &dm, const SessionContext &session,
                        const std::function<QString()> &copy);

} // namespace workspace
