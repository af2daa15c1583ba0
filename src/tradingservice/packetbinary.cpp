// Binary data packets: header, field descriptors with properties, dataset properties, then
// records of a status byte, a 2-bit-per-field null bitmap and the present values.
//
// Choices where the format leaves room:
// - BCD values ("fixed") use the TBcd layout: precision byte, sign/places byte (bit 7 sign, low six
//   bits the decimal places), then the digits as nibbles, high nibble first; they are read as double.
//   The writer uses 34-byte values with WIDTH (precision) and DECIMALS.
// - A nested dataset with the varying bit holds an embedded binary packet behind its length; it is
//   kept as bytes. ADT, array, reference and array-bit fields may be declared and be null, but a
//   value of theirs cannot be measured, so it is an error.
// - Text properties (SUBTYPE, text dataset properties) are zero-terminated with the NUL counted
//   in their length, as the framework writes them; the reader takes a text up to its first NUL.
// - The writer writes texts and BLOBs as varying values. The length prefix (the field's size) is the
//   smallest of 1, 2 or 4 bytes that holds both WIDTH and the longest value; BLOBs always use 4.
//   WIDTH of a UTF-16 string counts bytes on the wire and characters in FieldDef.
//   Booleans take 2 bytes, true written as FFFF.

#include "datapacket.h"

#include "packetstorage.h"
#include "packettext.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace tradingservice {

namespace {

constexpr char kSignature[] = "\x96\x19\xE0\xBD";
constexpr int kHeaderSize = 24;
constexpr quint16 kKindMask = 0x3F;
constexpr quint16 kVaryingBit = 0x40;
constexpr quint16 kArrayBit = 0x80;
constexpr int kBcdSize = 34;

QString kindName(int kind)
{
    static const char *const names[] = {"",     "Int",   "UInt",     "Bool",     "Float",      "BCD",
                                        "Date", "Time",  "DateTime", "String",   "WideString", "Bytes",
                                        "ADT",  "Array", "Nested",   "Reference"};
    return kind >= 1 && kind <= 15 ? QString::fromLatin1(names[kind]) : QString::number(kind);
}

// A name read from a packet, as an error message may quote it: a damaged packet holds bytes
// that make no name, and those are not shown.
QString quotedName(const QString &name)
{
    const bool readable =
        !name.isEmpty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](QChar c) {
            return c.isLetterOrNumber() || c == u'_' || c == u'$' || c == u' ' || c == u'.' || c == u'-';
        });
    return readable ? QStringLiteral("«%1»").arg(name) : QStringLiteral("с нечитаемым именем");
}

[[noreturn]] void truncated()
{
    throwPacketError(QStringLiteral("Пакет данных повреждён: данные обрываются раньше, чем заявлено."));
}

// Bounds-checked little-endian cursor over the packet.
class Cursor {
public:
    Cursor(const uchar *begin, const uchar *end) : m_p(begin), m_end(end) {}

    qint64 remaining() const { return m_end - m_p; }
    const uchar *position() const { return m_p; }
    void need(qint64 n) const
    {
        if (n < 0 || remaining() < n)
            truncated();
    }
    const uchar *take(qint64 n)
    {
        need(n);
        const uchar *p = m_p;
        m_p += n;
        return p;
    }
    quint8 u8() { return *take(1); }
    quint16 u16() { return qFromLittleEndian<quint16>(take(2)); }
    quint32 u32() { return qFromLittleEndian<quint32>(take(4)); }
    qint32 i32() { return qFromLittleEndian<qint32>(take(4)); }
    // A length prefix of 1, 2 or 4 bytes.
    quint32 length(int size)
    {
        switch (size) {
        case 1:
            return u8();
        case 2:
            return u16();
        default:
            return u32();
        }
    }
    QString shortName()
    {
        const quint8 n = u8();
        return fromWindows1251(reinterpret_cast<const char *>(take(n)), n);
    }

private:
    const uchar *m_p;
    const uchar *m_end;
};

// A property as it stands in the packet.
struct RawProperty {
    QString name;
    quint16 size = 0;
    quint16 type = 0;
    const uchar *data = nullptr;
    quint32 length = 0; // bytes of a scalar value
    quint32 count = 0;  // elements of an array value
    bool isArray = false;
};

RawProperty readProperty(Cursor &in)
{
    RawProperty p;
    p.name = in.shortName();
    p.size = in.u16();
    p.type = in.u16();
    if (p.type & kArrayBit) {
        p.isArray = true;
        p.count = in.u32();
        if (p.size == 0 && p.count != 0)
            throwPacketError(
                QStringLiteral("Пакет данных повреждён: свойство %1 — массив элементов нулевого размера.")
                    .arg(quotedName(p.name)));
        p.data = in.take(qint64(p.count) * p.size);
    } else if (p.type & kVaryingBit) {
        if (p.size != 1 && p.size != 2 && p.size != 4)
            throwPacketError(QStringLiteral("Пакет данных повреждён: у свойства %1 длина в %2 байтах.")
                                 .arg(quotedName(p.name))
                                 .arg(p.size));
        p.length = in.length(p.size);
        p.data = in.take(p.length);
    } else {
        p.length = p.size;
        p.data = in.take(p.size);
    }
    return p;
}

QVariant scalarValue(int kind, const uchar *data, quint32 length)
{
    switch (kind) {
    case int(FieldKind::Int):
        switch (length) {
        case 1:
            return qlonglong(qint8(data[0]));
        case 2:
            return qlonglong(qFromLittleEndian<qint16>(data));
        case 4:
            return qlonglong(qFromLittleEndian<qint32>(data));
        case 8:
            return qlonglong(qFromLittleEndian<qint64>(data));
        }
        break;
    case int(FieldKind::UInt):
        switch (length) {
        case 1:
            return qlonglong(data[0]);
        case 2:
            return qlonglong(qFromLittleEndian<quint16>(data));
        case 4:
            return qlonglong(qFromLittleEndian<quint32>(data));
        case 8:
            return qulonglong(qFromLittleEndian<quint64>(data));
        }
        break;
    case int(FieldKind::Bool):
        if (length == 1 || length == 2 || length == 4)
            return std::any_of(data, data + length, [](uchar b) { return b != 0; });
        break;
    case int(FieldKind::Float):
        if (length == 8)
            return qFromLittleEndian<double>(data);
        break;
    case int(FieldKind::String): {
        // Zero-terminated, the NUL counted in the length; a text without one is taken whole.
        const auto *nul = static_cast<const uchar *>(std::memchr(data, 0, length));
        return fromWindows1251(reinterpret_cast<const char *>(data), nul ? nul - data : length);
    }
    case int(FieldKind::WideString): {
        quint32 n = 0;
        while (n < length / 2 && qFromLittleEndian<quint16>(data + 2 * n) != 0)
            ++n;
        QString text(n, Qt::Uninitialized);
        for (quint32 i = 0; i < n; ++i)
            text[i] = QChar(qFromLittleEndian<quint16>(data + 2 * i));
        return text;
    }
    }
    return QByteArray(reinterpret_cast<const char *>(data), length);
}

QVariant propertyValue(const RawProperty &p)
{
    const int kind = p.type & kKindMask;
    if (!p.isArray)
        return scalarValue(kind, p.data, p.length);
    QVariantList list;
    list.reserve(p.count);
    for (quint32 i = 0; i < p.count; ++i)
        list.append(scalarValue(kind, p.data + qint64(i) * p.size, p.size));
    return list;
}

// A property as a text, whatever kind of value the packet says it is: bytes are 8-bit text
// like every other in the packet, and the text ends at its NUL ("WideText\0" sent as bytes is
// the subtype WideText all the same).
QString propertyText(const RawProperty &p)
{
    const QVariant value = propertyValue(p);
    QString text;
    if (value.typeId() == QMetaType::QByteArray) {
        const QByteArray bytes = value.toByteArray();
        text = fromWindows1251(bytes.constData(), bytes.size());
    } else {
        text = value.toString();
    }
    const qsizetype nul = text.indexOf(QChar(0));
    return nul < 0 ? text : text.left(nul);
}

// How each field's value is read.
enum class Op : quint8 {
    Int8,
    Int16,
    Int32,
    Int64,
    UInt8,
    UInt16,
    UInt32,
    UInt64,
    Bool,
    Float32,
    Float64,
    Bcd,
    Date,
    Time,
    DateTime,
    Text8,
    Text16,
    Text8Fixed,
    Text16Fixed,
    Bytes,
    BytesFixed,
    Unreadable,
};

struct Plan {
    Op op = Op::Unreadable;
    int size = 0;
};

[[noreturn]] void badSize(const FieldDef &field, quint16 type)
{
    throwPacketError(QStringLiteral("Пакет данных повреждён: поле %1 вида %2 с размером %3.")
                         .arg(quotedName(field.name), kindName(type & kKindMask))
                         .arg(field.size));
}

Plan planField(const FieldDef &f, quint16 type)
{
    const int size = f.size;
    if (f.isArray)
        return {Op::Unreadable, size};
    if (f.varying) {
        if (size != 1 && size != 2 && size != 4)
            badSize(f, type);
        switch (f.kind) {
        case FieldKind::String:
            return {Op::Text8, size};
        case FieldKind::WideString:
            return {Op::Text16, size};
        case FieldKind::Bytes:
            if (f.subtype == u"Text")
                return {Op::Text8, size};
            if (f.subtype == u"WideText")
                return {Op::Text16, size};
            return {Op::Bytes, size};
        case FieldKind::Nested:
            return {Op::Bytes, size};
        case FieldKind::Adt:
        case FieldKind::Array:
        case FieldKind::Reference:
            return {Op::Unreadable, size};
        default:
            badSize(f, type);
        }
    }
    switch (f.kind) {
    case FieldKind::Int:
    case FieldKind::UInt: {
        const bool s = f.kind == FieldKind::Int;
        switch (size) {
        case 1:
            return {s ? Op::Int8 : Op::UInt8, size};
        case 2:
            return {s ? Op::Int16 : Op::UInt16, size};
        case 4:
            return {s ? Op::Int32 : Op::UInt32, size};
        case 8:
            return {s ? Op::Int64 : Op::UInt64, size};
        }
        break;
    }
    case FieldKind::Bool:
        if (size == 1 || size == 2 || size == 4)
            return {Op::Bool, size};
        break;
    case FieldKind::Float:
        if (size == 4)
            return {Op::Float32, size};
        if (size == 8)
            return {Op::Float64, size};
        break;
    case FieldKind::Bcd:
        if (size >= 2 && size <= kBcdSize)
            return {Op::Bcd, size};
        break;
    case FieldKind::Date:
        if (size == 4)
            return {Op::Date, size};
        break;
    case FieldKind::Time:
        if (size == 4)
            return {Op::Time, size};
        break;
    case FieldKind::DateTime:
        if (size == 8)
            return {Op::DateTime, size};
        break;
    case FieldKind::String:
        return {Op::Text8Fixed, size};
    case FieldKind::WideString:
        return {Op::Text16Fixed, size};
    case FieldKind::Bytes:
        if (f.isMemo())
            return {f.subtype == u"Text" ? Op::Text8Fixed : Op::Text16Fixed, size};
        return {Op::BytesFixed, size};
    case FieldKind::Adt:
    case FieldKind::Array:
    case FieldKind::Nested:
    case FieldKind::Reference:
        return {Op::Unreadable, size};
    }
    badSize(f, type);
}

double readBcd(const FieldDef &field, const uchar *p, int size)
{
    const int precision = p[0];
    const int places = p[1] & 0x3F;
    if (precision > 64 || places > precision || (precision + 1) / 2 > size - 2)
        throwPacketError(
            QStringLiteral("Пакет данных повреждён: неверное двоично-десятичное число в поле %1.")
                .arg(quotedName(field.name)));
    // The digits as a decimal text, converted with correct rounding: summing them up in a double
    // would round at every digit past the fifteenth.
    char text[72]; // sign, "0.", 64 digits
    int n = 0;
    if (p[1] & 0x80)
        text[n++] = '-';
    if (precision == places)
        text[n++] = '0';
    for (int i = 0; i < precision; ++i) {
        const int digit = (i % 2 == 0 ? p[2 + i / 2] >> 4 : p[2 + i / 2]) & 0x0F;
        if (digit > 9)
            throwPacketError(
                QStringLiteral("Пакет данных повреждён: неверное двоично-десятичное число в поле %1.")
                    .arg(quotedName(field.name)));
        if (i == precision - places)
            text[n++] = '.';
        text[n++] = char('0' + digit);
    }
    return QByteArray::fromRawData(text, n).toDouble();
}

// Day 1 of the packets is 0001-01-01; a bound far past any real date keeps the arithmetic in range.
constexpr double kMaxDateTimeMs = 1e17;

} // namespace

DataPacket readBinaryPacket(const QByteArray &bytes)
{
    const auto *begin = reinterpret_cast<const uchar *>(bytes.constData());
    Cursor in(begin, begin + bytes.size());
    if (bytes.size() < kHeaderSize || !looksLikeBinaryPacket(bytes))
        throwPacketError(QStringLiteral("Это не двоичный пакет данных: нет подписи или заголовок неполон."));
    in.take(4);
    in.i32(); // version
    in.i32();
    const int fieldCount = in.u16();
    const quint32 recordCount = in.u32();
    in.i32();
    const quint16 recordOffset = in.u16();

    DataPacket packet;
    PacketAccess::Data &data = PacketAccess::data(packet);
    QList<FieldDef> fields;
    std::vector<quint16> types;
    // Each descriptor takes at least 9 bytes: a count past that cannot be real.
    if (qint64(fieldCount) * 9 > in.remaining())
        truncated();
    fields.reserve(fieldCount);
    for (int i = 0; i < fieldCount; ++i) {
        FieldDef f;
        f.name = in.shortName();
        f.size = in.u16();
        const quint16 type = in.u16();
        f.attributes = in.u16();
        const int kind = type & kKindMask;
        if (kind < 1 || kind > 15)
            throwPacketError(QStringLiteral("Пакет данных повреждён: у поля %1 неизвестный вид значения %2.")
                                 .arg(quotedName(f.name))
                                 .arg(kind));
        f.kind = FieldKind(kind);
        f.varying = type & kVaryingBit;
        f.isArray = type & kArrayBit;
        const int propertyCount = in.u16();
        for (int j = 0; j < propertyCount; ++j) {
            const RawProperty p = readProperty(in);
            if (p.name.compare(u"WIDTH", Qt::CaseInsensitive) == 0)
                f.width = propertyValue(p).toInt();
            else if (p.name.compare(u"DECIMALS", Qt::CaseInsensitive) == 0)
                f.decimals = propertyValue(p).toInt();
            else if (p.name.compare(u"SUBTYPE", Qt::CaseInsensitive) == 0)
                f.subtype = propertyText(p);
        }
        if (f.kind == FieldKind::WideString)
            f.width = (f.width + 1) / 2;
        fields.append(f);
        types.push_back(type);
    }
    const int datasetPropertyCount = in.u16();
    for (int j = 0; j < datasetPropertyCount; ++j) {
        const RawProperty p = readProperty(in);
        data.properties.insert(p.name, propertyValue(p));
    }
    if (recordOffset < in.position() - begin || recordOffset > bytes.size())
        throwPacketError(QStringLiteral("Пакет данных повреждён: записи начинаются вне пакета (смещение %1).")
                             .arg(recordOffset));
    std::vector<Plan> plans;
    plans.reserve(std::size_t(fieldCount));
    for (int i = 0; i < fieldCount; ++i)
        plans.push_back(planField(fields[i], types[std::size_t(i)]));
    data.setFields(fields);

    const int bitmapBytes = (2 * fieldCount + 7) / 8;
    // Every record takes at least its status byte and bitmap: this bounds the rows that follow.
    const uchar *p = begin + recordOffset;
    const uchar *const end = begin + bytes.size();
    if (qint64(recordCount) * (1 + bitmapBytes) > end - p)
        throwPacketError(
            QStringLiteral("Пакет данных повреждён: заявлено %1 записей, а данных меньше.").arg(recordCount));
    const int rows = int(recordCount);
    data.status.resize(std::size_t(rows));
    // Room for the null bitmaps, which the packet's own take twice over, and for the values. A null
    // takes no slot, so the rows tell only how many values a column may hold: room for all of them
    // is made while it stays within twice the rest of the packet, a share of it otherwise.
    qint64 slotBytes = 0; // of a row whose every cell has a value
    for (const Column &column : data.columns)
        slotBytes += column.storage == Storage::Int    ? qint64(sizeof(qint64))
                     : column.storage == Storage::Real ? qint64(sizeof(double))
                                                       : qint64(sizeof(quint32));
    const qint64 budget = 2 * (end - p);
    const auto room =
        std::size_t(slotBytes * rows <= budget ? rows : budget / std::max<qint64>(slotBytes, 1));
    for (Column &column : data.columns) {
        column.nulls.assign((std::size_t(rows) + 63) / 64, 0);
        if (column.storage == Storage::Int)
            column.ints.reserve(room);
        else if (column.storage == Storage::Real)
            column.reals.reserve(room);
        else
            column.ends.reserve(room);
    }

    auto need = [&](qint64 n) {
        if (end - p < n)
            truncated();
    };
    auto length = [&](int size) -> quint32 {
        need(size);
        const quint32 n = size == 1   ? p[0]
                          : size == 2 ? qFromLittleEndian<quint16>(p)
                                      : qFromLittleEndian<quint32>(p);
        p += size;
        need(n);
        return n;
    };
    for (int row = 0; row < rows; ++row) {
        need(1 + bitmapBytes);
        data.status[std::size_t(row)] = *p;
        const uchar *bitmap = p + 1;
        p += 1 + bitmapBytes;
        for (int f = 0; f < fieldCount; ++f) {
            Column &column = data.columns[std::size_t(f)];
            const unsigned state = (bitmap[f >> 2] >> ((f & 3) * 2)) & 3;
            if (state != 0) {
                column.setNull(row);
                if (state == 2)
                    Column::setBit(column.unchanged, row);
                continue;
            }
            const Plan plan = plans[std::size_t(f)];
            switch (plan.op) {
            case Op::Int8:
                need(1);
                column.appendInt(qint8(*p));
                break;
            case Op::Int16:
                need(2);
                column.appendInt(qFromLittleEndian<qint16>(p));
                break;
            case Op::Int32:
                need(4);
                column.appendInt(qFromLittleEndian<qint32>(p));
                break;
            case Op::Int64:
            case Op::UInt64:
                need(8);
                column.appendInt(qFromLittleEndian<qint64>(p));
                break;
            case Op::UInt8:
                need(1);
                column.appendInt(*p);
                break;
            case Op::UInt16:
                need(2);
                column.appendInt(qFromLittleEndian<quint16>(p));
                break;
            case Op::UInt32:
                need(4);
                column.appendInt(qFromLittleEndian<quint32>(p));
                break;
            case Op::Bool:
                need(plan.size);
                column.appendInt(std::any_of(p, p + plan.size, [](uchar b) { return b != 0; }) ? 1 : 0);
                break;
            case Op::Float32:
                need(4);
                column.appendReal(qFromLittleEndian<float>(p));
                break;
            case Op::Float64:
                need(8);
                column.appendReal(qFromLittleEndian<double>(p));
                break;
            case Op::Bcd:
                need(plan.size);
                column.appendReal(readBcd(fields[f], p, plan.size));
                break;
            case Op::Date:
                need(4);
                column.appendInt(qFromLittleEndian<qint32>(p));
                break;
            case Op::Time: {
                need(4);
                const qint32 ms = qFromLittleEndian<qint32>(p);
                if (ms < 0 || ms >= kMsPerDay)
                    throwPacketError(QStringLiteral("Пакет данных повреждён: неверное время в поле %1.")
                                         .arg(quotedName(fields[f].name)));
                column.appendInt(ms);
                break;
            }
            case Op::DateTime: {
                need(8);
                const double ms = qFromLittleEndian<double>(p);
                if (!std::isfinite(ms) || std::fabs(ms) > kMaxDateTimeMs)
                    throwPacketError(
                        QStringLiteral("Пакет данных повреждён: неверные дата и время в поле %1.")
                            .arg(quotedName(fields[f].name)));
                column.appendInt(std::llround(ms) - kMsPerDay);
                break;
            }
            case Op::Text8: {
                const quint32 n = length(plan.size);
                decodeWindows1251(p, n, column.appendText(n));
                p += n;
                continue;
            }
            case Op::Text16: {
                const quint32 n = length(plan.size);
                if (n % 2)
                    throwPacketError(
                        QStringLiteral("Пакет данных повреждён: нечётная длина текста UTF-16 в поле %1.")
                            .arg(quotedName(fields[f].name)));
                char16_t *out = column.appendText(n / 2);
                for (quint32 i = 0; i < n / 2; ++i)
                    out[i] = qFromLittleEndian<quint16>(p + 2 * i);
                p += n;
                continue;
            }
            case Op::Text8Fixed: {
                need(plan.size);
                const auto *stop = static_cast<const uchar *>(std::memchr(p, 0, std::size_t(plan.size)));
                const std::size_t n = stop ? std::size_t(stop - p) : std::size_t(plan.size);
                decodeWindows1251(p, n, column.appendText(n));
                break;
            }
            case Op::Text16Fixed: {
                need(plan.size);
                std::size_t n = 0;
                while (n < std::size_t(plan.size / 2) && qFromLittleEndian<quint16>(p + 2 * n) != 0)
                    ++n;
                char16_t *out = column.appendText(n);
                for (std::size_t i = 0; i < n; ++i)
                    out[i] = qFromLittleEndian<quint16>(p + 2 * i);
                break;
            }
            case Op::Bytes: {
                const quint32 n = length(plan.size);
                column.appendBytes(reinterpret_cast<const char *>(p), n);
                p += n;
                continue;
            }
            case Op::BytesFixed:
                need(plan.size);
                column.appendBytes(reinterpret_cast<const char *>(p), std::size_t(plan.size));
                break;
            case Op::Unreadable:
                throwPacketError(QStringLiteral("Пакет данных: значения поля %1 вида %2 не поддерживаются.")
                                     .arg(quotedName(fields[f].name), kindName(int(fields[f].kind))));
            }
            p += plan.size;
        }
    }
    for (Column &column : data.columns) {
        column.endRows(quint32(rows));
        column.shrink();
    }
    data.rows = rows;
    return packet;
}

namespace {

class Writer {
public:
    QByteArray out;

    void u8(quint8 v) { out.append(char(v)); }
    template <typename T> void le(T v)
    {
        char buffer[sizeof(T)];
        qToLittleEndian(v, buffer);
        out.append(buffer, sizeof(T));
    }
    void length(int size, quint32 n)
    {
        if (size == 1)
            u8(quint8(n));
        else if (size == 2)
            le(quint16(n));
        else
            le(n);
    }
    void shortName(const QString &name)
    {
        const QByteArray bytes = toWindows1251(name);
        if (bytes.size() > 255)
            throwPacketError(QStringLiteral("Имя «%1» длиннее 255 знаков.").arg(name));
        u8(quint8(bytes.size()));
        out.append(bytes);
    }
    void uintProperty(const char *name, quint32 value)
    {
        shortName(QString::fromLatin1(name));
        const bool wide = value > 0xFFFF;
        le(quint16(wide ? 4 : 2));
        le(quint16(FieldKind::UInt));
        if (wide)
            le(value);
        else
            le(quint16(value));
    }
    // As the framework writes texts: zero-terminated, the NUL counted in the length; 8-bit in
    // the packet's code page, or UTF-16 when the text has characters that the code page lacks.
    void textProperty(const QString &name, const QString &value)
    {
        QByteArray bytes = toWindows1251(value);
        const bool wide = fromWindows1251(bytes.constData(), bytes.size()) != value;
        if (wide) {
            bytes.clear();
            for (const QChar c : value) {
                char unit[2];
                qToLittleEndian(c.unicode(), unit);
                bytes.append(unit, 2);
            }
            bytes.append('\0');
        }
        bytes.append('\0');
        shortName(name);
        const int size = bytes.size() <= 0xFF ? 1 : bytes.size() <= 0xFFFF ? 2 : 4;
        le(quint16(size));
        le(quint16(int(wide ? FieldKind::WideString : FieldKind::String) | kVaryingBit));
        length(size, quint32(bytes.size()));
        out.append(bytes);
    }
    void datasetProperty(const QString &name, const QVariant &value);
};

bool isIntegral(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

void Writer::datasetProperty(const QString &name, const QVariant &value)
{
    if (value.typeId() == QMetaType::QVariantList) {
        // DEFAULT_ORDER, PRIMARY_KEY: field numbers, as an array of 2-byte unsigned values.
        const QVariantList list = value.toList();
        shortName(name);
        le(quint16(2));
        le(quint16(int(FieldKind::UInt) | kArrayBit));
        le(quint32(list.size()));
        for (const QVariant &item : list)
            le(quint16(item.toUInt()));
    } else if (value.typeId() == QMetaType::Bool) {
        shortName(name);
        le(quint16(2));
        le(quint16(FieldKind::Bool));
        le(quint16(value.toBool() ? 0xFFFF : 0));
    } else if (isIntegral(value)) {
        shortName(name);
        le(quint16(4));
        le(quint16(FieldKind::Int));
        le(qint32(value.toInt()));
    } else if (value.typeId() == QMetaType::Double) {
        shortName(name);
        le(quint16(8));
        le(quint16(FieldKind::Float));
        le(value.toDouble());
    } else {
        textProperty(name, value.toString());
    }
}

int prefixFor(quint64 bytes)
{
    return bytes <= 0xFF ? 1 : bytes <= 0xFFFF ? 2 : 4;
}

// Type word and size of each field as written.
struct Layout {
    quint16 type = 0;
    int size = 0;
    bool wide = false; // texts: UTF-16 rather than Windows-1251
};

Layout layoutOf(const FieldDef &f, const Column &column)
{
    const auto longest = [&column] {
        quint32 max = 0;
        quint32 start = 0;
        for (const quint32 end : column.ends) {
            max = std::max(max, end - start);
            start = end;
        }
        return quint64(max);
    };
    const auto fits = [&column](qint64 lo, qint64 hi) {
        return std::all_of(column.ints.begin(), column.ints.end(),
                           [=](qint64 v) { return v >= lo && v <= hi; });
    };
    const quint16 kind = quint16(f.kind);
    switch (f.kind) {
    case FieldKind::Int: {
        int size = f.size;
        if (size != 1 && size != 2 && size != 4 && size != 8)
            size = fits(std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()) ? 4 : 8;
        const qint64 hi = size == 8 ? std::numeric_limits<qint64>::max() : (qint64(1) << (8 * size - 1)) - 1;
        if (!fits(-hi - 1, hi))
            throwPacketError(QStringLiteral("Значение поля «%1» не помещается в %2 байта.")
                                 .arg(f.name, QString::number(size)));
        return {kind, size};
    }
    case FieldKind::UInt: {
        int size = f.size;
        if (size != 1 && size != 2 && size != 4 && size != 8)
            size = fits(0, std::numeric_limits<quint32>::max()) ? 4 : 8;
        if (size < 8 && !fits(0, (qint64(1) << (8 * size)) - 1))
            throwPacketError(QStringLiteral("Значение поля «%1» не помещается в %2 байта.")
                                 .arg(f.name, QString::number(size)));
        return {kind, size};
    }
    case FieldKind::Bool:
        return {kind, 2};
    case FieldKind::Float:
        return {kind, 8};
    case FieldKind::Bcd:
        return {kind, kBcdSize};
    case FieldKind::Date:
    case FieldKind::Time:
        return {kind, 4};
    case FieldKind::DateTime:
        return {kind, 8};
    case FieldKind::String:
    case FieldKind::WideString: {
        const bool wide = f.kind == FieldKind::WideString;
        const quint64 widthBytes = quint64(std::max(f.width, 0)) * (wide ? 2 : 1);
        int size = prefixFor(std::max(widthBytes, longest() * (wide ? 2 : 1)));
        if (f.varying && (f.size == 2 || f.size == 4))
            size = std::max(size, f.size);
        return {quint16(kind | kVaryingBit), size, wide};
    }
    case FieldKind::Bytes:
        return {quint16(kind | kVaryingBit), 4, f.subtype == u"WideText"};
    case FieldKind::Nested:
        return {quint16(kind | kVaryingBit), 4};
    case FieldKind::Adt:
    case FieldKind::Array:
    case FieldKind::Reference:
        break;
    }
    return {quint16(kind | (f.isArray ? kArrayBit : 0)), f.size};
}

void writeBcd(Writer &w, double value, int decimals)
{
    decimals = std::clamp(decimals, 0, 20);
    QByteArray digits = QByteArray::number(std::fabs(value), 'f', decimals);
    digits.replace('.', QByteArray());
    while (digits.size() > decimals + 1 && digits.startsWith('0')) // keep one digit before the places
        digits.remove(0, 1);
    if (!std::isfinite(value) || digits.size() > 64)
        throwPacketError(QStringLiteral("Число %1 не записывается двоично-десятичным.").arg(value));
    char bcd[kBcdSize] = {};
    bcd[0] = char(digits.size());
    bcd[1] = char((value < 0 ? 0x80 : 0) | decimals);
    for (int i = 0; i < digits.size(); ++i)
        bcd[2 + i / 2] = char(bcd[2 + i / 2] | ((digits[i] - '0') << (i % 2 == 0 ? 4 : 0)));
    w.out.append(bcd, kBcdSize);
}

} // namespace

QByteArray writeBinaryPacket(const DataPacket &packet)
{
    const PacketAccess::Data &data = PacketAccess::data(packet);
    const int fieldCount = int(data.fields.size());
    if (fieldCount > 0xFFFF)
        throwPacketError(QStringLiteral("Слишком много полей для пакета данных."));
    Writer w;
    w.out.append(kSignature, 4);
    w.le(qint32(1));
    w.le(qint32(24));
    w.le(quint16(fieldCount));
    w.le(quint32(data.rows));
    w.le(qint32(3));
    w.le(quint16(0)); // offset of the records, set below

    std::vector<Layout> layouts;
    for (int i = 0; i < fieldCount; ++i) {
        const FieldDef &f = data.fields[i];
        const Layout layout = layoutOf(f, data.columns[std::size_t(i)]);
        layouts.push_back(layout);
        w.shortName(f.name);
        w.le(quint16(layout.size));
        w.le(layout.type);
        w.le(f.attributes);
        const bool bcd = f.kind == FieldKind::Bcd;
        const bool width = f.width > 0 || bcd;
        const bool subtype = !f.subtype.isEmpty();
        const bool decimals = f.decimals > 0 || bcd;
        w.le(quint16(int(width) + int(subtype) + int(decimals)));
        if (width)
            w.uintProperty("WIDTH", quint32(f.width <= 0                      ? 32
                                            : f.kind == FieldKind::WideString ? 2 * f.width
                                                                              : f.width));
        if (subtype)
            w.textProperty(QStringLiteral("SUBTYPE"), f.subtype);
        if (decimals)
            w.uintProperty("DECIMALS", quint32(std::max(f.decimals, 0)));
    }
    w.le(quint16(data.properties.size()));
    for (auto it = data.properties.cbegin(); it != data.properties.cend(); ++it)
        w.datasetProperty(it.key(), it.value());
    if (w.out.size() > 0xFFFF)
        throwPacketError(QStringLiteral("Описание полей пакета данных больше 64 КБ."));
    qToLittleEndian(quint16(w.out.size()), w.out.data() + 22);

    const int bitmapBytes = (2 * fieldCount + 7) / 8;
    QByteArray bitmap(bitmapBytes, '\0');
    QByteArray encoded;
    std::vector<std::size_t> nextSlot(std::size_t(fieldCount), 0); // each column's next value
    for (int row = 0; row < data.rows; ++row) {
        w.u8(data.status[std::size_t(row)]);
        bitmap.fill('\0');
        for (int f = 0; f < fieldCount; ++f) {
            const Column &column = data.columns[std::size_t(f)];
            if (column.isNull(row))
                bitmap[f / 4] =
                    char(bitmap[f / 4] | ((Column::bit(column.unchanged, row) ? 2 : 1) << (2 * (f % 4))));
        }
        w.out.append(bitmap);
        for (int f = 0; f < fieldCount; ++f) {
            const Column &column = data.columns[std::size_t(f)];
            if (column.isNull(row))
                continue;
            const FieldDef &def = data.fields[f];
            const Layout &layout = layouts[std::size_t(f)];
            const std::size_t r = nextSlot[std::size_t(f)]++;
            switch (def.kind) {
            case FieldKind::Int:
            case FieldKind::UInt: {
                const qint64 v = column.ints[r];
                if (layout.size == 1)
                    w.u8(quint8(v));
                else if (layout.size == 2)
                    w.le(quint16(v));
                else if (layout.size == 4)
                    w.le(quint32(v));
                else
                    w.le(v);
                break;
            }
            case FieldKind::Bool:
                w.le(quint16(column.ints[r] ? 0xFFFF : 0));
                break;
            case FieldKind::Float:
                w.le(column.reals[r]);
                break;
            case FieldKind::Bcd:
                writeBcd(w, column.reals[r], def.decimals);
                break;
            case FieldKind::Date:
            case FieldKind::Time:
                w.le(qint32(column.ints[r]));
                break;
            case FieldKind::DateTime:
                w.le(double(column.ints[r] + kMsPerDay));
                break;
            case FieldKind::String:
            case FieldKind::WideString:
            case FieldKind::Bytes:
            case FieldKind::Nested: {
                const quint32 start = column.start(r);
                const quint32 n = column.ends[r] - start;
                if (column.storage == Storage::Bytes) {
                    w.length(layout.size, n);
                    w.out.append(column.bytes.data() + start, n);
                } else if (layout.wide) {
                    w.length(layout.size, n * 2);
                    for (quint32 i = 0; i < n; ++i)
                        w.le(quint16(column.text[start + i]));
                } else {
                    encoded = toWindows1251(QStringView(column.text.data() + start, n));
                    w.length(layout.size, n);
                    w.out.append(encoded);
                }
                break;
            }
            case FieldKind::Adt:
            case FieldKind::Array:
            case FieldKind::Reference:
                throwPacketError(QStringLiteral("Значения поля «%1» вида %2 не записываются.")
                                     .arg(def.name, kindName(int(def.kind))));
            }
        }
    }
    return w.out;
}

} // namespace tradingservice
