#pragma once

// Small builders the bid-list tabs share: named buttons, labels, colour legends, lookups and
// context menus.

#include <QString>
#include <QStringList>

#include <initializer_list>

class QAbstractItemView;
class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableView;
class QToolButton;
class QWidget;

namespace tradingservice {
class ClientDataSet;
}

namespace workspace {

class LookupComboBox;

// The hint of the legend of purchase bids above the limit until the service has named the
// limit.
QString limitHintDesign();

QPushButton *button(QWidget *parent, const char *name, const QString &caption, bool enabled = true,
                    const QString &hint = {});
QLabel *label(QWidget *parent, const char *name, const QString &text);
// A coloured legend square whose hint explains the colour of the grid rows.
QLabel *legend(QWidget *parent, const char *name, const char *rgb, const QString &hint);
LookupComboBox *lookup(QWidget *parent, const char *name, tradingservice::ClientDataSet *list,
                       const char *key, const QStringList &shown);
// The controls of the bid forms (new bid, bid editing), named as on the form: a lookup sized by
// its layout, a line edit (maxLength 0: no limit) and the "..." button of an editor.
LookupComboBox *formLookup(QWidget *parent, const char *name, tradingservice::ClientDataSet *list,
                           const char *key, std::initializer_list<const char *> shown);
QLineEdit *lineEdit(QWidget *parent, const char *name, int maxLength = 0);
QToolButton *ellipsisButton(QWidget *parent, const char *name);
QAction *menuItem(QMenu *menu, const char *name, const QString &caption);
void attachMenu(QAbstractItemView *grid, QMenu *menu);
// Closes and opens a list again (its owner data built anew).
void reopen(tradingservice::ClientDataSet *dataSet);

} // namespace workspace
