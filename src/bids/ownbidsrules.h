#pragma once

#include "bidrecord.h"

#include <QString>

#include <functional>
#include <optional>

namespace workspace {

// Stages in which own bids can no longer be edited, withdrawn, restored or transferred: the
// acceptance of bids is over (4), the registry is being made or final (7, 10), or the
// results are being summed up (22).
bool closedStage(int stage);

// The list-dependent buttons of the "Мои заявки" tab. A button left empty keeps its state.
struct OwnBidsButtons {
    std::optional<bool> cxBtUpdateGoods;
    std::optional<bool> cxBtnInfoTobe;
    std::optional<bool> cxBtDOffGood;
    std::optional<QString> cxBtDOffGoodCaption;
    std::optional<bool> cxBtnSaveExcelTobe;
    std::optional<bool> cxBtCopyGood;
    std::optional<bool> cxBtCopyGoods;
    std::optional<bool> cxBtnSelectAll;
    std::optional<bool> cxBtnRemoveAll;
};

// What the buttons are decided from.
struct OwnBidsPage {
    enum class Occasion {
        Show,       // "Показать (обновить) мои заявки" has reloaded the page's list
        PageSwitch, // the trader has turned to the page
    };
    Occasion occasion = Occasion::Show;
    int page = 0;          // 0 "Мои заявки", 1 "Снятые заявки"
    bool listOpen = false; // the page's list is open
    bool rows = false;     // the page's list holds rows
    // Page 0, read while the list is open: the stages of the viewed session (IdSessionCur)
    // and of the current one. Page 1, read only while the list has rows: viewedStage of
    // IdSessionCurDoof.
    int viewedStage = 0;
    int currentStage = 0;
};

// Editing and withdrawal follow the viewed session, transfer the current one; details,
// export and ticking need rows only. On the withdrawn page the one button of the list is
// "Восстановить заявки", following the withdrawn list's session.
OwnBidsButtons ownBidsButtons(const OwnBidsPage &page);

// The items of the own-bids grid's context menu for the focused bid.
struct OwnBidMenu {
    bool N2Visible = false; // "Добавить Спецификацию"
    bool N2Enabled = false;
    bool N3Visible = false; // "Просмотреть Спецификацию"
    bool N3Enabled = false;
    bool N4Visible = false; // "Удалить спецификацию"
    bool N4Enabled = false;
    bool N1Visible = false; // "Снять заявку"; always enabled
    bool operator==(const OwnBidMenu &) const = default;
};

// The specification items are offered for a bid of size code 3002 or sized "согласно
// чертежам": in a closed stage of the viewed session only "Просмотреть Спецификацию"
// (enabled when the bid has one), otherwise all three, adding enabled without a
// specification (specif1 not "есть"), viewing and deleting with one. "Снять заявку" is for
// bids of size code 3002 only. viewedStage is asked only when the specification items show.
OwnBidMenu ownBidMenu(const FieldText &bid, const std::function<int()> &viewedStage);

} // namespace workspace
