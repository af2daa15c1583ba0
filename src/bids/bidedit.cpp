/*
 * Decides whether a stored bid may be edited and carries its changes to the trading service.
 * editRefusal runs before the window opens; saveEditedBid runs on saving, asks for the stage again
 * and goes through the checks on the form before the price check and the update. The record built
 * by EditRecord serves both of these, so they see the same values. Rules return a refusal as an
 * optional text, where no value means go on, and saveEditedBid shows it to the user.
 */
#include "bidedit.h"

#include "money.h"
#include "platform/errortext.h"
#include "tradingservice/loader_offerts_intf.h"

namespace workspace {

namespace {

bool sameText(const QString &a, const char16_t *b)
{
    return a.trimmed().compare(QString::fromUtf16(b), Qt::CaseInsensitive) == 0;
}

// A warehouse number or coefficient that is missing, unreadable or not above 0.
bool notAboveZero(const EditState &edit)
{
    const auto v = Decimal::parse(edit.text);
    return !v || *v <= Decimal();
}

const QString kEditDeadlineMessage =
    QStringLiteral("Истек срок редактирования заявок на покупку (см. п.2.4 Регламента биржевых торгов в "
                   "секции металлопродукции, код ТН ВЭД ЕАЭС - 7308)");
const QString kEditClosedMessage = QStringLiteral("Закрыта стадия редактирования заявок");

} // namespace

bool isPurchaseText(const QString &idNaprav)
{
    return sameText(idNaprav, u"покупка");
}

bool isSaleText(const QString &idNaprav)
{
    return sameText(idNaprav, u"продажа");
}

// The calls are made lazily and in this order: the limit is fetched only after the answer -100,
// and a sale starts directly at the stage. At stage 3 a purchase is refused and a sale goes on, at
// stage 2 it is the other way round, and stage 4 refuses both.
std::optional<QString> editRefusal(const QString &idNaprav, const EditOpeningCalls &calls)
{
    const bool purchase = isPurchaseText(idNaprav);
    if (purchase) {
        const int answer = calls.reglament();
        if (reglamentDeadlinePassed(answer))
            return kEditDeadlineMessage;
        if (answer == kReglamentAboveLimit)
            return QStringLiteral("Невозможно редактировать заявку на покупку свыше ") + calls.limit();
    }
    const int stage = calls.stage();
    if ((stage == 3 || stage == 5) && purchase)
        return QStringLiteral(
            "Вы не можете редактировать заявку на ПОКУПКУ. Прием заявок на покупку завершен");
    if (stage == 4)
        return kEditClosedMessage;
    // Tested by its own text rather than as "not a purchase": a direction that is neither text is
    // refused only at stage 4, whereas editStageRefusal counts all that is not a purchase as a
    // sale.
    if ((stage == 2 || stage == 6) && isSaleText(idNaprav))
        return QStringLiteral(
            "Вы не можете редактировать заявку на ПРОДАЖУ. Прием заявок на продажу завершен");
    return std::nullopt;
}

std::optional<QString> editStageRefusal(int stage, bool purchase)
{
    if (stage == 4)
        return kEditClosedMessage;
    if ((stage == 3 || stage == 5) && purchase)
        return QStringLiteral(
            "Вы не можете отредактировать заявку на покупку. завершен прием заявок  на покупку");
    if ((stage == 2 || stage == 6) && !purchase)
        return QStringLiteral(
            "Вы не можете отредактировать заявку на продажу. завершен прием заявок  на продажу");
    return std::nullopt;
}

bool editLotExceedsBound(const NewBidForm &form)
{
    const Decimal price = Decimal::parseOrZero(form.price.text);
    const Decimal quantity = Decimal::parseOrZero(form.lotValue.text);
    return lotCostExceedsBound(price * quantity);
}

std::optional<QString> editEmptyFields(const NewBidForm &f, const EditedBid &bid, const EditContext &context)
{
    const QString &A = kEmptyFieldPrefixA;
    const QString &B = kEmptyFieldPrefixB;
    // Compared through sameCode, so "3002,0" selects the free-text size as well; then the size
    // lookup is not consulted and only bid.sizeFreeText counts.
    const bool freeTextSize = sameCode(f.size.value, QString::number(kFreeTextSizeCode));
    const bool sizeMissing = freeTextSize ? bid.sizeFreeText.trimmed().isEmpty() : !f.size.hasText();
    // Two rows below use this. With rows in the classifier list and its control enabled, an empty
    // code gives the plain field message; otherwise the later row tells the user whom to turn to.
    const bool financeWantsOkrb = f.financePrFinance == 1 && f.finance.enabled && f.isPurchase();
    // The coefficient is taken when it has a value above 0; the tonne needs none.
    const bool coefficientMissing = notAboveZero(f.cefEdIzm) && !f.unitIs(168);
    // The order of the rows decides which message appears when several fields are wrong. All
    // conditions and texts are worked out before the loop looks at the first, so a condition must
    // be harmless to evaluate even when an earlier row fails.
    const std::pair<bool, QString> checks[] = {
        {!f.good.hasText(), B + QStringLiteral("Наименование товара")},
        {!f.country.hasText(), B + QStringLiteral("Страна происхождения товара")},
        {!f.firmMade.hasText(), B + QStringLiteral("Предприятие, изготовитель товара")},
        {sizeMissing, B + f.sizeCaption},
        {!f.marka.hasText(), B + f.markaCaption},
        {!f.standart.hasText(), B + QStringLiteral("Стандарты (ГОСТ, ТУ)")},
        {!f.tnved.hasText(), B + QStringLiteral("Код ТНВЭД")},
        {!f.edIzm.hasText(), B + QStringLiteral("Единица измерения количества товара")},
        {f.uslOpl.isEmpty(), B + QStringLiteral("Условия оплаты")},
        {f.deliveryPeriod.isEmpty(), B + QStringLiteral("Срок поставки")},
        {f.lotValue.isEmpty(), B + QStringLiteral("Количество/объем")},
        {!f.codeVal.hasText(), B + QStringLiteral("Валюта цены")},
        {f.price.isEmpty(), B + QStringLiteral("Цена без НДС")},
        {!f.uslPost.hasText(), B + QStringLiteral("Условия поставки")},
        {financeWantsOkrb && f.okrbRowCount > 0 && f.okrb.enabled && !f.okrb.hasText(),
         B + QStringLiteral("ОКРБ 007-2012")},
        {f.finance.enabled && !f.finance.hasText(), B + QStringLiteral("Источник финансирования")},
        {financeWantsOkrb && !f.okrb.hasText(),
         QStringLiteral("Не указан код ОКРБ 007 - 2012. Обратитесь в управление торгов металлопродукцией")},
        {f.isSale() && context.mainSessionType.trimmed() == u"5" && notAboveZero(f.wareHouse),
         A + QStringLiteral("Номер склада")},
        {f.isSale() && !f.location.hasText(), B + QStringLiteral("Местонахождение товара")},
        {f.place.visible && !f.place.hasText() && f.placeTag == 1, B + f.placeCaption},
        {f.placeText.visible && f.placeText.isEmpty() && f.placeTag == 1, B + f.placeCaption},
        {coefficientMissing, B + QStringLiteral("Коэф. приведения в тонны ед. изм. товара")},
    };
    for (const auto &[fails, message] : checks) {
        if (fails)
            return message;
    }
    return std::nullopt;
}

QString TradingEditingService::GetMaxPrice(const QStringList &send)
{
    QString maxPrice; // goes out empty; its returned value is not used
    return m_service.GetMaxPrice(send, maxPrice);
}

QString TradingEditingService::updateGood(const QStringList &send1)
{
    return m_service.updateGood(send1);
}

EditOutcome saveEditedBid(const NewBidForm &form, const EditedBid &bid, const EditContext &context,
                          IFilingUi &ui, IBidEditingService &service, const StageOf &stageOf)
{
    using Status = EditOutcome::Status;
    using Icon = IFilingUi::Icon;
    EditOutcome out;
    // Shows the text and records it in `out`, which it changes by reference; the returned copy is
    // what the caller gets.
    const auto stop = [&](Status status, const QString &text, Icon icon = Icon::None) {
        ui.showMessage({}, text, icon);
        out.status = status;
        out.message = text;
        return out;
    };

    if (!ui.askYesNo(kFilingCaption, kFilingQuestion, Icon::Question))
        return out;
    try {
        if (const auto refusal = editStageRefusal(stageOf(context.idSessionCur), form.isPurchase()))
            return stop(Status::StageRefused, *refusal);
        if (editLotExceedsBound(form))
            return stop(Status::LotTooExpensive, kLotBoundMessage);
        if (const auto missing = editEmptyFields(form, bid, context))
            return stop(Status::FieldMissing, *missing);
        // Built before the VAT check, so refusals from here on carry the record as well.
        out.record = EditRecord(form, bid);
        if (vatRateMissing(form))
            return stop(Status::VatRateMissing, kVatRateMissingMessage);
        // This looks at the window's own session type and needs a visible place, while the row in
        // editEmptyFields reads the main window's label and ignores the place; either can stop a
        // sale alone.
        if (form.isSale() && form.lblSessionType.trimmed() == u"5" && form.place.visible &&
            notAboveZero(form.wareHouse))
            return stop(Status::WareHouseMissing, QStringLiteral("Введите номер склада!!"));
        const QString maxPrice = service.GetMaxPrice(PriceCheckRecord(out.record, context.dateReg));
        // No question means the price raised no objection; a Yes goes on to updateGood.
        if (const auto question = priceQuestion(maxPrice);
            question && !ui.askYesNo(kFilingCaption, *question, Icon::None)) {
            out.status = Status::PriceDeclined;
            out.message = *question;
            return out;
        }
        // updateGood runs before `stop` is entered, so if it throws a std::exception, neither Sent
        // nor an answer is recorded and the handler below reports Failed.
        return stop(Status::Sent, service.updateGood(out.record));
    } catch (const std::exception &e) {
        return stop(Status::Failed, platform::errorText(e), Icon::Error);
    }
}

} // namespace workspace
