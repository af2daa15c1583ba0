#pragma once

#include "soap/envelope.h"

#include <QJsonValue>
#include <QSqlDatabase>
#include <QString>

namespace sandbox {

// A SOAP value as JSON: nil null, integers and Booleans typed, other scalars their text as
// sent, bytes Base64, records objects, arrays arrays.
QJsonValue toJson(const soap::Value &value);
// Parameters as one JSON object text: name -> value.
QString parametersJson(const QList<soap::Parameter> &parameters);

// Appends one row to the journal `calls`. Throws SandboxError when it cannot be written.
void recordCall(QSqlDatabase &db, const QString &interfaceName, const QString &operation,
                const QList<soap::Parameter> &parameters);

} // namespace sandbox
