/*
 * Builds the small widgets of the bid windows and wires menus and lists for them. The widget
 * builders give the new widget to the passed parent, which then owns it, and set the object name
 * under which it can be found. The remaining helpers work on objects the caller already has.
 */
#include "formparts.h"

#include "lookupcombo.h"

#include "tradingservice/clientdataset.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>

namespace workspace {

using tradingservice::ClientDataSet;

QString limitHintDesign()
{
    return QStringLiteral("Данным цветом выделяются заявки на покупку свыше 300 млн, "
                          "которые согласно регламенту нельзя скопировать на выбранную сессию");
}

QPushButton *button(QWidget *parent, const char *name, const QString &caption, bool enabled,
                    const QString &hint)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    b->setEnabled(enabled);
    if (!hint.isEmpty())
        b->setToolTip(hint);
    return b;
}

// A null name leaves the label without an object name.
QLabel *label(QWidget *parent, const char *name, const QString &text)
{
    auto *l = new QLabel(text, parent);
    if (name)
        l->setObjectName(QLatin1String(name));
    return l;
}

// A coloured legend square whose hint explains the colour of the grid rows.
QLabel *legend(QWidget *parent, const char *name, const char *rgb, const QString &hint)
{
    auto *panel = new QLabel(parent);
    panel->setObjectName(QLatin1String(name));
    panel->setFixedSize(28, 18);
    panel->setFrameShape(QFrame::Box);
    // A QLabel does not paint its palette's Window colour by itself; without this the square would
    // stay uncoloured.
    panel->setAutoFillBackground(true);
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, QColor(QLatin1String(rgb)));
    panel->setPalette(palette);
    panel->setToolTip(hint);
    return panel;
}

// The first entry of shown is the text of the closed box; with two or more entries setList makes
// the drop-down a table with one column for each.
LookupComboBox *lookup(QWidget *parent, const char *name, ClientDataSet *list, const char *key,
                       const QStringList &shown)
{
    auto *combo = new LookupComboBox(parent);
    combo->setObjectName(QLatin1String(name));
    combo->setList(list, QLatin1String(key), shown);
    combo->setMinimumWidth(220);
    return combo;
}

// Unlike lookup, sets no minimum width, so the form's layout decides the size.
LookupComboBox *formLookup(QWidget *parent, const char *name, ClientDataSet *list, const char *key,
                           std::initializer_list<const char *> shown)
{
    auto *combo = new LookupComboBox(parent);
    combo->setObjectName(QLatin1String(name));
    QStringList fields;
    for (const char *field : shown)
        fields << QLatin1String(field);
    combo->setList(list, QLatin1String(key), fields);
    return combo;
}

QLineEdit *lineEdit(QWidget *parent, const char *name, int maxLength)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    // Zero or less keeps QLineEdit's own default limit.
    if (maxLength > 0)
        edit->setMaxLength(maxLength);
    return edit;
}

QToolButton *ellipsisButton(QWidget *parent, const char *name)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(QStringLiteral("..."));
    return b;
}

QAction *menuItem(QMenu *menu, const char *name, const QString &caption)
{
    QAction *action = menu->addAction(caption);
    action->setObjectName(QLatin1String(name));
    // Items start disabled, so the caller has to enable each one when its command applies.
    action->setEnabled(false);
    return action;
}

// The menu is the connection's context object, so deleting it also drops the connection. The
// position arrives in viewport coordinates for an item view, hence the mapping through the
// viewport rather than the grid.
void attachMenu(QAbstractItemView *grid, QMenu *menu)
{
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(grid, &QWidget::customContextMenuRequested, menu,
                     [grid, menu](const QPoint &pos) { menu->popup(grid->viewport()->mapToGlobal(pos)); });
}

// A LookupComboBox over this list loses its text on the close but keeps its value, and shows it
// again once the reopened list holds the key.
void reopen(ClientDataSet *dataSet)
{
    dataSet->close();
    dataSet->open();
}

} // namespace workspace
