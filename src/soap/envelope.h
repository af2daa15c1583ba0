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

    bool has(const QString &name) const;
    // The part of that name; nil when absent. Names compare exactly, then case-insensitively.
    Value part(const QString &name) const;
    // "return", or the first part when none is named so.
    Value result() const;
};

// Limits that keep a hostile envelope from exhausting memory or the stack.
struct ReadLimits {
    qint64 maxEnvelopeBytes = 256LL * 1024 * 1024;
    int maxDepth = 64;
    qint64 maxItems = 16 * 1024 * 1024; // all array items and struct fields together
};

// Writers: SOAP 1.1, RPC/encoded, UTF-8, parameters in the given order, each with its
// xsi:type; records as multi-reference values (href on the parameter, the record a child
// of Body with the id); arrays as SOAP-ENC:Array.
QByteArray writeRequest(const QString &ns, const QString &operation, const QList<Parameter> &params);
// Response element operation + "Response"; by convention the first part is "return".
QByteArray writeResponse(const QString &ns, const QString &operation, const QList<Parameter> &parts);
QByteArray writeFault(const QString &faultCode, const QString &faultString, const QString &detail = {});

// Readers. Both resolve href/id, arrays inline or referenced (array of arrays and
// two-dimensional arrays, the latter turned into an array of arrays, first index outer),
// nil, base64Binary. readResponse throws Fault for a Fault body; both throw DecodeError
// for anything malformed or over the limits.
Message readResponse(const QByteArray &envelope, const ReadLimits &limits = {});
Message readRequest(const QByteArray &envelope, const ReadLimits &limits = {});

} // namespace soap
