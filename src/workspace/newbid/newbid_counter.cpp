// Counter-bids: a bid of a registry copied into the new-bid form with the other direction.
#include "newbid.h"

#include "newbid_numbers.h"

#include "workspace/common/lookupcombo.h"
#include "workspace/common/messages.h"

#include "tradingservice/dmoduleinit.h"

#include <QLineEdit>

namespace workspace {

using tradingservice::ClientDataSet;

namespace {

constexpr int kFreeTextSize = 3002;
constexpr int kProcurementSessionType = 8;
constexpr int kWarehouseLocation = 3; // the exchange's warehouse, for warehouse sessions

// A field the dataset lacks, or a dataset with no rows, reads as an empty string, so toInt() on
// the result gives 0 and a registry with fewer columns can still be copied.
QString text(const ClientDataSet &bid, const char *field)
{
    const int f = bid.fieldIndex(QLatin1String(field));
    return f < 0 || bid.isEmpty() ? QString() : bid.asString(QLatin1String(field));
}

} // namespace

// With answeringSale the form is turned to direction 1, otherwise to direction 2. A message has
// been shown before each false return. In both branches the lists are reloaded first and the
// amounts, size and terms set afterwards, because reloadGoodLists reopens the very lists those
// values are chosen from.
bool NewBidTab::counterBid(const ClientDataSet &bid, bool answeringSale)
{
    if (answeringSale) {
        // A size with this code exists only as text. It is refused here before the form is
        // touched, while the other direction accepts it and chooses the size by its text.
        if (text(bid, "code_size").toInt() == kFreeTextSize) {
            tell(QStringLiteral("Невозможно подать встречную заявку на покупку"));
            return false;
        }
        Idadd = 1;
        BusyCursor busy;
        m_dm.wsIdSubGroup = text(bid, "code_subgroup");
        if (m_dm.wsIdSubGroup.isEmpty()) {
            // The busy cursor is given up before the message, which waits for the user.
            busy.release();
            tell(QStringLiteral("невозможно подать встречную"));
            return false;
        }
        CBxNaprav1->setValue(1);
        OpenUslPost();
        NapravNewGood(1);
        reloadGoodLists(bid);
        // reloadGoodLists reopens the size and ОКРБ lists but chooses nothing in them, since the
        // two directions treat both differently.
        cxLCBSizeGood->setValue(text(bid, "code_size"));
        cxLCBOKRB->setValue(text(bid, "id_okrb"));
        const ClientDataSet *okrb = cxLCBOKRB->dataSet();
        // The ОКРБ choice opens up only when its list is active and has rows, and then only for
        // session type 0 with market type 1.
        cxLCBOKRB->setEnabled(okrb->active() && !okrb->isEmpty() && sessionType() == 0 &&
                              sessionTypeMarket() == 1);
        copyAmountsAndTerms(bid);
        return true;
    }

    BusyCursor busy;
    Idadd = 1;
    CBxNaprav1->setValue(2);
    OpenUslPost();
    NapravNewGood(2);
    m_dm.wsIdSubGroup = text(bid, "code_subgroup");
    if (m_dm.wsIdSubGroup.isEmpty()) {
        busy.release();
        tell(QStringLiteral("не возможно подать встречную"));
        return false;
    }
    // Form session type "5" pins the location to the warehouse and locks it. Otherwise the bid's
    // own location is looked up by its text and stays editable.
    if (shownNumber(m_session.formSessionType) != u"5") {
        cxLCBLocation->setValueByText(text(bid, "LOCATION"));
        cxLCBLocation->setEnabled(true);
    } else {
        cxLCBLocation->setValue(kWarehouseLocation);
        cxLCBLocation->setEnabled(false);
    }
    reloadGoodLists(bid);
    if (text(bid, "code_size").toInt() == kFreeTextSize)
        cxLCBSizeGood->setValueByText(text(bid, "size_good"));
    else
        cxLCBSizeGood->setValue(text(bid, "code_size"));
    cxLCBOKRB->setEnabled(false);
    copyAmountsAndTerms(bid);
    // The condition is chosen before UslPost, because whether a place is asked for depends on the
    // chosen condition.
    cxLCBUslPost->setValue(text(bid, "id_usl_post"));
    UslPost(2, text(bid, "vat").toInt(), text(bid, "add_usl_post"));
    return true;
}

// The order matters: the goods list is reopened, then the good's key is stored before the lists
// that follow it, and the country's key before the manufacturers. Values are chosen only when all
// these lists have been reopened.
void NewBidTab::reloadGoodLists(const ClientDataSet &bid)
{
    reopen(cxLCBNameGood);
    m_dm.wsIdgood = text(bid, "code_good");
    for (LookupComboBox *list :
         {cxLCBMarka, cxLCBEdIzm, cxLCBStandart, cxLCBSizeGood, cxLCBCodeTnVed, cxLCBCountry, cxLCBOKRB})
        reopen(list);
    m_dm.ID_COUNTRY = text(bid, "code_countries");
    reopen(cxLCBFirmMade);

    cxLCBxSubGroup->setValue(text(bid, "code_subgroup"));
    cxLCBNameGood->setValue(text(bid, "code_good"));
    cxLCBMarka->setValue(text(bid, "code_marka"));
    cxLCBStandart->setValue(text(bid, "code_standart"));
    cxLCBCountry->setValue(text(bid, "code_countries"));
    cxLCBCodeTnVed->setValue(text(bid, "code_ctnved"));
    cxLCBFirmMade->setValue(text(bid, "code_firm_made"));
}

void NewBidTab::copyAmountsAndTerms(const ClientDataSet &bid)
{
    cxLCBEdIzm->setValue(text(bid, "ed_izm"));
    // setText does not emit editingFinished, so the regrouping that follows typing would not
    // happen here. The text is grouped by hand: "1234,5" goes in as "1 234,5".
    cxCurEdLotValue->setText(groupedNumberText(text(bid, "lot_value")));
    cxLCBCodeVal->setValue(text(bid, "code_val"));
    cxCurEdPrice->setText(groupedNumberText(text(bid, "start_price")));
    // For this session type the payment and delivery terms already in the form are left as they
    // are.
    if (sessionType() != kProcurementSessionType) {
        const auto number = [&bid](const char *field) { return text(bid, field).toInt(); };
        PrepayPercentNew = number("Prepay_Percent");
        PrepayDaysNew = number("Prepay_Days");
        RemainDaysNew = number("Remain_Days");
        m_terms->setPaymentTermsText(text(bid, "usl_opl"));
        DeliveryDaysNew = number("Delivery_Days");
        DeliveryDayFromNew = number("Delivery_Day_From");
        m_terms->setDeliveryPeriodText(text(bid, "delivery_period"));
    }
    cxCurEdCefEdIzm->setText(groupedNumberText(text(bid, "stat_koef_edizm")));
    cxETAddInformation->setText(text(bid, "add_information"));
}

} // namespace workspace
