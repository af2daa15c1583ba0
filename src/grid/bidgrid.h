#pragma once

#include "gridmodel.h"

#include <QWidget>

class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;
class QTreeView;

namespace grid {

class FilterHeader;
class GridView;
class GroupByBox;
class GridFooter;

// The grid every bid list uses: a widget that owns its model (GridModel over a client
// dataset), its header with sorting and per-column value filters, the group-by box, the
// footer, the filter panel with the filter builder, and the column chooser.
//
// Children, by objectName: "GroupByBox" (with the label "GroupByBoxText"), "GridView" (a
// QTreeView), "Footer", "FilterPanel" (with "FilterText", "FilterClearButton",
// "FilterBuilderButton"), "ColumnChooserButton"; while open: "ValueFilterPopup" with its list
// "ValueFilterList", "CustomFilterDialog", "FilterBuilderDialog", the menu "ColumnChooser".
//
// The user: clicks a header to sort by it (again: the other way); opens a column's value filter
// by the arrow at the right of its header; drags a header onto the group-by box to group by it
// and a group button off the box to ungroup; drags the lower edge of a row to change the height
// of all rows; picks columns in the chooser (right click on the header or its button). Groups are
// always expanded after the rows change. Only the tick column can be edited.
class BidGrid : public QWidget {
    Q_OBJECT
public:
    explicit BidGrid(tradingservice::ClientDataSet *dataSet, QWidget *parent = nullptr);
    ~BidGrid() override;

    GridModel *model() const { return m_model; }
    QTreeView *view() const;
    tradingservice::ClientDataSet *dataSet() const { return m_model->dataSet(); }

    void setColumns(const QList<GridColumn> &columns);
    void setTickColumn(const QString &field, const QVariant &ticked, const QVariant &unticked)
    {
        m_model->setTickColumn(field, ticked, unticked);
    }
    void setRowRules(const QList<RowRule> &rules) { m_model->setRowRules(rules); }
    void setGroupByBoxVisible(bool visible);
    bool groupByBoxVisible() const;

    // A column's visibility by its field; the chooser offers every column but the unavailable.
    void setColumnVisible(const QString &field, bool visible);
    bool isColumnVisible(const QString &field) const;
    QStringList chooserFields() const; // the fields the column chooser offers, in column order

    void groupBy(const QString &field); // adds an innermost group level
    void ungroup(const QString &field);

    // Row height of every data row (the user drags a row's lower edge to change it).
    void setRowHeight(int height);
    int rowHeight() const;

    // The value filter drop-down of a column and the dialogs (for the header's arrow).
    void openValueFilter(const QString &field);
    void openCustomFilter(const QString &field);
    void openFilterBuilder();
    QMenu *columnChooserMenu();

    // Painting suspended until the matching endUpdate (nested pairs allowed): for walks and
    // reloads; the dataset's current row is followed again, and the grid repaints once, at the end.
    void beginUpdate();
    void endUpdate();

    // Rows shown; the same as the model's.
    bool isRowShown(int row) const { return m_model->isRowShown(row); }
    int setTicks(bool ticked, const std::function<bool(int row)> &eligible = {});

    // The text shown when there are no rows ("<Нет данных>" unless the list has its own).
    QString noDataText() const { return m_noDataText; }
    void setNoDataText(const QString &text);

signals:
    void filterChanged(); // by the user or the program
    void headerClicked(int column);

private:
    void applyColumnVisibility();
    void followCurrentRow();
    void updateFilterPanel();
    void updateGroupBox();
    void expandAll();

    GridModel *m_model;
    GridView *m_view;
    FilterHeader *m_header;
    GroupByBox *m_groupBox;
    GridFooter *m_footer;
    QFrame *m_filterPanel;
    QLabel *m_filterText;
    QToolButton *m_chooserButton;
    QMenu *m_chooser = nullptr;
    QString m_noDataText = QStringLiteral("<Нет данных>");
    int m_updateLock = 0;
    bool m_syncing = false;
};

} // namespace grid
