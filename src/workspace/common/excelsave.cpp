/*
 * Asks for a target file, then exports the grid under a window-modal progress dialog. An empty
 * name ends the save before the progress dialog is built. Afterwards a cancelled export ends
 * silently, while a failed one shows its error text.
 */
#include "excelsave.h"

#include "messages.h"

#include "grid/bidgrid.h"
#include "grid/gridexport.h"

#include <QFileDialog>
#include <QProgressDialog>
#include <QStandardPaths>

namespace workspace {

QString askExcelFileName(QWidget *parent)
{
    QFileDialog dialog(parent ? parent->window() : nullptr, QStringLiteral("Сохранить в EXCEL"));
    dialog.setObjectName(QStringLiteral("ExcelSaveDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDirectory(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("Папка:"));
    dialog.setLabelText(QFileDialog::FileName, QStringLiteral("Имя файла:"));
    dialog.setLabelText(QFileDialog::FileType, QStringLiteral("Тип файла:"));
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Сохранить"));
    dialog.setLabelText(QFileDialog::Reject, QStringLiteral("Отмена"));
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles().value(0);
}

void saveGridToExcel(QWidget *parent, const grid::BidGrid &grid)
{
    const QString chosen = askExcelFileName(parent);
    if (chosen.isEmpty())
        return;
    // The maximum is at least 1, because a range of 0 to 0 would turn the bar into an endless busy
    // indicator when the grid shows no rows.
    QProgressDialog progress(QStringLiteral("Сохранение списка в EXCEL…"), QStringLiteral("Отмена"), 0,
                             std::max(1, grid.model()->shownCount()), parent ? parent->window() : nullptr);
    progress.setObjectName(QStringLiteral("ExcelSaveProgress"));
    progress.setWindowTitle(QStringLiteral("Сохранить в EXCEL"));
    progress.setWindowModality(Qt::WindowModal); // setValue keeps the windows painted
    progress.setMinimumDuration(500);
    // Without these two settings, reaching the maximum would reset and hide the dialog from inside
    // the callback, before the export has returned.
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    // setValue on a modal dialog also processes pending events, so a click on the cancel button is
    // already visible to wasCanceled; the callback then returns false.
    const grid::GridExportResult result = grid::exportToXls(grid, chosen, [&progress](qint64 done, qint64) {
        progress.setValue(int(done));
        return !progress.wasCanceled();
    });
    progress.close();
    if (!result.ok && !result.cancelled)
        showError(parent, result.error);
}

} // namespace workspace
