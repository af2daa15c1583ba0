#pragma once

// Bid terms shared by the delivery-period and payment-terms editors: the windows they write
// into, the server's lists of allowed values, and the delivery-period rules themselves.

#include <QList>
#include <QString>

#include <optional>

namespace tradingservice {
class ClientDataSet;
}

namespace workspace {

// A window that holds the terms of a bid: the new-bid tab of the main window or the
// bid-editing window. Each has the five integer fields and two read-only fields with an
// ellipsis button whose text is the wording.
class ITermsTarget {
public:
    virtual ~ITermsTarget() = default;

    virtual int prepayPercentNew() const = 0;
    virtual void setPrepayPercentNew(int value) = 0;
    virtual void setPrepayDaysNew(int value) = 0;
    virtual void setRemainDaysNew(int value) = 0;
    virtual void setDeliveryDaysNew(int value) = 0;
    virtual void setDeliveryDayFromNew(int value) = 0;
    // Text and hint at once: the wording is often longer than the field.
    virtual void setPaymentTermsText(const QString &text) = 0;
    virtual void setDeliveryPeriodText(const QString &text) = 0;
    virtual void setDeliveryPeriodEnabled(bool enabled) = 0;
};

// Where the editors write: the window of the main window's active tab. Tab 0 ("Новая") is the
// main window itself, tab 4 ("Мои заявки") the bid-editing window while one is open; on any
// other tab the result only goes back to the caller's parameters. The payment-terms editor
// also resets the main window's days whatever the active tab.
struct TermsWindows {
    static constexpr int NewBidTab = 0;
    static constexpr int OwnBidsTab = 4;

    int activeTab = NewBidTab;
    ITermsTarget *mainWindow = nullptr;
    ITermsTarget *editWindow = nullptr;

    ITermsTarget *calling() const;
};

// The delivery-terms list (clntdtSroki): filters it to one CONDITION_GROUP and returns that
// group's CONDITION_VALUE numbers in the list's order; rows without a value are skipped. The
// list stays filtered. Throws tradingservice::DataSetError when a value is not a whole number
// of 32 bits or the list lacks the fields.
enum ConditionGroup {
    DeliveryDaysGroup = 1,
    PrepayPercentGroup = 2,
    PrepayDaysGroup = 3,
    RemainDaysGroup = 4,
};
QList<int> ConditionValues(tradingservice::ClientDataSet &sroki, int group);
// Fetches the list again (its owner data is the data module's TYPE_SESSION).
void ReopenConditions(tradingservice::ClientDataSet &sroki);

// --- Delivery period ---

struct TDeliveryPeriodParams {
    int DeliveryDays = 0;
    int DeliveryDayFrom = 0;
    int AfterPaymentNotice = 0; // 1 in sessions of type 8
};

// Events from which the delivery days run.
enum DeliveryDayFrom {
    FromContractRegistration = 1,
    FromPrepayment = 2,
    FromPaymentNotice = 3, // sessions of type 8 only, fixed without the editor
};

struct DeliveryStartEvent {
    int id;
    QString name;
};
// The fixed list of the editor: registration of the contract, receipt of the prepayment.
const QList<DeliveryStartEvent> &DeliveryStartEvents();
// The one start event a window may offer: receipt of the prepayment when it has one.
int OfferedDeliveryDayFrom(int prepayPercentNew);

// The wording of a delivery period; empty unless days is present and not 0 and dayFrom is
// present.
QString DeliveryPeriodText(std::optional<int> DeliveryDays, std::optional<int> DeliveryDayFrom,
                           int AfterPaymentNotice);

// The editor's record: the caller's parameters normalised against the allowed day counts,
// then changed by the trader.
class DeliveryPeriodRecord {
public:
    // allowedDays: the day counts of the server's list; offeredDayFrom: the one start event
    // to offer, or 0 for the whole fixed list.
    DeliveryPeriodRecord(const TDeliveryPeriodParams &input, const QList<int> &allowedDays,
                         int offeredDayFrom);

    const TDeliveryPeriodParams &input() const { return m_input; }
    const QList<int> &offeredDays() const { return m_offeredDays; }
    const QList<DeliveryStartEvent> &offeredStartEvents() const { return m_offeredEvents; }

    // Absent when the input had to be replaced and the list offers nothing.
    std::optional<int> days() const { return m_days; }
    int dayFrom() const { return m_dayFrom; }
    int afterPaymentNotice() const { return m_input.AfterPaymentNotice; }
    void setDays(int days) { m_days = days; }
    void setDayFrom(int dayFrom) { m_dayFrom = dayFrom; }

    QString text() const;
    // Either number differs from the caller's input (before normalisation).
    bool changed() const;
    // The numbers as they go back to the caller (an absent day count as 0).
    TDeliveryPeriodParams result() const;

private:
    TDeliveryPeriodParams m_input;
    QList<int> m_offeredDays;
    QList<DeliveryStartEvent> m_offeredEvents;
    std::optional<int> m_days;
    int m_dayFrom = FromContractRegistration;
};

// "Сохранить": the wording and the numbers into the calling window, the numbers into params.
void SaveDeliveryPeriod(const DeliveryPeriodRecord &record, TDeliveryPeriodParams &params, bool &changed,
                        const TermsWindows &windows);

// The fixed period of sessions of type 8.
inline constexpr int FixedDeliveryDays = 2;
QString FixedDeliveryPeriodText();

// What a window does with its delivery period after the payment-terms editor has closed
// (saved or not): cleared, and enabled only when payment terms exist; in sessions of type 8
// with payment terms, fixed to the payment-notice period and locked.
void AfterPaymentTermsEdit(ITermsTarget &window, const QString &paymentTermsText, int sessionType);

} // namespace workspace
