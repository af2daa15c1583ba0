#include "packetdump.h"

#include <cstdio>

namespace tradingservice {

QByteArray escapeDumpText(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size());
    for (const char c : utf8) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += c;
        }
    }
    return out;
}

namespace {

QByteArray formatCell(const FieldDef &field, const QVariant &value)
{
    char buffer[64];
    switch (field.kind) {
    case FieldKind::Int:
    case FieldKind::UInt:
        return value.toByteArray();
    case FieldKind::Bool:
        return value.toBool() ? QByteArrayLiteral("TRUE") : QByteArrayLiteral("FALSE");
    case FieldKind::Float:
    case FieldKind::Bcd:
        std::snprintf(buffer, sizeof buffer, "%.15g", value.toDouble());
        return buffer;
    case FieldKind::Date: {
        const QDate d = value.toDate();
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", d.year(), d.month(), d.day());
        return buffer;
    }
    case FieldKind::Time: {
        const QTime t = value.toTime();
        std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", t.hour(), t.minute(), t.second());
        return buffer;
    }
    case FieldKind::DateTime: {
        const QDateTime dt = value.toDateTime();
        const QDate d = dt.date();
        const QTime t = dt.time();
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", d.year(), d.month(), d.day(),
                      t.hour(), t.minute(), t.second());
        return buffer;
    }
    default:
        if (value.typeId() == QMetaType::QString)
            return escapeDumpText(value.toString());
        return "bytes:" + QByteArray::number(value.toByteArray().size());
    }
}

} // namespace

QByteArray dumpPacket(const DataPacket &packet)
{
    QByteArray out;
    const QList<FieldDef> &fields = packet.fields();
    for (int i = 0; i < fields.size(); ++i) {
        if (i)
            out += '\t';
        out += escapeDumpText(fields[i].name);
    }
    out += '\n';
    for (int row = 0; row < packet.rowCount(); ++row) {
        for (int i = 0; i < fields.size(); ++i) {
            if (i)
                out += '\t';
            out += packet.isNull(row, i) ? QByteArrayLiteral("\\N")
                                         : formatCell(fields[i], packet.value(row, i));
        }
        out += '\n';
    }
    return out;
}

} // namespace tradingservice
