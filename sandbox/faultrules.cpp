#include "faultrules.h"

#include <algorithm>
#include <functional>

namespace sandbox {

namespace {

const QString kWrongText = QStringLiteral("значение не того типа");

// Half of a packet: it ends in the middle of what its header announces.
QByteArray truncatedPacket(const QByteArray &packet)
{
    return packet.left(packet.size() / 2);
}

// A binary packet's header is 24 bytes; the field descriptions follow it. Inverting them
// leaves the header intact, so that the packet still looks like one.
QByteArray corruptPacket(QByteArray packet)
{
    constexpr qsizetype kHeader = 24;
    constexpr qsizetype kSpan = 64;
    const qsizetype begin = packet.size() > kHeader ? kHeader : 0;
    const qsizetype end = std::min(packet.size(), begin + kSpan);
    for (qsizetype i = begin; i < end; ++i)
        packet[i] = char(~uchar(packet[i]));
    return packet;
}

// The first byte array met, depth first, changed by `change`; `done` once one was.
soap::Value spoilFirstBytes(const soap::Value &value,
                            const std::function<QByteArray(const QByteArray &)> &change, bool &done)
{
    if (done)
        return value;
    switch (value.kind()) {
    case soap::Value::Kind::Bytes: {
        done = true;
        soap::Value spoilt = soap::Value::bytes(change(value.toBytes()));
        for (const soap::Attribute &a : value.attributes())
            spoilt = spoilt.withAttribute(a);
        return spoilt;
    }
    case soap::Value::Kind::Array: {
        QList<soap::Value> items;
        for (const soap::Value &item : value.items())
            items.append(spoilFirstBytes(item, change, done));
        return done ? soap::Value::array(value.type(), value.itemType(), items) : value;
    }
    case soap::Value::Kind::Struct: {
        QList<soap::Value::Field> fields;
        for (const soap::Value::Field &f : value.fields())
            fields.append({f.first, spoilFirstBytes(f.second, change, done)});
        return done ? soap::Value::structure(value.type(), fields) : value;
    }
    case soap::Value::Kind::Nil:
    case soap::Value::Kind::Scalar:
        break;
    }
    return value;
}

// A value of another kind than the one given: a text becomes a record, a number, truth value
// or date a text that is none, a record, array or byte array a text.
soap::Value wrongTyped(const soap::Value &value)
{
    switch (value.kind()) {
    case soap::Value::Kind::Nil:
        return soap::Value::string(kWrongText);
    case soap::Value::Kind::Scalar:
        if (value.type().isEmpty() || value.type() == soap::xsdType(QStringLiteral("string")))
            return soap::Value::structure(
                soap::QName{QStringLiteral("urn:orvu-sandbox"), QStringLiteral("Unexpected")},
                {{QStringLiteral("value"), soap::Value::integer(1)}});
        return soap::Value::string(kWrongText);
    case soap::Value::Kind::Bytes:
    case soap::Value::Kind::Array:
    case soap::Value::Kind::Struct:
        break;
    }
    return soap::Value::string(kWrongText);
}

// The envelope with its last end tag misspelt: the document is not well-formed.
QByteArray malformed(QByteArray envelope)
{
    const qsizetype lastEnd = envelope.lastIndexOf("</");
    if (lastEnd >= 0 && lastEnd + 2 < envelope.size())
        envelope[lastEnd + 2] = 'X';
    else
        envelope.append("<");
    return envelope;
}

} // namespace

QString ruleFaultText()
{
    return QStringLiteral("Сервер не смог выполнить запрос: отказ по правилу песочницы.");
}

QStringList faultKeys(const QString &path, const soap::Message *request)
{
    QStringList keys;
    if (request) {
        if (!request->operation.isEmpty())
            keys << path + u'#' + request->operation;
        const QString provider = request->part(QStringLiteral("ProviderName")).toString();
        if (!provider.isEmpty())
            keys << path + u'#' + provider;
    }
    keys << path;
    return keys;
}

QList<soap::Parameter> spoilParts(int kind, const QList<soap::Parameter> &parts)
{
    QList<soap::Parameter> spoilt;
    bool done = false;
    for (const soap::Parameter &p : parts) {
        switch (kind) {
        case fault::kTruncatedPacket:
            spoilt.append({p.name, spoilFirstBytes(p.value, truncatedPacket, done)});
            break;
        case fault::kCorruptPacket:
            spoilt.append({p.name, spoilFirstBytes(p.value, corruptPacket, done)});
            break;
        case fault::kWrongTypes:
            spoilt.append({p.name, wrongTyped(p.value)});
            break;
        default:
            spoilt.append(p);
            break;
        }
    }
    return spoilt;
}

QByteArray spoilAnswer(int kind, const QString &ns, const QString &operation,
                       const QList<soap::Parameter> &parts)
{
    if (kind == fault::kMalformedXml)
        return malformed(soap::writeResponse(ns, operation, parts));
    return soap::writeResponse(ns, operation, spoilParts(kind, parts));
}

} // namespace sandbox
