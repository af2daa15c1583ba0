/*
 * Words payment terms from a percentage and two day counts, and holds them while they are edited.
 * PaymentTermsRecord normalises the caller's numbers when constructed, and its setters then change
 * them. Wording, row visibility and result are derived from the current values at each call, so
 * they cannot drift apart. SavePaymentTerms ends the edit by passing the record's state to the
 * windows and then to the caller's variables.
 */
#include "paymentterms.h"

namespace workspace {

const QStringList &PrepayDayKindTexts()
{
    // The order is binding: dayKind() reads index 0 as the invoice and any other as the
    // registration.
    static const QStringList texts{QStringLiteral(" выставления счета"),
                                   QStringLiteral(" регистрации договора на бирже")};
    return texts;
}

QString PaymentTermsText(std::optional<int> PrepayPercent, std::optional<int> PrepayDays,
                         std::optional<int> RemainDays, int dayKind, int AfterPaymentNotice)
{
    if (!PrepayPercent || !PrepayDays || !RemainDays)
        return {};
    const int p = *PrepayPercent;
    const QString percent = QString::number(p);
    const QString prepayDays = QString::number(*PrepayDays);
    const QString remainDays = QString::number(*RemainDays);
    const QString bankDays = QStringLiteral(" банковских дней");
    const QString afterDelivery = QStringLiteral(" по факту поставки");

    QString text;
    // A percentage below 0 enters neither branch and gives an empty text.
    if (p == 0) {
        text = QStringLiteral("Оплата в течение ") + remainDays + bankDays + afterDelivery;
    } else if (p > 0) {
        // The invoice is tested first, so its wording wins even when AfterPaymentNotice is 1.
        if (dayKind == PrepayFromInvoice)
            text = QStringLiteral("Предоплата ") + percent + QStringLiteral("% в течение ") + prepayDays +
                   bankDays + QStringLiteral(" с момента выставления счета");
        else if (AfterPaymentNotice == 1)
            text = QStringLiteral("Оплата ") + percent + QStringLiteral("% на счет биржи в течение ") +
                   prepayDays + bankDays + QStringLiteral(" с момента регистрации договора на бирже") +
                   QStringLiteral(", при условии ") +
                   QStringLiteral("получения уведомления о готовности товара к отгрузке");
        else
            text = QStringLiteral("Предоплата ") + percent + QStringLiteral("% в течение ") + prepayDays +
                   bankDays + QStringLiteral(" с момента регистрации договора на бирже");
    }
    // Only a partial prepayment gets a second clause: 30 adds 70% within the remaining days, while
    // 0 and 100 are complete already.
    if (p > 0 && p < 100)
        text += QStringLiteral(" и ") + QString::number(100 - p) + QStringLiteral("% в течение ") +
                remainDays + bankDays + afterDelivery;
    return text;
}

PaymentTermsLists ReadPaymentTermsLists(tradingservice::ClientDataSet &sroki)
{
    PaymentTermsLists lists;
    lists.percents = ConditionValues(sroki, PrepayPercentGroup);
    lists.prepayDays = ConditionValues(sroki, PrepayDaysGroup);
    lists.remainDays = ConditionValues(sroki, RemainDaysGroup);
    return lists;
}

PaymentTermsRecord::PaymentTermsRecord(const TPaymentTermsParams &input, const PaymentTermsLists &lists,
                                       int metallGroup)
    : m_input(input), m_offered(lists), m_metallGroup(metallGroup)
{
    // Filtering works on the record's own copy; the caller's lists stay whole.
    const bool notice = input.AfterPaymentNotice == 1;
    // Sessions of type 8 are paid in full to the exchange.
    if (notice)
        m_offered.percents.removeIf([](int percent) { return percent != 100; });

    // Only a number outside 0 to 100 is replaced: -1 with a list starting at 30 becomes 30. One
    // within the range is kept even if the list lacks it.
    m_percent = notice ? 100 : input.PrepayPercent;
    if (*m_percent < 0 || *m_percent > 100) {
        if (m_offered.percents.isEmpty())
            m_percent.reset();
        else
            m_percent = m_offered.percents.first();
    }
    // Days outside 3 to 15 become 3, so 2 and 16 both give 3 and 10 stays. The notice case must
    // come afterwards, because its 1 lies below that range.
    m_prepayDays = input.PrepayDays < 3 || input.PrepayDays > 15 ? 3 : input.PrepayDays;
    if (notice)
        m_prepayDays = 1;
    // A remainder term outside the list (an older bid's) is kept as it is.
    m_remainDays = input.RemainDays;
    // Zero counts as not given and takes the list's first entry; with an empty list the term
    // becomes absent, and text() is then empty.
    if (input.RemainDays == 0) {
        if (lists.remainDays.isEmpty())
            m_remainDays.reset();
        else
            m_remainDays = lists.remainDays.first();
    }
}

void PaymentTermsRecord::setPercent(int percent)
{
    // Visibility has to be read before the assignment. Going from 0 to 30 percent brings the row
    // back at its first entry, while 30 to 50 keeps the trader's choice.
    const bool wasShown = dayKindShown();
    m_percent = percent;
    if (!wasShown && dayKindShown())
        m_dayKindIndex = 0;
}

bool PaymentTermsRecord::afterDeliveryShown() const
{
    // An absent percentage still shows the row; only 100 or more, or the notice, hides it.
    return m_input.AfterPaymentNotice != 1 && !(m_percent && *m_percent >= 100);
}

std::optional<int> PaymentTermsRecord::deferPercent() const
{
    if (!m_percent)
        return std::nullopt;
    return 100 - *m_percent;
}

QString PaymentTermsRecord::text() const
{
    return PaymentTermsText(m_percent, m_prepayDays, m_remainDays, dayKind(), m_input.AfterPaymentNotice);
}

bool PaymentTermsRecord::changed() const
{
    // The comparison is with the untouched input, so normalisation alone counts as a change: 0
    // prepayment days given and 3 held yields true.
    const TPaymentTermsParams now = result();
    return now.PrepayPercent != m_input.PrepayPercent || now.PrepayDays != m_input.PrepayDays ||
           now.RemainDays != m_input.RemainDays;
}

TPaymentTermsParams PaymentTermsRecord::result() const
{
    // The values are matched by position, so they must follow the field order of
    // TPaymentTermsParams.
    return {m_percent.value_or(0), m_prepayDays, m_remainDays.value_or(0), m_input.AfterPaymentNotice};
}

void SavePaymentTerms(const PaymentTermsRecord &record, TPaymentTermsParams &params, bool &changed,
                      const TermsWindows &windows)
{
    const TPaymentTermsParams result = record.result();
    // The new-bid form's days go whichever window called: an edit must not leave stale days
    // behind in the form.
    if (windows.mainWindow) {
        windows.mainWindow->setPrepayDaysNew(0);
        windows.mainWindow->setRemainDaysNew(0);
    }
    // This must follow the reset above: if the calling window is the main one, the reverse order
    // would wipe the days just written.
    if (ITermsTarget *window = windows.calling()) {
        window->setPaymentTermsText(record.text());
        window->setPrepayPercentNew(result.PrepayPercent);
        // At 100 percent the remaining days go out as 0, at 0 percent the prepayment days do; 30
        // passes both.
        window->setPrepayDaysNew(result.PrepayPercent != 0 ? result.PrepayDays : 0);
        window->setRemainDaysNew(result.PrepayPercent < 100 ? result.RemainDays : 0);
    }
    // The caller receives the days without that zeroing.
    params = result;
    changed = record.changed();
}

} // namespace workspace
