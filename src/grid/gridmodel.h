#pragma once

#include "gridfilter.h"

#include "tradingservice/clientdataset.h"

#include <QAbstractItemModel>
#include <QColor>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace tradingservice {
class ClientDataSet;
class DataSetModel;
} // namespace tradingservice

namespace grid {

enum class ColumnVisibility {
    Shown,
    Hidden,      // not shown at first, offered in the column chooser
    Unavailable, // never shown and never offered (codes the rules read)
};

enum class SummaryKind { None, Count, Sum };

// One column of a grid. displayFormat is a number format (",0.00", see formatNumber) for
// numeric fields; hintField names the field of the row whose stored text is the cell's hint;
// the footer under the column shows the count of the rows shown or the sum of the field over
// them, written by summaryFormat when one is given (a format without digit placeholders shows
// its text alone: "Кол-во заявок").
struct GridColumn {
    QString field;
    QString caption;
    QString displayFormat;
    ColumnVisibility visibility = ColumnVisibility::Shown;
    QString hintField;
    SummaryKind summary = SummaryKind::None;
    QString summaryFormat;

    GridColumn() = default;
    GridColumn(const QString &field, const QString &caption) : field(field), caption(caption) {}
    // Built in one line: GridColumn("START_PRICE", "Цена без НДС").format(",0.00").
    GridColumn &format(const QString &f)
    {
        displayFormat = f;
        return *this;
    }
    GridColumn &hidden()
    {
        visibility = ColumnVisibility::Hidden;
        return *this;
    }
    GridColumn &unavailable()
    {
        visibility = ColumnVisibility::Unavailable;
        return *this;
    }
    GridColumn &hint(const QString &f)
    {
        hintField = f;
        return *this;
    }
    GridColumn &count(const QString &format = {})
    {
        summary = SummaryKind::Count;
        summaryFormat = format;
        return *this;
    }
    GridColumn &sum(const QString &format = {})
    {
        summary = SummaryKind::Sum;
        summaryFormat = format;
        return *this;
    }
};

// One line of a colour table: a row whose field equals one of the values (numbers by value,
// texts exactly) takes the colour (an invalid colour leaves it) and, when not tickable, its
// tick box cannot be changed by the user. Lines apply in order, a later colour wins; any
// matching untickable line locks the tick.
struct RowRule {
    QString field;
    QVariantList values;
    QColor colour;
    bool tickable = true;
};

// The grid's rows over a client dataset (through its DataSetModel): the dataset's view, passed
// through the grid's filter, sorted by a column and grouped by fields, as a tree (group rows
// above data rows; a flat list without groups). Values, texts, ticks and colours come from the
// dataset; nothing is copied per row: the order and the filter are permutations of row numbers
// computed on the packet's column storage.
//
// "Rows shown" are the rows of the dataset's view that pass the grid's filter; the walks of the
// lists and tick-all act on them (isRowShown, shownRows, setTicks).
//
// Between beginUpdate and endUpdate the model reports no value changes; endUpdate reports them
// once (a walk that ticks or edits many rows repaints once).
class GridModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Role {
        DataSetRowRole = Qt::UserRole + 100, // the row of the dataset's view; -1 on a group row
        IsGroupRole,                         // true on a group row
        GroupLevelRole,                      // 0 for the outermost groups
        FieldRole,                           // header: the column's field
    };

    explicit GridModel(tradingservice::ClientDataSet *dataSet, QObject *parent = nullptr);
    ~GridModel() override;

    tradingservice::ClientDataSet *dataSet() const { return m_dataSet; }
    tradingservice::DataSetModel *sourceModel() const { return m_source; }

    // Columns and rules
    void setColumns(const QList<GridColumn> &columns);
    const QList<GridColumn> &columns() const { return m_columns; }
    int columnOf(const QString &field) const; // -1 when no column shows it
    // Records the user's choice of a column (the view shows or hides it).
    void setColumnVisibility(int column, ColumnVisibility visibility);
    QString captionOf(const QString &field) const;
    // A column's new caption, in the header, the group rows and the filter's text.
    void setCaption(const QString &field, const QString &caption);
    // The tick column: checked when the field equals `ticked`, set to `ticked`/`unticked`.
    void setTickColumn(const QString &field, const QVariant &ticked, const QVariant &unticked);
    const QString &tickField() const { return m_tickField; }
    void setRowRules(const QList<RowRule> &rules);

    // Per row of the dataset's view.
    QColor rowColour(int row) const; // invalid: no rule colours it
    bool isTickable(int row) const;
    bool isTicked(int row) const;

    // Order, groups, filter. Each rebuilds the rows shown.
    void sortBy(const QString &field, Qt::SortOrder order = Qt::AscendingOrder); // "" = dataset order
    const QString &sortField() const { return m_sortField; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }
    void setGroupFields(const QStringList &fields); // outermost first; groups ascending
    const QStringList &groupFields() const { return m_groupFields; }
    // The whole filter (a group). Throws FilterError and keeps the old one when it does not fit.
    void setFilter(const FilterNode &filter);
    const FilterNode &filter() const { return m_filter; }
    // The part of the filter about one column: replaced by `node`, or removed (std::nullopt).
    void setColumnFilter(const QString &field, const std::optional<FilterNode> &node);
    std::optional<FilterNode> columnFilter(const QString &field) const;
    void clearFilter();
    QString filterText() const; // "" without a filter

    // Rows shown
    int shownCount() const { return int(m_rows.size()); }
    const std::vector<int> &shownRows() const { return m_rows; } // in the grid's order
    bool isRowShown(int row) const;
    // Ticks (or unticks) every row shown that `eligible` lets through (every one without it),
    // in one step; returns how many rows were set. The user's tick lock does not apply.
    int setTicks(bool ticked, const std::function<bool(int row)> &eligible = {});

    // Footer text under a column ("" without a summary).
    QString summaryText(int column) const;

    // The values offered by a column's filter list: each distinct value once (texts without
    // regard to case), in ascending order, as the column shows it; nulls and empty texts are
    // left to "(Пустые)".
    struct ValueItem {
        QString text;
        QVariant value;
    };
    QList<ValueItem> distinctValues(const QString &field) const;

    void beginUpdate();
    void endUpdate();
    bool updating() const { return m_updateLock > 0; }

    QModelIndex indexOfRow(int row, int column = 0) const; // invalid when the row is not shown
    int dataSetRow(const QModelIndex &index) const;        // -1 for a group row
    bool isGroupIndex(const QModelIndex &index) const;

    // The cell's text as the column writes it (display format applied).
    QString cellText(int row, int column) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

signals:
    void filterChanged();
    void sortChanged();
    void groupingChanged();
    void rowsRebuilt();      // the rows shown were computed afresh (groups are to be expanded)
    void summariesChanged(); // footer texts

private:
    struct Group {
        int parent = -1;
        int level = 0;
        int first = 0; // positions in m_rows
        int count = 0;
        int rowInParent = 0;
        std::vector<int> children; // groups one level down
        QString text;
    };

    void rebuild();
    void computeRows();
    void computeGroups();
    void computeSummaries();
    void onSourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight);
    void reportAllValuesChanged();
    bool grouped() const { return !m_groups.empty(); }
    bool isLeafGroup(int group) const;
    int groupOfIndex(const QModelIndex &index) const; // -1 for a data row
    bool ruleMatches(const RowRule &rule, int row) const;

    QPointer<tradingservice::ClientDataSet> m_dataSet;
    tradingservice::DataSetModel *m_source;
    QList<GridColumn> m_columns;
    QString m_tickField;
    QVariant m_ticked;
    QVariant m_unticked;
    QList<RowRule> m_rules;

    QString m_sortField;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    QStringList m_groupFields;
    FilterNode m_filter = FilterNode::group(GroupOp::And);

    std::vector<int> m_rows;     // rows shown, in order
    std::vector<int> m_position; // per dataset row: place in m_rows or -1
    std::vector<Group> m_groups;
    std::vector<int> m_topGroups;
    std::vector<int> m_leafOfPlace; // per place in m_rows: its leaf group (grouped only)
    QStringList m_summaries;

    int m_updateLock = 0;
    bool m_valuesDirty = false;
    bool m_resetting = false;
};

} // namespace grid
