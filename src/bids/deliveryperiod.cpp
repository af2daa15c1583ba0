/*
 * Turns the numbers of a bid's delivery period into checked values, Russian wording and window
 * fields. A DeliveryPeriodRecord is built from the caller's parameters and a list of allowed days
 * such as ConditionValues returns; its constructor settles the starting values, and setters may
 * then change them. SaveDeliveryPeriod takes text() and result() from the record and writes them
 * to the window chosen by TermsWindows::calling and to the caller's parameters.
 * AfterPaymentTermsEdit works without a record and writes straight to the window it is given.
 */
#include "deliveryperiod.h"

#include "tradingservice/clientdataset.h"

#include <limits>

namespace workspace {

using tradingservice::ClientDataSet;
using tradingservice::DataSetError;

ITermsTarget *TermsWindows::calling() const
{
    // Either pointer may be null even when its tab is active, so the result has to be tested
    // before use.
    switch (activeTab) {
    case NewBidTab:
        return mainWindow;
    case OwnBidsTab:
        return editWindow;
    default:
        return nullptr;
    }
}

QList<int> ConditionValues(ClientDataSet &sroki, int group)
{
    sroki.applyFilter(QStringLiteral("CONDITION_GROUP=%1").arg(group));
    const int field = sroki.fieldByName(QStringLiteral("CONDITION_VALUE"));
    QList<int> values;
    values.reserve(sroki.recordCount());
    for (int row = 0; row < sroki.recordCount(); ++row) {
        if (sroki.isNull(row, field))
            continue;
        const qint64 value = sroki.asInt(row, QStringLiteral("CONDITION_VALUE"));
        // The check has to precede the cast below: 2147483648 does not fit an int and would
        // otherwise enter the list as a different number.
        if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
            throw DataSetError(
                QStringLiteral("Значение %1 в списке сроков и условий оплаты вне допустимых пределов.")
                    .arg(value));
        values.append(int(value));
    }
    return values;
}

void ReopenConditions(ClientDataSet &sroki)
{
    sroki.close();
    sroki.open();
}

const QList<DeliveryStartEvent> &DeliveryStartEvents()
{
    static const QList<DeliveryStartEvent> events{
        {FromContractRegistration, QStringLiteral("регистрации договора на бирже")},
        {FromPrepayment, QStringLiteral("поступления предоплаты")},
    };
    return events;
}

int OfferedDeliveryDayFrom(int prepayPercentNew)
{
    return prepayPercentNew > 0 ? FromPrepayment : FromContractRegistration;
}

QString DeliveryPeriodText(std::optional<int> DeliveryDays, std::optional<int> DeliveryDayFrom,
                           int AfterPaymentNotice)
{
    if (!DeliveryDays || *DeliveryDays == 0 || !DeliveryDayFrom)
        return {};
    const QString head =
        QStringLiteral("В течение ") + QString::number(*DeliveryDays) + QStringLiteral(" календарных дней");
    // The payment notice outranks the start event, so DeliveryDayFrom is ignored here.
    // FromPaymentNotice has no branch of its own below and yields an empty text unless
    // AfterPaymentNotice is 1.
    if (AfterPaymentNotice == 1)
        return head + QStringLiteral(" с момента размещения в Персональном разделе продавца уведомления о "
                                     "поступлении оплаты на счет биржи согласно условиям биржевой сделки");
    if (*DeliveryDayFrom == FromContractRegistration)
        return head + QStringLiteral(" с момента регистрации договора на бирже");
    if (*DeliveryDayFrom == FromPrepayment)
        return head + QStringLiteral(" с момента поступления предоплаты");
    return {};
}

DeliveryPeriodRecord::DeliveryPeriodRecord(const TDeliveryPeriodParams &input, const QList<int> &allowedDays,
                                           int offeredDayFrom)
    : m_input(input)
{
    // Sessions of type 8 deliver within two days of the payment notice, nothing else.
    if (input.AfterPaymentNotice == 1) {
        // If the list lacks the fixed count, nothing is offered, although m_days is still set to
        // it at the end.
        for (int days : allowedDays) {
            if (days == FixedDeliveryDays)
                m_offeredDays.append(days);
        }
    } else {
        m_offeredDays = allowedDays;
    }
    for (const DeliveryStartEvent &event : DeliveryStartEvents()) {
        if (offeredDayFrom == 0 || event.id == offeredDayFrom)
            m_offeredEvents.append(event);
    }

    // The first allowed count stands in for a missing or implausible one; with no list there
    // is nothing to stand in, and a 0 stays 0.
    m_days = input.DeliveryDays;
    // With allowed days 10 and 20, an input of 0 or 121 becomes 10, while 45 stays 45 although it
    // is not in the list. With an empty list 121 becomes absent.
    if (input.DeliveryDays == 0 || input.DeliveryDays > 120) {
        if (!allowedDays.isEmpty())
            m_days = allowedDays.first();
        else if (input.DeliveryDays != 0)
            m_days.reset();
    }
    // FromPaymentNotice (3) also falls outside the range and becomes FromContractRegistration.
    m_dayFrom = input.DeliveryDayFrom < 1 || input.DeliveryDayFrom > 2 ? FromContractRegistration
                                                                       : input.DeliveryDayFrom;
    // Comes last so that it overrides whatever the replacement above chose.
    if (input.AfterPaymentNotice == 1)
        m_days = FixedDeliveryDays;
}

QString DeliveryPeriodRecord::text() const
{
    return DeliveryPeriodText(m_days, m_dayFrom, m_input.AfterPaymentNotice);
}

bool DeliveryPeriodRecord::changed() const
{
    // Normalisation alone can make this true: an input of 0 days that became 10 counts as changed
    // without any edit.
    const TDeliveryPeriodParams now = result();
    return now.DeliveryDays != m_input.DeliveryDays || now.DeliveryDayFrom != m_input.DeliveryDayFrom;
}

TDeliveryPeriodParams DeliveryPeriodRecord::result() const
{
    return {m_days.value_or(0), m_dayFrom, m_input.AfterPaymentNotice};
}

void SaveDeliveryPeriod(const DeliveryPeriodRecord &record, TDeliveryPeriodParams &params, bool &changed,
                        const TermsWindows &windows)
{
    const TDeliveryPeriodParams result = record.result();
    if (ITermsTarget *window = windows.calling()) {
        window->setDeliveryPeriodText(record.text());
        window->setDeliveryDaysNew(result.DeliveryDays);
        window->setDeliveryDayFromNew(result.DeliveryDayFrom);
    }
    // The record keeps its own copy of the input, so overwriting params first does not disturb
    // changed().
    params = result;
    changed = record.changed();
}

QString FixedDeliveryPeriodText()
{
    return DeliveryPeriodText(FixedDeliveryDays, FromPaymentNotice, 1);
}

void AfterPaymentTermsEdit(ITermsTarget &window, const QString &paymentTermsText, int sessionType)
{
    const bool present = !paymentTermsText.isEmpty();
    // Only the text is cleared for every session type; the day count and start event are written
    // in the type 8 branch alone.
    window.setDeliveryPeriodText(QString());
    window.setDeliveryPeriodEnabled(present);
    if (sessionType == 8 && present) {
        window.setDeliveryDaysNew(FixedDeliveryDays);
        window.setDeliveryDayFromNew(FromPaymentNotice);
        window.setDeliveryPeriodText(FixedDeliveryPeriodText());
        window.setDeliveryPeriodEnabled(false);
    }
}

} // namespace workspace
