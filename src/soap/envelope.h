#pragma once

#include "value.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace soap {

struct Parameter {
    QString name;
    Value value;
};

// The operation element of a request or response body with its parts.
struct Message {
    QString ns;        // namespace of the operation element
    QString operation; // local name ("Zajav" or "ZajavResponse")
    QList<Parameter> parts;

    bool has(const QString &name) const; // names compare case-insensitively
    // The part of that name; nil when absent. Names compare exactly, then case-insensitively.
    Value part(const QString &name) const;
    // "return", or the first part when none is named so.
    Value result() const;
};

// Limits that keep a hostile envelope from exhausting memory or the stack.
struct ReadLimits {
    qint64 maxEnvelopeBytes = 256LL * 1024 * 1024; // checked before parsing
    int maxDepth = 64; // element nesting, and nesting of values reached through references
    // Every element, the absent members that fill an array to its declared size (skipped by
    // SOAP-ENC:offset and SOAP-ENC:position, or left out at the end) and the rows made of a
    // multi-dimensional array count; reading costs a few hundred bytes for each.
    qint64 maxItems = 1024 * 1024;
};

// Writers: SOAP 1.1, RPC/encoded, UTF-8, parameters in the given order, each with its
// xsi:type; records as multi-reference values (href on the parameter, the record a child
// of Body with the id, the same record value written once); arrays as SOAP-ENC:Array with
// items named "item". Characters that XML 1.0 cannot carry (control characters other than
// tab, LF and CR, U+FFFE, U+FFFF, lone surrogates) are sent as U+FFFD. An element or
// attribute name that is no XML name throws Error.
//
// An envelope longer than maxBytes is refused with Error before it is built: a value reached
// through several references is written out at each of them (records excepted, which go
// once), so a small value may stand for a huge envelope. The default is what the readers
// accept by default.
inline constexpr qint64 kMaxWrittenEnvelopeBytes = 256LL * 1024 * 1024;
QByteArray writeRequest(const QString &ns, const QString &operation, const QList<Parameter> &params,
                        qint64 maxBytes = kMaxWrittenEnvelopeBytes);
// Response element operation + "Response"; by convention the first part is "return".
QByteArray writeResponse(const QString &ns, const QString &operation, const QList<Parameter> &parts,
                         qint64 maxBytes = kMaxWrittenEnvelopeBytes);
// A faultCode without a prefix is put in the envelope's namespace ("Server" → "SOAP-ENV:Server").
QByteArray writeFault(const QString &faultCode, const QString &faultString, const QString &detail = {});

// Readers. Both resolve href/id, arrays inline or referenced (array of arrays and
// multi-dimensional arrays, the latter turned into arrays of arrays, first index outer),
// SOAP-ENC:offset and SOAP-ENC:position, nil, base64Binary. An array has the size its
// arrayType declares, however many members were sent: a member not sent (skipped, or left
// out at the end as other writers do with nulls) is an empty text in an array of xsd:string
// and nil in any other; a declared size beyond maxItems is refused rather than read short.
// The operation element is the first child of Body without an id. readResponse throws
// Fault for a Fault body (a code in the envelope's namespace reads as "SOAP-ENV:…"
// whatever the prefix; the detail is its texts, one a line); readRequest rejects one. Both
// throw DecodeError, with a Russian message, for anything malformed, hostile (DTD,
// reference loops, dangling references, duplicate ids) or over the limits.
Message readResponse(const QByteArray &envelope, const ReadLimits &limits = {});
Message readRequest(const QByteArray &envelope, const ReadLimits &limits = {});

} // namespace soap
