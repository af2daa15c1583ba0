#pragma once

#include "deliveryperiod.h"

#include <QList>
#include <QString>

#include <optional>

namespace workspace {

struct TPaymentTermsParams {
    int PrepayPercent = 0;
    int PrepayDays = 0;
    int RemainDays = 0;
    int AfterPaymentNotice = 0; // 1 in sessions of type 8
};

// The event the prepayment days run from, offered in metal group 9 only.
enum PrepayDayKind {
    PrepayFromRegistration = 1,
    PrepayFromInvoice = 2,
};
// The texts of the "с момента" row, in its order (the invoice first).
const QStringList &PrepayDayKindTexts();
inline constexpr int InvoiceMetallGroup = 9;

// The wording of payment terms; empty unless all three numbers are present.
QString PaymentTermsText(std::optional<int> PrepayPercent, std::optional<int> PrepayDays,
                         std::optional<int> RemainDays, int dayKind, int AfterPaymentNotice);

// The server's lists of the payment-terms editor, each a group of the delivery-terms list.
struct PaymentTermsLists {
    QList<int> percents;
    QList<int> prepayDays;
    QList<int> remainDays;
};
PaymentTermsLists ReadPaymentTermsLists(tradingservice::ClientDataSet &sroki);

// The editor's record: the caller's parameters normalised against the lists, then changed
// by the trader; with the rows that its values show or hide.
class PaymentTermsRecord {
public:
    PaymentTermsRecord(const TPaymentTermsParams &input, const PaymentTermsLists &lists, int metallGroup);

    const TPaymentTermsParams &input() const { return m_input; }
    // The lists as offered: sessions of type 8 get only the percentage 100.
    const PaymentTermsLists &offered() const { return m_offered; }

    // Absent when the input had to be replaced and the list offers nothing.
    std::optional<int> percent() const { return m_percent; }
    int prepayDays() const { return m_prepayDays; }
    std::optional<int> remainDays() const { return m_remainDays; }
    // The "с момента" row as shown: PrepayDayKindTexts() index, or -1 while it is hidden.
    int dayKindIndex() const { return dayKindShown() ? m_dayKindIndex : -1; }
    int dayKind() const { return dayKindIndex() == 0 ? PrepayFromInvoice : PrepayFromRegistration; }
    int afterPaymentNotice() const { return m_input.AfterPaymentNotice; }

    void setPercent(int percent);
    void setPrepayDays(int days) { m_prepayDays = days; }
    void setRemainDays(int days) { m_remainDays = days; }
    void setDayKindIndex(int index) { m_dayKindIndex = index; }

    bool prepayDaysShown() const { return m_percent && *m_percent > 0; }
    bool dayKindShown() const { return m_metallGroup == InvoiceMetallGroup && prepayDaysShown(); }
    bool afterDeliveryShown() const;
    // "размер отсрочки (%)": the part paid after delivery.
    std::optional<int> deferPercent() const;

    QString text() const;
    // Any of the three numbers differs from the caller's input (before normalisation).
    bool changed() const;
    // The numbers as they go back to the caller (an absent one as 0).
    TPaymentTermsParams result() const;

private:
    TPaymentTermsParams m_input;
    PaymentTermsLists m_offered;
    int m_metallGroup;
    std::optional<int> m_percent;
    int m_prepayDays = 0;
    std::optional<int> m_remainDays;
    int m_dayKindIndex = 0;
};

// "Сохранить": the main window's days reset first, then the wording and the numbers into the
// calling window (the prepayment days only with a prepayment, the remaining days only with a
// remainder), the numbers into params.
void SavePaymentTerms(const PaymentTermsRecord &record, TPaymentTermsParams &params, bool &changed,
                      const TermsWindows &windows);

} // namespace workspace
