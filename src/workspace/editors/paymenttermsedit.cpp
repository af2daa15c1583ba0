/*
 * Runs a modal dialog for the prepayment and the part paid after delivery. A PaymentTermsRecord
 * holds the state: a pick is passed to the record, and then all values, the visibility of the
 * dependent rows and the wording are read back from it. One pick can therefore change or hide
 * other rows. EditPaymentTerms fetches the lists before it opens the form and saves only when the
 * dialog is accepted. setRecord has to precede record() and showRecord(), which dereference the
 * optional.
 */
#include "paymenttermsedit.h"

#include "propertygrid.h"
#include "workspace/common/messages.h"

#include <QPushButton>

namespace workspace {

namespace {

const QString CategoryPrepay = QStringLiteral("catPrepay");
const QString CategoryAfterDelivery = QStringLiteral("catAfterDelivery");
const QString RowPercent = QStringLiteral("PrepayPercent");
const QString RowPrepayDays = QStringLiteral("PrepayDays");
const QString RowDayKind = QStringLiteral("PrepayDayKind");
const QString RowDeferPercent = QStringLiteral("DeferPercent");
const QString RowRemainDays = QStringLiteral("RemainDays");

QList<PropertyGrid::Choice> numberChoices(const QList<int> &values)
{
    QList<PropertyGrid::Choice> choices;
    for (int value : values)
        choices.append({value, QString::number(value)});
    return choices;
}

// An absent number becomes an invalid QVariant, which a choice row shows as no selection; 0 would
// instead be looked up as a real value.
QVariant optionalValue(std::optional<int> value)
{
    return value ? QVariant(*value) : QVariant();
}

} // namespace

TFormUslOplEdit::TFormUslOplEdit(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("TFormUslOplEdit"));
    setWindowTitle(QStringLiteral("Условия оплаты"));
    resize(560, 300);

    m_grid = new PropertyGrid(this);
    m_grid->setObjectName(QStringLiteral("grid"));
    m_grid->addCategory(CategoryPrepay, QStringLiteral("предоплата с момента регистрации договора на бирже"));
    m_grid->addChoiceRow(CategoryPrepay, RowPercent, QStringLiteral("размер предоплаты (%)"));
    m_grid->addChoiceRow(CategoryPrepay, RowPrepayDays, QStringLiteral("срок (дней)"));
    m_grid->addChoiceRow(CategoryPrepay, RowDayKind, QStringLiteral("с момента"));
    m_grid->addCategory(CategoryAfterDelivery, QStringLiteral("оплата по факту поставки"));
    m_grid->addTextRow(CategoryAfterDelivery, RowDeferPercent, QStringLiteral("размер отсрочки (%)"));
    // This row only displays what the record returns from deferPercent(), and edited() has no
    // branch that would store a value for it.
    m_grid->setRowReadOnly(RowDeferPercent, true);
    m_grid->addChoiceRow(CategoryAfterDelivery, RowRemainDays, QStringLiteral("срок (дней)"));
    QList<PropertyGrid::Choice> kinds;
    // Each choice carries its position in PrepayDayKindTexts as its value, so picking the second
    // text hands 1 to setDayKindIndex. These choices are filled once here, while the number lists
    // arrive with each record.
    for (int i = 0; i < PrepayDayKindTexts().size(); ++i)
        kinds.append({i, PrepayDayKindTexts().at(i)});
    m_grid->setChoices(RowDayKind, kinds);
    connect(m_grid, &PropertyGrid::valueEdited, this, &TFormUslOplEdit::edited);

    const EditorButtons buttons = layOutEditor(this, m_grid);
    m_save = buttons.save;
    m_cancel = buttons.cancel;
}

void TFormUslOplEdit::setRecord(const PaymentTermsRecord &record)
{
    m_record = record;
    m_grid->setChoices(RowPercent, numberChoices(record.offered().percents));
    m_grid->setChoices(RowPrepayDays, numberChoices(record.offered().prepayDays));
    m_grid->setChoices(RowRemainDays, numberChoices(record.offered().remainDays));
    showRecord();
}

void TFormUslOplEdit::showRecord()
{
    const PaymentTermsRecord &r = *m_record;
    m_grid->setValue(RowPercent, optionalValue(r.percent()));
    m_grid->setValue(RowPrepayDays, r.prepayDays());
    // A negative index means that no kind is chosen and leaves the row empty.
    m_grid->setValue(RowDayKind, r.dayKindIndex() >= 0 ? QVariant(r.dayKindIndex()) : QVariant());
    const std::optional<int> defer = r.deferPercent();
    m_grid->setValue(RowDeferPercent, defer ? QString::number(*defer) : QString());
    m_grid->setValue(RowRemainDays, optionalValue(r.remainDays()));

    // Values are written to hidden rows as well, so a row that becomes visible again is already up
    // to date.
    m_grid->setRowVisible(RowPrepayDays, r.prepayDaysShown());
    m_grid->setRowVisible(RowDayKind, r.dayKindShown());
    // Hiding the category takes its two rows with it, as they are its children in the tree.
    m_grid->setRowVisible(CategoryAfterDelivery, r.afterDeliveryShown());
    m_grid->setWording(r.text());
}

void TFormUslOplEdit::edited(const QString &row, const QVariant &value)
{
    // An invalid value must not reach toInt(), which would store it as 0.
    if (!m_record || !value.isValid())
        return;
    if (row == RowPercent)
        m_record->setPercent(value.toInt());
    else if (row == RowPrepayDays)
        m_record->setPrepayDays(value.toInt());
    else if (row == RowDayKind)
        m_record->setDayKindIndex(value.toInt());
    else if (row == RowRemainDays)
        m_record->setRemainDays(value.toInt());
    showRecord();
}

bool EditPaymentTerms(TPaymentTermsParams &params, bool &changed, QWidget *owner,
                      tradingservice::ClientDataSet &sroki, const TermsWindows &windows, int metallGroup)
{
    changed = false;
    PaymentTermsLists lists;
    const bool loaded = guarded(owner, [&] {
        ReopenConditions(sroki);
        lists = ReadPaymentTermsLists(sroki);
    });
    if (!loaded)
        return false;

    TFormUslOplEdit form(owner);
    form.setRecord(PaymentTermsRecord(params, lists, metallGroup));
    // Picks are collected in the form's own record, and SavePaymentTerms is reached only after
    // this check.
    if (form.exec() != QDialog::Accepted)
        return false;
    SavePaymentTerms(form.record(), params, changed, windows);
    return true;
}

} // namespace workspace
