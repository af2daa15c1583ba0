#pragma once

#include "bidform.h"
#include "money.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tradingservice {
class ILOADER_OFFERTS;
}

namespace workspace {

// The field checks of "Подать заявку", in their fixed order: the message of the first
// failing check (prefix and the field's label as the form shows it), none when all pass.
std::optional<QString> EmptyFields(const NewBidForm &form);
inline const QString kEmptyFieldPrefixA = QStringLiteral("Заполните поле  ");
inline const QString kEmptyFieldPrefixB = QStringLiteral("Заполните поле   ");

// Refusal of a new bid by the chosen session's stage (error box, caption
// kStageRefusalCaption); none when the stage lets the bid through. Only stages 2 to 6 are
// checked: in stages 8 and 9 the direction lookup is locked to the allowed direction.
std::optional<QString> stageRefusal(int stage, bool purchase);
inline const QString kStageRefusalCaption = QStringLiteral("Подача новой заявки");

// The lot's cost (the form's total) may not exceed 10^15; exactly 10^15 is accepted.
bool lotCostExceedsBound(const Decimal &cost);
inline const QString kLotBoundMessage = QStringLiteral(
    "Уменьшите цену заявки или объем. Стоимость лота не может быть больше 1 000 000 000 000 000");

// "С НДС" chosen and no rate: the bid is not filed.
bool vatRateMissing(const NewBidForm &form);
inline const QString kVatRateMissingMessage = QStringLiteral("Введите ставку НДС");

inline const QString kFilingCaption = QStringLiteral("Подать заявку");
inline const QString kFilingQuestion = QStringLiteral("Вы действительно хотите подать заявку?");
inline const QString kPriceQuestionTail =
    QStringLiteral(" Вы действительно хотите сохранить заявку с такой ценой?");

// GetMaxPrice's answer: exactly "0" lets the bid go on; any other text (empty, "0 ", a
// warning) is put before kPriceQuestionTail and asked.
std::optional<QString> priceQuestion(const QString &maxPriceAnswer);

// The message boxes of filing. The window implements it with QMessageBox; tests record.
class IFilingUi {
public:
    enum class Icon { None, Question, Error };
    virtual ~IFilingUi() = default;
    // A Yes/No question; true for Yes.
    virtual bool askYesNo(const QString &caption, const QString &text, Icon icon) = 0;
    // A message with an OK button; an empty caption means the program's own.
    virtual void showMessage(const QString &caption, const QString &text, Icon icon) = 0;
};

// The two trading-service calls of filing.
class IBidFilingService {
public:
    virtual ~IBidFilingService() = default;
    virtual QString GetMaxPrice(const QStringList &send) = 0;
    virtual QString Zajav(const QStringList &send) = 0;
};

// IBidFilingService over the trading-service proxy.
class TradingFilingService : public IBidFilingService {
public:
    explicit TradingFilingService(const tradingservice::ILOADER_OFFERTS &service) : m_service(service) {}
    QString GetMaxPrice(const QStringList &send) override;
    QString Zajav(const QStringList &send) override;

private:
    const tradingservice::ILOADER_OFFERTS &m_service;
};

// SessionStage of a session.
using StageOf = std::function<int(int idSession)>;

struct FilingOutcome {
    enum class Status {
        NotConfirmed,    // No to "Вы действительно хотите подать заявку?"
        FieldMissing,    // EmptyFields failed
        StageRefused,    // the session's stage does not take the direction
        LotTooExpensive, // the total is above 10^15
        VatRateMissing,  // "С НДС" without a rate
        PriceDeclined,   // No to GetMaxPrice's warning
        Filed,           // Zajav answered (success or refusal in the server's words)
        Failed,          // a service or stage call failed; the error was shown
    };
    Status status = Status::NotConfirmed;
    QString message;    // the last text shown (Zajav's answer for Filed), empty for NotConfirmed
    QStringList record; // the bid record, once built
};

// "Подать заявку": the question, the field checks, the stage refusals, the lot bound, the
// bid record, the VAT rate, the price check and Zajav, each message through `ui`. The form
// is only read: it keeps its contents for a similar bid.
FilingOutcome fileBid(const NewBidForm &form, IFilingUi &ui, IBidFilingService &service,
                      const StageOf &stageOf);
FilingOutcome fileBid(const NewBidForm &form, IFilingUi &ui, const tradingservice::ILOADER_OFFERTS &service,
                      const StageOf &stageOf);

} // namespace workspace
