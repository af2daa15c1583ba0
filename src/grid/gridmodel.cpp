/*
 * Turns the records of a client dataset into an item tree for a view by computing permutations of
 * row numbers instead of copying values. A rebuild runs in a fixed order: computeRows filters and
 * sorts into m_rows, computeGroups cuts that order into runs of equal values, and computeSummaries
 * adds up the rows that are left. Index building and index lookup both depend on the arrays made
 * there, so changes to sorting, grouping or filtering happen between beginResetModel and
 * endResetModel. Plain value changes arrive from the source model and are passed on as dataChanged
 * without a rebuild, or held back while an update lock is open. Cell texts, check states and other
 * roles are mostly answered by the source model, addressed by dataset row.
 */
#include "gridmodel.h"

#include "fieldreader.h"
#include "numberformat.h"
#include "rowsort.h"

#include "tradingservice/clientdataset.h"
#include "tradingservice/datasetmodel.h"

#include <QHash>
#include <QLocale>

#include <algorithm>
#include <memory>

namespace grid {

using tradingservice::ClientDataSet;
using tradingservice::DataSetModel;
using tradingservice::FieldKind;

namespace {

// The kinds to which cellText applies a column's displayFormat; fields of other kinds keep the
// source model's text.
bool isNumericKind(FieldKind k)
{
    return k == FieldKind::Int || k == FieldKind::UInt || k == FieldKind::Float || k == FieldKind::Bcd;
}

// Compares a field's value with a rule's value or the ticked value. An invalid QVariant matches
// nothing, not even another invalid one, so a null field never satisfies a rule.
bool sameValue(const QVariant &a, const QVariant &b)
{
    if (!a.isValid() || !b.isValid())
        return false;
    bool okA = false, okB = false;
    const double da = a.toDouble(&okA);
    const double db = b.toDouble(&okB);
    const bool textA = a.typeId() == QMetaType::QString;
    const bool textB = b.typeId() == QMetaType::QString;
    // Numbers are compared by value unless both sides are strings: the integer 1 equals the text
    // "01", but the texts "1" and "01" differ and fall through to the exact comparison below.
    if (okA && okB && !(textA && textB))
        return da == db;
    return a.toString() == b.toString();
}

} // namespace

GridModel::GridModel(ClientDataSet *dataSet, QObject *parent)
    : QAbstractItemModel(parent), m_dataSet(dataSet), m_source(new DataSetModel(dataSet, this))
{
    // The source's reset is mirrored as this model's own reset. m_resetting pairs the two signals,
    // so that beginResetModel is not entered twice and endResetModel is not called without a
    // begin.
    connect(m_source, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        if (!m_resetting) {
            m_resetting = true;
            beginResetModel();
        }
    });
    connect(m_source, &QAbstractItemModel::modelReset, this, [this] {
        // The rebuild has to come before endResetModel, because views read row counts and indexes
        // again as soon as the reset ends.
        rebuild();
        if (m_resetting) {
            m_resetting = false;
            endResetModel();
        }
        emit rowsRebuilt();
    });
    connect(m_source, &QAbstractItemModel::dataChanged, this, &GridModel::onSourceDataChanged);
    // No reset is announced here, since no view can be attached during construction. With
    // m_columns still empty this fills the row order but no summaries.
    rebuild();
}

GridModel::~GridModel() = default;

// --- columns and rules --------------------------------------------------------------------

void GridModel::setColumns(const QList<GridColumn> &columns)
{
    // Stored before the source model is told, because the reset it triggers runs rebuild, which
    // reads m_columns for captions, group texts and summaries.
    m_columns = columns;
    QStringList fields;
    for (const GridColumn &c : columns) {
        fields << c.field;
        m_source->setCaption(c.field, c.caption);
    }
    m_source->setColumns(fields); // resets through the source model
}

// Field names are matched without regard to case, and the first match wins if a field appears in
// two columns.
int GridModel::columnOf(const QString &field) const
{
    for (int c = 0; c < m_columns.size(); ++c)
        if (m_columns.at(c).field.compare(field, Qt::CaseInsensitive) == 0)
            return c;
    return -1;
}

// Just records the choice and emits nothing; a column number out of range is ignored.
void GridModel::setColumnVisibility(int column, ColumnVisibility visibility)
{
    if (column >= 0 && column < m_columns.size())
        m_columns[column].visibility = visibility;
}

// Falls back to the field name when no column shows the field or its caption is empty, so group
// rows and filter text always have something to print.
QString GridModel::captionOf(const QString &field) const
{
    const int c = columnOf(field);
    if (c >= 0 && !m_columns.at(c).caption.isEmpty())
        return m_columns.at(c).caption;
    return field;
}

void GridModel::setCaption(const QString &field, const QString &caption)
{
    const int c = columnOf(field);
    if (c < 0 || m_columns.at(c).caption == caption)
        return;
    m_columns[c].caption = caption;
    m_source->setCaption(m_columns.at(c).field, caption);
    emit headerDataChanged(Qt::Horizontal, c, c);
    // Group rows and the filter's text quote captions.
    if (!m_groupFields.isEmpty()) {
        // Group texts are composed once in computeGroups and stored, so a new caption reaches them
        // only through a rebuild.
        beginResetModel();
        rebuild();
        endResetModel();
        emit rowsRebuilt();
    }
    if (!m_filter.isEmpty())
        emit filterChanged();
}

void GridModel::setTickColumn(const QString &field, const QVariant &ticked, const QVariant &unticked)
{
    m_tickField = field;
    m_ticked = ticked;
    m_unticked = unticked;
    m_source->setCheckField(field, ticked, unticked);
}

void GridModel::setRowRules(const QList<RowRule> &rules)
{
    m_rules = rules;
    // Rules affect colours and tick locks but not which rows are shown or their order, so a value
    // report is enough and the view keeps its selection and expansion.
    reportAllValuesChanged();
}

// A rule matches if the field equals at least one of its values. A rule naming a field the dataset
// lacks matches no row.
bool GridModel::ruleMatches(const RowRule &rule, int row) const
{
    const int field = m_dataSet->fieldIndex(rule.field);
    if (field < 0)
        return false;
    const QVariant v = m_dataSet->value(row, field);
    for (const QVariant &wanted : rule.values)
        if (sameValue(v, wanted))
            return true;
    return false;
}

// The loop runs through all rules without stopping, which is what lets a later match replace an
// earlier colour. Rows out of range get an invalid colour.
QColor GridModel::rowColour(int row) const
{
    QColor colour;
    if (!m_dataSet || row < 0 || row >= m_dataSet->recordCount())
        return colour;
    for (const RowRule &rule : m_rules)
        if (rule.colour.isValid() && ruleMatches(rule, row))
            colour = rule.colour;
    return colour;
}

// Without a tick field no row is tickable. This guards user edits through setData and flags;
// setTicks does not consult it.
bool GridModel::isTickable(int row) const
{
    if (!m_dataSet || row < 0 || row >= m_dataSet->recordCount() || m_tickField.isEmpty())
        return false;
    for (const RowRule &rule : m_rules)
        if (!rule.tickable && ruleMatches(rule, row))
            return false;
    return true;
}

// A row counts as ticked when the field equals m_ticked under sameValue; other values, null
// included, read as not ticked.
bool GridModel::isTicked(int row) const
{
    if (!m_dataSet || m_tickField.isEmpty() || row < 0 || row >= m_dataSet->recordCount())
        return false;
    const int field = m_dataSet->fieldIndex(m_tickField);
    return field >= 0 && sameValue(m_dataSet->value(row, field), m_ticked);
}

// --- order, groups, filter ----------------------------------------------------------------

void GridModel::sortBy(const QString &field, Qt::SortOrder order)
{
    // The signals follow endResetModel so that listeners who query the model find the new order
    // complete.
    beginResetModel();
    m_sortField = field;
    m_sortOrder = order;
    rebuild();
    endResetModel();
    emit sortChanged();
    emit rowsRebuilt();
}

void GridModel::setGroupFields(const QStringList &fields)
{
    beginResetModel();
    m_groupFields = fields;
    rebuild();
    endResetModel();
    emit groupingChanged();
    emit rowsRebuilt();
}

void GridModel::setFilter(const FilterNode &filter)
{
    // The root is kept as a group, so a single condition is wrapped in an And group;
    // setColumnFilter and columnFilter work on the children of that root.
    FilterNode root = filter.isGroup ? filter : FilterNode::group(GroupOp::And, {filter});
    // Compiled purely for the exception it may throw. This must stay ahead of beginResetModel: a
    // FilterError then leaves both m_filter and the reset state untouched. While the dataset is
    // inactive the check is skipped and computeRows deals with a misfit later.
    if (m_dataSet && m_dataSet->active())
        CompiledFilter check(root, *m_dataSet, [this](const QString &f) { return captionOf(f); });
    beginResetModel();
    m_filter = root;
    rebuild();
    endResetModel();
    emit filterChanged();
    emit rowsRebuilt();
}

void GridModel::setColumnFilter(const QString &field, const std::optional<FilterNode> &node)
{
    // Column parts are children of an And root. A root of another kind is kept whole as one child:
    // Or(A, B) with a condition C on a column becomes And(Or(A, B), C).
    FilterNode root =
        m_filter.groupOp == GroupOp::And ? m_filter : FilterNode::group(GroupOp::And, {m_filter});
    // Drops the column's previous part, and empty children with it. Children that also involve
    // other fields stay.
    root.children.removeIf([&](const FilterNode &c) { return c.isEmpty() || c.onlyField(field); });
    if (node && !node->isEmpty())
        root.children.append(*node);
    setFilter(root);
}

// Finds the child that setColumnFilter would replace. Under a root that is not And no child can be
// tied to one column alone, so there is no answer.
std::optional<FilterNode> GridModel::columnFilter(const QString &field) const
{
    if (m_filter.groupOp != GroupOp::And)
        return std::nullopt;
    for (const FilterNode &c : m_filter.children)
        if (!c.isEmpty() && c.onlyField(field))
            return c;
    return std::nullopt;
}

void GridModel::clearFilter()
{
    setFilter(FilterNode::group(GroupOp::And));
}

QString GridModel::filterText() const
{
    if (m_filter.isEmpty())
        return {};
    return m_filter.text([this](const QString &f) { return captionOf(f); });
}

// The order matters: groups are runs within m_rows, and summaries walk m_rows. Except in the
// constructor, callers wrap this in a model reset.
void GridModel::rebuild()
{
    computeRows();
    computeGroups();
    computeSummaries();
}

// Fills m_rows with the dataset rows that pass the filter, in display order, and m_position with
// the inverse mapping. An inactive dataset leaves both empty.
void GridModel::computeRows()
{
    m_rows.clear();
    m_position.clear();
    if (!m_dataSet || !m_dataSet->active())
        return;
    const int count = m_dataSet->recordCount();
    m_rows.reserve(std::size_t(count));
    const auto captions = [this](const QString &f) { return captionOf(f); };
    std::unique_ptr<CompiledFilter> filter;
    if (!m_filter.isEmpty()) {
        try {
            filter = std::make_unique<CompiledFilter>(m_filter, *m_dataSet, captions);
        } catch (const FilterError &) {
            // A list fetched without a field the filter names: the filter goes.
            m_filter = FilterNode::group(GroupOp::And);
            // Queued, so that listeners run from the event loop after the current reset has
            // finished and not in the middle of it.
            QMetaObject::invokeMethod(this, &GridModel::filterChanged, Qt::QueuedConnection);
        }
    }
    for (int row = 0; row < count; ++row)
        if (!filter || filter->accepts(row))
            m_rows.push_back(row);

    // A field the dataset does not have is skipped, leaving the order as it was.
    const auto sortOn = [this](const QString &field, bool descending) {
        const int f = m_dataSet->fieldIndex(field);
        if (f >= 0)
            sortRows(m_rows, FieldReader(*m_dataSet, f), descending);
    };
    if (!m_sortField.isEmpty())
        sortOn(m_sortField, m_sortOrder == Qt::DescendingOrder);
    // Sorting goes from the least significant key to the most significant: with groups A, B and
    // sort field C the passes are C, B, A. Each pass relies on sortRows keeping the order of equal
    // rows; without that the inner order would be lost and groups would break into pieces.
    for (qsizetype i = m_groupFields.size() - 1; i >= 0; --i)
        sortOn(m_groupFields.at(i), false);

    // With 4 records and m_rows = {2, 0} this gives m_position = {1, -1, 0, -1}.
    m_position.assign(std::size_t(count), -1);
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        m_position[std::size_t(m_rows[i])] = int(i);
}

// Builds the group tree in one walk over m_rows, starting a group where a value changes. It needs
// rows already sorted by the group fields. With no rows, or no group field known to the dataset,
// m_groups stays empty and the model acts as a flat list.
void GridModel::computeGroups()
{
    m_groups.clear();
    m_topGroups.clear();
    m_leafOfPlace.clear();
    if (m_groupFields.isEmpty() || m_rows.empty())
        return;
    struct Level {
        int field;
        std::unique_ptr<FieldReader> reader;
    };
    std::vector<Level> levels;
    for (const QString &name : std::as_const(m_groupFields)) {
        const int f = m_dataSet->fieldIndex(name);
        if (f >= 0)
            levels.push_back({f, std::make_unique<FieldReader>(*m_dataSet, f)});
    }
    if (levels.empty())
        return;
    // Nulls form a group of their own: two nulls are equal, a null and a value are not. Numbers
    // and texts are compared in the reader's own domain.
    const auto same = [](const FieldReader &r, int a, int b) {
        if (r.isNull(a) || r.isNull(b))
            return r.isNull(a) == r.isNull(b);
        if (r.domain() == ValueDomain::Number)
            return r.number(a) == r.number(b);
        return sameText(r.text(a), r.text(b));
    };
    const int depth = int(levels.size());
    // The id of the group currently open at each level. Ids are used instead of pointers because
    // m_groups may reallocate as it grows.
    std::vector<int> open(std::size_t(depth), -1);
    m_leafOfPlace.assign(m_rows.size(), -1);
    for (int place = 0; place < int(m_rows.size()); ++place) {
        const int row = m_rows[std::size_t(place)];
        int level = 0;
        // The outermost level whose value differs from the previous row's starts new groups.
        if (place > 0) {
            const int previous = m_rows[std::size_t(place) - 1];
            while (level < depth && same(*levels[std::size_t(level)].reader, row, previous))
                ++level;
        }
        // A change at one level also opens new groups at all deeper levels. For the rows (x,1),
        // (x,2), (y,2) the third differs at level 0, so a new inner group starts although its
        // value is still 2.
        for (int l = level; l < depth; ++l) {
            Group g;
            g.level = l;
            g.first = place;
            g.parent = l == 0 ? -1 : open[std::size_t(l) - 1];
            const int field = levels[std::size_t(l)].field;
            const QString name = m_dataSet->fieldName(field);
            const int column = columnOf(name);
            const QString value = column >= 0 ? cellText(row, column)
                                              : tradingservice::DataSetModel::formatValue(
                                                    m_dataSet->value(row, field), m_dataSet->fieldDef(field));
            g.text = captionOf(name) + QStringLiteral(" : ") + value;
            const int id = int(m_groups.size());
            // A group remembers its place among its siblings, which parent() needs to build an
            // index without searching.
            if (g.parent < 0) {
                g.rowInParent = int(m_topGroups.size());
                m_topGroups.push_back(id);
            } else {
                g.rowInParent = int(m_groups[std::size_t(g.parent)].children.size());
                m_groups[std::size_t(g.parent)].children.push_back(id);
            }
            m_groups.push_back(std::move(g));
            open[std::size_t(l)] = id;
        }
        // The row is counted in its group at each level, so an outer group's count is the number
        // of data rows below it, not of its subgroups.
        for (int l = 0; l < depth; ++l)
            ++m_groups[std::size_t(open[std::size_t(l)])].count;
        m_leafOfPlace[std::size_t(place)] = open[std::size_t(depth) - 1];
    }
    // The counts are final only after the whole walk, hence the separate pass.
    for (Group &g : m_groups)
        g.text += QStringLiteral(" (%1)").arg(g.count);
}

// Appends one text per column, empty where there is no summary, so that positions in m_summaries
// match column numbers.
void GridModel::computeSummaries()
{
    m_summaries.clear();
    for (const GridColumn &c : std::as_const(m_columns)) {
        QString text;
        if (c.summary == SummaryKind::Count) {
            const double n = double(m_rows.size());
            text =
                c.summaryFormat.isEmpty() ? QString::number(m_rows.size()) : formatNumber(n, c.summaryFormat);
        } else if (c.summary == SummaryKind::Sum && m_dataSet && m_dataSet->active()) {
            const int f = m_dataSet->fieldIndex(c.field);
            double sum = 0;
            if (f >= 0) {
                const FieldReader reader(*m_dataSet, f);
                // Nulls are left out, and a missing or non-numeric field gives a sum of 0.
                if (reader.domain() == ValueDomain::Number)
                    for (int row : m_rows)
                        if (!reader.isNull(row))
                            sum += reader.number(row);
            }
            // The sum takes the summary's own format first, then the column's display format, then
            // a general one.
            const QString format = !c.summaryFormat.isEmpty()   ? c.summaryFormat
                                   : !c.displayFormat.isEmpty() ? c.displayFormat
                                                                : QStringLiteral(",0.###");
            text = formatNumber(sum, format);
        } else if (c.summary == SummaryKind::Sum) {
            // With no active dataset the footer still shows a formatted zero.
            text = formatNumber(0, c.summaryFormat.isEmpty() ? QStringLiteral(",0.###") : c.summaryFormat);
        }
        m_summaries << text;
    }
}

QString GridModel::summaryText(int column) const
{
    return m_summaries.value(column);
}

bool GridModel::isRowShown(int row) const
{
    // m_position has the length of the dataset at the last rebuild, so a row number beyond it is
    // reported as not shown.
    return row >= 0 && std::size_t(row) < m_position.size() && m_position[std::size_t(row)] >= 0;
}

int GridModel::setTicks(bool ticked, const std::function<bool(int)> &eligible)
{
    if (!m_dataSet || m_tickField.isEmpty())
        return 0;
    const int field = m_dataSet->fieldIndex(m_tickField);
    if (field < 0)
        return 0;
    // The rows are collected before anything is written, so `eligible` sees the values as they
    // were and the walk over m_rows is over when change reports come in.
    QList<int> rows;
    rows.reserve(qsizetype(m_rows.size()));
    for (int row : m_rows)
        if (!eligible || eligible(row))
            rows.append(row);
    // m_rows is in display order; the dataset gets the row numbers ascending.
    std::sort(rows.begin(), rows.end());
    m_dataSet->setValues(rows, field, ticked ? m_ticked : m_unticked);
    // Counts the rows written, including those that already had the wanted value.
    return int(rows.size());
}

// Walks all rows of the dataset, not just those shown, so values hidden by the current filter are
// still offered.
QList<GridModel::ValueItem> GridModel::distinctValues(const QString &name) const
{
    QList<ValueItem> items;
    if (!m_dataSet || !m_dataSet->active())
        return items;
    const int field = m_dataSet->fieldIndex(name);
    if (field < 0)
        return items;
    const FieldReader reader(*m_dataSet, field);
    std::vector<int> rows;
    QHash<QString, bool> seenTexts;
    std::vector<double> seenNumbers;
    for (int row = 0; row < reader.rowCount(); ++row) {
        if (reader.isBlank(row))
            continue;
        if (reader.domain() == ValueDomain::Number) {
            seenNumbers.push_back(reader.number(row));
            rows.push_back(row);
        } else {
            // Case-folded text is the key, and the first row with it supplies the spelling shown.
            const QString key = reader.text(row).toString().toCaseFolded();
            if (!seenTexts.contains(key)) {
                seenTexts.insert(key, true);
                rows.push_back(row);
            }
        }
    }
    if (reader.domain() == ValueDomain::Number) {
        // One row per distinct number.
        std::vector<std::pair<double, int>> pairs;
        for (std::size_t i = 0; i < rows.size(); ++i)
            pairs.emplace_back(seenNumbers[i], rows[i]);
        // Stable, so the earliest row stands for each number. For 5, 3, 5 in rows 0 to 2 the pairs
        // become (3,1), (5,0), (5,2), and the result is rows 1, 0.
        std::stable_sort(pairs.begin(), pairs.end(), [](auto &a, auto &b) { return a.first < b.first; });
        pairs.erase(
            std::unique(pairs.begin(), pairs.end(), [](auto &a, auto &b) { return a.first == b.first; }),
            pairs.end());
        rows.clear();
        for (const auto &p : pairs)
            rows.push_back(p.second);
    } else {
        sortRows(rows, reader, false);
    }
    const int column = columnOf(name);
    for (int row : rows) {
        const QVariant value = m_dataSet->value(row, field);
        const QString text = column >= 0 ? cellText(row, column)
                                         : DataSetModel::formatValue(value, m_dataSet->fieldDef(field));
        items.append({text, value});
    }
    return items;
}

// --- suspension and change reports ---------------------------------------------------------

void GridModel::beginUpdate()
{
    // A counter, so that pairs may nest; reports resume when the outermost endUpdate is reached.
    ++m_updateLock;
}

void GridModel::endUpdate()
{
    // An endUpdate without a matching begin is ignored, which keeps the counter from going
    // negative.
    if (m_updateLock == 0)
        return;
    if (--m_updateLock == 0 && m_valuesDirty) {
        m_valuesDirty = false;
        reportAllValuesChanged();
    }
}

// Reports all shown cells as changed and recomputes the footer. Row order, groups and filter stay
// as the last rebuild left them.
void GridModel::reportAllValuesChanged()
{
    if (m_updateLock > 0) {
        m_valuesDirty = true;
        return;
    }
    computeSummaries();
    const int last = columnCount() - 1;
    if (last >= 0) {
        if (!grouped()) {
            if (!m_rows.empty())
                emit dataChanged(index(0, 0), index(int(m_rows.size()) - 1, last));
        } else {
            // A dataChanged range must lie under one parent, so each leaf group gets a signal of
            // its own.
            for (std::size_t g = 0; g < m_groups.size(); ++g) {
                if (!isLeafGroup(int(g)))
                    continue;
                const QModelIndex parent =
                    createIndex(m_groups[g].rowInParent, 0, quintptr(m_groups[g].parent + 1));
                emit dataChanged(index(0, 0, parent), index(m_groups[g].count - 1, last, parent));
            }
        }
    }
    emit summariesChanged();
}

// Translates a change in source rows, which are dataset rows, into this model's indexes.
void GridModel::onSourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight)
{
    if (m_updateLock > 0) {
        m_valuesDirty = true;
        return;
    }
    // Neighbouring dataset rows may be scattered here by sorting and grouping, so a range over
    // several rows cannot be mapped to one range.
    if (topLeft.row() != bottomRight.row()) {
        reportAllValuesChanged();
        return;
    }
    const QModelIndex first = indexOfRow(topLeft.row(), 0);
    // The whole row is reported, since its colour and tick lock can depend on fields other than
    // the changed one. A filtered-out row has no index and sends nothing.
    if (first.isValid())
        emit dataChanged(first, indexOfRow(topLeft.row(), columnCount() - 1));
    computeSummaries();
    emit summariesChanged();
}

// --- the tree -------------------------------------------------------------------------------

bool GridModel::isLeafGroup(int group) const
{
    return m_groups[std::size_t(group)].children.empty();
}

// Decodes the scheme shared by all indexes: internalId is 0 for a top-level row, otherwise the
// parent group's id plus 1. An index with id 3 therefore lies under m_groups[2], and is a group
// row if that group has children, else a data row.
int GridModel::groupOfIndex(const QModelIndex &index) const
{
    if (!index.isValid() || !grouped())
        return -1;
    const quintptr parentId = index.internalId();
    if (parentId == 0)
        return index.row() < int(m_topGroups.size()) ? m_topGroups[std::size_t(index.row())] : -1;
    const Group &parent = m_groups[std::size_t(parentId - 1)];
    if (parent.children.empty())
        return -1; // a data row of a leaf group
    return parent.children[std::size_t(index.row())];
}

bool GridModel::isGroupIndex(const QModelIndex &index) const
{
    return groupOfIndex(index) >= 0;
}

// A data row under a leaf group is found by offset: with first = 5, row 2 of the group is
// m_rows[7]. Group rows and indexes of other models give -1.
int GridModel::dataSetRow(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this)
        return -1;
    if (!grouped())
        return index.row() < int(m_rows.size()) ? m_rows[std::size_t(index.row())] : -1;
    const quintptr parentId = index.internalId();
    if (parentId == 0)
        return -1;
    const Group &parent = m_groups[std::size_t(parentId - 1)];
    if (!parent.children.empty())
        return -1;
    return m_rows[std::size_t(parent.first + index.row())];
}

// The inverse of dataSetRow. Place 7 in leaf group 2 with first = 5 gives row 2 and internalId 3.
QModelIndex GridModel::indexOfRow(int row, int column) const
{
    if (!isRowShown(row) || column < 0 || column >= columnCount())
        return {};
    const int place = m_position[std::size_t(row)];
    if (!grouped())
        return createIndex(place, column, quintptr(0));
    const int leaf = m_leafOfPlace[std::size_t(place)];
    return createIndex(place - m_groups[std::size_t(leaf)].first, column, quintptr(leaf + 1));
}

QModelIndex GridModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column < 0 || column >= columnCount())
        return {};
    if (!parent.isValid()) {
        const std::size_t count = grouped() ? m_topGroups.size() : m_rows.size();
        return std::size_t(row) < count ? createIndex(row, column, quintptr(0)) : QModelIndex();
    }
    const int g = groupOfIndex(parent);
    // Children hang under column 0 alone, as is usual for Qt trees, and a data row has none.
    if (g < 0 || parent.column() != 0)
        return {};
    const Group &group = m_groups[std::size_t(g)];
    // Under a group that has subgroups the rows are those subgroups; under a leaf group they are
    // its data rows.
    const int count = group.children.empty() ? group.count : int(group.children.size());
    return row < count ? createIndex(row, column, quintptr(g + 1)) : QModelIndex();
}

QModelIndex GridModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || child.internalId() == 0 || !grouped())
        return {};
    // The id names the parent group itself. Its own index needs its place among its siblings and,
    // as internalId, its parent's id plus 1, which becomes 0 for a top group because parent is -1
    // there.
    const int g = int(child.internalId()) - 1;
    const Group &group = m_groups[std::size_t(g)];
    return createIndex(group.rowInParent, 0, quintptr(group.parent + 1));
}

// Must agree with index() on the number of children, or views would ask for rows that have no
// index.
int GridModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(grouped() ? m_topGroups.size() : m_rows.size());
    if (parent.column() != 0)
        return 0;
    const int g = groupOfIndex(parent);
    if (g < 0)
        return 0;
    const Group &group = m_groups[std::size_t(g)];
    return group.children.empty() ? group.count : int(group.children.size());
}

int GridModel::columnCount(const QModelIndex &) const
{
    return int(m_columns.size());
}

// Takes a dataset row, not a model row. Source columns follow the field list passed on in
// setColumns, so the same column number serves both models.
QString GridModel::cellText(int row, int column) const
{
    if (!m_dataSet || column < 0 || column >= m_columns.size())
        return {};
    const GridColumn &c = m_columns.at(column);
    const int field = m_source->fieldOfColumn(column);
    if (field < 0)
        return {};
    // The column's number format applies to numeric fields without a display decoder; a decoded
    // field keeps the text the source model gives it. A null becomes an empty string, not a
    // formatted zero.
    if (!c.displayFormat.isEmpty() && isNumericKind(m_dataSet->fieldDef(field).kind) &&
        !m_dataSet->displayDecoder(field)) {
        const QVariant v = m_dataSet->value(row, field);
        return v.isValid() ? formatNumber(v.toDouble(), c.displayFormat) : QString();
    }
    return m_source->data(m_source->index(row, column), Qt::DisplayRole).toString();
}

QVariant GridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.model() != this || !m_dataSet)
        return {};
    const int g = groupOfIndex(index);
    if (g >= 0) {
        const Group &group = m_groups[std::size_t(g)];
        switch (role) {
        case Qt::DisplayRole:
            // The group's text is given for column 0 and the row's other cells stay blank.
            return index.column() == 0 ? QVariant(group.text) : QVariant();
        case IsGroupRole:
            return true;
        case GroupLevelRole:
            return group.level;
        case DataSetRowRole:
            return -1;
        default:
            return {};
        }
    }
    const int row = dataSetRow(index);
    if (row < 0)
        return {};
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole: {
        // The tick column shows its box without the stored value as text; the check state itself
        // comes from the source model through the default branch. The emptiness test keeps a
        // column with no field from passing for the tick column when none is set.
        if (m_columns.at(column).field.compare(m_tickField, Qt::CaseInsensitive) == 0 &&
            !m_tickField.isEmpty())
            return {};
        return cellText(row, column);
    }
    case Qt::ToolTipRole: {
        const QString &hint = m_columns.at(column).hintField;
        if (!hint.isEmpty()) {
            const int f = m_dataSet->fieldIndex(hint);
            return f >= 0 ? QVariant(m_dataSet->asString(row, m_dataSet->fieldName(f))) : QVariant();
        }
        return m_source->data(m_source->index(row, column), role);
    }
    case Qt::BackgroundRole: {
        const QColor colour = rowColour(row);
        return colour.isValid() ? QVariant(colour) : QVariant();
    }
    case DataSetRowRole:
        return row;
    case IsGroupRole:
        return false;
    default:
        // Source rows are dataset rows, so the mapped row is used here and not index.row().
        return m_source->data(m_source->index(row, column), role);
    }
}

// Accepts one kind of edit, a check state on the tick column of a tickable row. Nothing is emitted
// here: views learn of the change through the source's dataChanged.
bool GridModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    const int row = dataSetRow(index);
    if (row < 0 || role != Qt::CheckStateRole || !isTickable(row))
        return false;
    if (m_columns.value(index.column()).field.compare(m_tickField, Qt::CaseInsensitive) != 0)
        return false;
    return m_source->setData(m_source->index(row, index.column()), value, role);
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return m_columns.at(section).caption;
    case FieldRole:
        return m_columns.at(section).field;
    default:
        return {};
    }
}

// Group rows are enabled but not selectable. The check flag follows the same conditions as
// setData, so a locked box is not offered for clicking.
Qt::ItemFlags GridModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (isGroupIndex(index))
        return Qt::ItemIsEnabled;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    const int row = dataSetRow(index);
    if (!m_tickField.isEmpty() &&
        m_columns.value(index.column()).field.compare(m_tickField, Qt::CaseInsensitive) == 0 &&
        isTickable(row))
        f |= Qt::ItemIsUserCheckable;
    return f;
}

} // namespace grid
