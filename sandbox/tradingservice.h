#pragma once

#include "soap/envelope.h"

#include <QList>
#include <QSqlDatabase>

namespace sandbox {

// Namespace of the trading service's operation elements.
inline const QString kTradingNs = QStringLiteral("urn:LOADER_OFFERTSIntf-ILOADER_OFFERTS");

// Serves one call of ILOADER_OFFERTS over the sandbox database. Returns the response
// parts: "return" first, then the var parameters by name. Throws soap::Fault
// ("SOAP-ENV:Server", Russian text) for an unknown operation, malformed input or a
// failed database statement.
QList<soap::Parameter> handleTradingCall(QSqlDatabase &db, const soap::Message &request);

// Whether an operation of the service only reads (echoStr, Limit, Deposit, …); those that
// file, change, withdraw, restore, copy or move bids, or keep specifications, do not.
bool tradingCallOnlyReads(const QString &operation);

// Adds what the trading service keeps beyond the common schema (trading_schema.sql);
// idempotent, run on every start after the schema and the demo data.
void ensureTradingSchema(QSqlDatabase &db);

} // namespace sandbox
