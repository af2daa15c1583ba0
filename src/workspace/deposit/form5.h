#pragma once

#include "bids/deposit.h"

#include <QDialog>

#include <memory>

class QLabel;
class QWidget;

namespace grid {
class BidGrid;
}

namespace tradingservice {
class ClientDataSet;
class ILOADER_OFFERTS;
} // namespace tradingservice

namespace workspace {

// "Задаток на сессию": the deposit the exchange requires of the firm and of a broker's clients
// for one session, as the trading service calculates it. Created once with the main window and
// shown modally; every showing asks the service afresh.
class TForm5 : public QDialog {
    Q_OBJECT
public:
    explicit TForm5(const tradingservice::ILOADER_OFFERTS &service, QWidget *parent = nullptr);
    ~TForm5() override;

    // What the next showing asks Deposit for.
    struct Request {
        int idSession = 0;
        int idFirm = 0;
        int idTrader = 0;
        int docFirm = 0;
    };
    void setRequest(const Request &request) { m_request = request; }

    // The table of the window (in memory only) and its grid.
    tradingservice::ClientDataSet *ClDtSDeposit = nullptr;
    grid::BidGrid *cxGrid1DBTableView1 = nullptr;
    // The session totals; hidden, as the service gives no totals.
    QWidget *pnlSummary = nullptr;

    // Empties the table and fills it from Deposit; a failure reaches the user and leaves the
    // table empty. Run on every showing, after the window is painted.
    void fill();

signals:
    void filled(); // after every fill, successful or not

protected:
    void showEvent(QShowEvent *event) override;

private:
    void setRows(const QList<DepositRow> &rows);

    class Source;
    const tradingservice::ILOADER_OFFERTS &m_service;
    std::unique_ptr<Source> m_source;
    Request m_request;
};

} // namespace workspace
