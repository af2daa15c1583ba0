#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTime>
#include <QVariant>

#include <memory>
#include <stdexcept>

namespace tradingservice {

// A data packet could not be read (unknown field kind, truncated, inconsistent).
// The message is Russian and fit for the user.
class PacketError : public std::runtime_error {
public:
    explicit PacketError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

// Kinds of field values, as the packet formats name them.
enum class FieldKind : quint8 {
    Int = 1,  // signed integer of 1, 2, 4 or 8 bytes
    UInt = 2, // unsigned integer
    Bool = 3,
    Float = 4, // 8-byte IEEE
    Bcd = 5,   // "fixed"
    Date = 6,
    Time = 7,
    DateTime = 8,
    String = 9, // 8-bit text
    WideString = 10,
    Bytes = 11, // BLOBs and memos (see subtype)
    Adt = 12,
    Array = 13,
    Nested = 14,
    Reference = 15,
};

struct FieldDef {
    QString name;
    FieldKind kind = FieldKind::String;
    int size = 0;           // bytes of a fixed value, or of the length prefix of a varying one
    bool varying = false;   // type word bit 0x40
    bool isArray = false;   // type word bit 0x80
    quint16 attributes = 0; // 1 hidden, 2 read-only, 4 required, 8 link
    QString subtype;        // "Text", "WideText", "Graphics", "Binary", ...
    int width = 0;          // WIDTH: characters of a text (packets count bytes for UTF-16 strings)
    int decimals = 0;

    bool isMemo() const { return kind == FieldKind::Bytes && (subtype == u"Text" || subtype == u"WideText"); }
};

// The rows of a packet, read into compact storage. Values come out as QVariant:
// Int/UInt qlonglong (an 8-byte UInt qulonglong), Bool bool, Float/Bcd double, Date QDate,
// Time QTime, DateTime QDateTime (Qt::LocalTime, the wall-clock value as sent), String/WideString
// QString, memo BLOBs QString, other BLOBs QByteArray, a nested dataset QByteArray holding the
// embedded binary packet (read it with readBinaryPacket); a null is an invalid QVariant.
// Kinds Adt, Array, Reference and fields with the array bit can be described and be null,
// but a value of theirs makes the reader throw PacketError.
class DataPacket {
public:
    DataPacket();
    explicit DataPacket(QList<FieldDef> fields);
    ~DataPacket();
    DataPacket(const DataPacket &);
    DataPacket &operator=(const DataPacket &);
    DataPacket(DataPacket &&) noexcept;
    DataPacket &operator=(DataPacket &&) noexcept;

    const QList<FieldDef> &fields() const;
    int fieldIndex(const QString &name) const; // case-insensitive; -1 when absent

    int rowCount() const;
    QVariant value(int row, int field) const;
    bool isNull(int row, int field) const;
    quint8 rowStatus(int row) const; // 0 unchanged; 1 original, 2 deleted, 4 inserted, 8 modified
    // Delta packets: the field carries no value because it kept its original one (isNull() is
    // true as well).
    bool isUnchanged(int row, int field) const;

    // Building (writers, the sandbox, tests): values are converted to the field's kind.
    // A value that cannot be converted throws PacketError; missing trailing values are nulls.
    void appendRow(const QVariantList &values, quint8 status = 0);
    void setUnchanged(int row, int field); // the cell becomes an "unchanged" null

    // Dataset properties kept from the packet (LCID, DEFAULT_ORDER, ...), by name: typed values
    // (arrays as lists) from binary packets, texts from XML ones.
    QVariantMap properties() const;
    void setProperty(const QString &name, const QVariant &value);

    // Bytes held by the rows' storage (allocated capacity), for measurements.
    qint64 memoryUsage() const;

private:
    friend struct PacketAccess;
    struct Data;
    std::shared_ptr<Data> d; // copy-on-write
};

// Reads a binary or an XML packet, told apart by content. Throws PacketError.
DataPacket readPacket(const QByteArray &bytes);
DataPacket readBinaryPacket(const QByteArray &bytes);
DataPacket readXmlPacket(const QByteArray &bytes);
bool looksLikeBinaryPacket(const QByteArray &bytes);

// Writers, for the sandbox and tests. The XML writer writes UTF-8 and has no form for nested,
// ADT, array and reference fields; either writer throws PacketError for what it cannot write.
QByteArray writeBinaryPacket(const DataPacket &packet);
QByteArray writeXmlPacket(const DataPacket &packet);

} // namespace tradingservice
