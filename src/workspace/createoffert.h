#pragma once

#include <QMainWindow>

class QLabel;
class QPushButton;
class QTabWidget;
class QTableView;

namespace tradingservice {
class TDModuleInitF;
class DataSetModel;
} // namespace tradingservice

namespace workspace {

// The bid workspace: session banner and the five tabs.
class TCreateOffertF : public QMainWindow {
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
    QPushButton *cxBtnSelectGoodTobe = nullptr;

    // The signed-in firm and trader.
    void setIdentity(int firmId, int traderId);
    int firmId() const { return m_firmId; }
    int traderId() const { return m_traderId; }

    // Copies the current row of the session list into the banner and the data module.
    void LoadingData();

signals:
    void returnToSessionChoiceRequested();

private:
    void buildFrame();
    QWidget *buildOwnBidsTab();
    void showOwnBids();

    tradingservice::TDModuleInitF &m_dm;
    int m_firmId = 0;
    int m_traderId = 0;
    tradingservice::DataSetModel *m_ownBidsModel = nullptr;
    tradingservice::DataSetModel *m_withdrawnModel = nullptr;
};

// The version compiled into the program; empty when the build carries none.
QString GetVersionStr();
// The current user's application-data folder.
QString GetUserAppDir();

} // namespace workspace
