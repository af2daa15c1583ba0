/*
 * Turns the bid form, or a stored bid, into the lists of 50 texts that the trading service takes
 * by position. BidRecord and EditRecord both start from commonRecord and then fill or overwrite
 * the elements in which filing and editing differ, so their assignments must come after it.
 * PriceCheckRecord picks its values from such a finished record, while ReglamentRecord builds one
 * from named fields of a stored bid and ReglamentCl passes it on for an answer. An element that is
 * not assigned stays an empty text.
 */
#include "bidrecord.h"

#include "money.h"
#include "tradingservice/clientdataset.h"
#include "tradingservice/loader_offerts_intf.h"

namespace workspace {

namespace {

QString valueOf(const EditState &edit)
{
    return numberValueText(edit.text);
}

// Elements that filing and editing fill alike.
QStringList commonRecord(const NewBidForm &f)
{
    QStringList r(kBidRecordSize);
    r[BidQuantity] = valueOf(f.lotValue);
    r[2] = QStringLiteral("1");
    r[5] = f.isPurchase() ? QStringLiteral("1") : QStringLiteral("2");
    r[BidUnit] = f.edIzm.value;
    r[7] = f.good.text;
    r[8] = f.tnved.text;
    r[BidPrice] = valueOf(f.price);
    r[10] = f.addInformation.text;
    r[11] = f.marka.text;
    r[12] = f.size.text;
    r[13] = f.standart.text;
    r[14] = f.firmMade.text;
    // Left empty for a price without VAT; PriceCheckRecord later turns the empty text into "0".
    r[BidVatRate] = f.withNds ? f.ndsRate.text.trimmed() : QString();
    r[16] = f.country.text;
    r[19] = QString::number(f.DeliveryDaysNew);
    // The key is sent when a visible place is required, even if nothing is chosen, or when the
    // lookup shows a text, even if it is hidden; otherwise "0" goes out.
    r[20] = (f.place.visible && f.placeTag == 1) || f.place.hasText() ? f.place.value : QStringLiteral("0");
    r[21] = QString::number(f.DeliveryDayFromNew);
    if (f.okrb.enabled && f.okrb.hasText())
        r[23] = f.okrb.value;
    r[25] = f.deliveryPeriod.text;
    r[BidCurrency] = f.codeVal.value;
    r[27] = f.place.visible ? f.place.text : f.placeText.text;
    if (f.finance.enabled)
        r[28] = f.finance.value;
    r[BidPrepayPercent] = QString::number(f.PrepayPercentNew);
    r[30] = QString::number(f.PrepayDaysNew);
    r[32] = QString::number(f.RemainDaysNew);
    if (f.branch.visible && f.branch.hasText())
        r[33] = f.branch.value;
    r[35] = f.uslPostResult.text;
    r[36] = f.uslOpl.text;
    r[BidGood] = f.good.value;
    r[BidSize] = f.size.value;
    r[BidMarka] = f.marka.value;
    r[BidStandart] = f.standart.value;
    r[43] = f.tnved.value;
    r[44] = f.firmMade.value;
    r[45] = f.country.value;
    r[BidUslPost] = f.uslPost.value;
    r[48] = f.organization.trimmed().compare(u"ДА", Qt::CaseInsensitive) == 0 ? QStringLiteral("1")
                                                                              : QStringLiteral("0");
    return r;
}

bool warehouseAsked(const NewBidForm &f)
{
    return f.isSale() && f.lblSessionType.trimmed() == u"5";
}

// A lookup value as a whole number ("000" → "0"); a value that is no whole number stays.
QString wholeNumber(const QString &value)
{
    const auto d = Decimal::parse(value);
    // "3,5" rounds to 4, differs from it and is returned unchanged; "7,0" equals its rounding and
    // comes back as the number's value text.
    if (!d || *d != d->roundedHalfEven(0))
        return value;
    return d->toValueText();
}

} // namespace

QStringList BidRecord(const NewBidForm &f)
{
    QStringList r = commonRecord(f);
    r[3] = f.sessionId;
    r[4] = f.client.visible ? f.client.value : QString::number(f.firmId);
    r[17] = QString::number(f.traderId);
    r[18] = QString::number(f.firmId);
    r[22] = QStringLiteral("0");
    r[24] = f.Label116;
    if (f.isSale())
        r[34] = f.location.text;
    // The order matters: unit 166 is fixed even if it is also the base unit, and the typed
    // coefficient is used only for a unit that is neither.
    if (f.unitIs(166))
        r[37] = QStringLiteral("0.001");
    else if (f.unitIsBase())
        r[37] = QStringLiteral("1");
    else
        r[37] = valueOf(f.cefEdIzm);
    r[38] = f.subGroup.value;
    // Replaces the key that commonRecord took from the size lookup.
    if (f.sizeBySpecification())
        r[BidSize] = f.sizeIdGenSize1;
    if (f.clientAgreem.visible)
        r[47] = f.clientAgreem.value;
    if (warehouseAsked(f))
        r[49] = valueOf(f.wareHouse);
    return r;
}

QStringList EditRecord(const NewBidForm &f, const EditedBid &bid)
{
    QStringList r = commonRecord(f);
    const bool freeTextSize = sameCode(f.size.value, QString::number(kFreeTextSizeCode));
    r[3] = bid.id_session;
    r[4] = bid.name_client;
    // Only the displayed size changes here; its code in element 40 still comes from the lookup.
    if (freeTextSize)
        r[12] = bid.sizeFreeText;
    r[17] = bid.id_trader;
    r[18] = bid.id_saler;
    r[22] = bid.id_good;
    r[34] = f.location.text;
    r[37] = f.unitIs(168) ? QStringLiteral("1") : valueOf(f.cefEdIzm);
    r[38] = bid.code_subgroup;
    // Covers the seven codes from the good to the country, and must follow commonRecord, which
    // fills them; the delivery condition in 46 keeps its text.
    for (int i = BidGood; i <= 45; ++i)
        r[i] = wholeNumber(r[i]);
    if (warehouseAsked(f))
        r[49] = f.wareHouse.text;
    return r;
}

// The positions are fixed, beginning with an empty text. value() gives an empty text for an index
// beyond the end, so a short record does not fail here.
QStringList PriceCheckRecord(const QStringList &b, const QString &dateReg)
{
    const QString vat = b.value(BidVatRate);
    return {QString(),
            b.value(BidGood),
            b.value(BidMarka),
            b.value(BidSize),
            b.value(BidStandart),
            b.value(BidUslPost),
            b.value(BidPrepayPercent),
            vat.isEmpty() ? QStringLiteral("0") : vat,
            b.value(BidPrice),
            b.value(BidQuantity),
            b.value(BidCurrency),
            b.value(BidUnit),
            dateReg};
}

// Keeps a reference, so the dataset must outlive the returned function; each call reads the row
// that is current at that time.
FieldText currentRowText(const tradingservice::ClientDataSet &dataSet)
{
    return [&dataSet](const QString &field) { return dataSet.asString(field); };
}

std::optional<QStringList> ReglamentRecord(int Status, const FieldText &field)
{
    if (Status != 0 && Status != 1)
        return std::nullopt;
    // Element positions match the bid record's; the direction, element 5, is not listed because
    // its source depends on Status.
    static const std::pair<int, const char16_t *> kFields[] = {
        {1, u"lot_value"},
        {3, u"id_session"},
        {4, u"name_client"},
        {6, u"ed_izm"},
        {9, u"start_price"},
        {17, u"id_trader"},
        {18, u"id_saler"},
        {20, u"vat"},
        {21, u"DELIVERY_DAY_FROM"},
        {22, u"id_good"},
        {23, u"ID_OKRB"},
        {26, u"code_val"},
        {29, u"PREPAY_PERCENT"},
        {34, u"LOCATION"},
        {35, u"DELIVERY_CONDITION"},
        {36, u"usl_opl"},
        {38, u"code_subgroup"},
        {39, u"code_good"},
        {40, u"code_size"},
        {41, u"code_marka"},
        {42, u"code_standart"},
        {43, u"code_ctnved"},
        {44, u"code_firm_made"},
        {45, u"code_countries"},
        {46, u"id_usl_post"},
        {49, u"WAREHOUSE_NUM_REAL"},
    };
    QStringList r(kBidRecordSize);
    for (const auto &[index, name] : kFields)
        r[index] = field(QString::fromUtf16(name));
    if (Status == 0) {
        r[5] = field(QStringLiteral("id_naprav1"));
    } else {
        // Here the direction comes as a word and has to be turned into its code; whatever is not
        // "покупка" becomes "2".
        const bool purchase =
            field(QStringLiteral("id_naprav")).trimmed().compare(u"покупка", Qt::CaseInsensitive) == 0;
        r[5] = purchase ? QStringLiteral("1") : QStringLiteral("2");
    }
    return r;
}

int ReglamentCl(int Status, const FieldText &field, const std::function<int(const QStringList &)> &reglament)
{
    const auto record = ReglamentRecord(Status, field);
    return record ? reglament(*record) : 0;
}

int ReglamentCl(int Status, const tradingservice::ClientDataSet &bids,
                const tradingservice::ILOADER_OFFERTS &service)
{
    return ReglamentCl(Status, currentRowText(bids),
                       [&service](const QStringList &r) { return service.Reglament(r); });
}

} // namespace workspace
