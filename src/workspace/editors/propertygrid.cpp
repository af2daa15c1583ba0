/*
 * Shows named rows in a two-column tree, grouped under categories, with a wording label below.
 * m_rows maps a name to its kind, tree item, editor and, for drop-downs, the stored value. User
 * edits leave through valueEdited, while setValue and setChoices block the editor's signals, so an
 * owner can redraw from its valueEdited handler without starting a loop. A category must be added
 * before its rows, and names are unique across both; a broken rule or an unknown name throws
 * std::logic_error. layOutEditor puts a grid and the two buttons into a dialog.
 */
#include "propertygrid.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFont>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <stdexcept>

namespace workspace {

PropertyGrid::PropertyGrid(QWidget *parent) : QWidget(parent)
{
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("propertyTree"));
    m_tree->setColumnCount(2);
    m_tree->setHeaderHidden(true);
    m_tree->setSelectionMode(QAbstractItemView::NoSelection);
    m_tree->setFocusPolicy(Qt::StrongFocus);
    m_tree->setIndentation(14);
    m_tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_tree->header()->setStretchLastSection(true);

    m_wording = new QLabel(this);
    m_wording->setObjectName(QStringLiteral("wording"));
    QFont bold = m_wording->font();
    bold.setBold(true);
    m_wording->setFont(bold);
    m_wording->setTextFormat(Qt::PlainText);
    m_wording->setWordWrap(true);
    m_wording->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_wording->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_wording->setFrameShape(QFrame::StyledPanel);
    m_wording->setMargin(4);
    // Reserves three lines so that the tree keeps its height while the wording varies from one to
    // three lines; with a line spacing of 16 this gives 3 * 16 + 10 = 58 pixels.
    m_wording->setMinimumHeight(3 * m_wording->fontMetrics().lineSpacing() + 10);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tree, 1);
    layout->addWidget(m_wording);
}

void PropertyGrid::addCategory(const QString &name, const QString &caption)
{
    // Checked before the item is built, because constructing it with m_tree as parent already
    // inserts it into the tree.
    if (m_rows.contains(name))
        throw std::logic_error("PropertyGrid: duplicate row " + name.toStdString());
    auto *item = new QTreeWidgetItem(m_tree, {caption});
    item->setFirstColumnSpanned(true);
    item->setFlags(Qt::ItemIsEnabled);
    QFont bold = m_tree->font();
    bold.setBold(true);
    item->setFont(0, bold);
    item->setBackground(0, m_tree->palette().alternateBase());
    item->setExpanded(true);
    m_rows.insert(name, Row{Kind::Category, item, nullptr, {}});
}

QTreeWidgetItem *PropertyGrid::addValueItem(const QString &category, const QString &name,
                                            const QString &caption, Kind kind, QWidget *editor)
{
    if (m_rows.contains(name))
        throw std::logic_error("PropertyGrid: duplicate row " + name.toStdString());
    // This reference points into m_rows, so it is used for the last time before the insert below,
    // which may move the entries.
    const Row &parent = row(category);
    if (parent.kind != Kind::Category)
        throw std::logic_error("PropertyGrid: not a category " + category.toStdString());
    auto *item = new QTreeWidgetItem(parent.item, {caption});
    item->setFlags(Qt::ItemIsEnabled);
    editor->setObjectName(name);
    // The editor arrives without a parent, and the tree takes ownership of it here.
    m_tree->setItemWidget(item, 1, editor);
    parent.item->setExpanded(true);
    m_rows.insert(name, Row{kind, item, editor, {}});
    return item;
}

void PropertyGrid::addChoiceRow(const QString &category, const QString &name, const QString &caption)
{
    auto *combo = new QComboBox;
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    addValueItem(category, name, caption, Kind::Choice, combo);
    // activated fires for a user's pick, even of the item already selected, and not for
    // setCurrentIndex. The row is looked up again by name on each pick because a captured
    // reference could be outdated by rows added later.
    connect(combo, &QComboBox::activated, this, [this, name, combo](int index) {
        Row &r = row(name);
        r.value = combo->itemData(index);
        // A listed item is now selected, so the text shown for an earlier off-list value no longer
        // applies.
        combo->setPlaceholderText({});
        // The pick is final at once: the owner refreshes the wording without the user leaving
        // the row first.
        leaveRow();
        emit valueEdited(name, r.value);
    });
}

void PropertyGrid::addNumberRow(const QString &category, const QString &name, const QString &caption, int min,
                                int max)
{
    auto *spin = new QSpinBox;
    spin->setRange(min, max);
    addValueItem(category, name, caption, Kind::Number, spin);
    // Unlike activated and textEdited, valueChanged also fires when the program sets the number,
    // so setValue depends on its signal blocker here.
    connect(spin, &QSpinBox::valueChanged, this, [this, name](int value) { emit valueEdited(name, value); });
}

void PropertyGrid::addTextRow(const QString &category, const QString &name, const QString &caption)
{
    auto *edit = new QLineEdit;
    addValueItem(category, name, caption, Kind::Text, edit);
    connect(edit, &QLineEdit::textEdited, this,
            [this, name](const QString &text) { emit valueEdited(name, text); });
}

void PropertyGrid::setChoices(const QString &name, const QList<Choice> &choices)
{
    Row &r = row(name);
    auto *combo = qobject_cast<QComboBox *>(r.editor);
    if (!combo)
        throw std::logic_error("PropertyGrid: not a drop-down " + name.toStdString());
    const QSignalBlocker block(combo);
    combo->clear();
    for (const Choice &choice : choices)
        combo->addItem(choice.text, choice.value);
    // Filling an empty combo box selects its first item by itself, so the stored value is applied
    // again. With 30 stored, the choices 10, 20, 30 select index 2, while 10, 20 give index -1 and
    // 30 stays stored.
    const QVariant kept = r.value;
    setValue(name, kept);
}

QList<PropertyGrid::Choice> PropertyGrid::choices(const QString &name) const
{
    QList<Choice> result;
    if (auto *combo = qobject_cast<QComboBox *>(row(name).editor)) {
        for (int i = 0; i < combo->count(); ++i)
            result.append({combo->itemData(i), combo->itemText(i)});
    }
    return result;
}

// In a choice row the value is kept even if the list lacks it, and the placeholder stands in for
// it. With choices 10 and 20, the value 45 gives index -1 and shows offListText, or "45" if that
// is empty. An invalid value shows nothing.
void PropertyGrid::setValue(const QString &name, const QVariant &value, const QString &offListText)
{
    Row &r = row(name);
    // A category has a null editor, which QSignalBlocker accepts, so the call still reaches the
    // throw below.
    const QSignalBlocker block(r.editor);
    switch (r.kind) {
    case Kind::Category:
        throw std::logic_error("PropertyGrid: a category has no value " + name.toStdString());
    case Kind::Choice: {
        auto *combo = static_cast<QComboBox *>(r.editor);
        r.value = value;
        const int index = value.isValid() ? combo->findData(value) : -1;
        combo->setCurrentIndex(index);
        combo->setPlaceholderText(index >= 0 || !value.isValid() ? QString()
                                  : offListText.isEmpty()        ? value.toString()
                                                                 : offListText);
        break;
    }
    case Kind::Number:
        // An invalid value counts as 0 here, and the spin box limits the number to the range given
        // to addNumberRow.
        static_cast<QSpinBox *>(r.editor)->setValue(value.toInt());
        break;
    case Kind::Text:
        static_cast<QLineEdit *>(r.editor)->setText(value.toString());
        break;
    }
}

QVariant PropertyGrid::value(const QString &name) const
{
    const Row &r = row(name);
    switch (r.kind) {
    case Kind::Category:
        return {};
    case Kind::Choice:
        // Taken from the row and not from the combo box, which has no current item when the value
        // is off the list.
        return r.value;
    case Kind::Number:
        return static_cast<QSpinBox *>(r.editor)->value();
    case Kind::Text:
        return static_cast<QLineEdit *>(r.editor)->text();
    }
    return {};
}

// Returns what the user sees: for an off-list choice its placeholder, and for a category, which
// has no editor, its caption.
QString PropertyGrid::displayText(const QString &name) const
{
    const Row &r = row(name);
    if (auto *combo = qobject_cast<QComboBox *>(r.editor))
        return combo->currentIndex() >= 0 ? combo->currentText() : combo->placeholderText();
    if (auto *spin = qobject_cast<QSpinBox *>(r.editor))
        return spin->text();
    if (auto *edit = qobject_cast<QLineEdit *>(r.editor))
        return edit->text();
    return r.item->text(0);
}

void PropertyGrid::setRowReadOnly(const QString &name, bool readOnly)
{
    Row &r = row(name);
    if (auto *edit = qobject_cast<QLineEdit *>(r.editor))
        edit->setReadOnly(readOnly);
    else if (auto *spin = qobject_cast<QSpinBox *>(r.editor))
        spin->setReadOnly(readOnly);
    else if (r.editor)
        r.editor->setEnabled(!readOnly);
}

void PropertyGrid::setRowVisible(const QString &name, bool visible)
{
    row(name).item->setHidden(!visible);
}

bool PropertyGrid::isRowVisible(const QString &name) const
{
    // isHidden() reports only the item's own flag, so the parents are checked too: a row under a
    // hidden category counts as not visible.
    for (const QTreeWidgetItem *item = row(name).item; item; item = item->parent()) {
        if (item->isHidden())
            return false;
    }
    return true;
}

QWidget *PropertyGrid::editor(const QString &name) const
{
    return row(name).editor;
}

void PropertyGrid::setWording(const QString &text)
{
    m_wording->setText(text);
}

QString PropertyGrid::wording() const
{
    return m_wording->text();
}

const PropertyGrid::Row &PropertyGrid::row(const QString &name) const
{
    const auto it = m_rows.constFind(name);
    if (it == m_rows.cend())
        throw std::logic_error("PropertyGrid: no row " + name.toStdString());
    return *it;
}

PropertyGrid::Row &PropertyGrid::row(const QString &name)
{
    // Shares the lookup and its exception with the const overload. Casting const away is legal
    // because this overload is called on a non-const object.
    return const_cast<Row &>(std::as_const(*this).row(name));
}

void PropertyGrid::leaveRow()
{
    // Moves the focus from the drop-down to the tree, and does nothing while the grid is not on
    // screen.
    if (m_tree->isVisible())
        m_tree->setFocus(Qt::OtherFocusReason);
}

EditorButtons layOutEditor(QDialog *dialog, PropertyGrid *grid)
{
    auto *buttons = new QDialogButtonBox(dialog);
    QPushButton *save = buttons->addButton(QStringLiteral("Сохранить"), QDialogButtonBox::AcceptRole);
    save->setObjectName(QStringLiteral("btnSave"));
    // Makes Enter in the dialog trigger saving.
    save->setDefault(true);
    QPushButton *cancel = buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    // accept() and reject() end exec() with the result that the calling code compares with
    // QDialog::Accepted.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);

    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(grid, 1);
    layout->addWidget(buttons);
    return {save, cancel};
}

} // namespace workspace
