#pragma once

#include <QString>

class QWidget;

namespace grid {
class BidGrid;
}

namespace workspace {

// "Сохранить в EXCEL" of the bid lists: the save dialog (no filter, no default extension), then
// the grid written as shown to the chosen name with ".xls" in place of its extension, under a
// progress window that keeps the program's windows painted and can cancel. A failure is shown
// in an error box; nothing is written then.
//
// The save dialog is Qt's own (not the desktop's), named "ExcelSaveDialog"; the progress window
// is "ExcelSaveProgress".
void saveGridToExcel(QWidget *parent, const grid::BidGrid &grid);

// The save dialog alone: the chosen file, or "" when the user cancelled.
QString askExcelFileName(QWidget *parent);

} // namespace workspace
