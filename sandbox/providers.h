#pragma once

#include "tradingservice/datapacket.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace sandbox {

// The dataset providers of the dataset connection: each is a named query over the sandbox
// database whose bound parameters come from the ';'-separated owner-data text.

QStringList providerNames();
bool hasProvider(const QString &name);

// Rows of a provider for an owner-data text (empty when the client sent none), at most
// maxRows of them when maxRows is not negative. Throws soap::Fault with a Russian text for an
// unknown provider, malformed owner data or a failed query.
tradingservice::DataPacket fetchProvider(QSqlDatabase &db, const QString &provider, const QString &ownerData,
                                         int maxRows = -1);

} // namespace sandbox
