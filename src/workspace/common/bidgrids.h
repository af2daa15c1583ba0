#pragma once

#include <QList>

#include <optional>
#include <span>

class QTableView;
class QWidget;

namespace tradingservice {
class ClientDataSet;
}

namespace workspace {

// The places of the bid lists on the main window's tabs: which fields each grid shows, in
// which order, under which captions, and which of them are hidden.
struct GridColumn {
    const char *field;
    const char *caption;
    bool hidden = false;
};

std::span<const GridColumn> archiveColumns(); // "Архив"
QList<GridColumn> registryColumns(bool sale); // "Заявки на продажу" / "на покупку"

// The tick box of a bid list: the values of is_active for a ticked and an unticked row.
struct TickRule {
    int ticked;
    int unticked;
};

// A bid grid over a client dataset: read-only but for the tick column, rows selected whole,
// the dataset's current row following the focused row, columns fitted to their texts after
// every fetch.
QTableView *bidGrid(QWidget *parent, const char *name, tradingservice::ClientDataSet *dataSet,
                    std::span<const GridColumn> columns, std::optional<TickRule> tick);

// The place of a grid, named as the grid control, with its group-by box above it.
QWidget *gridPlace(QWidget *parent, const char *name, QTableView *grid, bool groupByBox);

// Labels of the grid component carry their English default text in this property; the
// window's activation puts the Russian text on them.
inline constexpr char kGridTextProperty[] = "vaskrelGridText";
void retranslateGridTexts(QWidget *root);

} // namespace workspace
