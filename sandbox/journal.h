#pragma once

#include "soap/envelope.h"

#include <QJsonValue>
#include <QSqlDatabase>
#include <QString>

namespace sandbox {

// What the journal holds in place of a parameter or record field whose name contains
// "password" (any letter case): a password, or the digest sent instead of one.
inline const QString kMaskedSecret = QStringLiteral("***");

// A rendering is bounded by a budget of about this many characters of JSON text: a value
// that several references reach is rendered at each of them, so a small request could
// otherwise stand for gigabytes.
inline constexpr qint64 kJournalBudget = 1024 * 1024;
// Where the budget runs out the rendering is cut, and this marks the place: a text cut short
// ends with it; the value that no longer fits is replaced by it, and nothing after it in the
// same array or record is rendered; later parameters show it as their value.
inline const QString kJournalCut = QStringLiteral("[обрезано]");

// A SOAP value as JSON: nil null, integers and Booleans typed, other scalars their text as
// sent, bytes Base64, records objects (secret fields masked), arrays arrays.
QJsonValue toJson(const soap::Value &value, qint64 budget = kJournalBudget);
// Parameters as one JSON object text: name -> value, secret parameters masked.
QString parametersJson(const QList<soap::Parameter> &parameters, qint64 budget = kJournalBudget);

// One row of the journal `calls`, rendered (which takes a while for a large call) before the
// database is touched.
struct JournalEntry {
    QString time;
    QString interfaceName;
    QString operation;
    QString parameters;
};
JournalEntry journalEntry(const QString &interfaceName, const QString &operation,
                          const QList<soap::Parameter> &parameters);
// Appends the row. Throws SandboxError when it cannot be written.
void recordCall(QSqlDatabase &db, const JournalEntry &entry);
void recordCall(QSqlDatabase &db, const QString &interfaceName, const QString &operation,
                const QList<soap::Parameter> &parameters);

} // namespace sandbox
