/*
 * Two dialogs that edit filters held as FilterNode trees. The first turns at most two lines of
 * combo boxes into a condition or a small group when result() is called. The second works on its
 * own copy of the model's filter: its row widgets find their node by path and change it in place,
 * and the model sees nothing until apply(). A change that alters the shape of the tree must end in
 * rebuildTree(), since the paths held by the row handlers fit just the tree they were built for.
 */
#include "filterdialogs.h"

#include "gridtexts.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace grid {

namespace {

QString t(QStringView english)
{
    return gridText(english);
}

// Runs after the signal that asked for it: the tree's widgets are rebuilt, and a widget must
// not be deleted inside its own signal.
void later(QObject *context, std::function<void()> work)
{
    // The queued call belongs to the context object, so it is dropped if the dialog is destroyed
    // before the event loop gets to it.
    QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
}

QPushButton *button(const QString &text, const char *name, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

} // namespace

// --- "Поиск" --------------------------------------------------------------------------------

QList<FilterOp> CustomFilterDialog::operators()
{
    // The constructor also uses this list as a test: a present condition with an operator outside
    // it is not loaded into a line.
    return {FilterOp::Equal,   FilterOp::NotEqual,       FilterOp::Less, FilterOp::LessOrEqual,
            FilterOp::Greater, FilterOp::GreaterOrEqual, FilterOp::Like, FilterOp::NotLike,
            FilterOp::Blank,   FilterOp::NotBlank};
}

CustomFilterDialog::CustomFilterDialog(const QString &field, const QString &caption,
                                       const QList<GridModel::ValueItem> &values,
                                       const std::optional<FilterNode> &current, QWidget *parent)
    : QDialog(parent), m_field(field)
{
    setObjectName(QStringLiteral("CustomFilterDialog"));
    setWindowTitle(t(u"Custom Filter"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(t(u"Show rows where:"), this));
    auto *column = new QLabel(caption, this);
    column->setObjectName(QStringLiteral("ColumnCaption"));
    QFont bold = column->font();
    bold.setBold(true);
    column->setFont(bold);
    layout->addWidget(column);

    auto *grid = new QGridLayout;
    m_join = new QButtonGroup(this);
    for (int line = 0; line < 2; ++line) {
        m_op[line] = new QComboBox(this);
        m_op[line]->setObjectName(QStringLiteral("Operator%1").arg(line + 1));
        // The empty entry carries -1, which result() takes as "no condition on this line". Both
        // lines have it, and it is current until something else is chosen.
        m_op[line]->addItem(QString(), -1);
        for (FilterOp op : operators())
            m_op[line]->addItem(filterOpText(op), int(op));
        m_value[line] = new QComboBox(this);
        m_value[line]->setObjectName(QStringLiteral("Value%1").arg(line + 1));
        m_value[line]->setEditable(true);
        m_value[line]->setMinimumWidth(220);
        for (const auto &v : values)
            m_value[line]->addItem(v.text, v.value);
        // A combo box makes its first added item current by itself, so the selection and the text
        // are cleared once the values are in. Otherwise a new line would open with the first value
        // of the column filled in.
        m_value[line]->setCurrentIndex(-1);
        m_value[line]->setEditText(QString());
        // The lines take grid rows 0 and 2; row 1 between them is kept for the AND/OR buttons.
        grid->addWidget(m_op[line], line * 2, 0);
        grid->addWidget(m_value[line], line * 2, 1);
    }
    auto *andButton = new QRadioButton(t(u"AND"), this);
    andButton->setObjectName(QStringLiteral("AndButton"));
    auto *orButton = new QRadioButton(t(u"OR"), this);
    orButton->setObjectName(QStringLiteral("OrButton"));
    // The button ids are the GroupOp numbers themselves, so result() can cast checkedId() straight
    // back and the present group operator finds its button.
    m_join->addButton(andButton, int(GroupOp::And));
    m_join->addButton(orButton, int(GroupOp::Or));
    andButton->setChecked(true);
    auto *joinLine = new QHBoxLayout;
    joinLine->addWidget(andButton);
    joinLine->addWidget(orButton);
    joinLine->addStretch();
    grid->addLayout(joinLine, 1, 0, 1, 2);
    layout->addLayout(grid);
    layout->addWidget(
        new QLabel(t(u"Use") + QStringLiteral(" _ ") + t(u"to represent any single character"), this));
    layout->addWidget(
        new QLabel(t(u"Use") + QStringLiteral(" % ") + t(u"to represent any series of characters"), this));

    auto *buttons = new QDialogButtonBox(this);
    auto *ok = button(QStringLiteral("OK"), "OkButton", this);
    auto *cancel = button(t(u"Cancel"), "CancelButton", this);
    buttons->addButton(ok, QDialogButtonBox::AcceptRole);
    buttons->addButton(cancel, QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // The column's present filter, when it is of a shape this dialog shows.
    if (current) {
        // One bare condition fills the first line; an AND or OR group of up to two children fills
        // both. A larger group, or one with a negated operator, leaves the lines empty.
        QList<FilterNode> lines;
        if (!current->isGroup) {
            lines << *current;
        } else if ((current->groupOp == GroupOp::And || current->groupOp == GroupOp::Or) &&
                   current->children.size() <= 2) {
            lines = current->children;
            m_join->button(int(current->groupOp))->setChecked(true);
        }
        for (int line = 0; line < lines.size(); ++line) {
            const FilterNode &c = lines.at(line);
            // The index is kept even when a child is skipped, so the second child goes to the
            // second line although the first one stayed empty.
            if (c.isGroup || !operators().contains(c.op))
                continue;
            m_op[line]->setCurrentIndex(m_op[line]->findData(int(c.op)));
            // The operand is set as text; result() looks that text up among the listed values and
            // so gets the typed value back.
            if (!c.operands.isEmpty())
                m_value[line]->setEditText(filterOperandText(c.operands.first()));
        }
    } else {
        // With no present filter the first line starts at "equal", so the user has just a value to
        // enter.
        m_op[0]->setCurrentIndex(m_op[0]->findData(int(FilterOp::Equal)));
    }
}

// Reads the lines as they stand. With no operator chosen there is no filter; one line gives a bare
// condition and the AND/OR choice is ignored; two lines give a group.
std::optional<FilterNode> CustomFilterDialog::result() const
{
    QList<FilterNode> lines;
    for (int line = 0; line < 2; ++line) {
        const int op = m_op[line]->currentData().toInt();
        if (op < 0)
            continue;
        QVariantList operands;
        // Operators that take no operand get an empty list, whatever text is left in the value
        // box.
        if (filterOpOperands(FilterOp(op)) != 0) {
            // A value picked from the list keeps its own kind; a typed one is a text.
            const QString typed = m_value[line]->currentText();
            // findText() compares whole texts with case, so a typed text that equals an entry
            // counts as picked and yields that entry's value.
            const int picked = m_value[line]->findText(typed);
            operands << (picked >= 0 ? m_value[line]->itemData(picked) : QVariant(typed));
        }
        lines << FilterNode::condition(m_field, FilterOp(op), operands);
    }
    if (lines.isEmpty())
        return std::nullopt;
    if (lines.size() == 1)
        return lines.first();
    return FilterNode::group(GroupOp(m_join->checkedId()), lines);
}

// --- "Конструктор фильтров" -------------------------------------------------------------------

FilterBuilderDialog::FilterBuilderDialog(GridModel *model, QWidget *parent)
    : QDialog(parent), m_model(model), m_filter(model->filter())
{
    setObjectName(QStringLiteral("FilterBuilderDialog"));
    setWindowTitle(t(u"Filter builder"));
    resize(640, 360);
    auto *layout = new QVBoxLayout(this);
    auto *caption = new QLabel(t(u"Filter"), this);
    caption->setObjectName(QStringLiteral("FilterCaption"));
    layout->addWidget(caption);
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("FilterTree"));
    m_tree->setHeaderHidden(true);
    m_tree->setColumnCount(1);
    layout->addWidget(m_tree, 1);

    auto *add = new QToolButton(this);
    add->setObjectName(QStringLiteral("AddConditionButton"));
    add->setText(QStringLiteral("+"));
    add->setToolTip(t(u"press the button to add a new condition"));
    // The empty path names the root group, so this button adds at the top level whatever row is
    // selected.
    connect(add, &QToolButton::clicked, this, [this] { addCondition({}); });
    auto *row = new QHBoxLayout;
    row->addWidget(add);
    row->addStretch();
    auto *openButton = button(t(u"&Open..."), "OpenButton", this);
    auto *saveButton = button(t(u"&Save As..."), "SaveAsButton", this);
    auto *ok = button(QStringLiteral("OK"), "OkButton", this);
    auto *cancel = button(t(u"Cancel"), "CancelButton", this);
    auto *applyButton = button(t(u"&Apply"), "ApplyButton", this);
    for (QPushButton *b : {openButton, saveButton, ok, cancel, applyButton})
        row->addWidget(b);
    layout->addLayout(row);
    connect(openButton, &QPushButton::clicked, this, [this] { open(); });
    connect(saveButton, &QPushButton::clicked, this, [this] { saveAs(); });
    connect(applyButton, &QPushButton::clicked, this, [this] { apply(); });
    // OK closes the dialog only after the model has taken the filter; after an error it stays open
    // with the edits kept.
    connect(ok, &QPushButton::clicked, this, [this] {
        if (apply())
            accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The root has to be a group: paths start there, and the add button appends to its children. A
    // lone condition is therefore wrapped in AND, which does not change its meaning.
    if (!m_filter.isGroup)
        m_filter = FilterNode::group(GroupOp::And, {m_filter});
    rebuildTree();
}

// Replaces the dialog's working copy only; the grid keeps its filter until apply(). A bare
// condition is wrapped as in the constructor.
void FilterBuilderDialog::setFilter(const FilterNode &filter)
{
    m_filter = filter.isGroup ? filter : FilterNode::group(GroupOp::And, {filter});
    rebuildTree();
}

bool FilterBuilderDialog::apply()
{
    try {
        m_model->setFilter(m_filter);
        return true;
    } catch (const FilterError &e) {
        QMessageBox::warning(this, t(u"Filter builder"), e.message());
        return false;
    }
}

// Walks down from the root: {} is the root, {1, 0} the first child of its second child. Returns
// null when a step meets a condition or a number out of range. The pointer leads into a children
// list, so it must not be kept over an insertion or removal there; handlers keep the path and ask
// again.
FilterNode *FilterBuilderDialog::node(const QList<int> &path)
{
    FilterNode *n = &m_filter;
    for (int i : path) {
        if (!n->isGroup || i < 0 || i >= n->children.size())
            return nullptr;
        n = &n->children[i];
    }
    return n;
}

void FilterBuilderDialog::addCondition(const QList<int> &groupPath)
{
    FilterNode *group = node(groupPath);
    if (!group || !group->isGroup)
        return;
    QString field;
    // The same test fills the column list in rebuildTree(), so the column of a new condition can
    // be shown in its row. If no column passes, the field stays empty.
    for (const GridColumn &c : m_model->columns())
        if (c.visibility != ColumnVisibility::Unavailable && !c.caption.isEmpty()) {
            field = c.field;
            break;
        }
    // `group` is not used after the append, and the rebuild gives the new row its own path.
    group->children.append(FilterNode::condition(field, FilterOp::Equal, {QString()}));
    rebuildTree();
}

void FilterBuilderDialog::addGroup(const QList<int> &groupPath)
{
    FilterNode *group = node(groupPath);
    if (!group || !group->isGroup)
        return;
    group->children.append(FilterNode::group(GroupOp::And));
    rebuildTree();
}

// Replaces the root itself, so its operator goes back to AND. The "Clear All" entry of a group's
// menu differs: it empties that group and keeps its operator.
void FilterBuilderDialog::clearAll()
{
    m_filter = FilterNode::group(GroupOp::And);
    rebuildTree();
}

void FilterBuilderDialog::open()
{
    // The filter text has the form label|pattern. Qt reads the pattern from the parentheses of the
    // label, so only the part before the bar is passed: "Filters (*.flt)".
    const QString file = QFileDialog::getOpenFileName(this, t(u"&Open..."), QString(),
                                                      t(u"Filters (*.flt)|*.flt").section(u'|', 0, 0));
    if (file.isEmpty())
        return;
    QFile in(file);
    try {
        // A file that cannot be opened is reported by throwing, so it shares the message box with
        // a FilterError from reading the contents.
        if (!in.open(QIODevice::ReadOnly))
            throw FilterError(QStringLiteral("Не удалось открыть файл «%1».").arg(file));
        // The file is parsed before setFilter() is entered, so when parsing throws, the filter
        // being edited is left as it was.
        setFilter(FilterNode::fromJson(in.readAll()));
    } catch (const FilterError &e) {
        QMessageBox::warning(this, t(u"Filter builder"), e.message());
    }
}

// Writes the filter as edited in the dialog, whether or not it has been applied to the grid.
void FilterBuilderDialog::saveAs()
{
    const QString file = QFileDialog::getSaveFileName(this, t(u"&Save As..."), t(u"untitled.flt"),
                                                      t(u"Filters (*.flt)|*.flt").section(u'|', 0, 0));
    if (file.isEmpty())
        return;
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(m_filter.toJson()) < 0)
        QMessageBox::warning(this, t(u"Filter builder"),
                             QStringLiteral("Не удалось записать файл «%1».").arg(file));
}

void FilterBuilderDialog::rebuildTree()
{
    // Clearing deletes the items with their row widgets, including one whose signal may be
    // running. That is why handlers that change the tree come here through later().
    m_tree->clear();
    // The placeholder is an extra top-level item; the root row is still added below it, so its
    // menu stays within reach.
    if (m_filter.isEmpty() && m_filter.children.isEmpty()) {
        auto *empty = new QTreeWidgetItem(m_tree, {t(u"<Filter is Empty>")});
        empty->setData(0, Qt::UserRole, QStringLiteral("empty"));
    }
    std::function<void(QTreeWidgetItem *, const QList<int> &)> add = [&](QTreeWidgetItem *parent,
                                                                         const QList<int> &path) {
        // Valid while the rows are being built. The handlers below must not capture it: they
        // outlive this pass, so they capture the path by value and look the node up again.
        FilterNode *n = node(path);
        auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_tree);
        auto *row = new QWidget(m_tree);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        if (n->isGroup) {
            auto *op = new QToolButton(row);
            op->setText(path.isEmpty() ? t(u"<root>") + u' ' + groupOpText(n->groupOp)
                                       : groupOpText(n->groupOp));
            op->setPopupMode(QToolButton::InstantPopup);
            auto *menu = new QMenu(op);
            for (GroupOp g : {GroupOp::And, GroupOp::Or, GroupOp::NotAnd, GroupOp::NotOr})
                menu->addAction(groupOpText(g), this, [this, path, g] {
                    // The path is copied once more into the queued call, because the menu entry
                    // and its own captures may be gone when the call runs.
                    later(this, [this, path, g] {
                        node(path)->groupOp = g;
                        rebuildTree();
                    });
                });
            menu->addSeparator();
            // The "&" marks a shortcut letter in a caption; it is taken out so that the menu shows
            // plain text.
            menu->addAction(t(u"Add &Condition").remove(u'&'), this,
                            [this, path] { later(this, [this, path] { addCondition(path); }); });
            menu->addAction(t(u"Add &Group").remove(u'&'), this,
                            [this, path] { later(this, [this, path] { addGroup(path); }); });
            menu->addAction(t(u"Clear &All").remove(u'&'), this, [this, path] {
                later(this, [this, path] {
                    node(path)->children.clear();
                    rebuildTree();
                });
            });
            op->setMenu(menu);
            line->addWidget(op);
        } else {
            auto *column = new QComboBox(row);
            for (const GridColumn &c : m_model->columns())
                if (c.visibility != ColumnVisibility::Unavailable && !c.caption.isEmpty())
                    column->addItem(c.caption, c.field);
            // MatchFixedString ignores case, so a field written in another case still finds its
            // column. The index is set before the signal is connected, so filling the row does not
            // write to the node.
            column->setCurrentIndex(column->findData(n->field, Qt::UserRole, Qt::MatchFixedString));
            connect(column, &QComboBox::currentIndexChanged, this,
                    [this, path, column] { node(path)->field = column->currentData().toString(); });
            auto *op = new QComboBox(row);
            for (int o = int(FilterOp::Equal); o <= int(FilterOp::NotBlank); ++o)
                op->addItem(filterOpText(FilterOp(o)), o);
            // Uses the operator's number as the list index, which needs the operators from Equal
            // to NotBlank to be numbered from 0 without gaps.
            op->setCurrentIndex(int(n->op));
            connect(op, &QComboBox::currentIndexChanged, this, [this, path, op] {
                node(path)->op = FilterOp(op->currentData().toInt());
                // The number of value boxes depends on the operator, so the whole row is made
                // anew. A change of column needs no rebuild.
                later(this, [this] { rebuildTree(); });
            });
            line->addWidget(column);
            line->addWidget(op);
            const int wanted = filterOpOperands(n->op);
            // A negative count means a list of any length, edited in one box: the operands 1, 2
            // and 3 show as "1;2;3". A count of 0 gives no box, and 2 gives two.
            const int edits = wanted < 0 ? 1 : wanted;
            for (int e = 0; e < edits; ++e) {
                auto *value = new QLineEdit(row);
                value->setPlaceholderText(t(u"<empty>"));
                if (wanted < 0) {
                    QStringList parts;
                    for (const QVariant &v : std::as_const(n->operands))
                        parts << filterOperandText(v);
                    value->setText(parts.join(u';'));
                } else {
                    // value() yields an invalid QVariant past the end, so a node with too few
                    // operands is not read out of range.
                    value->setText(filterOperandText(n->operands.value(e)));
                }
                // textEdited reports typing but not setText(), so filling the box above does not
                // turn the stored operands into texts. Typing does.
                connect(value, &QLineEdit::textEdited, this, [this, path, e, wanted](const QString &text) {
                    FilterNode *c = node(path);
                    if (wanted < 0) {
                        c->operands.clear();
                        // Empty parts are dropped and the rest trimmed: "5; 7;;" gives "5" and
                        // "7".
                        for (const QString &part : text.split(u';', Qt::SkipEmptyParts))
                            c->operands << part.trimmed();
                        return;
                    }
                    // Fills the gap up to this box: typing in the second box (e = 1) of a node
                    // without operands first adds two empty texts, then sets the second.
                    while (c->operands.size() <= e)
                        c->operands << QString();
                    c->operands[e] = text;
                });
                line->addWidget(value);
            }
        }
        // The root has no parent to be removed from, so it gets no remove button.
        if (!path.isEmpty()) {
            auto *remove = new QToolButton(row);
            remove->setText(QStringLiteral("×"));
            remove->setToolTip(QStringLiteral("Удалить"));
            connect(remove, &QToolButton::clicked, this, [this, path] {
                later(this, [this, path] {
                    // The parent's path is this path without its last number: for {2, 0}, child 0
                    // of the group {2} goes. Later siblings move up by one, which makes their
                    // handlers' paths wrong until the rebuild.
                    node(path.mid(0, path.size() - 1))->children.removeAt(path.last());
                    rebuildTree();
                });
            });
            line->addWidget(remove);
        }
        line->addStretch();
        // The tree takes ownership of the row widget, and the next clear() deletes it together
        // with the item.
        m_tree->setItemWidget(item, 0, row);
        if (n->isGroup)
            for (int i = 0; i < n->children.size(); ++i)
                add(item, path + QList<int>{i});
    };
    add(nullptr, {});
    // New items start collapsed, so after each rebuild the tree is opened again.
    m_tree->expandAll();
}

} // namespace grid
