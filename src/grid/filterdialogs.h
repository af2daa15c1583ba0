#pragma once

#include "gridmodel.h"

#include <QDialog>

#include <optional>

class QButtonGroup;
class QComboBox;
class QLabel;
class QTreeWidget;

namespace grid {

// "Поиск": up to two conditions on one column joined by "И" or "ИЛИ". Children by objectName:
// "Operator1", "Value1", "Operator2", "Value2" (editable, offering the column's values),
// "AndButton", "OrButton", "OkButton", "CancelButton". An empty operator leaves its line out.
class CustomFilterDialog : public QDialog {
public:
    CustomFilterDialog(const QString &field, const QString &caption,
                       const QList<GridModel::ValueItem> &values, const std::optional<FilterNode> &current,
                       QWidget *parent = nullptr);

    // The column's filter as chosen (std::nullopt: no condition).
    std::optional<FilterNode> result() const;
    // The operators offered, in order (the first line's list starts with an empty entry).
    static QList<FilterOp> operators();

private:
    QString m_field;
    QComboBox *m_op[2];
    QComboBox *m_value[2];
    QButtonGroup *m_join;
};

// "Конструктор фильтров": the whole filter of a grid as a tree of groups ("И", "ИЛИ", "НЕ И",
// "НЕ ИЛИ") and conditions (column, operator, values), kept in .flt files. "Применить" and OK
// hand the filter to the grid; a filter that does not fit is reported and the dialog stays.
// Children: "FilterTree", "AddConditionButton", "OpenButton", "SaveAsButton", "ApplyButton",
// "OkButton", "CancelButton".
class FilterBuilderDialog : public QDialog {
public:
    FilterBuilderDialog(GridModel *model, QWidget *parent = nullptr);

    const FilterNode &filter() const { return m_filter; }
    void setFilter(const FilterNode &filter);
    // Hands the filter to the grid; false (with the message shown) when it does not fit.
    bool apply();

    // Editing, as the buttons do it; a path is the child numbers from the root group.
    void addCondition(const QList<int> &groupPath);
    void addGroup(const QList<int> &groupPath);
    void clearAll();

private:
    FilterNode *node(const QList<int> &path);
    void rebuildTree();
    void open();
    void saveAs();

    GridModel *m_model;
    FilterNode m_filter;
    QTreeWidget *m_tree;
};

} // namespace grid
