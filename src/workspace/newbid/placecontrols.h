#pragma once

#include <QString>

class QLabel;
class QLineEdit;
class QWidget;

namespace tradingservice {
class TDModuleInitF;
}

namespace workspace {

class LookupComboBox;

// The place of a bid form's delivery condition: the condition lookup, the place label (its
// "Tag" property 1 when the condition requires a place), the lookup of places and the free
// place field. The new-bid tab and the bid-editing window each have their own.
struct PlaceControls {
    LookupComboBox *condition = nullptr; // cxLCBUslPost
    QLabel *label = nullptr;             // lblPlace
    LookupComboBox *place = nullptr;     // cxLCBPlace
    QLineEdit *freeText = nullptr;       // cxETPlace
};

int placeTag(const PlaceControls &controls);
void setPlaceTag(const PlaceControls &controls, int tag);
// Label, lookup and free field hidden.
void hidePlace(const PlaceControls &controls);

// UslPost(id_naprav, vat, add_usl_post) over a form's place controls: by NEED_BUYER (direction
// 1) or NEED_SALER (2) of the chosen condition's row, the place hidden (0), or asked for (1
// optional, 2 required) under the row's CAPTION_PLACE, from the place list when the server
// has one for the condition (the place `vat` chosen) and as free text `add_usl_post`
// otherwise. Other needs and directions change nothing. Service failures propagate.
void UslPost(tradingservice::TDModuleInitF &dm, const PlaceControls &controls, int id_naprav, int vat,
             const QString &add_usl_post);

// The condition's text, a blank and the place: the place lookup's text while it is shown
// within `form`, the free place text otherwise.
QString conditionWithPlace(const PlaceControls &controls, const QWidget *form);

} // namespace workspace
