#pragma once

#include <QString>
#include <QStringView>

#include <functional>

namespace grid {

class BidGrid;

// The chosen file name with ".xls" in place of its extension (what follows the last dot of the
// name itself), or with ".xls" added when the name has no dot: "заявки.xlsx" gives
// "заявки.xls", "заявки" gives "заявки.xls".
QString xlsFileName(const QString &chosen);

// The workbook's number format for a grid display format (see formatNumber): ",0.00" gives
// "#,##0.00", ",0.##" gives "#,##0.##"; texts around the digits are quoted; a format without
// digit placeholders is its quoted text. "" stays "" (the general format).
QString excelNumberFormat(QStringView displayFormat);

struct GridExportResult {
    bool ok = false;
    bool cancelled = false; // by the progress callback; nothing was written
    QString fileName;       // the file written (the chosen name with ".xls")
    QString error;          // a Russian text for the user when it failed
};

// Writes the grid as the user sees it to an Excel 97-2003 workbook: the visible columns in
// their order on the screen with their captions (the tick column left out: it marks rows for
// the tab's commands and is no value of the bid), then every row the filter lets through in the
// grid's order, all groups expanded, each group as a row of its own with the group's text in
// bold in the first column; then, when the grid has a footer, a row with its summaries under
// their columns. Numbers are written as numbers in the column's display format, dates as
// dates, everything else as the text the grid shows. A list longer than a sheet continues on
// further sheets with the header repeated.
//
// `progress` is called now and then with the data rows written so far and their total; it
// returning false cancels the export. The file is written under a temporary name in the
// chosen folder and renamed at the end: a failure or a cancellation leaves no file behind and
// an existing file of that name unchanged.
GridExportResult exportToXls(const BidGrid &grid, const QString &chosenName,
                             const std::function<bool(qint64 done, qint64 total)> &progress = {});

} // namespace grid
