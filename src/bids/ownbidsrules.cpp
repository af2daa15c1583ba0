/*
 * Decides which buttons of the own-bids tab are enabled and which context-menu items a bid gets.
 * Both functions touch no control: they return a value for the window to apply. closedStage is
 * their common gate, and the caller supplies the stages it tests, as plain numbers or through a
 * callback.
 */
#include "ownbidsrules.h"

namespace workspace {

bool closedStage(int stage)
{
    return stage == 4 || stage == 7 || stage == 10 || stage == 22;
}

OwnBidsButtons ownBidsButtons(const OwnBidsPage &p)
{
    OwnBidsButtons b;
    // Turning the page first locks the withdraw button.
    if (p.occasion == OwnBidsPage::Occasion::PageSwitch)
        b.cxBtDOffGood = false;
    // This overrides the lock set above when the list is open; with a closed list a page switch
    // returns that lock alone.
    if (p.page == 0) {
        if (!p.listOpen)
            return b;
        const bool viewedOpen = !closedStage(p.viewedStage);
        const bool currentOpen = !closedStage(p.currentStage);
        // With rows, viewed stage 4 and current stage 1, editing and withdrawal are off while both
        // copy buttons are on.
        b.cxBtUpdateGoods = p.rows && viewedOpen;
        b.cxBtDOffGood = p.rows && viewedOpen;
        b.cxBtDOffGoodCaption = QStringLiteral("Снять заявку (и)");
        b.cxBtCopyGood = p.rows && currentOpen;
        b.cxBtCopyGoods = p.rows && currentOpen;
        b.cxBtnInfoTobe = p.rows;
        b.cxBtnSaveExcelTobe = p.rows;
        b.cxBtnSelectAll = p.rows;
        b.cxBtnRemoveAll = p.rows;
        return b;
    }
    if (p.listOpen) {
        b.cxBtnInfoTobe = p.rows;
        b.cxBtnSaveExcelTobe = p.rows;
        b.cxBtDOffGoodCaption = QStringLiteral("Восстановить заявки");
        b.cxBtDOffGood = p.rows && !closedStage(p.viewedStage);
    } else {
        // An explicit false is needed here, since an empty value would leave the buttons as the
        // other page had them.
        b.cxBtnInfoTobe = false;
        b.cxBtnSaveExcelTobe = false;
    }
    if (p.occasion == OwnBidsPage::Occasion::PageSwitch) {
        b.cxBtUpdateGoods = false;
        b.cxBtCopyGood = false;
        b.cxBtCopyGoods = false;
        b.cxBtnSelectAll = false;
        b.cxBtnRemoveAll = false;
    }
    return b;
}

OwnBidMenu ownBidMenu(const FieldText &bid, const std::function<int()> &viewedStage)
{
    OwnBidMenu m;
    const bool freeTextSize = sameCode(bid(QStringLiteral("code_size")), QString::number(kFreeTextSizeCode));
    m.N1Visible = freeTextSize;
    if (!freeTextSize && bid(QStringLiteral("size_good")) != u"согласно чертежам")
        return m;
    const bool hasSpecification = bid(QStringLiteral("specif1")) == u"есть";
    m.N3Visible = true;
    m.N3Enabled = hasSpecification;
    // N1 and N3 are already decided here, so a closed stage withholds only adding and deleting.
    if (closedStage(viewedStage()))
        return m;
    m.N2Visible = true;
    m.N2Enabled = !hasSpecification;
    m.N4Visible = true;
    m.N4Enabled = hasSpecification;
    return m;
}

} // namespace workspace
