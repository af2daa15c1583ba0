#pragma once

#include <QWidget>

class QMenu;
class QPushButton;

namespace grid {
class BidGrid;
}

namespace tradingservice {
class TDModuleInitF;
}

namespace workspace {

class LookupComboBox;

// A registry tab: "Заявки на продажу" (registry 2) or "Заявки на покупку" (registry 1), the
// bids of the session in one direction. The controls keep their names as objectNames:
// cxLCBSubgroupReestr2, cxLCBGoodReestr2, cxBtnSelectReestr2, cxBtnCounterGood1,
// cxBtnSaveReestr2Excel, cxBtnInfoReestr2, cxGrid2DBTableView1 and PopupMenu4 for sale;
// cxLCBSubgroupReestr1, cxLCBGoodReestr1, cxBtnSelectReestr1, cxBtnCounterGood2,
// cxBtnSaveReestr1, cxBtnInfoReestr1, cxGridDBTableView1 and PopupMenu3 for purchase.
class RegistryTab : public QWidget {
    Q_OBJECT
public:
    RegistryTab(tradingservice::TDModuleInitF &dm, int registry, QWidget *parent = nullptr);

    LookupComboBox *subGroup = nullptr;
    LookupComboBox *good = nullptr;
    QPushButton *showButton = nullptr;
    QPushButton *counterButton = nullptr;
    QPushButton *saveButton = nullptr;
    QPushButton *infoButton = nullptr;
    grid::BidGrid *grid = nullptr;
    QMenu *menu = nullptr; // the grid's context menu

private:
    tradingservice::TDModuleInitF &m_dm;
};

} // namespace workspace
