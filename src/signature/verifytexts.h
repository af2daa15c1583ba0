#pragma once

// Texts of signature verification: what a certificate chain's status bits mean, why a
// certificate was revoked, and the batch list that carries several contents or signatures
// in one text.

#include <QString>
#include <QStringList>

namespace signature {

// For every bit of a chain's error status that has a text, in the order of the table, that
// text followed by a line break ("\r\n"); when none of those bits is set, the "unknown" text
// with the status value (as a signed 32-bit decimal).
QString ChainErrorStatusText(quint32 status);
// The same for a chain's information status.
QString ChainInfoStatusText(quint32 status);
// "Сертификат или подпись была отозвана.\r\nПричина : " and the reason's Russian name, for an
// X.509 CRL reason code; an empty text for any code without a name.
QString CRLReasonText(int reason);

// Items of a batch list are separated by these six characters.
inline constexpr char16_t kBatchSeparator[] = u"@!@!@!";
// Every piece between separators is an item, also an empty one (so an empty text is one empty
// item, and a text that ends with the separator has an empty last item).
QStringList SplitBatchList(const QString &list);
QString JoinBatchList(const QStringList &items);

} // namespace signature
