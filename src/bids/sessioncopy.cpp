/*
 * Walks the ticked bids and sends on those that the session's stage admits. copyDecision rules on
 * one bid from stage and direction, and copyTicked applies it to each in list order, gathering
 * replies and refusals into one outcome.
 */
#include "sessioncopy.h"

namespace workspace {

CopyDecision copyDecision(int stage, const QString &idNaprav)
{
    switch (stage) {
    case 1:
        return CopyDecision::Copy;
    case 3:
    case 5:
        if (idNaprav == u"продажа")
            return CopyDecision::Copy;
        return idNaprav == u"покупка" ? CopyDecision::PurchaseClosed : CopyDecision::Skip;
    case 2:
    case 6:
        if (idNaprav == u"покупка")
            return CopyDecision::Copy;
        return idNaprav == u"продажа" ? CopyDecision::SaleClosed : CopyDecision::Skip;
    default:
        return CopyDecision::Skip;
    }
}

CopyOutcome copyTicked(int stage, const QList<TickedBid> &bids,
                       const std::function<QString(const QString &)> &copy, const QString &initialReply)
{
    CopyOutcome outcome;
    outcome.reply = initialReply;
    // At stage 3, a sale, a purchase and a sale give sent 2, the third bid's reply and the
    // purchase refusal; a refused bid does not stop the walk.
    for (const TickedBid &bid : bids) {
        switch (copyDecision(stage, bid.idNaprav)) {
        case CopyDecision::Copy:
            outcome.reply = copy(bid.idGood);
            ++outcome.sent;
            break;
        case CopyDecision::PurchaseClosed:
            outcome.refusal = kPurchaseCopyRefused;
            break;
        case CopyDecision::SaleClosed:
            outcome.refusal = kSaleCopyRefused;
            break;
        case CopyDecision::Skip:
            break;
        }
    }
    return outcome;
}

} // namespace workspace
