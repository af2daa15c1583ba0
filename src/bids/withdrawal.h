#pragma once

#include "bidchecks.h"
#include "bidrecord.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace tradingservice {
class ILOADER_OFFERTS;
}

namespace workspace {

// The trading-service calls of withdrawal and restoring.
class IWithdrawalService {
public:
    virtual ~IWithdrawalService() = default;
    virtual QString Limit() = 0;
    virtual QString goodsDoff(const QString &idgood) = 0;
    virtual QString goodsDoffN(const QString &idgood) = 0;
    virtual int Reglament(const QStringList &send) = 0;
};

// IWithdrawalService over the trading-service proxy.
class TradingWithdrawalService : public IWithdrawalService {
public:
    explicit TradingWithdrawalService(const tradingservice::ILOADER_OFFERTS &service) : m_service(service) {}
    QString Limit() override;
    QString goodsDoff(const QString &idgood) override;
    QString goodsDoffN(const QString &idgood) override;
    int Reglament(const QStringList &send) override;

private:
    const tradingservice::ILOADER_OFFERTS &m_service;
};

// The list a command acts on. The value is ReglamentCl's Status for the list.
enum class BidList {
    Own = 0,       // "Мои заявки" (ClientDataSetOLDZAJAV): ticked is is_active 0; withdrawn
    Withdrawn = 1, // "Снятые заявки" (ClientDataSetMIZajav_doff): ticked is is_active 1; restored
};

// Whether a bid of the list carries the tick (is_active "0" on the own list, "1" on the
// withdrawn list; any other text, an empty one included, is no tick).
bool isTicked(BidList list, const FieldText &bid);

// One bid of a list, its fields by name. While the visit lasts it is the list's current row,
// so that the rules record can be read from it.
using BidVisitor = std::function<void(const FieldText &bid)>;
// Walks every bid of a list from the first (not only the rows a grid filter shows), calling
// the visitor for each; a visitor's exception ends the walk and propagates.
using BidWalk = std::function<void(const BidVisitor &visit)>;

// The refusal a walk keeps: only the last one recorded.
enum class WithdrawalRefusal {
    None,
    PurchaseClosed, // stage 3 or 5: purchase bids can no longer change
    SaleClosed,     // stage 2 or 6: sale bids can no longer change
    Deadline,       // Reglament -501 or -101
    OverLimit,      // Reglament -100
};

struct WithdrawalOutcome {
    enum class Status {
        NotConfirmed, // No to the question
        Refused,      // stage 4 (bulk), or the single withdrawal refused; nothing sent
        Done,         // the walk ran to its end, or the single bid was sent; the report shown
        Failed,       // a service or stage call failed; its error was shown
    };
    Status status = Status::NotConfirmed;
    QString limit;                                       // Limit's answer, once asked
    WithdrawalRefusal refusal = WithdrawalRefusal::None; // the last refusal of the walk
    QString reply;                                       // the reply kept (the last one)
    QString message;                                     // the last text shown
};

inline const QString kWithdrawalCaption = QStringLiteral("Снятие заявки");
inline const QString kSingleWithdrawalCaption = QStringLiteral("Снять заявку");

// "Снять заявку (и)" (BidList::Own) and "Восстановить заявки" (BidList::Withdrawn) for the
// ticked bids of a list shown for session idSession: Limit, the session's stage, the
// question, the stage-4 refusal, the walk over the ticked bids (goodsDoff or goodsDoffN,
// refusals by stage and by Reglament), `afterWalk` (the list's reload, when there is one),
// then the report of the refusal and reply kept. Every box goes through `ui`; a failing
// call ends the command with its error shown, the bids already sent staying as they are.
WithdrawalOutcome withdrawTicked(BidList list, int idSession, const BidWalk &walk, IFilingUi &ui,
                                 IWithdrawalService &service, const StageOf &stageOf,
                                 const std::function<void()> &afterWalk = {});

// The report of a walk: the box it shows (caption, text, icon), none when there is nothing
// to say (no refusal and no reply).
struct WithdrawalReport {
    QString caption; // empty: the program's own
    QString text;
    IFilingUi::Icon icon = IFilingUi::Icon::None;
};
std::optional<WithdrawalReport> withdrawalReport(BidList list, WithdrawalRefusal refusal,
                                                 const QString &reply, const QString &limit);

// "Снять заявку" of the context menu on one own bid (of a session idSession), without a
// question: every refusal that holds is shown (stage 4; purchase in stage 3 or 5; sale in
// stage 2 or 6; a purchase whose Reglament is -100, with the limit asked then); when none
// does, goodsDoff and its reply.
WithdrawalOutcome withdrawOne(const FieldText &bid, int idSession, IFilingUi &ui, IWithdrawalService &service,
                              const StageOf &stageOf);

} // namespace workspace
