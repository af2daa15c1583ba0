#pragma once

#include "bids/sessioncontext.h"

#include <QWidget>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QTabWidget;

namespace grid {
class BidGrid;
struct GridColumn;
} // namespace grid

namespace tradingservice {
class TDModuleInitF;
}

namespace workspace {

class LookupComboBox;
class TForm5;
struct OwnBidsButtons;
class NewBidTab;

// The "Мои заявки" tab: the trader's bids of a chosen session ("Мои заявки") and the
// withdrawn ones ("Снятые заявки"), with the buttons that edit, withdraw, restore and
// transfer them.
// The columns of the own-bids list, in their order.
QList<grid::GridColumn> ownBidColumns();

class OwnBidsTab : public QWidget {
    Q_OBJECT
public:
    OwnBidsTab(tradingservice::TDModuleInitF &dm, const SessionContext &session, QWidget *parent = nullptr);

    // The sessions whose bids and withdrawn bids were shown last; 0 until then.
    int IdSessionCur = 0;
    int IdSessionCurDoof = 0;
    // The "Новая" tab, whose lists and operations the bid-editing window shares.
    NewBidTab *NewBid = nullptr;

    LookupComboBox *cxLCBSesTobe = nullptr;
    LookupComboBox *cxLCBSubGroupTobe = nullptr;
    LookupComboBox *cxLCBGoodTobe = nullptr;
    QPushButton *cxBtnSelectGoodTobe = nullptr;
    QPushButton *cxBtUpdateGoods = nullptr;
    QPushButton *cxBtnInfoTobe = nullptr;
    QPushButton *cxBtDOffGood = nullptr;
    QPushButton *cxBtnSaveExcelTobe = nullptr;
    QPushButton *cxBtCopyGood = nullptr;
    QPushButton *cxBtCopyGoods = nullptr;
    QPushButton *cxBtnSelectAll = nullptr;
    QPushButton *cxBtnRemoveAll = nullptr;
    QPushButton *cxBtnDeposit = nullptr;
    QLabel *PnlGoodErrorTobe = nullptr;
    QLabel *PnlErrorUslOpl = nullptr;
    QLabel *PnlLimitTobe = nullptr;
    QLabel *Panel96 = nullptr;
    QLabel *PnlSpecifTobe = nullptr;
    QLabel *PnlPriceLimits = nullptr;
    QLabel *PnlErrorOKRB = nullptr;
    QLabel *Label124 = nullptr;
    QTabWidget *cxPageControl2 = nullptr;
    grid::BidGrid *cxGridDBTableView4 = nullptr;
    grid::BidGrid *cxGridDBTableView5 = nullptr;
    // The own-bids grid's context menu: the specification items and "Снять заявку".
    QMenu *PopupMenu2 = nullptr;
    // "Задаток на сессию", created once with the tab.
    TForm5 *Form5 = nullptr;
    QAction *N2 = nullptr;
    QAction *N3 = nullptr;
    QAction *N4 = nullptr;
    QAction *N1 = nullptr;

    // "Показать (обновить) мои заявки".
    void cxBtnSelectGoodTobeClick();
    // "Подробнее о заявке": the focused bid of the page shown, in the details window.
    void cxBtnInfoTobeClick();
    // "Расчет задатка на сессию": the deposit of the chosen session.
    void cxBtnDepositClick();
    // "Снять заявку (и)" on the own bids, "Восстановить заявки" on the withdrawn ones: the
    // ticked bids of the page shown.
    void cxBtDOffGoodClick();
    // "Снять заявку" of the context menu: the focused own bid.
    void N1Click();
    // "Добавить Спецификацию", "Просмотреть Спецификацию", "Удалить спецификацию" of the
    // context menu, on the focused own bid.
    void N2Click();
    void N3Click();
    void N4Click();
    // The context menu's items for the focused own bid (just before the menu shows).
    void PopupMenu2Prepare();
    // Copy the ticked own bids, or all of the viewed session's, into the current session.
    void cxBtCopyGoodClick();
    void cxBtCopyGoodsClick();
    // "Выделить все" / "Снять все выделения": the rows the grid shows that may be (un)ticked.
    void cxBtnSelectAllClick();
    void cxBtnRemoveAllClick();
    // id_naprav of the current own bid ("покупка" or "продажа").
    QString currentOwnBidNaprav() const;
    // The "Склад" column of the own bids: only for warehouse sessions (type 5).
    void showWarehouseColumn(bool shown);

private:
    void connectSpecifications();
    void connectSessionPickers();
    void connectWithdrawal();
    void connectTransfers();
    void ownBidsPageChanged(int page);
    void applyButtons(const OwnBidsButtons &buttons);

    tradingservice::TDModuleInitF &m_dm;
    const SessionContext &m_session;
};

} // namespace workspace
