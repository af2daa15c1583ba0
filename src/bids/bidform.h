#pragma once

#include <QString>

namespace workspace {

// One lookup of the bid form as it stands: its key value, its displayed text and whether
// the control is visible and enabled.
struct LookupState {
    QString value;
    QString text;
    bool visible = true;
    bool enabled = true;

    bool hasText() const { return !text.trimmed().isEmpty(); }
};

// One edit control: its text as shown (numbers in Russian regional form, "1 234,5") and
// whether it is visible.
struct EditState {
    QString text;
    bool visible = true;

    bool isEmpty() const { return text.trimmed().isEmpty(); }
};

// What the new-bid form ("Новая") shows, as far as the filing checks and the bid record
// read it. The window copies its controls into it when "Подать заявку" is pressed; the edit
// window fills the same struct from its own controls (see EditedBid in bidrecord.h).
// Control names in the comments are those of the form.
struct NewBidForm {
    // Lookups, top to bottom.
    LookupState subGroup;     // cxLCBxSubGroup
    LookupState good;         // cxLCBNameGood
    LookupState size;         // cxLCBSizeGood
    LookupState marka;        // cxLCBMarka
    LookupState standart;     // cxLCBStandart
    LookupState tnved;        // cxLCBCodeTnVed
    LookupState okrb;         // cxLCBOKRB
    LookupState country;      // cxLCBCountry
    LookupState firmMade;     // cxLCBFirmMade
    LookupState location;     // cxLCBLocation (its panel Panel35 decides `visible`)
    LookupState edIzm;        // cxLCBEdIzm (unit of measure)
    LookupState codeVal;      // cxLCBCodeVal (currency)
    LookupState naprav;       // CBxNaprav1: value "1" purchase, "2" sale
    LookupState uslPost;      // cxLCBUslPost (delivery condition)
    LookupState place;        // cxLCBPlace
    LookupState clientAgreem; // cxLCBClientAgreem (contract)
    LookupState client;       // cxLCBClient (client firm)
    LookupState branch;       // cxLCBBranch
    LookupState finance;      // cxLCBFinance

    // Edit controls.
    EditState lotValue;       // cxCurEdLotValue (quantity)
    EditState cefEdIzm;       // cxCurEdCefEdIzm (coefficient to tonnes)
    EditState ndsRate;        // cxCalcEdNds (VAT rate)
    EditState total;          // cxCurrencyEdit1 ("Стоимость с учетом НДС")
    EditState price;          // cxCurEdPrice
    EditState placeText;      // cxETPlace (free place)
    EditState wareHouse;      // cxCurEdWareHouse
    EditState addInformation; // cxETAddInformation
    EditState uslPostResult;  // cxETUslPostresult
    EditState deliveryPeriod; // cxBEDeliveryPeriod
    EditState uslOpl;         // cxBEUslOpl (payment terms)
    bool withNds = true;      // RBNds chosen ("С НДС"); false for RBNotNds ("Без НДС")
    QString organization = QStringLiteral("НЕТ"); // CBOrganization: "ДА" or "НЕТ"

    // Label captions that change while the form lives (metal group, delivery condition);
    // the messages of the checks quote them as shown.
    QString subGroupCaption = QStringLiteral("Наименование подгруппы");
    QString markaCaption = QStringLiteral("Марка");
    QString sizeCaption = QStringLiteral("Типоразмер");
    QString placeCaption = QStringLiteral("Населенный пункт"); // lblPlace
    int placeTag = 0; // lblPlace.Tag: 1 when the delivery condition requires a place

    // Main window.
    int firmId = 0;   // signed-in firm
    int traderId = 0; // signed-in trader
    int PrepayPercentNew = 0;
    int PrepayDaysNew = 0;
    int RemainDaysNew = 0;
    int DeliveryDaysNew = 0;
    int DeliveryDayFromNew = 0;
    QString lblSessionType; // session type of the chosen session, as the label shows it
    QString Label116;       // market type of the chosen session

    // Session rows.
    QString sessionId;          // ID_SESSION of the chosen session (ClientDataSetSesTobe)
    int sessionMetallGroup = 0; // ID_METALL_GROUP of the chosen session
    QString ownBidsDateReg;     // DATE_REG of the own-bids session list's current row (ClientDataSetSesTobe1)

    // Current rows of the lists behind the lookups.
    QString sizeIdGenSize1;   // ID_GEN_SIZE_1 of the size list's current row
    QString baseEdIzm;        // base_ed_izm of the subgroup list's current row
    int financePrFinance = 0; // pr_finance of the financing list's current row (0 when none)
    int okrbRowCount = 0;     // rows of the classifier list

    bool isPurchase() const { return naprav.value.trimmed() == u"1"; }
    bool isSale() const { return !isPurchase(); }
    // The unit equals the subgroup's base unit (base_ed_izm).
    bool unitIsBase() const;
    bool unitIs(int code) const;
    // The size text, cut to its first 8 characters and trimmed, reads "см. спец": the size
    // is given in a specification and the list's ID_GEN_SIZE_1 stands for it.
    bool sizeBySpecification() const;
};

// Two codes compare as numbers when both read as numbers ("168" and "168,0"), otherwise as
// trimmed texts.
bool sameCode(const QString &a, const QString &b);

} // namespace workspace
