#pragma once

#include "tradingservice/dmoduleinit.h"

#include <QMainWindow>

class QLabel;
class QMenu;
class QPushButton;
class QTabWidget;
class QTableView;

namespace tradingservice {
class DataSetModel;
} // namespace tradingservice
namespace locator {
class TPathLoader;
} // namespace locator
namespace update {
class TUpdateComp;
} // namespace update
namespace signin {
class TClientLogin;
} // namespace signin
namespace noticeboard {
class TMessageBoard;
} // namespace noticeboard

namespace workspace {

class LookupComboBox;
class NewBidTab;
class TInfoF;

// The bid workspace: session banner and the five tabs. It holds the chosen session's context
// in its labels, applies the session's stage to the tabs, and tells the data module what the
// owner data of some lists depends on (the active tab, the directions).
class TCreateOffertF : public QMainWindow, public tradingservice::IMainWindowState {
    Q_OBJECT
public:
    explicit TCreateOffertF(tradingservice::TDModuleInitF &dm, QWidget *parent = nullptr);
    ~TCreateOffertF() override;

    // Window fields; all start at 0.
    QString sNameFl;
    QString FileName;
    int PrepayPercentNew = 0;
    int PrepayDaysNew = 0;
    int RemainDaysNew = 0;
    int DeliveryDaysNew = 0;
    int DeliveryDayFromNew = 0;
    int DocFirm = 0;
    int Idadd = 0;
    int FirmRez = 0;
    int IdSessionCur = 0;
    int IdSessionCurDoof = 0;

    // Session context, set when a session is chosen and read by every tab.
    QLabel *LblIdSession = nullptr;
    QLabel *LblDateSession = nullptr;
    QLabel *lblSessionType = nullptr;
    QLabel *Label116 = nullptr;
    QLabel *MylblSessionType = nullptr;

    QTabWidget *cxPageControl1 = nullptr;
    QTabWidget *cxPageControl2 = nullptr;
    QPushButton *cxBtnSelectRetturnSession = nullptr;

    // "Новая".
    NewBidTab *NewBid = nullptr;

    // "Архив".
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
    QTableView *cxGridDBTableView7 = nullptr;

    // "Заявки на продажу" (registry 2) and "Заявки на покупку" (registry 1).
    LookupComboBox *cxLCBSubgroupReestr2 = nullptr;
    LookupComboBox *cxLCBGoodReestr2 = nullptr;
    QPushButton *cxBtnSelectReestr2 = nullptr;
    QPushButton *cxBtnCounterGood1 = nullptr;
    QPushButton *cxBtnSaveReestr2Excel = nullptr;
    QPushButton *cxBtnInfoReestr2 = nullptr;
    QTableView *cxGrid2DBTableView1 = nullptr;
    LookupComboBox *cxLCBSubgroupReestr1 = nullptr;
    LookupComboBox *cxLCBGoodReestr1 = nullptr;
    QPushButton *cxBtnSelectReestr1 = nullptr;
    QPushButton *cxBtnCounterGood2 = nullptr;
    QPushButton *cxBtnSaveReestr1 = nullptr;
    QPushButton *cxBtnInfoReestr1 = nullptr;
    QTableView *cxGridDBTableView1 = nullptr;

    // "Мои заявки".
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
    QTableView *cxGridDBTableView4 = nullptr;
    QTableView *cxGridDBTableView5 = nullptr;

    // Context menus of the own-bids grid and of the two registries.
    QMenu *PopupMenu2 = nullptr;
    QMenu *PopupMenu3 = nullptr;
    QMenu *PopupMenu4 = nullptr;

    // The session-choice window, created by FormCreate and kept until the window closes.
    TInfoF *InfoF = nullptr;

    // The operator's services, owned by the window; all carry the program's identifier.
    locator::TPathLoader *PathLoader1 = nullptr;
    update::TUpdateComp *updtcmp1 = nullptr;
    signin::TClientLogin *clntlgn1 = nullptr;
    noticeboard::TMessageBoard *msgbrd1 = nullptr;

    // The signed-in firm and trader.
    void setIdentity(int firmId, int traderId);

    // The whole start-up chain: StartServices, then FormCreate. False when the program is to
    // end without the window being shown.
    bool StartUp(const QString &settingsFile);
    // The chain up to the notices: locate the servers (configured from settingsFile), point
    // the data module at them, check the version, sign in (the identity comes from here) and
    // show the notices. False when the program is to end; the components have told the user.
    bool StartServices(const QString &settingsFile);
    int firmId() const { return m_firmId; }
    int traderId() const { return m_traderId; }

    // The start-up chain from the session choice on: choose the session, refuse expired
    // documents, apply the firm kind, load the session, residence type and direction list.
    // False when the program is to end ("Выход" or expired documents).
    bool FormCreate();

    // Loads the chosen session (the current row of ClientDataSetSesTobe) into the window and
    // the data module. Errors of the service and the lists propagate.
    void LoadingData();
    // Size and grade column captions of the bid lists for the session's metal group.
    void retitleGoodsColumns(int metallGroup);
    // Applies a session stage to the tabs and the new-bid form; always 0.
    int OpenPageControl(int IdSessionStageAll);
    // The direction-dependent part of the new-bid form for a stage.
    void Naprav(int IdSessionStage);
    // The stage of any session; 0 for a session the service does not know.
    int SessionStage(int IdSession);

    // "Вернуться к выбору сессии": resets the lists and buttons, shows the session choice
    // again and loads the session chosen there. Any error ends the program silently.
    void cxBtnSelectRetturnSessionClick();
    // Tab change of cxPageControl1.
    void cxPageControl1Change(int index);
    // Activation: the grid and filter components get their Russian texts.
    void FormActivate();
    // "Показать (обновить) мои заявки".
    void cxBtnSelectGoodTobeClick();

    // IMainWindowState.
    int activeTabIndex() const override;
    QString newBidDirection() const override;
    QString currentOwnBidNaprav() const override;

signals:
    // The application is to end (the window closed, or the return to the session choice
    // failed or ended in "Выход").
    void terminateRequested();

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildFrame();
    void createServiceComponents();
    QWidget *buildNewBidTab();
    QWidget *buildArchiveTab();
    QWidget *buildRegistryTab(int registry);
    QWidget *buildOwnBidsTab();
    void connectSessionPickers();
    void setSessionContext(bool withSessionType);
    void applyFirmKind();
    void ownBidsPageChanged(int page);
    // The stages of the viewed and of the current session.
    void enableOwnBidsButtons(int viewedStage, int currentStage);
    void enableWithdrawnButtons();

    tradingservice::TDModuleInitF &m_dm;
    // How every service reaches the servers: confirmed in the locator's connection window,
    // kept here once and handed to each service client.
    soap::ProxySettings m_proxy;
    int m_firmId = 0;
    int m_traderId = 0;
};

// The version compiled into the program; empty when the build carries none.
QString GetVersionStr();
// The current user's application-data folder.
QString GetUserAppDir();

} // namespace workspace
