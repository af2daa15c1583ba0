/*
 * Shows, fills or hides the place that belongs to a delivery condition, for whichever form's
 * controls are passed in. UslPost reads the need from the chosen condition's row and leaves its
 * result in the controls: the label's tag, and which of the two place fields is visible.
 * conditionWithPlace later relies on that visibility to pick the text.
 */
#include "placecontrols.h"

#include "tradingservice/clientdataset.h"
#include "tradingservice/dmoduleinit.h"
#include "workspace/common/lookupcombo.h"

#include <QLabel>
#include <QLineEdit>

namespace workspace {

int placeTag(const PlaceControls &controls)
{
    // A label whose tag was never set reads as 0, the same as a place that is not required.
    return controls.label->property("Tag").toInt();
}

void setPlaceTag(const PlaceControls &controls, int tag)
{
    controls.label->setProperty("Tag", tag);
}

void hidePlace(const PlaceControls &controls)
{
    controls.place->hide();
    controls.freeText->hide();
    controls.label->hide();
}

void UslPost(tradingservice::TDModuleInitF &dm, const PlaceControls &c, int id_naprav, int vat,
             const QString &add_usl_post)
{
    if (id_naprav != 1 && id_naprav != 2)
        return;
    tradingservice::ClientDataSet *conditions = dm.ClientDataSetUsl_post;
    // The list is shared by both forms: the row read (and the place list's owner data) is the
    // one of this form's condition.
    c.condition->syncDataSetToValue();
    const int need =
        int(conditions->asInt(id_naprav == 1 ? QStringLiteral("NEED_BUYER") : QStringLiteral("NEED_SALER")));
    if (need == 0) {
        hidePlace(c);
        setPlaceTag(c, 0);
        return;
    }
    if (need != 1 && need != 2)
        return;
    setPlaceTag(c, need == 2 ? 1 : 0);
    c.label->setText(conditions->asString(QStringLiteral("CAPTION_PLACE")));
    c.label->show();
    // The places are refreshed before the emptiness test, which would otherwise judge rows loaded
    // for an earlier condition.
    c.place->dataSet()->refresh();
    if (dm.ClientDataSetPLACE->isEmpty()) {
        c.place->hide();
        c.freeText->show();
        c.freeText->setText(add_usl_post);
    } else {
        c.freeText->hide();
        c.place->show();
        c.place->setValue(vat);
    }
}

QString conditionWithPlace(const PlaceControls &c, const QWidget *form)
{
    // isVisibleTo ignores whether the form itself is on screen, so the right field is read even
    // while the form is hidden.
    const QString place = c.place->isVisibleTo(form) ? c.place->text() : c.freeText->text();
    return c.condition->text() + u' ' + place;
}

} // namespace workspace
