#pragma once

#include "soap/envelope.h"

#include <QJsonValue>
#include <QSqlDatabase>
#include <QString>

namespace sandbox {

// What the journal holds in place of a parameter or record field whose name contains
// "password" (any letter case): a password, or the digest sent instead of one.
inline const QString kMaskedSecret = QStringLiteral("***");

// A SOAP value as JSON: nil null, integers and Booleans typed, other scalars their text as
// sent, bytes Base64, records objects (secret fields masked), arrays arrays.
QJsonValue toJson(const soap::Value &value);
// Parameters as one JSON object text: name -> value, secret parameters masked.
QString parametersJson(const QList<soap::Parameter> &parameters);

// Appends one row to the journal `calls`. Throws SandboxError when it cannot be written.
void recordCall(QSqlDatabase &db, const QString &interfaceName, const QString &operation,
                const QList<soap::Parameter> &parameters);

} // namespace sandbox
