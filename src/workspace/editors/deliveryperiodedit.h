#pragma once

#include "bids/deliveryperiod.h"

#include <QDialog>

#include <optional>

class QPushButton;

namespace workspace {

class PropertyGrid;

// "Сроки поставки": the day count and the start event in a property grid, the wording under
// it. Row names (and editor objectNames): category "catWithin", rows "DeliveryDays",
// "DeliveryDayFrom"; buttons "btnSave", "btnCancel".
class TFormDeliveryPeriodEdit : public QDialog {
    Q_OBJECT
public:
    explicit TFormDeliveryPeriodEdit(QWidget *owner = nullptr);

    void setRecord(const DeliveryPeriodRecord &record);
    const DeliveryPeriodRecord &record() const { return *m_record; }

    PropertyGrid *grid() const { return m_grid; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *cancelButton() const { return m_cancel; }

private:
    void showRecord();
    void edited(const QString &row, const QVariant &value);

    PropertyGrid *m_grid = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_cancel = nullptr;
    std::optional<DeliveryPeriodRecord> m_record;
};

// Shows the editor modally over owner for the delivery-terms list sroki (its owner data, the
// data module's TYPE_SESSION, set by the caller); on "Сохранить" writes the result into the
// calling window of `windows` and into params, and sets changed. Returns whether it was saved;
// a failed list fetch is shown to the user and ends it unsaved.
bool EditDeliveryPeriod(TDeliveryPeriodParams &params, bool &changed, QWidget *owner,
                        tradingservice::ClientDataSet &sroki, const TermsWindows &windows);

} // namespace workspace
