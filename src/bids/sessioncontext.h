#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace workspace {

// The session the trader works in, the firm and the trader: one value, owned by the main
// window and changed there in one call (TCreateOffertF::changeSession); the tabs read it
// through a const reference and the banner's labels only show it. A number the server has
// not given yet is absent, and its label stays empty.
struct SessionContext {
    // The session of the banner ("LblIdSession", "LblDateSession") and its market
    // ("Label116"): taken over whenever a stage opens the window (every stage but 0, 7 and
    // those above 22).
    std::optional<int> session;
    QString sessionDate;
    std::optional<int> market;
    // The session type the new-bid form works with ("lblSessionType"): taken over with the
    // banner only at stages 1, 3, 5 and 8; the others keep the previous session's type.
    std::optional<int> formSessionType;

    // The loaded session: its type ("MylblSessionType"), stage and metal group.
    std::optional<int> sessionType;
    int stage = 0;
    int metalGroup = 0;

    // The firm's documents as the session choice found them (DocFirm: 1 a firm of its own,
    // 2 and 3 a broker, 4 expired) and its residence (FirmRez, 2 for a non-resident).
    int docFirm = 0;
    int firmRez = 0;

    // The signed-in firm and trader.
    int firmId = 0;
    int traderId = 0;
};

// The one owner of the session context (the main window): the tabs and the session choice
// read it and change it through this.
class SessionOwner {
public:
    virtual ~SessionOwner() = default;
    virtual const SessionContext &session() const = 0;
    // Applies change to the context; the owner then shows the new context.
    virtual void changeSession(const std::function<void(SessionContext &)> &change) = 0;
};

// A number of the context as a label shows it and as the service receives it: empty when
// absent.
inline QString shownNumber(std::optional<int> value)
{
    return value ? QString::number(*value) : QString();
}

// A number as the session's list gives it in text: absent when the text is empty.
inline std::optional<int> givenNumber(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    return text.toInt();
}

} // namespace workspace
