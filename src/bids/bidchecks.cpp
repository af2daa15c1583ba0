/*
 * Decides whether a filled-in bid form may be filed and, if so, sends it to the trading service.
 * The small checks only read their arguments and answer with a refusal text or a yes/no; fileBid
 * runs them in a fixed order and the first failure ends the filing with its own status. The record
 * is built after the field, stage and cost checks, and then feeds both the price check and the
 * final Zajav call. Dialogs, service calls and the stage lookup are passed in, so the sequence
 * itself needs neither a window nor a network.
 */
#include "bidchecks.h"

#include "bidrecord.h"
#include "platform/errortext.h"
#include "tradingservice/loader_offerts_intf.h"

namespace workspace {

namespace {

// The fields are limited to minimum 0, so "is 0" and "not above 0" are one case; an
// unreadable text has no value and fails as well.
bool notAboveZero(const EditState &edit)
{
    const auto v = Decimal::parse(edit.text);
    // The test for a missing value must stay first: its short circuit keeps *v from being read
    // when the text did not parse.
    return !v || *v <= Decimal();
}

// For these groups EmptyFields makes the additional information compulsory, but only on a sale.
bool isMetallGroupOfCoke(int group)
{
    return group == 3 || group == 4 || group == 10;
}

} // namespace

std::optional<QString> EmptyFields(const NewBidForm &f)
{
    const QString &A = kEmptyFieldPrefixA;
    const QString &B = kEmptyFieldPrefixB;
    const bool financeWantsOkrb = f.financePrFinance == 1 && f.finance.enabled && f.isPurchase();
    // Row order decides which message wins when several fields are empty. All conditions and texts
    // are evaluated before the loop starts, so a row cannot rely on an earlier one having passed.
    // The two OKRB rows depend on their order: with rows to choose from and the lookup enabled,
    // the first asks for a choice; with okrbRowCount 0 only the second fires and sends the user to
    // the trading office.
    const std::pair<bool, QString> checks[] = {
        {!f.subGroup.hasText(), A + f.subGroupCaption},
        {!f.good.hasText(), A + QStringLiteral("Наименование товара")},
        {!f.marka.hasText(), A + f.markaCaption},
        {!f.size.hasText(), A + f.sizeCaption},
        {!f.standart.hasText(), A + QStringLiteral("Стандарты (ГОСТ, ТУ)")},
        {!f.tnved.hasText(), A + QStringLiteral("Код ТНВЭД")},
        {!f.country.hasText(), A + QStringLiteral("Страна происхождения")},
        {!f.firmMade.hasText(), A + QStringLiteral("Предприятие, изготовитель")},
        {!f.edIzm.hasText(), A + QStringLiteral("Единица измерения")},
        {notAboveZero(f.lotValue), A + QStringLiteral("Количество/объем")},
        {!f.codeVal.hasText(), A + QStringLiteral("Валюта цены")},
        {notAboveZero(f.price), A + QStringLiteral("Цена без НДС")},
        {f.isSale() && !f.location.hasText(), A + QStringLiteral("Местонахождение")},
        {!f.uslPost.hasText(), B + QStringLiteral("Условия поставки")},
        {f.placeText.visible && f.placeTag == 1 && f.placeText.isEmpty(), A + f.placeCaption},
        {f.place.visible && f.placeTag == 1 && !f.place.hasText(), A + f.placeCaption},
        {f.isSale() && f.lblSessionType.trimmed() == u"5" && notAboveZero(f.wareHouse),
         A + QStringLiteral("Номер склада")},
        {f.uslOpl.isEmpty(), B + QStringLiteral("Условия оплаты")},
        {f.deliveryPeriod.isEmpty(), B + QStringLiteral("Срок поставки")},
        {isMetallGroupOfCoke(f.sessionMetallGroup) && f.isSale() && f.addInformation.isEmpty(),
         B + QStringLiteral("Дополнительная информация")},
        {notAboveZero(f.cefEdIzm) && !f.unitIsBase(),
         B + QStringLiteral("Коэффициент приведения в тонны ед. изм. товара")},
        {f.client.visible && !f.client.hasText(), B + QStringLiteral("Фирма-клиент")},
        {f.finance.enabled && !f.finance.hasText(), B + QStringLiteral("Источник финансирования")},
        {financeWantsOkrb && f.okrbRowCount > 0 && f.okrb.enabled && !f.okrb.hasText(),
         B + QStringLiteral("ОКРБ 007-2012")},
        {financeWantsOkrb && !f.okrb.hasText(),
         QStringLiteral("Не указан код ОКРБ 007 - 2012. Обратитесь в управление торгов металлопродукцией")},
        {f.clientAgreem.visible && !f.clientAgreem.hasText(), B + QStringLiteral("Договор")},
    };
    for (const auto &[fails, message] : checks) {
        if (fails)
            return message;
    }
    return std::nullopt;
}

std::optional<QString> stageRefusal(int stage, bool purchase)
{
    if (stage == 4)
        return QStringLiteral("Ваша заявка не принята. Прием заявок завершен.");
    // Stages 3 and 5 close purchases only: stage 3 with a sale falls through both remaining tests
    // and is accepted.
    if ((stage == 3 || stage == 5) && purchase)
        return QStringLiteral("Ваша заявка не принята. Прием заявок на ПОКУПКУ завершен.");
    if ((stage == 2 || stage == 6) && !purchase)
        return QStringLiteral("Ваша заявка не принята. Прием заявок  на ПРОДАЖУ завершен.");
    return std::nullopt;
}

bool lotCostExceedsBound(const Decimal &cost)
{
    return cost > Decimal::powerOfTen(15);
}

bool vatRateMissing(const NewBidForm &form)
{
    return form.withNds && form.ndsRate.isEmpty();
}

std::optional<QString> priceQuestion(const QString &maxPriceAnswer)
{
    if (maxPriceAnswer == u"0")
        return std::nullopt;
    // The tail begins with a space, so it can follow the answer directly; an empty answer leaves
    // the tail alone as the question.
    return maxPriceAnswer + kPriceQuestionTail;
}

QString TradingFilingService::GetMaxPrice(const QStringList &send)
{
    // The sandbox's rules for this operation refuse a MaxPrice that is not empty.
    QString maxPrice; // goes out empty; its returned value is not used
    return m_service.GetMaxPrice(send, maxPrice);
}

QString TradingFilingService::Zajav(const QStringList &send)
{
    return m_service.Zajav(send);
}

FilingOutcome fileBid(const NewBidForm &form, IFilingUi &ui, IBidFilingService &service,
                      const StageOf &stageOf)
{
    using Status = FilingOutcome::Status;
    using Icon = IFilingUi::Icon;
    FilingOutcome out;
    // Shows the text and stores the same text in the outcome, so the two cannot differ. It returns
    // a copy of out, including a record built by then.
    const auto stop = [&](Status status, const QString &caption, const QString &text, Icon icon) {
        ui.showMessage(caption, text, icon);
        out.status = status;
        out.message = text;
        return out;
    };

    if (!ui.askYesNo(kFilingCaption, kFilingQuestion, Icon::Question))
        return out;
    if (const auto missing = EmptyFields(form))
        return stop(Status::FieldMissing, {}, *missing, Icon::None);
    // From here on an exception from the stage lookup, the record building or either service call
    // ends as Failed instead of leaving fileBid.
    try {
        const bool purchase = form.isPurchase();
        if (const auto refusal = stageRefusal(stageOf(form.sessionId.toInt()), purchase))
            return stop(Status::StageRefused, kStageRefusalCaption, *refusal, Icon::Error);
        if (lotCostExceedsBound(Decimal::parseOrZero(form.total.text)))
            return stop(Status::LotTooExpensive, {}, kLotBoundMessage, Icon::None);
        // Set before the VAT and price checks, so those outcomes, and a failure in a service call,
        // still carry the record.
        out.record = BidRecord(form);
        if (vatRateMissing(form))
            return stop(Status::VatRateMissing, {}, kVatRateMissingMessage, Icon::None);
        // Sends a shorter record derived from the full one: the sandbox's rules want 13 strings
        // here and 50 for Zajav.
        const QString maxPrice = service.GetMaxPrice(PriceCheckRecord(out.record, form.ownBidsDateReg));
        if (const auto question = priceQuestion(maxPrice);
            question && !ui.askYesNo(kFilingCaption, *question, Icon::None)) {
            // The user has just answered a question, so this exit fills the outcome directly and
            // shows no further box, unlike stop.
            out.status = Status::PriceDeclined;
            out.message = *question;
            return out;
        }
        return stop(Status::Filed, {}, service.Zajav(out.record), Icon::None);
    } catch (const std::exception &e) {
        return stop(Status::Failed, {}, platform::errorText(e), Icon::Error);
    }
}

FilingOutcome fileBid(const NewBidForm &form, IFilingUi &ui, const tradingservice::ILOADER_OFFERTS &service,
                      const StageOf &stageOf)
{
    // The adapter keeps only a reference to the service and lives for this one call, which is
    // enough because fileBid finishes its calls before returning.
    TradingFilingService calls(service);
    return fileBid(form, ui, calls, stageOf);
}

} // namespace workspace
