#pragma once

#include "bids/sessioncontext.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace grid {
class BidGrid;
}

namespace tradingservice {
class TDModuleInitF;
}

namespace workspace {

class LookupComboBox;

// The "Архив" tab: the trader's bids of past sessions, to be filed again on the chosen
// session.
class ArchiveTab : public QWidget {
    Q_OBJECT
public:
    ArchiveTab(tradingservice::TDModuleInitF &dm, const SessionContext &session, QWidget *parent = nullptr);

    QWidget *pnlArchivActions = nullptr; // the archive's action panel
    QLabel *lblArchivInfo = nullptr;
    LookupComboBox *cxLCBSesOff = nullptr;
    LookupComboBox *cxLCBSubGroupGoodOff = nullptr;
    LookupComboBox *cxLCBGoodOff = nullptr;
    QPushButton *cxButton1 = nullptr;
    QPushButton *cxBtnInsertgood = nullptr;
    QPushButton *cxBtnInfoOff = nullptr;
    QPushButton *cxBtnInsertAllGoods = nullptr;
    QLabel *LblCountGoods = nullptr;
    QLabel *Label126 = nullptr;
    QLabel *PnlErrorGood = nullptr;
    QLabel *PnlReestrN = nullptr;
    QLabel *PnlLimitPrice = nullptr;
    QLabel *PnlKomplekt = nullptr;
    grid::BidGrid *cxGridDBTableView7 = nullptr;

    // "Показать": the firm's bids of the chosen past session.
    void cxButton1Click();
    // Copy the ticked bids, or all of them, into the current session.
    void cxBtnInsertgoodClick();
    void cxBtnInsertAllGoodsClick();
    // "Подробнее о заявке".
    void cxBtnInfoOffClick();

private:
    void connectSessionPickers();
    void enableListButtons();

    tradingservice::TDModuleInitF &m_dm;
    const SessionContext &m_session;
};

} // namespace workspace
