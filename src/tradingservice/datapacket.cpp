#include "datapacket.h"

#include "packetstorage.h"

#include <limits>
#include <utility>

namespace tradingservice {

void throwPacketError(const QString &message)
{
    throw PacketError(message);
}

Storage storageOf(const FieldDef &field)
{
    switch (field.kind) {
    case FieldKind::Int:
    case FieldKind::UInt:
    case FieldKind::Bool:
    case FieldKind::Date:
    case FieldKind::Time:
    case FieldKind::DateTime:
        return Storage::Int;
    case FieldKind::Float:
    case FieldKind::Bcd:
        return Storage::Real;
    case FieldKind::String:
    case FieldKind::WideString:
        return Storage::Text;
    case FieldKind::Bytes:
        return field.isMemo() ? Storage::Text : Storage::Bytes;
    case FieldKind::Adt:
    case FieldKind::Array:
    case FieldKind::Nested:
    case FieldKind::Reference:
        break;
    }
    return Storage::Bytes;
}

QDate dateFromDayNumber(qint64 day)
{
    return QDate::fromJulianDay(kJulianDayOfYearOne - 1 + day);
}

qint64 dayNumber(QDate date)
{
    return date.toJulianDay() - kJulianDayOfYearOne + 1;
}

QDateTime dateTimeFromMs(qint64 ms)
{
    qint64 days = ms / kMsPerDay;
    qint64 rest = ms % kMsPerDay;
    if (rest < 0) {
        rest += kMsPerDay;
        --days;
    }
    return QDateTime(QDate::fromJulianDay(kJulianDayOfYearOne + days),
                     QTime::fromMSecsSinceStartOfDay(int(rest)), Qt::LocalTime);
}

qint64 msFromDateTime(const QDateTime &dateTime)
{
    return (dateTime.date().toJulianDay() - kJulianDayOfYearOne) * kMsPerDay +
           dateTime.time().msecsSinceStartOfDay();
}

qint64 Column::memoryUsage() const
{
    return qint64(ints.capacity() * sizeof(qint64) + reals.capacity() * sizeof(double) +
                  text.capacity() * sizeof(char16_t) + bytes.capacity() + ends.capacity() * sizeof(quint32) +
                  nulls.capacity() * sizeof(quint64) + nullsBefore.capacity() * sizeof(quint32) +
                  unchanged.capacity() * sizeof(quint64));
}

void Column::makeNull(int row)
{
    if (isNull(row))
        return;
    const std::size_t s = slot(row);
    switch (storage) {
    case Storage::Int:
        ints.erase(ints.begin() + std::ptrdiff_t(s));
        break;
    case Storage::Real:
        reals.erase(reals.begin() + std::ptrdiff_t(s));
        break;
    case Storage::Text:
    case Storage::Bytes: {
        const quint32 from = start(s);
        const quint32 length = ends[s] - from;
        if (storage == Storage::Text)
            text.erase(text.begin() + from, text.begin() + from + length);
        else
            bytes.erase(bytes.begin() + from, bytes.begin() + from + length);
        ends.erase(ends.begin() + std::ptrdiff_t(s));
        for (std::size_t i = s; i < ends.size(); ++i)
            ends[i] -= length;
        break;
    }
    }
    setNull(row);
    countNullsBefore();
}

void Column::endRows(quint32 count)
{
    rows = count;
    if (nullCount == 0)
        nulls.clear(); // a reader may have made room for nulls that never came
    countNullsBefore();
}

void Column::countNullsBefore()
{
    nullsBefore.clear();
    if (nullCount == 0)
        return;
    nullsBefore.resize((std::size_t(rows) + kRowsPerBlock - 1) / kRowsPerBlock);
    quint32 count = 0;
    for (std::size_t block = 0; block < nullsBefore.size(); ++block) {
        nullsBefore[block] = count;
        const std::size_t end = std::min(nulls.size(), (block + 1) * (kRowsPerBlock / 64));
        for (std::size_t word = block * (kRowsPerBlock / 64); word < end; ++word)
            count += quint32(std::popcount(nulls[word]));
    }
}

namespace {

// Gives back unused room, unless there is too little of it to be worth a copy.
template <typename T> void trim(std::vector<T> &v)
{
    if (v.capacity() - v.size() > v.capacity() / 8)
        v.shrink_to_fit();
}

} // namespace

void Column::shrink()
{
    trim(ints);
    trim(reals);
    trim(text);
    trim(bytes);
    trim(ends);
    trim(nulls);
    trim(nullsBefore);
    trim(unchanged);
}

void DataPacket::Data::setFields(QList<FieldDef> defs)
{
    fields = std::move(defs);
    index.clear();
    columns.assign(std::size_t(fields.size()), Column{});
    for (int i = 0; i < fields.size(); ++i) {
        columns[std::size_t(i)].storage = storageOf(fields[i]);
        const QString key = fields[i].name.toLower();
        if (!index.contains(key)) // the first of equal names wins
            index.insert(key, i);
    }
}

DataPacket::Data &PacketAccess::data(DataPacket &packet)
{
    if (packet.d.use_count() > 1)
        packet.d = std::make_shared<DataPacket::Data>(*packet.d);
    return *packet.d;
}

DataPacket::DataPacket() : d(std::make_shared<Data>()) {}

DataPacket::DataPacket(QList<FieldDef> fields) : d(std::make_shared<Data>())
{
    d->setFields(std::move(fields));
}

DataPacket::~DataPacket() = default;
DataPacket::DataPacket(const DataPacket &) = default;
DataPacket &DataPacket::operator=(const DataPacket &) = default;
DataPacket::DataPacket(DataPacket &&other) noexcept : d(std::exchange(other.d, std::make_shared<Data>())) {}

DataPacket &DataPacket::operator=(DataPacket &&other) noexcept
{
    std::swap(d, other.d);
    return *this;
}

const QList<FieldDef> &DataPacket::fields() const
{
    return d->fields;
}

int DataPacket::fieldIndex(const QString &name) const
{
    return d->index.value(name.toLower(), -1);
}

int DataPacket::rowCount() const
{
    return d->rows;
}

bool DataPacket::isNull(int row, int field) const
{
    if (row < 0 || row >= d->rows || field < 0 || field >= d->fields.size())
        return true;
    return d->columns[std::size_t(field)].isNull(row);
}

bool DataPacket::isUnchanged(int row, int field) const
{
    if (row < 0 || row >= d->rows || field < 0 || field >= d->fields.size())
        return false;
    return Column::bit(d->columns[std::size_t(field)].unchanged, row);
}

quint8 DataPacket::rowStatus(int row) const
{
    return row >= 0 && row < d->rows ? d->status[std::size_t(row)] : 0;
}

QVariant DataPacket::value(int row, int field) const
{
    if (isNull(row, field))
        return {};
    const FieldDef &def = d->fields[field];
    const Column &column = d->columns[std::size_t(field)];
    const std::size_t r = column.slot(row);
    switch (column.storage) {
    case Storage::Int: {
        const qint64 v = column.ints[r];
        switch (def.kind) {
        case FieldKind::UInt:
            return def.size == 8 ? QVariant(qulonglong(v)) : QVariant(qlonglong(v));
        case FieldKind::Bool:
            return v != 0;
        case FieldKind::Date:
            return dateFromDayNumber(v);
        case FieldKind::Time:
            return QTime::fromMSecsSinceStartOfDay(int(v));
        case FieldKind::DateTime:
            return dateTimeFromMs(v);
        default:
            return qlonglong(v);
        }
    }
    case Storage::Real:
        return column.reals[r];
    case Storage::Text: {
        const quint32 start = column.start(r);
        return QString(reinterpret_cast<const QChar *>(column.text.data() + start), column.ends[r] - start);
    }
    case Storage::Bytes: {
        const quint32 start = column.start(r);
        return QByteArray(column.bytes.data() + start, column.ends[r] - start);
    }
    }
    return {};
}

namespace {

[[noreturn]] void badValue(const FieldDef &field, const QVariant &value)
{
    throwPacketError(
        QStringLiteral("Значение «%1» не подходит для поля «%2».").arg(value.toString(), field.name));
}

QDate toDate(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QDate:
        return value.toDate();
    case QMetaType::QDateTime:
        return value.toDateTime().date();
    default:
        return QDate::fromString(value.toString(), Qt::ISODate);
    }
}

QDateTime toDateTime(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QDateTime: {
        // The wall-clock value as given, whatever zone it was made in.
        const QDateTime given = value.toDateTime();
        return QDateTime(given.date(), given.time(), Qt::LocalTime);
    }
    case QMetaType::QDate:
        return QDateTime(value.toDate(), QTime(0, 0), Qt::LocalTime);
    default: {
        const QDateTime parsed = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
        return parsed.isValid() ? QDateTime(parsed.date(), parsed.time(), Qt::LocalTime) : parsed;
    }
    }
}

// One value converted to what its column keeps.
struct Cell {
    bool null = true;
    qint64 integer = 0;
    double real = 0;
    QString text;
    QByteArray bytes;
};

Cell convert(const FieldDef &field, Storage storage, const QVariant &value)
{
    Cell cell;
    if (value.isNull())
        return cell;
    cell.null = false;
    bool ok = true;
    switch (field.kind) {
    case FieldKind::Int:
        cell.integer = value.toLongLong(&ok);
        break;
    case FieldKind::UInt:
        cell.integer = qint64(value.toULongLong(&ok));
        break;
    case FieldKind::Bool:
        cell.integer = value.toBool() ? 1 : 0;
        break;
    case FieldKind::Float:
    case FieldKind::Bcd:
        cell.real = value.toDouble(&ok);
        break;
    case FieldKind::Date: {
        const QDate date = toDate(value);
        ok = date.isValid();
        cell.integer = ok ? dayNumber(date) : 0;
        break;
    }
    case FieldKind::Time: {
        const QTime time = value.typeId() == QMetaType::QDateTime ? value.toDateTime().time()
                           : value.typeId() == QMetaType::QTime
                               ? value.toTime()
                               : QTime::fromString(value.toString(), Qt::ISODateWithMs);
        ok = time.isValid();
        cell.integer = ok ? time.msecsSinceStartOfDay() : 0;
        break;
    }
    case FieldKind::DateTime: {
        const QDateTime dateTime = toDateTime(value);
        ok = dateTime.isValid();
        cell.integer = ok ? msFromDateTime(dateTime) : 0;
        break;
    }
    default:
        if (storage == Storage::Text)
            cell.text = value.toString();
        else
            cell.bytes = value.toByteArray();
        break;
    }
    if (!ok)
        badValue(field, value);
    return cell;
}

void append(Column &column, const Cell &cell)
{
    if (cell.null) {
        column.setNull(int(column.rows));
        return;
    }
    switch (column.storage) {
    case Storage::Int:
        column.appendInt(cell.integer);
        break;
    case Storage::Real:
        column.appendReal(cell.real);
        break;
    case Storage::Text:
        column.appendText(QStringView(cell.text));
        break;
    case Storage::Bytes:
        column.appendBytes(cell.bytes.constData(), std::size_t(cell.bytes.size()));
        break;
    }
}

} // namespace

void DataPacket::appendRow(const QVariantList &values, quint8 status)
{
    if (values.size() > d->fields.size())
        throwPacketError(QStringLiteral("В строке %1 значений, а полей в пакете %2.")
                             .arg(values.size())
                             .arg(d->fields.size()));
    if (d->rows == std::numeric_limits<int>::max())
        throwPacketError(QStringLiteral("Слишком много строк в пакете данных."));
    // Convert everything first, so that a bad value leaves the packet as it was.
    std::vector<Cell> cells;
    cells.reserve(std::size_t(d->fields.size()));
    for (int i = 0; i < d->fields.size(); ++i)
        cells.push_back(convert(d->fields[i], d->columns[std::size_t(i)].storage,
                                i < values.size() ? values[i] : QVariant()));
    Data &data = PacketAccess::data(*this);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        append(data.columns[i], cells[i]);
        data.columns[i].endRow();
    }
    data.status.push_back(status);
    ++data.rows;
}

void DataPacket::setUnchanged(int row, int field)
{
    if (row < 0 || row >= d->rows || field < 0 || field >= d->fields.size())
        return;
    Data &data = PacketAccess::data(*this);
    Column &column = data.columns[std::size_t(field)];
    column.makeNull(row);
    Column::setBit(column.unchanged, row);
}

QVariantMap DataPacket::properties() const
{
    return d->properties;
}

void DataPacket::setProperty(const QString &name, const QVariant &value)
{
    PacketAccess::data(*this).properties.insert(name, value);
}

qint64 DataPacket::memoryUsage() const
{
    qint64 total = qint64(sizeof(Data) + d->status.capacity());
    for (const Column &column : d->columns)
        total += qint64(sizeof(Column)) + column.memoryUsage();
    return total;
}

bool looksLikeBinaryPacket(const QByteArray &bytes)
{
    return bytes.startsWith(QByteArrayLiteral("\x96\x19\xE0\xBD"));
}

DataPacket readPacket(const QByteArray &bytes)
{
    if (looksLikeBinaryPacket(bytes))
        return readBinaryPacket(bytes);
    qsizetype i = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n'))
        ++i;
    if (i < bytes.size() && bytes[i] == '<')
        return readXmlPacket(bytes);
    if (bytes.isEmpty())
        throwPacketError(QStringLiteral("Пакет данных пуст."));
    throwPacketError(QStringLiteral("Данные не похожи ни на двоичный, ни на XML-пакет данных."));
}

} // namespace tradingservice
