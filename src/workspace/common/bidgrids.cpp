/*
 * Puts a bid grid into a named container and lets its labels be translated later. gridPlace stores
 * an English text in a label property, and retranslateGridTexts translates from that stored text,
 * not the shown one, so it can run repeatedly.
 */
#include "bidgrids.h"

#include "grid/bidgrid.h"
#include "grid/gridtexts.h"

#include <QLabel>
#include <QVBoxLayout>

namespace workspace {

QWidget *gridPlace(QWidget *parent, const char *name, grid::BidGrid *grid)
{
    auto *place = new QWidget(parent);
    place->setObjectName(QLatin1String(name));
    auto *layout = new QVBoxLayout(place);
    layout->setContentsMargins(0, 0, 0, 0);
    grid->setParent(place);
    layout->addWidget(grid);
    if (auto *text = grid->findChild<QLabel *>(QStringLiteral("GroupByBoxText")))
        text->setProperty(kGridTextProperty,
                          QStringLiteral("Drag a column header here to group by that column"));
    return place;
}

void retranslateGridTexts(QWidget *root)
{
    for (QLabel *text : root->findChildren<QLabel *>()) {
        // A label without the property gives an invalid QVariant and keeps its text.
        const QVariant english = text->property(kGridTextProperty);
        if (english.isValid())
            text->setText(grid::gridText(english.toString()));
    }
}

} // namespace workspace
