/*
 * Connects an ITermsTarget to its owner's storage: numbers go through references, and texts go to
 * two line edits together with a matching tooltip.
 */
#include "termsfieldbinding.h"

#include <QLineEdit>

namespace workspace {

// Five parameters share the type int &, so a swapped pair still compiles and later writes into the
// wrong field.
TermsFieldBinding::TermsFieldBinding(int &prepayPercentNew, int &prepayDaysNew, int &remainDaysNew,
                                     int &deliveryDaysNew, int &deliveryDayFromNew, QLineEdit *paymentTerms,
                                     QLineEdit *deliveryPeriod)
    : m_prepayPercent(prepayPercentNew), m_prepayDays(prepayDaysNew), m_remainDays(remainDaysNew),
      m_deliveryDays(deliveryDaysNew), m_deliveryDayFrom(deliveryDayFromNew), m_paymentTerms(paymentTerms),
      m_deliveryPeriod(deliveryPeriod)
{
}

void TermsFieldBinding::setPaymentTermsText(const QString &text)
{
    m_paymentTerms->setText(text);
    // The tooltip repeats the text, so terms wider than the edit can still be read in full.
    m_paymentTerms->setToolTip(text);
}

void TermsFieldBinding::setDeliveryPeriodText(const QString &text)
{
    m_deliveryPeriod->setText(text);
    m_deliveryPeriod->setToolTip(text);
}

void TermsFieldBinding::setDeliveryPeriodEnabled(bool enabled)
{
    m_deliveryPeriod->setEnabled(enabled);
}

} // namespace workspace
