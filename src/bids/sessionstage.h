#pragma once

#include <QString>

#include <optional>

namespace tradingservice {
class TDModuleInitF;
}

namespace workspace {

// What the session-choice window says about a session's stage.
struct StageMessage {
    QString text;
    bool red = false;
};

// The message for a stage; none for stages without a message of their own (0, 21, 22 and
// above 22), where the window keeps the previous one.
std::optional<StageMessage> stageMessage(int stage);

// The text shown when the firm's documents have expired (FirmDoc answered 0).
QString expiredDocumentsMessage();

// What a session's stage does to the main window (OpenPageControl).
enum class StageView {
    Unchanged,      // 0, 7, above 22: the window stays as it was
    BothDirections, // 1: "Новая" and "Архив", direction free
    PurchaseOnly,   // 2, 6, 9: "Новая", direction purchase and locked
    SaleOnly,       // 3, 5, 8: "Новая" and "Архив", direction sale and locked
    ViewOnly,       // 4, 10 to 22: "Новая" and "Архив" hidden
};
StageView stageView(int stage);

// The stage of any session: ClientDataSetSesTobe2 refreshed and filtered on the session, the
// first row's ID_SESSION_STAGE; 0 when no row matches. The filter is removed again whatever
// happens; errors of the refresh propagate.
int SessionStage(tradingservice::TDModuleInitF &dm, int IdSession);

} // namespace workspace
