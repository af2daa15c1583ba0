#pragma once

#include "soap/envelope.h"

#include <QString>
#include <QStringList>

namespace sandbox {

// The exact form of what the client sends: for every dataset provider the owner data (its
// parts, their order, the ";" separators, dates as dd.MM.yyyy, nil where the client sends
// none), for every trading-service operation its parameters (names, order, types, record
// lengths). A strict sandbox refuses anything else, so that a change on the client's side of
// the wire fails loudly instead of being answered as before.

// Throws soap::Fault ("SOAP-ENV:Client") with a Russian text that names the provider or the
// operation and what is wrong. Calls of other interfaces, and dataset-connection operations
// other than SAS_GetRecords, pass unchecked.
void checkCallForm(const QString &interfaceName, const soap::Message &request);

// The same check for the owner data of one provider: nil when isNil.
void checkOwnerData(const QString &provider, bool isNil, const QString &ownerData);

// The owner-data forms of a provider as the rules table writes them ("nil", "id;date"),
// empty for an unknown provider; and every provider and operation that has rules.
QStringList ownerDataForms(const QString &provider);
QStringList providersWithRules();
QStringList operationsWithRules();

} // namespace sandbox
