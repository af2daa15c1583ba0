#pragma once

#include <QList>
#include <QString>

#include <functional>

namespace workspace {

// Copying ticked bids into the current session (the archive's copy, the own bids' transfer):
// what the current session's stage does with a bid of a direction ("покупка" or "продажа").
enum class CopyDecision {
    Copy,           // sent to the server
    PurchaseClosed, // refused: the session takes no more purchases
    SaleClosed,     // refused: the session takes no more sales
    Skip,           // neither sent nor refused (stages outside the table)
};
// Stage 1 copies both directions; 3 and 5 copy sales and refuse purchases; 2 and 6 copy
// purchases and refuse sales; any other stage, or a direction that reads neither way, does
// nothing with the bid. Stage 4 is refused as a whole before any walk (kCopyStageClosed).
CopyDecision copyDecision(int stage, const QString &idNaprav);

inline const QString kCopyStageClosed =
    QStringLiteral("Закрыт прием заявок. Вы не можете подать заявку на данную торговую сессию");
inline const QString kPurchaseCopyRefused =
    QStringLiteral("Вы не смогли скопировать заявки на ПОКУПКУ. Прием заявок на покупку завершен");
inline const QString kSaleCopyRefused =
    QStringLiteral("Вы не смогли скопировать заявки на ПРОДАЖУ. Прием заявок на продажу завершен");
// The archive's reply when no ticked bid was sent.
inline const QString kNothingCopied =
    QStringLiteral("НЕ скопированы заявки (выделите зявки для копирования)");

// One ticked bid of a list, in the list's order.
struct TickedBid {
    QString idGood;
    QString idNaprav;
};

struct CopyOutcome {
    QString reply;   // the server's last reply, or the initial text when nothing was sent
    QString refusal; // the last refusal by direction, empty when none
    int sent = 0;
    // What the user is shown: the reply, three blanks, the refusal.
    QString message() const { return reply + QStringLiteral("   ") + refusal; }
};

// Sends every ticked bid that the stage lets through with `copy` (its reply replaces the
// previous one) and keeps the last refusal. `copy` may throw: the walk ends there and the
// failure propagates (bids already copied stay copied).
CopyOutcome copyTicked(int stage, const QList<TickedBid> &bids,
                       const std::function<QString(const QString &)> &copy, const QString &initialReply);

} // namespace workspace
