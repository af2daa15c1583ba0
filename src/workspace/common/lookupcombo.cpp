#include "lookupcombo.h"

#include "messages.h"
#include "tradingservice/clientdataset.h"
#include "tradingservice/datasetmodel.h"

#include <QAbstractItemView>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QScreen>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>

#include <memory>

namespace workspace {

using tradingservice::ClientDataSet;
using tradingservice::DataSetModel;
using tradingservice::FieldKind;

namespace {

bool isNumberKind(FieldKind kind)
{
    switch (kind) {
    case FieldKind::Int:
    case FieldKind::UInt:
    case FieldKind::Float:
    case FieldKind::Bcd:
        return true;
    default:
        return false;
    }
}

// A key as a number: the C form the datasets use, or the Russian form of the edit controls.
std::optional<double> keyNumber(const QVariant &key)
{
    bool ok = false;
    if (key.typeId() != QMetaType::QString) {
        const double d = key.toDouble(&ok);
        if (ok)
            return d;
    }
    const QString text = key.toString().trimmed();
    double d = QLocale::c().toDouble(text, &ok);
    if (!ok)
        d = QLocale(QLocale::Russian).toDouble(text, &ok);
    return ok ? std::optional<double>(d) : std::nullopt;
}

// The key field's type decides: numbers compare as numbers ("168" finds 168), texts as
// trimmed texts ("000" does not find "0").
bool sameKey(const QVariant &cell, const QVariant &key, FieldKind kind)
{
    if (!cell.isValid() || !key.isValid())
        return false;
    if (isNumberKind(kind)) {
        const auto a = keyNumber(cell);
        const auto b = keyNumber(key);
        return a && b && *a == *b;
    }
    return cell.toString().trimmed() == key.toString().trimmed();
}

} // namespace

LookupComboBox::LookupComboBox(QWidget *parent) : QComboBox(parent)
{
    setEditable(false);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(16);
    // Items sized by their texts (the menu-like delegate of some styles sizes them by the
    // box), so that the drop-down can be made as wide as its longest item.
    setItemDelegate(new QStyledItemDelegate(this));
    connect(this, &QComboBox::activated, this, &LookupComboBox::userActivated);
    connect(this, &QComboBox::currentTextChanged, this, &LookupComboBox::updateToolTip);
}

void LookupComboBox::setList(ClientDataSet *dataSet, const QString &keyField, const QStringList &listFields)
{
    for (const auto &c : std::as_const(m_listConnections))
        disconnect(c);
    m_listConnections.clear();

    m_dataSet = dataSet;
    m_keyField = keyField;
    m_listFields = listFields;
    m_value = {};
    m_shownInList = false;

    // Released first: QComboBox deletes a replaced model that it parents.
    std::unique_ptr<DataSetModel> old(m_model);
    if (old)
        old->setParent(nullptr);
    m_model = new DataSetModel(dataSet, this);
    m_model->setColumns(listFields);
    m_showing = true;
    setModel(m_model);
    setModelColumn(0);
    m_showing = false;

    if (listFields.size() > 1) {
        auto *table = new QTableView(this);
        table->horizontalHeader()->hide();
        table->verticalHeader()->hide();
        table->setShowGrid(false);
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        table->setSelectionMode(QAbstractItemView::SingleSelection);
        table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
        table->horizontalHeader()->setStretchLastSection(true);
        table->setMinimumWidth(420);
        setView(table);
    }

    // The model connected first, so these run on a model that already shows the new rows.
    m_listConnections = {
        connect(dataSet, &ClientDataSet::reset, this, &LookupComboBox::listChanged),
        connect(dataSet, &ClientDataSet::closed, this, &LookupComboBox::listChanged),
        connect(dataSet, &ClientDataSet::filterChanged, this, &LookupComboBox::listChanged),
    };
    showRow(-1);
}

QVariant LookupComboBox::keyAt(int row) const
{
    if (!m_dataSet || row < 0 || row >= m_dataSet->recordCount())
        return {};
    const int field = m_dataSet->fieldIndex(m_keyField);
    return field < 0 ? QVariant() : m_dataSet->value(row, field);
}

int LookupComboBox::rowOf(const QVariant &key) const
{
    if (!m_dataSet || !m_dataSet->active() || !key.isValid())
        return -1;
    const int field = m_dataSet->fieldIndex(m_keyField);
    if (field < 0)
        return -1;
    const FieldKind kind = m_dataSet->fieldDef(field).kind;
    for (int row = 0; row < m_dataSet->recordCount(); ++row) {
        if (sameKey(m_dataSet->value(row, field), key, kind))
            return row;
    }
    return -1;
}

QVariant LookupComboBox::value() const
{
    return m_value;
}

QString LookupComboBox::valueText() const
{
    if (!m_value.isValid())
        return {};
    // A key given as text and not (yet) found in the list stays as it was given.
    if (m_value.typeId() == QMetaType::QString)
        return m_value.toString().trimmed();
    const int field = m_dataSet ? m_dataSet->fieldIndex(m_keyField) : -1;
    if (field >= 0)
        return ClientDataSet::valueText(m_value, m_dataSet->fieldDef(field).kind);
    return ClientDataSet::valueText(m_value, m_value.typeId() == QMetaType::Double ? FieldKind::Float
                                                                                   : FieldKind::String);
}

QString LookupComboBox::text() const
{
    return currentIndex() >= 0 ? currentText() : QString();
}

void LookupComboBox::setValue(const QVariant &value)
{
    const QVariant before = m_value;
    // No value, or an empty text, is nothing chosen.
    const bool none = !value.isValid() || value.isNull() ||
                      (value.typeId() == QMetaType::QString && value.toString().trimmed().isEmpty());
    const QVariant wanted = none ? QVariant() : value;
    // A key the list lacks, or set while the list is closed, is kept without a text; it shows
    // once a fetch of the list holds it.
    const int row = rowOf(wanted);
    m_value = row >= 0 ? keyAt(row) : wanted;
    const bool changed = !sameValue(m_value, before);
    // A closed list keeps what it last showed of an unchanged value.
    if (row >= 0 || changed || (m_dataSet && m_dataSet->active()))
        m_shownInList = row >= 0;
    showRow(row);
    syncDataSetToValue();
    if (changed)
        emit valueChanged();
}

void LookupComboBox::clearValue()
{
    setValue({});
}

bool LookupComboBox::setValueByText(const QString &text)
{
    const QString wanted = text.trimmed();
    if (m_dataSet && m_dataSet->active() && !wanted.isEmpty() && !m_listFields.isEmpty()) {
        for (int row = 0; row < m_dataSet->recordCount(); ++row) {
            if (m_dataSet->asString(row, m_listFields.first()).trimmed() == wanted) {
                setValue(keyAt(row));
                return true;
            }
        }
    }
    clearValue();
    return false;
}

bool LookupComboBox::syncDataSetToValue()
{
    const int row = currentIndex();
    if (!m_dataSet || row < 0)
        return false;
    if (m_dataSet->currentRow() != row)
        m_dataSet->setCurrentRow(row);
    return true;
}

bool LookupComboBox::refetch()
{
    if (!m_dataSet)
        return false;
    try {
        m_dataSet->refresh();
        return true;
    } catch (const std::exception &e) {
        emit failed(errorText(e));
        return false;
    }
}

void LookupComboBox::listChanged()
{
    // The value stays whatever the list now holds: shown when a row has it, without a text
    // otherwise (a closed list shows nothing).
    const int row = rowOf(m_value);
    showRow(row);
    if (row >= 0) {
        m_value = keyAt(row);
        syncDataSetToValue();
    }
    if (!m_dataSet || !m_dataSet->active())
        return;
    const bool lost = row < 0 && m_value.isValid() && m_shownInList;
    m_shownInList = row >= 0;
    if (lost)
        emit rowLost();
}

bool LookupComboBox::sameValue(const QVariant &a, const QVariant &b) const
{
    if (!a.isValid() || !b.isValid())
        return a.isValid() == b.isValid();
    const int field = m_dataSet ? m_dataSet->fieldIndex(m_keyField) : -1;
    const FieldKind kind = field >= 0 ? m_dataSet->fieldDef(field).kind : FieldKind::String;
    return sameKey(a, b, kind) || a.toString().trimmed() == b.toString().trimmed();
}

void LookupComboBox::userActivated(int row)
{
    if (m_showing)
        return;
    const QVariant before = m_value;
    m_value = keyAt(row);
    m_shownInList = m_value.isValid();
    syncDataSetToValue();
    if (!sameValue(m_value, before))
        emit valueChanged();
    emit picked();
}

void LookupComboBox::showRow(int row)
{
    m_showing = true;
    setCurrentIndex(row);
    m_showing = false;
    // A refetch may give the same row a new text.
    updateToolTip();
}

void LookupComboBox::updateToolTip()
{
    const int row = currentIndex();
    QStringList texts;
    if (m_model && row >= 0) {
        for (int column = 0; column < m_model->columnCount(); ++column) {
            const QString text = m_model->index(row, column).data().toString().trimmed();
            if (!text.isEmpty())
                texts << text;
        }
    }
    setToolTip(texts.join(u' '));
}

int LookupComboBox::widestItem() const
{
    const QAbstractItemView *list = view();
    if (const auto *table = qobject_cast<const QTableView *>(list)) {
        // The columns are sized to their contents, but the last takes what is left.
        const int last = m_model->columnCount() - 1;
        int width = 0;
        for (int column = 0; column < last; ++column)
            width += table->columnWidth(column);
        return width + list->sizeHintForColumn(last);
    }
    return list->sizeHintForColumn(modelColumn());
}

void LookupComboBox::showPopup()
{
    QComboBox::showPopup();
    QAbstractItemView *list = view();
    QWidget *popup = list->window();
    if (!m_model || popup == window())
        return;
    // What the popup spends besides the items: its frame and margins, the list's frame and a
    // vertical scroll bar when the rows do not all fit.
    int chrome = popup->width() - list->width() + 2 * list->frameWidth();
    if (list->verticalScrollBar()->isVisibleTo(list) || m_model->rowCount() > maxVisibleItems())
        chrome += list->verticalScrollBar()->sizeHint().width();
    int wanted = widestItem() + chrome;
    if (wanted <= popup->width())
        return;
    QRect geometry = popup->geometry();
    if (const QScreen *shown = popup->screen()) {
        const QRect room = shown->availableGeometry();
        wanted = std::min(wanted, room.width());
        geometry.setWidth(wanted);
        if (geometry.right() > room.right())
            geometry.moveRight(room.right());
        if (geometry.left() < room.left())
            geometry.moveLeft(room.left());
    } else {
        geometry.setWidth(wanted);
    }
    popup->setGeometry(geometry);
}

void LookupComboBox::focusOutEvent(QFocusEvent *event)
{
    QComboBox::focusOutEvent(event);
    // Opening the own drop-down or switching to another window is not leaving the control.
    if (event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason)
        return;
    if (hasText())
        emit leftWithText();
}

void LookupComboBox::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && hasText()) {
        event->accept();
        emit leftWithText();
        return;
    }
    QComboBox::keyPressEvent(event);
}

} // namespace workspace
