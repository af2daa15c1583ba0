#pragma once

class QWidget;

namespace grid {
class BidGrid;
}

namespace workspace {

// The place of a bid grid on its tab, named as the grid control of the original layout; the
// grid's group-by box follows the grid texts (see retranslateGridTexts).
QWidget *gridPlace(QWidget *parent, const char *name, grid::BidGrid *grid);

// Labels of the grid component carry their English default text in this property; the
// window's activation puts the Russian text on them.
inline constexpr char kGridTextProperty[] = "vaskrelGridText";
void retranslateGridTexts(QWidget *root);

} // namespace workspace
