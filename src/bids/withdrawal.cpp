/*
 * Withdraws bids or restores withdrawn ones, for all ticked bids of a list or for a single own
 * bid. The bulk command gets the limit and the stage, asks for confirmation and hands a TickedWalk
 * to the caller's row walk; this visitor decides per bid whether to send it and writes the latest
 * refusal and reply into the outcome it shares with the command. Afterwards withdrawalReport turns
 * those two into at most one box. The single command shows its refusals at once and sends only
 * when there was none.
 */
#include "withdrawal.h"

#include "platform/errortext.h"
#include "tradingservice/loader_offerts_intf.h"

namespace workspace {

namespace {

using Icon = IFilingUi::Icon;
using Status = WithdrawalOutcome::Status;

const QString kPurchase = QStringLiteral("покупка");
const QString kSale = QStringLiteral("продажа");
const QString kDeadlineRule =
    QStringLiteral("Истек срок подачи\\снятия\\редактирования заявок на покупку (см. п.2.4 Регламента "
                   "биржевых торгов в секции ");
const QString kDeadlineRuleEnd = QStringLiteral("металлопродукции, код ТН ВЭД ЕАЭС - 7308)");

// The texts of the two bulk commands.
struct BulkTexts {
    QString questionCaption;
    QString question;
    QString stageClosed;
    QString purchaseClosed;
    QString saleClosed;
    QString deadlineAfterReply; // put after the reply
    QString deadlineAlone;
    QString overLimitAfterReply; // put after the reply, before " свыше " and the limit
    QString overLimitAlone;      // put before the limit
};

// Built on the first call and kept until the program ends, so the reference may be held. Texts put
// after a reply begin with their own blank or comma, as nothing is inserted between.
const BulkTexts &textsOf(BidList list)
{
    static const BulkTexts withdraw{
        QStringLiteral("снять заявки"),
        QStringLiteral("Вы действительно хотите снять  заявки?"),
        QStringLiteral("Вы не можете снять заявку . Прием заявок завершен."),
        QStringLiteral("Вы не можете снять заявку на покупку . Прием заявок на покупку завершен."),
        QStringLiteral("Вы не можете снять заявку на продажу . Прием заявок на продажу завершен."),
        QStringLiteral(" кроме заявок  на покупку . ") + kDeadlineRule + kDeadlineRuleEnd,
        QStringLiteral("Вы не можете снять заявку на покупку . ") + kDeadlineRule + kDeadlineRuleEnd,
        QStringLiteral(", кроме заявок на покупку "),
        QStringLiteral("Вы не можете снять заявку на покупку  свыше "),
    };
    static const BulkTexts restore{
        QStringLiteral("восстановить заявки"),
        QStringLiteral("Вы действительно хотите восстановить  заявки?"),
        QStringLiteral("Вы не можете восстановить заявку . Прием заявок завершен."),
        QStringLiteral("Вы не можете восстановить заявку на покупку . Прием заявок на покупку завершен."),
        QStringLiteral("Вы не можете восстановить заявку на продажу . Прием заявок на продажу завершен."),
        QStringLiteral(" и кроме заявок  на покупку . ") + kDeadlineRule + kDeadlineRuleEnd,
        QStringLiteral("Вы не можете восстановить заявку на покупку . ") + kDeadlineRule + kDeadlineRuleEnd,
        QStringLiteral(" и кроме заявок на покупку "),
        QStringLiteral("Вы не можете восстановить заявку на покупку  свыше "),
    };
    return list == BidList::Own ? withdraw : restore;
}

QString direction(const FieldText &bid)
{
    return bid(QStringLiteral("id_naprav"));
}

// The enum value doubles as the status handed to ReglamentCl, so BidList's numbers are not free to
// change.
int rulesCheck(BidList list, const FieldText &bid, IWithdrawalService &service)
{
    return ReglamentCl(int(list), bid,
                       [&service](const QStringList &send) { return service.Reglament(send); });
}

// The walk over the ticked bids: what each one's stage and direction make of it.
class TickedWalk {
public:
    TickedWalk(BidList list, int stage, IWithdrawalService &service, WithdrawalOutcome &out)
        : m_list(list), m_stage(stage), m_service(service), m_out(out)
    {
    }

    void operator()(const FieldText &bid)
    {
        if (!isTicked(m_list, bid))
            return;
        const QString naprav = direction(bid);
        // Stages 3 and 5 are closed to purchases, 2 and 6 to sales. There a direction that is
        // neither word is passed over without a refusal, whereas stage 1 sends it.
        switch (m_stage) {
        case 3:
        case 5:
            if (naprav == kSale)
                send(bid);
            if (naprav == kPurchase)
                m_out.refusal = WithdrawalRefusal::PurchaseClosed;
            break;
        case 2:
        case 6:
            if (naprav == kPurchase)
                checkThenSend(bid);
            if (naprav == kSale)
                m_out.refusal = WithdrawalRefusal::SaleClosed;
            break;
        case 1:
            if (naprav == kPurchase)
                checkThenSend(bid);
            else
                send(bid);
            break;
        // Nothing is sent or recorded in other stages, so the command ends with Done and no box.
        // withdrawTicked returns before the walk in stage 4.
        default:
            break;
        }
    }

private:
    void checkThenSend(const FieldText &bid)
    {
        // A refused bid does not stop the walk. A later refusal replaces this one, while a later
        // successful send leaves it in place, which is how the report can join a reply with a
        // refusal.
        const int answer = rulesCheck(m_list, bid, m_service);
        if (reglamentDeadlinePassed(answer))
            m_out.refusal = WithdrawalRefusal::Deadline;
        else if (answer == kReglamentAboveLimit)
            m_out.refusal = WithdrawalRefusal::OverLimit;
        else
            send(bid);
    }

    void send(const FieldText &bid)
    {
        const QString id = bid(QStringLiteral("id_good"));
        if (m_list == BidList::Own) {
            m_out.reply = m_service.goodsDoff(id);
        } else {
            m_out.reply = m_service.goodsDoffN(id);
            // Added to the fresh reply of this call, so the note does not pile up over several
            // bids.
            if (m_stage == 1)
                m_out.reply += QStringLiteral(" (кроме отклоненных отделом)");
        }
    }

    BidList m_list;
    int m_stage;
    IWithdrawalService &m_service;
    // A reference, because BidVisitor is a std::function and stores a copy of the walk object;
    // each copy still writes to the command's own outcome.
    WithdrawalOutcome &m_out;
};

} // namespace

QString TradingWithdrawalService::Limit()
{
    return m_service.Limit();
}

QString TradingWithdrawalService::goodsDoff(const QString &idgood)
{
    return m_service.goodsDoff(idgood);
}

QString TradingWithdrawalService::goodsDoffN(const QString &idgood)
{
    return m_service.goodsDoffN(idgood);
}

int TradingWithdrawalService::Reglament(const QStringList &send)
{
    return m_service.Reglament(send);
}

bool isTicked(BidList list, const FieldText &bid)
{
    // The text is compared, not a number: an empty is_active would convert to 0 and count as
    // ticked on the own list.
    return bid(QStringLiteral("is_active")) == (list == BidList::Own ? u"0" : u"1");
}

std::optional<WithdrawalReport> withdrawalReport(BidList list, WithdrawalRefusal refusal,
                                                 const QString &reply, const QString &limit)
{
    const BulkTexts &t = textsOf(list);
    const bool replyKept = !reply.isEmpty();
    switch (refusal) {
    // The two closed-stage texts stand alone; a reply gathered from other bids stays in the
    // outcome but is not put in the box.
    case WithdrawalRefusal::PurchaseClosed:
        return WithdrawalReport{kWithdrawalCaption, t.purchaseClosed, Icon::Error};
    case WithdrawalRefusal::SaleClosed:
        return WithdrawalReport{kWithdrawalCaption, t.saleClosed, Icon::Error};
    case WithdrawalRefusal::Deadline:
        return WithdrawalReport{{}, replyKept ? reply + t.deadlineAfterReply : t.deadlineAlone, Icon::None};
    case WithdrawalRefusal::OverLimit:
        // On the own list with limit "500", no reply gives a text ending in "свыше 500"; the reply
        // "Готово" gives one starting "Готово, кроме заявок на покупку".
        return WithdrawalReport{{},
                                replyKept ? reply + t.overLimitAfterReply + QStringLiteral(" свыше ") + limit
                                          : t.overLimitAlone + limit,
                                Icon::None};
    case WithdrawalRefusal::None:
        break;
    }
    if (replyKept)
        return WithdrawalReport{{}, reply, Icon::None};
    return std::nullopt;
}

WithdrawalOutcome withdrawTicked(BidList list, int idSession, const BidWalk &walk, IFilingUi &ui,
                                 IWithdrawalService &service, const StageOf &stageOf,
                                 const std::function<void()> &afterWalk)
{
    const BulkTexts &t = textsOf(list);
    WithdrawalOutcome out;
    const auto show = [&](const QString &caption, const QString &text, Icon icon) {
        ui.showMessage(caption, text, icon);
        out.message = text;
    };
    try {
        // The limit first, on every press, whatever the answer to the question.
        out.limit = service.Limit();
        const int stage = stageOf(idSession);
        if (!ui.askYesNo(t.questionCaption, t.question, Icon::Question))
            return out;
        // Answered here with one box for the whole list; neither the walk nor the reload runs.
        if (stage == 4) {
            show(kWithdrawalCaption, t.stageClosed, Icon::Error);
            out.status = Status::Refused;
            return out;
        }
        walk(TickedWalk(list, stage, service, out));
        // Tested because calling an empty std::function throws. A reload that throws ends in
        // Failed like a failed send, and the report is then not shown.
        if (afterWalk)
            afterWalk();
    } catch (const std::exception &e) {
        show({}, platform::errorText(e), Icon::Error);
        out.status = Status::Failed;
        return out;
    }
    // Done says that the walk finished, not that a bid went through; out.refusal and out.reply
    // tell more.
    out.status = Status::Done;
    if (const auto report = withdrawalReport(list, out.refusal, out.reply, out.limit))
        show(report->caption, report->text, report->icon);
    return out;
}

WithdrawalOutcome withdrawOne(const FieldText &bid, int idSession, IFilingUi &ui, IWithdrawalService &service,
                              const StageOf &stageOf)
{
    // NotConfirmed is only the starting value here; each return below sets another status.
    // out.refusal stays None, so a refusal shows only in status and message.
    WithdrawalOutcome out;
    const auto show = [&](const QString &caption, const QString &text, Icon icon) {
        ui.showMessage(caption, text, icon);
        out.message = text;
    };
    try {
        const int stage = stageOf(idSession);
        // Anything but the purchase word is treated as a sale, so in stage 2 a bid with an empty
        // direction is refused here, while the bulk walk passes it over.
        const bool purchase = direction(bid) == kPurchase;
        bool blocked = false;
        const auto refuse = [&](const QString &caption, const QString &text, Icon icon) {
            show(caption, text, icon);
            blocked = true;
        };
        // No test returns early, so the user sees each reason: a purchase in stage 5 above the
        // limit gets two boxes, and out.message keeps the second.
        if (stage == 4)
            refuse(kSingleWithdrawalCaption,
                   QStringLiteral("Невозможно снять заявку. Прием заявок завершен."), Icon::Error);
        if ((stage == 3 || stage == 5) && purchase)
            refuse(kSingleWithdrawalCaption,
                   QStringLiteral("Невозможно снять заявку. Прием заявок на ПОКУПКУ завершен."), Icon::Error);
        if ((stage == 2 || stage == 6) && !purchase)
            refuse(kSingleWithdrawalCaption,
                   QStringLiteral("Невозможно снять заявку. Прием заявок  на ПРОДАЖУ завершен."),
                   Icon::Error);
        // Only the limit blocks here; a passed deadline is left to the server.
        if (purchase && rulesCheck(BidList::Own, bid, service) == kReglamentAboveLimit) {
            out.limit = service.Limit();
            refuse({}, QStringLiteral("Невозможно снять заявку на покупку свыше ") + out.limit, Icon::None);
        }
        if (blocked) {
            out.status = Status::Refused;
            return out;
        }
        out.reply = service.goodsDoff(bid(QStringLiteral("id_good")));
    } catch (const std::exception &e) {
        show({}, platform::errorText(e), Icon::Error);
        out.status = Status::Failed;
        return out;
    }
    out.status = Status::Done;
    show({}, out.reply, Icon::None);
    return out;
}

} // namespace workspace
