#pragma once

// Editing a stored bid: whether "Редактировать заявку" may open the edit window for the focused
// own bid, and what "Изменить заявку" checks and sends. The edit window fills a NewBidForm from
// its own controls (see EditRecord in bidrecord.h).

#include "bidchecks.h"
#include "bidform.h"
#include "bidrecord.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tradingservice {
class ILOADER_OFFERTS;
}

namespace workspace {

// id_naprav of a stored bid: "покупка" or "продажа".
bool isPurchaseText(const QString &idNaprav);
bool isSaleText(const QString &idNaprav);

// The calls that opening makes, each only when the rule before it let the bid through.
struct EditOpeningCalls {
    std::function<int()> reglament; // ReglamentCl(0) on the focused own bid
    std::function<QString()> limit; // Limit
    std::function<int()> stage;     // SessionStage(IdSessionCur)
};

// "Редактировать заявку" on the focused own bid: the message that refuses the edit (the window
// is not created), none when the window opens. A purchase asks the rules check first (deadline
// passed, above the limit), then the viewed session's stage refuses by the bid's direction.
// Service failures propagate.
std::optional<QString> editRefusal(const QString &idNaprav, const EditOpeningCalls &calls);

// What saving reads besides the window's controls.
struct EditContext {
    int idSessionCur = 0;    // the session whose own bids are shown (IdSessionCur)
    QString dateReg;         // DATE_REG of the current session row (ClientDataSetSesTobe)
    QString mainSessionType; // the main window's session-type label (lblSessionType)
};

// "Изменить заявку"'s field checks after the lot bound, in their order: the message of the
// first that fails, none when all pass. `form` holds the edit window's controls; its captions
// are the window's labels.
std::optional<QString> editEmptyFields(const NewBidForm &form, const EditedBid &bid,
                                       const EditContext &context);

// The stage refusal of a save: the window closes and nothing is sent.
std::optional<QString> editStageRefusal(int stage, bool purchase);

// price × quantity (the fields' values, no VAT) above 10^15. Unreadable texts throw MoneyError.
bool editLotExceedsBound(const NewBidForm &form);

// The two trading-service calls of saving.
class IBidEditingService {
public:
    virtual ~IBidEditingService() = default;
    virtual QString GetMaxPrice(const QStringList &send) = 0;
    virtual QString updateGood(const QStringList &send1) = 0;
};

// IBidEditingService over the trading-service proxy.
class TradingEditingService : public IBidEditingService {
public:
    explicit TradingEditingService(const tradingservice::ILOADER_OFFERTS &service) : m_service(service) {}
    QString GetMaxPrice(const QStringList &send) override;
    QString updateGood(const QStringList &send1) override;

private:
    const tradingservice::ILOADER_OFFERTS &m_service;
};

struct EditOutcome {
    enum class Status {
        NotConfirmed,     // No to "Вы действительно хотите подать заявку?"
        StageRefused,     // the session's stage no longer takes the edit: the window closes
        LotTooExpensive,  // price × quantity above 10^15
        FieldMissing,     // a field check failed
        VatRateMissing,   // "С НДС" without a rate
        WareHouseMissing, // "Введите номер склада!!"
        PriceDeclined,    // No to GetMaxPrice's warning
        Sent,             // updateGood answered (the server's words shown): the window closes
        Failed,           // a call failed; the error was shown and the window stays open
    };
    Status status = Status::NotConfirmed;
    QString message;    // the last text shown (updateGood's answer for Sent)
    QStringList record; // the edit record, once built

    bool closesWindow() const { return status == Status::StageRefused || status == Status::Sent; }
};

// "Изменить заявку": the question, the stage refusals, the lot bound, the field checks, the
// edit record, the VAT rate, the warehouse, the price check and updateGood, each message
// through `ui`.
EditOutcome saveEditedBid(const NewBidForm &form, const EditedBid &bid, const EditContext &context,
                          IFilingUi &ui, IBidEditingService &service, const StageOf &stageOf);

} // namespace workspace
