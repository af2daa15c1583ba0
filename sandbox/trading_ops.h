#pragma once

#include "trading_support.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <exception>
#include <optional>

// The operations of the trading service, grouped by theme; tradingservice.cpp dispatches to
// them and states the rules they follow.
namespace sandbox::trading {

using Parts = QList<soap::Parameter>;

// A refusal in the server's own words; answered as the operation's text result.
class Refusal : public std::exception {
public:
    explicit Refusal(QString text) : m_text(std::move(text)) {}
    const QString &text() const noexcept { return m_text; }
    const char *what() const noexcept override { return "refusal"; }

private:
    QString m_text;
};

enum Direction { Purchase = 1, Sale = 2 };

struct SessionInfo {
    qint64 id = 0;
    int stage = 0;
    int type = 0;
    int market = 0;
    QString endStage;
    QString endPurchase;
};

std::optional<SessionInfo> findSession(QSqlDatabase &db, qint64 idSession);
// Whether a bid of that direction may be filed, changed, withdrawn or restored in the stage:
// 1 both; 2, 6, 9 purchase; 3, 5, 8 sale; any other stage neither.
bool stageAccepts(int stage, int direction);
// Refusal text for a stage that does not accept the direction, with the given beginning
// ("Ваша заявка не принята."); empty when accepted.
QString stageRefusal(int stage, int direction, const QString &lead);
// 0, -101 or -501 for a purchase bid of that session (sale bids: always 0).
int purchaseDeadlineCode(const SessionInfo &s);

qint64 purchaseLimit(QSqlDatabase &db);
QString setting(QSqlDatabase &db, const QString &key, const QString &fallback = {});
// Value of a bid in roubles terms of the limit: quantity × price, VAT included.
double bidValue(double quantity, double price, std::optional<double> vatRate);

// Bids (trading_bids.cpp).
Parts opZajav(QSqlDatabase &db, const CallArgs &args);
Parts opZajavManual(QSqlDatabase &db, const CallArgs &args);
Parts opUpdateGood(QSqlDatabase &db, const CallArgs &args);
Parts opGetMaxPrice(QSqlDatabase &db, const CallArgs &args);
Parts opReglament(QSqlDatabase &db, const CallArgs &args);
Parts opLimit(QSqlDatabase &db, const CallArgs &args);

// Withdrawal, restoring, copying, specifications, deposit (trading_moves.cpp).
Parts opGoodsDoff(QSqlDatabase &db, const CallArgs &args);
Parts opGoodsDoffN(QSqlDatabase &db, const CallArgs &args);
Parts opGoodsDoffAll(QSqlDatabase &db, const CallArgs &args);
Parts opTransferGood(QSqlDatabase &db, const CallArgs &args);
Parts opTransferGoodAll(QSqlDatabase &db, const CallArgs &args);
Parts opInserIsOff(QSqlDatabase &db, const CallArgs &args);
Parts opInserIsOffAll(QSqlDatabase &db, const CallArgs &args);
Parts opAddSpecif(QSqlDatabase &db, const CallArgs &args);
Parts opDeleteSpecif(QSqlDatabase &db, const CallArgs &args);
Parts opDeposit(QSqlDatabase &db, const CallArgs &args);

// Status of a bid as the server keeps it.
namespace status {
inline constexpr int Accepted = 1;
inline constexpr int Incorrect = 0;
inline constexpr int TermsDisagree = 10;
inline constexpr int OverLimit = -100;
inline constexpr int NoSpecification = 500;
inline constexpr int Rejected = 700;
QString wording(int pr);
} // namespace status

// Size codes of bids whose size is given by a specification.
bool sizeNeedsSpecification(qint64 codeSize);

} // namespace sandbox::trading
