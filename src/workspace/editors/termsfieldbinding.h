/*
 * Stores terms straight in variables that belong to someone else, so the owner sees a new number
 * at once and has nothing to copy back.
 */
#pragma once

#include "bids/deliveryperiod.h"

class QLineEdit;

namespace workspace {

// ITermsTarget over a window's own integer fields and its two line edits.
class TermsFieldBinding : public ITermsTarget {
public:
    // The integers and both edits are kept by reference or pointer and must outlive this object.
    // Neither edit may be null, as the setters use them unchecked.
    TermsFieldBinding(int &prepayPercentNew, int &prepayDaysNew, int &remainDaysNew, int &deliveryDaysNew,
                      int &deliveryDayFromNew, QLineEdit *paymentTerms, QLineEdit *deliveryPeriod);

    // The only value read back here; the other four integers are just written.
    int prepayPercentNew() const override { return m_prepayPercent; }
    void setPrepayPercentNew(int value) override { m_prepayPercent = value; }
    void setPrepayDaysNew(int value) override { m_prepayDays = value; }
    void setRemainDaysNew(int value) override { m_remainDays = value; }
    void setDeliveryDaysNew(int value) override { m_deliveryDays = value; }
    void setDeliveryDayFromNew(int value) override { m_deliveryDayFrom = value; }
    void setPaymentTermsText(const QString &text) override;
    void setDeliveryPeriodText(const QString &text) override;
    void setDeliveryPeriodEnabled(bool enabled) override;

private:
    int &m_prepayPercent;
    int &m_prepayDays;
    int &m_remainDays;
    int &m_deliveryDays;
    int &m_deliveryDayFrom;
    QLineEdit *m_paymentTerms;
    QLineEdit *m_deliveryPeriod;
};

} // namespace workspace
