#pragma once

// Column storage behind DataPacket, shared by the packet readers and writers.

#include "datapacket.h"

#include <QHash>

#include <algorithm>
#include <bit>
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

// A column keeps a value only for the cells that have one, in row order; a null takes a bit of
// `nulls` and nothing else, so a packet of null cells costs far less than its values would. The
// slot of a row's value is the row less the nulls before it: counted per block of rows in
// `nullsBefore`, then within the block from the bitmap.
struct Column {
    static constexpr int kRowsPerBlock = 256; // four words of the bitmap

    Storage storage = Storage::Int;
    std::vector<qint64> ints;
    std::vector<double> reals;
    std::vector<char16_t> text;
    std::vector<char> bytes;
    std::vector<quint32> ends;  // Text/Bytes: end of each slot's value; a slot starts where the previous ends
    std::vector<quint64> nulls; // a bit per row, at least as far as the last null
    std::vector<quint32> nullsBefore; // nulls in the rows before each block; empty while there are none
    std::vector<quint64> unchanged;   // a bit per row; empty unless some cell is "unchanged"
    quint32 rows = 0;
    quint32 nullCount = 0;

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

    bool isNull(int row) const { return bit(nulls, row); }
    // Where the value of a row that is not null is kept.
    std::size_t slot(int row) const
    {
        if (nullsBefore.empty())
            return std::size_t(row);
        const std::size_t r = std::size_t(row);
        std::size_t before = nullsBefore[r / kRowsPerBlock];
        const std::size_t last = std::min(r >> 6, nulls.size());
        for (std::size_t word = r / kRowsPerBlock * (kRowsPerBlock / 64); word < last; ++word)
            before += std::size_t(std::popcount(nulls[word]));
        if ((r >> 6) < nulls.size())
            before += std::size_t(std::popcount(nulls[r >> 6] & ((quint64(1) << (r & 63)) - 1)));
        return r - before;
    }
    quint32 start(std::size_t slot) const { return slot == 0 ? 0 : ends[slot - 1]; }
    quint32 lastEnd() const { return ends.empty() ? 0 : ends.back(); }

    // Rows are filled cell by cell: a value is appended, a null is set; then either endRow() after
    // each row or endRows() once after the last one brings the counts of nulls up to date.
    void setNull(int row)
    {
        setBit(nulls, row);
        ++nullCount;
    }
    void appendInt(qint64 value) { ints.push_back(value); }
    void appendReal(double value) { reals.push_back(value); }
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
    void endRow()
    {
        const quint32 row = rows++;
        if (nullCount == 0)
            return;
        if (nullsBefore.empty()) // the first null is in this row
            nullsBefore.assign(row / kRowsPerBlock + 1, 0);
        else if (row % kRowsPerBlock == 0)
            nullsBefore.push_back(nullCount - (isNull(int(row)) ? 1 : 0));
    }
    void endRows(quint32 count);
    // The cell of an existing row becomes null, its value dropped.
    void makeNull(int row);

    qint64 memoryUsage() const;
    void shrink();

private:
    void countNullsBefore();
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
