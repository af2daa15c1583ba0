#pragma once

#include <QString>

#include <optional>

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

} // namespace workspace
