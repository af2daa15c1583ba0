#pragma once

#include "soap/envelope.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace sandbox {

// What a fault rule (the status of a row of http_faults, or of --fail-status and its kin) makes
// the sandbox do with a call. An HTTP status (100–599) is answered as such without reading the
// call; the kinds below zero read and journal the call first.
namespace fault {
inline constexpr int kDrop = 0;           // closes the connection without an answer
inline constexpr int kDropAfterCall = -1; // journals the call, then closes without an answer
inline constexpr int kSilence = -2;       // journals the call and never answers: the client gives up
inline constexpr int kSoapFault = -3;     // journals the call and answers a SOAP fault (not carried out)
// The call is carried out; its answer is then spoilt:
inline constexpr int kMalformedXml = -4;    // the envelope is not well-formed XML
inline constexpr int kTruncatedPacket = -5; // the data packet in it is cut to half its length
inline constexpr int kCorruptPacket = -6;   // the data packet's field descriptions are inverted
inline constexpr int kWrongTypes = -7;      // every part of the answer has a type the client does not expect

// Whether the call is carried out and its answer spoilt by spoilAnswer.
inline bool spoilsAnswer(int kind)
{
    return kind <= kMalformedXml && kind >= kWrongTypes;
}
} // namespace fault

// The faultstring of the kSoapFault rule.
QString ruleFaultText();

// The rule keys that may name a call, most particular first: the path with the operation
// ("/soap/ILOADER_OFFERTS#Zajav"), the path with the data provider the call names
// ("/soap#DataSetProviderSesTobe"), then the path alone. A request that could not be read has
// only its path.
QStringList faultKeys(const QString &path, const soap::Message *request);

// The parts of an answer as the rules kTruncatedPacket, kCorruptPacket and kWrongTypes spoil
// them. The packet rules change the first byte array (base64Binary) met, depth first, and leave
// an answer without one as it is.
QList<soap::Parameter> spoilParts(int kind, const QList<soap::Parameter> &parts);

// The envelope of an answer spoilt by a rule that spoils answers.
QByteArray spoilAnswer(int kind, const QString &ns, const QString &operation,
                       const QList<soap::Parameter> &parts);

} // namespace sandbox
