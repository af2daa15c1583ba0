#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QTableView;

namespace tradingservice {
class TDModuleInitF;
class DataSetModel;
} // namespace tradingservice

namespace workspace {

class SessionOwner;

// The session-choice window: the sessions the trader may file bids for, what the focused
// session's stage allows, and whether the firm may trade at all (FirmDoc). Created once and
// shown again by the return to the session choice.
class TInfoF : public QDialog {
    Q_OBJECT
public:
    TInfoF(tradingservice::TDModuleInitF &dm, SessionOwner &session, int firmId, int traderId,
           QWidget *parent = nullptr);

    QTableView *grid() const { return m_grid; }
    QPushButton *okButton() const { return m_ok; }
    QPushButton *exitButton() const { return m_exit; }
    QLabel *statusLabel() const { return m_status; }
    // 5 after "Выход": the program ends.
    int Tag = 0;

    // Closes and reopens the session lists.
    void reload();

signals:
    // "Выход": the application is to end without its main window.
    void terminateRequested();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void focusedSessionChanged();
    void selectCurrentSession();

    tradingservice::TDModuleInitF &m_dm;
    SessionOwner &m_session;
    int m_firmId;
    int m_traderId;
    tradingservice::DataSetModel *m_model = nullptr;
    QTableView *m_grid = nullptr;
    QLabel *m_date = nullptr;
    QLabel *m_id = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_exit = nullptr;
};

} // namespace workspace
