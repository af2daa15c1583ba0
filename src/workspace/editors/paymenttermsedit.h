#pragma once

#include "bids/paymentterms.h"

#include <QDialog>

#include <optional>

class QPushButton;

namespace workspace {

class PropertyGrid;

// "Условия оплаты": prepayment and remainder in a property grid, the wording under it. Row
// names (and editor objectNames): category "catPrepay" with "PrepayPercent", "PrepayDays",
// "PrepayDayKind"; category "catAfterDelivery" with "DeferPercent", "RemainDays"; buttons
// "btnSave", "btnCancel".
class TFormUslOplEdit : public QDialog {
    Q_OBJECT
public:
    explicit TFormUslOplEdit(QWidget *owner = nullptr);

    void setRecord(const PaymentTermsRecord &record);
    const PaymentTermsRecord &record() const { return *m_record; }

    PropertyGrid *grid() const { return m_grid; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *cancelButton() const { return m_cancel; }

private:
    void showRecord();
    void edited(const QString &row, const QVariant &value);

    PropertyGrid *m_grid = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_cancel = nullptr;
    std::optional<PaymentTermsRecord> m_record;
};

// Shows the editor modally over owner for the delivery-terms list sroki (its owner data, the
// data module's TYPE_SESSION, set by the caller) in the session's metal group; on "Сохранить"
// writes the result into the windows and params and sets changed. Returns whether it was
// saved; a failed list fetch is shown to the user and ends it unsaved. The caller then settles
// its delivery period with AfterPaymentTermsEdit, saved or not.
bool EditPaymentTerms(TPaymentTermsParams &params, bool &changed, QWidget *owner,
                      tradingservice::ClientDataSet &sroki, const TermsWindows &windows, int metallGroup);

} // namespace workspace
