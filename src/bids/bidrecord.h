#pragma once

#include "bidform.h"

#include <QStringList>

#include <functional>
#include <optional>

namespace tradingservice {
class ClientDataSet;
class ILOADER_OFFERTS;
} // namespace tradingservice

namespace workspace {

inline constexpr int kBidRecordSize = 50;
inline constexpr int kPriceCheckRecordSize = 13;

// Positions of the bid record that other records and the checks read.
enum BidElement {
    BidQuantity = 1,
    BidUnit = 6,
    BidPrice = 9,
    BidVatRate = 15,
    BidCurrency = 26,
    BidPrepayPercent = 29,
    BidGood = 39,
    BidSize = 40,
    BidMarka = 41,
    BidStandart = 42,
    BidUslPost = 46,
};

// The 50 texts that Zajav files for the new-bid form. Numbers go as the edit controls give
// their values: no grouping, decimal comma ("1234,5").
QStringList BidRecord(const NewBidForm &form);

// The stored bid that the edit window changes, and the one control the new-bid form lacks.
struct EditedBid {
    QString id_session;
    QString name_client;
    QString id_trader;
    QString id_saler;
    QString id_good;
    QString code_subgroup;
    QString sizeFreeText; // cxETSizeGood: the size of a bid with size code 3002
};
inline constexpr int kFreeTextSizeCode = 3002;

// The 50 texts that updateGood sends for the edit window. `form` holds the edit window's
// controls (naprav.value "1" for "Покупка", "2" for "Продажа"; lblSessionType is the
// window's lblTypeSession). It differs from BidRecord in elements 3, 4, 17, 18, 22 and 38
// (from the bid), 24 and 47 (empty), 34 (sent for purchases too), 12 and 40 (free-text size
// code 3002), 37 (tonne 168 sends "1") and 39–45 (values as whole numbers).
QStringList EditRecord(const NewBidForm &form, const EditedBid &bid);

// The 13 texts of GetMaxPrice, taken from a bid or edit record; dateReg is DATE_REG of the
// own-bids session list's current row (filing) or of the current session (editing).
QStringList PriceCheckRecord(const QStringList &bidRecord, const QString &dateReg);

// A stored bid's field by name, as text.
using FieldText = std::function<QString(const QString &field)>;
// The fields of a client dataset's current row (empty texts while it shows no row).
FieldText currentRowText(const tradingservice::ClientDataSet &dataSet);

// The rules record of ReglamentCl from a stored bid: Status 0 for own bids
// (ClientDataSetOLDZAJAV), 1 for withdrawn bids (ClientDataSetMIZajav_doff); none for any
// other Status.
std::optional<QStringList> ReglamentRecord(int Status, const FieldText &field);

// Reglament's answers that the callers act on; any other answer allows the action.
inline constexpr int kReglamentAboveLimit = -100;
inline constexpr int kReglamentDeadlinePassed = -101;
inline constexpr int kReglamentDeadlinePassed2 = -501;
inline bool reglamentDeadlinePassed(int answer)
{
    return answer == kReglamentDeadlinePassed || answer == kReglamentDeadlinePassed2;
}

// Builds the rules record and returns Reglament's answer; 0 without a call when Status is
// neither 0 nor 1. Service failures propagate (soap::Error, DataSetError).
int ReglamentCl(int Status, const FieldText &field, const std::function<int(const QStringList &)> &reglament);
int ReglamentCl(int Status, const tradingservice::ClientDataSet &bids,
                const tradingservice::ILOADER_OFFERTS &service);

} // namespace workspace
