/*
 * Runs a modal dialog in which the user picks a day count and a start event. A pick goes from the
 * grid into the DeliveryPeriodRecord, and then both rows and the wording are redrawn from the
 * record, so the record decides what is shown. EditDeliveryPeriod loads the allowed days first,
 * opens the form with a record built from them and saves only when the dialog is accepted.
 * setRecord has to run before record() or showRecord(), because both dereference the optional.
 */
#include "deliveryperiodedit.h"

#include "propertygrid.h"
#include "workspace/common/messages.h"

#include <QPushButton>

namespace workspace {

namespace {

const QString CategoryWithin = QStringLiteral("catWithin");
const QString RowDays = QStringLiteral("DeliveryDays");
const QString RowDayFrom = QStringLiteral("DeliveryDayFrom");

// An id that is not among DeliveryStartEvents comes back as its digits, so the row still shows
// something.
QString startEventName(int id)
{
    for (const DeliveryStartEvent &event : DeliveryStartEvents()) {
        if (event.id == id)
            return event.name;
    }
    return QString::number(id);
}

} // namespace

TFormDeliveryPeriodEdit::TFormDeliveryPeriodEdit(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("TFormDeliveryPeriodEdit"));
    setWindowTitle(QStringLiteral("Сроки поставки"));
    resize(520, 230);

    m_grid = new PropertyGrid(this);
    m_grid->setObjectName(QStringLiteral("grid"));
    m_grid->addCategory(CategoryWithin, QStringLiteral("в течение"));
    m_grid->addChoiceRow(CategoryWithin, RowDays, QStringLiteral("срок (дней)"));
    m_grid->addChoiceRow(CategoryWithin, RowDayFrom, QStringLiteral("начиная с момента"));
    connect(m_grid, &PropertyGrid::valueEdited, this, &TFormDeliveryPeriodEdit::edited);

    const EditorButtons buttons = layOutEditor(this, m_grid);
    m_save = buttons.save;
    m_cancel = buttons.cancel;
}

void TFormDeliveryPeriodEdit::setRecord(const DeliveryPeriodRecord &record)
{
    m_record = record;
    QList<PropertyGrid::Choice> days;
    for (int count : record.offeredDays())
        days.append({count, QString::number(count)});
    m_grid->setChoices(RowDays, days);
    QList<PropertyGrid::Choice> events;
    for (const DeliveryStartEvent &event : record.offeredStartEvents())
        events.append({event.id, event.name});
    m_grid->setChoices(RowDayFrom, events);
    showRecord();
}

void TFormDeliveryPeriodEdit::showRecord()
{
    const std::optional<int> days = m_record->days();
    m_grid->setValue(RowDays, days ? QVariant(*days) : QVariant());
    // The name passed last is displayed only when the stored start event is not among the offered
    // choices.
    m_grid->setValue(RowDayFrom, m_record->dayFrom(), startEventName(m_record->dayFrom()));
    m_grid->setWording(m_record->text());
}

void TFormDeliveryPeriodEdit::edited(const QString &row, const QVariant &value)
{
    // An invalid value is dropped here, since toInt() would turn it into 0 and store that as a day
    // count or event id.
    if (!m_record || !value.isValid())
        return;
    if (row == RowDays)
        m_record->setDays(value.toInt());
    else if (row == RowDayFrom)
        m_record->setDayFrom(value.toInt());
    showRecord();
}

bool EditDeliveryPeriod(TDeliveryPeriodParams &params, bool &changed, QWidget *owner,
                        tradingservice::ClientDataSet &sroki, const TermsWindows &windows)
{
    // Cleared before anything can end the call, so a failed load or a cancel reports no change.
    changed = false;
    QList<int> allowedDays;
    const bool loaded = guarded(owner, [&] {
        ReopenConditions(sroki);
        allowedDays = ConditionValues(sroki, DeliveryDaysGroup);
    });
    if (!loaded)
        return false;

    const ITermsTarget *calling = windows.calling();
    // Without a calling window there is no prepayment percent to derive the offered event from, so
    // 0 is passed.
    const int offeredDayFrom = calling ? OfferedDeliveryDayFrom(calling->prepayPercentNew()) : 0;

    TFormDeliveryPeriodEdit form(owner);
    form.setRecord(DeliveryPeriodRecord(params, allowedDays, offeredDayFrom));
    if (form.exec() != QDialog::Accepted)
        return false;
    SaveDeliveryPeriod(form.record(), params, changed, windows);
    return true;
}

} // namespace workspace
