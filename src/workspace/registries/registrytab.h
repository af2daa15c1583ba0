#pragma once

#include "bids/sessioncontext.h"

#include <QWidget>

class QAction;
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
class NewBidTab;

// A registry tab: "Заявки на продажу" (registry 2) or "Заявки на покупку" (registry 1), the
// bids of the session in one direction. The controls keep their names as objectNames:
// cxLCBSubgroupReestr2, cxLCBGoodReestr2, cxBtnSelectReestr2, cxBtnCounterGood1,
// cxBtnSaveReestr2Excel, cxBtnInfoReestr2, cxGrid2DBTableView1 and PopupMenu4 for sale;
// cxLCBSubgroupReestr1, cxLCBGoodReestr1, cxBtnSelectReestr1, cxBtnCounterGood2,
// cxBtnSaveReestr1, cxBtnInfoReestr1, cxGridDBTableView1 and PopupMenu3 for purchase.
class RegistryTab : public QWidget {
    Q_OBJECT
public:
    RegistryTab(tradingservice::TDModuleInitF &dm, const SessionContext &session, int registry,
                QWidget *parent = nullptr);

    bool isSaleRegistry() const { return m_sale; }

    // The new-bid form that "Подать встречную" fills (set by the main window).
    NewBidTab *NewBid = nullptr;

    LookupComboBox *subGroup = nullptr;
    LookupComboBox *good = nullptr;
    QPushButton *showButton = nullptr;
    QPushButton *counterButton = nullptr;
    QPushButton *saveButton = nullptr;
    QPushButton *infoButton = nullptr;
    grid::BidGrid *grid = nullptr;
    QMenu *menu = nullptr;         // the grid's context menu
    QAction *viewSpecif = nullptr; // its "Просмотреть спецификацию"

    // "Показать заявки на покупку/продажу": the registry of the current session for the chosen
    // subgroup (and good).
    void showClick();
    // "Подробнее о заявке": the focused registry bid in the details window.
    void infoClick();
    // "Подать встречную": the focused bid answered in the new-bid form.
    void counterClick();

signals:
    // A counter-bid filled the new-bid form: the main window shows it.
    void counterBidFilled();

private:
    void connectFilters();
    // The size codes of the purchase bids a counter-bid can answer.
    static bool answerableSize(qint64 codeSize);

    tradingservice::TDModuleInitF &m_dm;
    const SessionContext &m_session;
    bool m_sale;
};

} // namespace workspace
