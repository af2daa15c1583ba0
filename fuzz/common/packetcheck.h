#pragma once

// Comparison of two data packets cell by cell, on the values as the columns keep them (so a
// date or a time compares exactly, whatever the local time zone makes of it).

#include "fuzzcheck.h"

#include "tradingservice/datapacket.h"
#include "tradingservice/packetstorage.h"
#include "tradingservice/packettext.h"

#include <cmath>
#include <cstring>
#include <optional>

namespace fuzz {

struct PacketComparison {
    bool layout = false;     // sizes, WIDTH and DECIMALS of the fields too
    bool properties = false; // the dataset properties too
    bool bcdValues = true;   // "fixed" values (which the writer rounds to the field's DECIMALS)
    // The first packet's property names as the XML writer writes them (characters that an XML
    // name cannot hold become '_'; QXmlStreamReader lets some of them through).
    bool xmlPropertyNames = false;
    // The first packet's texts as the XML writer writes them: a character that XML 1.0 cannot
    // carry (which QXmlStreamReader sometimes lets through) becomes U+FFFD.
    bool xmlTexts = false;
};

// The Char production of XML 1.0, a lone surrogate replaced.
inline QString asXmlCarries(QStringView text)
{
    QString out = text.toString();
    for (qsizetype i = 0; i < out.size(); ++i) {
        const char16_t c = out[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < out.size() && out[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        if (!(c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)))
            out[i] = QChar(0xFFFD);
    }
    return out;
}

inline QString describeField(const tradingservice::FieldDef &f)
{
    return QStringLiteral(
               "%1 kind %2 size %3 varying %4 array %5 attributes %6 subtype %7 width %8 decimals %9")
        .arg(f.name)
        .arg(int(f.kind))
        .arg(f.size)
        .arg(f.varying)
        .arg(f.isArray)
        .arg(f.attributes)
        .arg(f.subtype)
        .arg(f.width)
        .arg(f.decimals);
}

// The first difference, empty when there is none.
inline QString packetDifference(const tradingservice::DataPacket &a, const tradingservice::DataPacket &b,
                                PacketComparison how)
{
    using namespace tradingservice;
    const PacketAccess::Data &x = PacketAccess::data(a);
    const PacketAccess::Data &y = PacketAccess::data(b);
    if (x.fields.size() != y.fields.size())
        return QStringLiteral("%1 fields, then %2").arg(x.fields.size()).arg(y.fields.size());
    for (qsizetype i = 0; i < x.fields.size(); ++i) {
        const FieldDef &f = x.fields[i];
        const FieldDef &g = y.fields[i];
        const auto text = [&](const QString &t) { return how.xmlTexts ? asXmlCarries(t) : t; };
        bool same = text(f.name) == g.name && f.kind == g.kind && f.attributes == g.attributes &&
                    text(f.subtype) == g.subtype;
        if (how.layout)
            same = same && f.size == g.size && f.varying == g.varying && f.isArray == g.isArray &&
                   f.width == g.width && f.decimals == g.decimals;
        if (!same)
            return QStringLiteral("field %1: %2, then %3").arg(i).arg(describeField(f), describeField(g));
    }
    if (x.rows != y.rows)
        return QStringLiteral("%1 rows, then %2").arg(x.rows).arg(y.rows);
    QVariantMap properties = x.properties;
    if (how.xmlPropertyNames) {
        properties.clear();
        for (auto it = x.properties.cbegin(); it != x.properties.cend(); ++it)
            properties.insert(toXmlName(it.key()),
                              how.xmlTexts ? QVariant(asXmlCarries(it.value().toString())) : it.value());
    }
    if (how.properties && properties != y.properties)
        return QStringLiteral("dataset properties differ: %1 then %2")
            .arg(QStringList(properties.keys()).join(u','), QStringList(y.properties.keys()).join(u','));
    for (int row = 0; row < x.rows; ++row) {
        if (x.status[std::size_t(row)] != y.status[std::size_t(row)])
            return QStringLiteral("row %1: status %2, then %3")
                .arg(row)
                .arg(x.status[std::size_t(row)])
                .arg(y.status[std::size_t(row)]);
        for (qsizetype f = 0; f < x.fields.size(); ++f) {
            const Column &c = x.columns[std::size_t(f)];
            const Column &d = y.columns[std::size_t(f)];
            const auto where = [&] {
                return QStringLiteral("row %1, field %2 (%3): ").arg(row).arg(f).arg(x.fields[f].name);
            };
            if (c.isNull(row) != d.isNull(row))
                return where() + QStringLiteral("null %1, then %2").arg(c.isNull(row)).arg(d.isNull(row));
            if (Column::bit(c.unchanged, row) != Column::bit(d.unchanged, row))
                return where() + QStringLiteral("\"unchanged\" differs");
            if (c.isNull(row))
                continue;
            if (c.storage != d.storage)
                return where() + QStringLiteral("kept differently");
            if (!how.bcdValues && x.fields[f].kind == FieldKind::Bcd)
                continue;
            const std::size_t s = c.slot(row);
            const std::size_t t = d.slot(row);
            switch (c.storage) {
            case Storage::Int:
                if (c.ints[s] != d.ints[t])
                    return where() + QStringLiteral("%1, then %2").arg(c.ints[s]).arg(d.ints[t]);
                break;
            case Storage::Real: {
                const double u = c.reals[s];
                const double v = d.reals[t];
                if (std::memcmp(&u, &v, sizeof u) != 0 && !(std::isnan(u) && std::isnan(v)))
                    return where() + QStringLiteral("%1, then %2").arg(u, 0, 'g', 17).arg(v, 0, 'g', 17);
                break;
            }
            case Storage::Text: {
                const QStringView raw(c.text.data() + c.start(s), qsizetype(c.ends[s] - c.start(s)));
                const QString u = how.xmlTexts ? asXmlCarries(raw) : raw.toString();
                const QStringView v(d.text.data() + d.start(t), qsizetype(d.ends[t] - d.start(t)));
                if (u != v)
                    return where() + QStringLiteral("«%1», then «%2»").arg(u.left(200), v.left(200));
                break;
            }
            case Storage::Bytes: {
                const QByteArrayView u(c.bytes.data() + c.start(s), qsizetype(c.ends[s] - c.start(s)));
                const QByteArrayView v(d.bytes.data() + d.start(t), qsizetype(d.ends[t] - d.start(t)));
                if (u != v)
                    return where() +
                           QStringLiteral("%1 bytes, then %2 different ones").arg(u.size()).arg(v.size());
                break;
            }
            }
        }
    }
    return {};
}

// Every cell read through the public interface, as the windows read them: must not fail.
inline void readEveryCell(const tradingservice::DataPacket &p)
{
    for (int row = 0; row < p.rowCount(); ++row) {
        (void)p.rowStatus(row);
        for (int f = 0; f < p.fields().size(); ++f) {
            (void)p.isUnchanged(row, f);
            const QVariant v = p.value(row, f);
            check(v.isValid() != p.isNull(row, f),
                  QStringLiteral("a null cell with a value, or the other way"));
            (void)v.toString();
        }
    }
    (void)p.properties();
}

// The packet written by `write` and read back by `read`; nothing when the writer refuses it with
// PacketError. A written packet that does not read back fails the run (quoting the bytes when
// they are text).
template <typename Write, typename Read>
std::optional<tradingservice::DataPacket> rewritten(const tradingservice::DataPacket &p, Write write,
                                                    Read read, bool quoteText)
{
    QByteArray bytes;
    try {
        bytes = write(p);
    } catch (const tradingservice::PacketError &) {
        return std::nullopt;
    }
    try {
        return read(bytes);
    } catch (const tradingservice::PacketError &e) {
        fail(QStringLiteral("a packet of our writer does not read back: %1%2")
                 .arg(e.message(), quoteText ? u'\n' + QString::fromUtf8(bytes.left(4000)) : QString()));
    }
}

} // namespace fuzz
