#pragma once

#include "bids/sessioncontext.h"
#include "tradingservice/dmoduleinit.h"

#include <QMainWindow>

#include <functional>

class QLabel;
class QPushButton;
class QTabWidget;

namespace tradingservice {
class DataSetModel;
} // namespace tradingservice

namespace workspace {

class ArchiveTab;
class NewBidTab;
class OwnBidsTab;
class RegistryTab;
class StartupChain;
class TInfoF;

// The bid workspace: session banner and the five tabs. It owns the chosen session's context
// (its labels show it), applies the session's stage to the tabs, and tells the data module what the
// owner data of some lists depends on (the active tab, the directions).
class TCreateOffertF : public QMainWindow, public tradingservice::IMainWindowState, public SessionOwner {
    Q_OBJECT
public:
    explicit TCreateOffertF(tradingservice::TDModuleInitF &dm, QWidget *parent = nullptr);
    ~TCreateOffertF() override;

    // Window fields; all start at 0.
    QString sNameFl;
    QString FileName;

    // The session context; the tabs hold a const reference to it. It changes only through
    // changeSession, which shows the new context in the labels below.
    const SessionContext &session() const override { return m_session; }
    void changeSession(const std::function<void(SessionContext &)> &change) override;

    // The session context as the banner shows it (three of the labels are hidden).
    QLabel *LblIdSession = nullptr;
    QLabel *LblDateSession = nullptr;
    QLabel *lblSessionType = nullptr;
    QLabel *Label116 = nullptr;
    QLabel *MylblSessionType = nullptr;

    QTabWidget *cxPageControl1 = nullptr;
    QPushButton *cxBtnSelectRetturnSession = nullptr;

    // The five tabs, each owning its controls.
    NewBidTab *NewBid = nullptr;             // "Новая"
    ArchiveTab *Archive = nullptr;           // "Архив"
    RegistryTab *SaleRegistry = nullptr;     // "Заявки на продажу" (registry 2)
    RegistryTab *PurchaseRegistry = nullptr; // "Заявки на покупку" (registry 1)
    OwnBidsTab *OwnBids = nullptr;           // "Мои заявки"

    // The session-choice window, created by FormCreate and kept until the window closes.
    TInfoF *InfoF = nullptr;

    // The start-up chain with the operator's services, owned by the window.
    StartupChain *Startup = nullptr;

    // The signed-in firm and trader.
    void setIdentity(int firmId, int traderId);

    int firmId() const { return m_session.firmId; }
    int traderId() const { return m_session.traderId; }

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
    QWidget *buildNewBidTab();
    void setSessionContext(bool withSessionType);
    void showSession();
    void applyFirmKind();

    tradingservice::TDModuleInitF &m_dm;
    SessionContext m_session;
};

// The version compiled into the program; empty when the build carries none.
QString GetVersionStr();
// The current user's application-data folder.
QString GetUserAppDir();

} // namespace workspace
