#pragma once

// The specification commands the bid grids' context menus share: the open dialog of adding,
// the preparation of a chosen file, and viewing a stored specification.

#include "bids/specification.h"

#include <QByteArray>
#include <QString>

#include <optional>

class QAction;
class QMenu;
class QWidget;

namespace tradingservice {
class ClientDataSet;
class TDModuleInitF;
} // namespace tradingservice

namespace workspace {

// The open dialog of "Добавить Спецификацию" (objectName "OpenDialog1"): Qt's own dialog
// rather than the desktop's, in Russian, for one existing file, with the filters of
// specificationNameFilters() and the first one selected. The file and the index of the filter
// left selected; none when cancelled.
std::optional<SpecificationChoice> chooseSpecificationFile(QWidget *parent);

// The bytes sent for a chosen file: Excel 97-2003 books and Word documents stamped through
// LibreOffice, .xlsx books stamped here, RAR and PDF as they are. A file above
// kMaxSpecificationBytes is refused before it is read. Throws with the user's text.
QByteArray specificationUpload(SpecificationKind kind, const QString &path, const QString &heading);

// "Просмотреть спецификацию" of a bid: ClientDataSetSpec fetched for it; when it holds the
// file's bytes, they are written into the user's specification folder and opened with the
// desktop's program for the file's type (QDesktopServices::openUrl, so that a handler set for
// "file" URLs takes its place). The main window keeps the file's name and path (sNameFl,
// FileName). Failures are shown over `parent`.
void viewSpecification(QWidget *parent, tradingservice::TDModuleInitF &dm, const QString &idGood);

// A registry grid's "Просмотреть спецификацию": enabled while the focused bid has a
// specification (specif1 "есть"), checked each time the menu opens; views it when chosen.
void connectRegistrySpecification(QWidget *parent, tradingservice::TDModuleInitF &dm, QMenu *menu,
                                  QAction *item, tradingservice::ClientDataSet *bids);

} // namespace workspace
