#pragma once

// Column storage behind DataPacket, shared by the packet readers and writers.

#include "datapacket.h"

#include <QHash>

#include <cstring>
#include <vector>

namespace tradingservice {

inline constexpr qint64 kMsPerDay = 86400000;
// Julian day of 0001-01-01, the day numbered 1 in packets.
inline constexpr qint64 kJulianDayOfYearOne = 1721426;

[[noreturn]] void throwPacketError(const QString &message);

// Where a column keeps its values.
enum class Storage : quint8 {
    Int,   // Int, UInt (bits), Bool, Date (day number, 1 = 0001-01-01), Time (ms), DateTime (ms from
           // 0001-01-01)
    Real,  // Float, Bcd
    Text,  // String, WideString, memo BLOBs, as UTF-16
    Bytes, // other BLOBs, nested datasets and the kinds kept only as bytes
};

Storage storageOf(const FieldDef &field);

// One slot per row, nulls included, so that a cell is reached without scanning.
struct Column {
    Storage storage = Storage::Int;
    std::vector<qint64> ints;
    std::vector<double> reals;
    std::vector<char16_t> text;
    std::vector<char> bytes;
    std::vector<quint32> ends;  // Text/Bytes: end of each row's value; a row starts where the previous ends
    std::vector<quint64> nulls; // a bit per row
    std::vector<quint64> unchanged; // a bit per row; empty unless some cell is "unchanged"

    static bool bit(const std::vector<quint64> &bits, int row)
    {
        const std::size_t word = std::size_t(row) >> 6;
        return word < bits.size() && (bits[word] >> (row & 63) & 1);
    }
    static void setBit(std::vector<quint64> &bits, int row)
    {
        const std::size_t word = std::size_t(row) >> 6;
        if (word >= bits.size())
            bits.resize(word + 1, 0);
        bits[word] |= quint64(1) << (row & 63);
    }

    quint32 start(int row) const { return row == 0 ? 0 : ends[std::size_t(row) - 1]; }
    quint32 lastEnd() const { return ends.empty() ? 0 : ends.back(); }

    // Appends the empty slot of a null.
    void appendNull(int row)
    {
        setBit(nulls, row);
        switch (storage) {
        case Storage::Int:
            ints.push_back(0);
            break;
        case Storage::Real:
            reals.push_back(0);
            break;
        case Storage::Text:
        case Storage::Bytes:
            ends.push_back(lastEnd());
            break;
        }
    }
    // Space for a text value of the given length; the caller fills it.
    char16_t *appendText(std::size_t length)
    {
        const std::size_t old = text.size();
        if (old + length > 0xFFFFFFFFu)
            throwPacketError(QStringLiteral("Слишком много текста в одном столбце пакета данных."));
        text.resize(old + length);
        ends.push_back(quint32(old + length));
        return text.data() + old;
    }
    void appendText(QStringView value)
    {
        const auto length = std::size_t(value.size());
        char16_t *out = appendText(length);
        if (length) // an empty view may have no storage at all
            std::memcpy(out, value.utf16(), length * sizeof(char16_t));
    }
    void appendBytes(const char *data, std::size_t length)
    {
        const std::size_t old = bytes.size();
        if (old + length > 0xFFFFFFFFu)
            throwPacketError(QStringLiteral("Слишком много данных в одном столбце пакета данных."));
        bytes.resize(old + length);
        if (length)
            std::memcpy(bytes.data() + old, data, length);
        ends.push_back(quint32(old + length));
    }

    qint64 memoryUsage() const;
    void shrink();
};

struct DataPacket::Data {
    QList<FieldDef> fields;
    QHash<QString, int> index; // lower-cased name -> field
    std::vector<Column> columns;
    std::vector<quint8> status;
    QVariantMap properties;
    int rows = 0;

    void setFields(QList<FieldDef> defs);
};

// Lets the readers and writers work on the storage directly.
struct PacketAccess {
    using Data = DataPacket::Data;
    static DataPacket::Data &data(DataPacket &packet);
    static const DataPacket::Data &data(const DataPacket &packet) { return *packet.d; }
};

// Values as the columns keep them, converted to Qt types.
QDate dateFromDayNumber(qint64 day);
qint64 dayNumber(QDate date);
QDateTime dateTimeFromMs(qint64 ms);
qint64 msFromDateTime(const QDateTime &dateTime);

} // namespace tradingservice
