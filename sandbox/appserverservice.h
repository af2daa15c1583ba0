#pragma once

#include "soap/envelope.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>

namespace sandbox {

// The dataset connection "IAppServerSOAP".
inline const QString kAppServerNs = QStringLiteral("http://www.borland.com/namespaces/Types");

// Serves one call: SAS_GetRecords answers the provider's packet (binary, or XML when
// Options has bit 4 or 8) as a byte variant with RecsOut and the var parameters echoed;
// SAS_GetProviderNames the provider names; SAS_GetParams, SAS_RowRequest, SAS_DataRequest
// and SAS_Execute have nothing to add and answer empty variants; SAS_ApplyUpdates is a
// fault, since bids change only through the trading service. Throws soap::Fault.
QList<soap::Parameter> handleAppServerCall(QSqlDatabase &db, const soap::Message &request);

} // namespace sandbox
