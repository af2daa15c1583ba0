#pragma once

#include <QDialog>

class QPushButton;
class QTableWidget;

namespace tradingservice {
class ClientDataSet;
}

namespace workspace {

// "Заявка": the read-only details of one bid, a caption per row on the left and the bid's
// value on the right, and "OK". The own-bids tab fills it from its lists; the archive and the
// registries fill it from theirs.
class TForm2 : public QDialog {
    Q_OBJECT
public:
    explicit TForm2(QWidget *parent = nullptr);

    // The vertical grid: one row per caption, in the window's order.
    QTableWidget *cxVerticalGrid1 = nullptr;
    QPushButton *OKButton = nullptr;

    static QStringList rowCaptions();

    // A row by its caption (ignored for an unknown caption).
    void setRowText(const QString &caption, const QString &text, const QString &hint = {});
    void setRowVisible(const QString &caption, bool visible);
    QString rowText(const QString &caption) const;
    QString rowHint(const QString &caption) const;
    bool isRowVisible(const QString &caption) const;

    // The current bid of the trader's own bids (withdrawn: of the withdrawn bids, which leave
    // the cost with VAT and the subdivision empty). The warehouse number is shown only for the
    // sessions of warehouses.
    void fillFromOwnBid(const tradingservice::ClientDataSet &bids, bool withdrawn, bool warehouseSession);
    // The current bid of a registry: another participant's, so without the subdivision and the
    // warehouse; the coefficient to tonnes filled but not shown.
    void fillFromRegistryBid(const tradingservice::ClientDataSet &bids);

private:
    int rowOf(const QString &caption) const;
};

} // namespace workspace
