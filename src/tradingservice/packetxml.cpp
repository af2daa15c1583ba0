// XML data packets: <DATAPACKET><METADATA><FIELDS><FIELD …/></FIELDS><PARAMS …/></METADATA>
// <ROWDATA><ROW …/></ROWDATA></DATAPACKET>, values as attributes of ROW named by attrname.

#include "datapacket.h"

#include "packetstorage.h"
#include "packettext.h"
#include "soap/xmllimits.h"

#include <QLocale>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cmath>
#include <string_view>
#include <unordered_map>

namespace tradingservice {

namespace {

struct XmlType {
    const char16_t *name;
    FieldKind kind;
    int size;
};

// The first entry of a kind and size is the one the writer uses.
constexpr XmlType kXmlTypes[] = {
    {u"i4", FieldKind::Int, 4},
    {u"i2", FieldKind::Int, 2},
    {u"i1", FieldKind::Int, 1},
    {u"i8", FieldKind::Int, 8},
    {u"ui4", FieldKind::UInt, 4},
    {u"ui2", FieldKind::UInt, 2},
    {u"ui1", FieldKind::UInt, 1},
    {u"ui8", FieldKind::UInt, 8},
    {u"r8", FieldKind::Float, 8},
    {u"boolean", FieldKind::Bool, 2},
    {u"date", FieldKind::Date, 4},
    {u"time", FieldKind::Time, 4},
    {u"dateTime", FieldKind::DateTime, 8},
    {u"string", FieldKind::String, 0},
    {u"string.uni", FieldKind::WideString, 0},
    {u"bin.hex", FieldKind::Bytes, 4},
    {u"fixed", FieldKind::Bcd, 34},
    {u"fixedFMT", FieldKind::Bcd, 34},
};

// Limits that keep a small packet from costing much time or memory. A ROW carries a value per
// field as attributes (and RowState): the stream reader compares each attribute with the earlier
// ones, so the fields are bounded, far above the few dozen of real lists; other elements have the
// SOAP reader's bound. A null costs a bit of storage and no input at all, so rows times fields are
// bounded too, far above any real list.
constexpr int kMaxXmlFields = 256;
constexpr qint64 kMaxXmlCells = qint64(1) << 24;

[[noreturn]] void fail(const QString &message)
{
    throwPacketError(message);
}

std::u16string_view u16view(QStringView text)
{
    return {reinterpret_cast<const char16_t *>(text.utf16()), std::size_t(text.size())};
}

// The stream reader with the declarations in scope counted, as the SOAP reader counts them.
class XmlReader {
public:
    explicit XmlReader(const QByteArray &data) : xml(data) {}

    QXmlStreamReader xml;

    QXmlStreamReader::TokenType next()
    {
        const QXmlStreamReader::TokenType t = xml.readNext();
        if (t == QXmlStreamReader::StartElement) {
            m_marks.push_back(m_inScope);
            m_inScope += std::size_t(xml.namespaceDeclarations().size());
            if (m_inScope > soap::kMaxNamespacesInScope)
                fail(QStringLiteral("Пакет XML объявляет слишком много пространств имён (больше %1).")
                         .arg(soap::kMaxNamespacesInScope));
        } else if (t == QXmlStreamReader::EndElement && !m_marks.empty()) {
            m_inScope = m_marks.back();
            m_marks.pop_back();
        }
        return t;
    }
    // The next child of the current element; false at the current element's end or an error.
    bool nextStartElement()
    {
        while (!xml.atEnd()) {
            switch (next()) {
            case QXmlStreamReader::StartElement:
                return true;
            case QXmlStreamReader::EndElement:
                return false;
            default:
                break;
            }
        }
        return false;
    }
    // Past the end of the current element.
    void skipElement()
    {
        for (int depth = 1; depth > 0 && !xml.atEnd();) {
            const QXmlStreamReader::TokenType t = next();
            if (t == QXmlStreamReader::StartElement)
                ++depth;
            else if (t == QXmlStreamReader::EndElement)
                --depth;
        }
    }

private:
    std::vector<std::size_t> m_marks;
    std::size_t m_inScope = 0;
};

[[noreturn]] void badValue(const FieldDef &field, QStringView text)
{
    fail(QStringLiteral("Пакет XML: значение «%1» не подходит для поля «%2».")
             .arg(text.left(100), field.name));
}

bool digits(QStringView s, qsizetype from, qsizetype count, int &value)
{
    value = 0;
    if (from + count > s.size())
        return false;
    for (qsizetype i = from; i < from + count; ++i) {
        const char16_t c = s[i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + (c - u'0');
    }
    return true;
}

// yyyymmdd
bool parseDate(QStringView s, QDate &date)
{
    int y, m, d;
    if (!digits(s, 0, 4, y) || !digits(s, 4, 2, m) || !digits(s, 6, 2, d))
        return false;
    date = QDate(y, m, d);
    return date.isValid();
}

// hh:mm:ss followed by optional milliseconds mmm
bool parseTime(QStringView s, QTime &time)
{
    int h, m, sec, ms = 0;
    if (s.size() < 8 || s[2] != u':' || s[5] != u':' || !digits(s, 0, 2, h) || !digits(s, 3, 2, m) ||
        !digits(s, 6, 2, sec))
        return false;
    if (s.size() != 8 && (s.size() != 11 || !digits(s, 8, 3, ms)))
        return false;
    time = QTime(h, m, sec, ms);
    return time.isValid();
}

// Characters that XML 1.0 cannot carry, not even as references (control characters other than
// tab, LF and CR, U+FFFE, U+FFFF, lone surrogates) are written as U+FFFD: the text keeps its
// length and the packet stays readable.
QString xmlText(QStringView text)
{
    QString out = text.toString();
    for (qsizetype i = 0; i < out.size(); ++i) {
        const char16_t c = out[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < out.size() && out[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        const bool allowed = c == u'\t' || c == u'\n' || c == u'\r' || (c >= 0x20 && c < 0xD800) ||
                             (c >= 0xE000 && c < 0xFFFE);
        if (!allowed)
            out[i] = QChar(QChar::ReplacementCharacter);
    }
    return out;
}

QString formatDate(QDate date)
{
    return QString::asprintf("%04d%02d%02d", date.year(), date.month(), date.day());
}

QString formatTime(QTime time)
{
    return QString::asprintf("%02d:%02d:%02d%03d", time.hour(), time.minute(), time.second(), time.msec());
}

void readField(XmlReader &reader, QList<FieldDef> &fields, QStringList &attrNames)
{
    if (fields.size() == kMaxXmlFields)
        fail(QStringLiteral("Пакет XML: полей больше %1 — таких списков не бывает.").arg(kMaxXmlFields));
    const QXmlStreamAttributes attrs = reader.xml.attributes();
    FieldDef f;
    const QString attrName = attrs.value(QLatin1String("attrname")).toString();
    f.name = attrs.hasAttribute(QLatin1String("fieldname"))
                 ? attrs.value(QLatin1String("fieldname")).toString()
                 : attrName;
    if (attrName.isEmpty())
        fail(QStringLiteral("Пакет XML: у поля нет имени (attrname)."));
    const QStringView type = attrs.value(QLatin1String("fieldtype"));
    const XmlType *found = nullptr;
    for (const XmlType &t : kXmlTypes) {
        if (type == QStringView(t.name)) {
            found = &t;
            break;
        }
    }
    if (!found)
        fail(QStringLiteral("Пакет XML: у поля «%1» неизвестный тип «%2».").arg(f.name, type.toString()));
    f.kind = found->kind;
    f.size = found->size;
    f.width = attrs.value(QLatin1String("WIDTH")).toInt();
    f.decimals = attrs.value(QLatin1String("DECIMALS")).toInt();
    f.subtype = attrs.value(QLatin1String("SUBTYPE")).toString();
    const auto flag = [&attrs](const char *name) {
        return attrs.value(QLatin1String(name)).compare(u"true", Qt::CaseInsensitive) == 0;
    };
    f.attributes = quint16((flag("hidden") ? 1 : 0) | (flag("readonly") ? 2 : 0) |
                           (flag("required") ? 4 : 0) | (flag("linkfield") ? 8 : 0));
    if (f.kind == FieldKind::WideString)
        f.width = (f.width + 1) / 2; // string.uni counts bytes
    if (f.kind == FieldKind::String || f.kind == FieldKind::WideString) {
        f.varying = true;
        f.size = (f.kind == FieldKind::WideString ? 2 * f.width : f.width) > 0xFF ? 2 : 1;
    } else if (f.kind == FieldKind::Bytes) {
        f.varying = true;
    }
    fields.append(f);
    attrNames.append(attrName);
    reader.skipElement(); // PARAM children and the like
}

void readMetadata(XmlReader &reader, QList<FieldDef> &fields, QStringList &attrNames, QVariantMap &properties)
{
    QXmlStreamReader &xml = reader.xml;
    while (reader.nextStartElement()) {
        if (xml.name() == u"FIELDS") {
            while (reader.nextStartElement()) {
                if (xml.name() == u"FIELD")
                    readField(reader, fields, attrNames);
                else
                    reader.skipElement();
            }
        } else if (xml.name() == u"PARAMS") {
            for (const QXmlStreamAttribute &a : xml.attributes())
                properties.insert(a.name().toString(), a.value().toString());
            reader.skipElement();
        } else {
            reader.skipElement();
        }
    }
}

void appendXmlValue(Column &column, const FieldDef &f, QStringView text)
{
    bool ok = true;
    switch (f.kind) {
    case FieldKind::Int:
        column.appendInt(text.toLongLong(&ok));
        break;
    case FieldKind::UInt:
        column.appendInt(qint64(text.toULongLong(&ok)));
        break;
    case FieldKind::Bool:
        ok = text.compare(u"TRUE", Qt::CaseInsensitive) == 0 ||
             text.compare(u"FALSE", Qt::CaseInsensitive) == 0;
        column.appendInt(text.compare(u"TRUE", Qt::CaseInsensitive) == 0 ? 1 : 0);
        break;
    case FieldKind::Float:
    case FieldKind::Bcd:
        column.appendReal(text.toDouble(&ok));
        break;
    case FieldKind::Date: {
        QDate date;
        ok = text.size() == 8 && parseDate(text, date);
        column.appendInt(ok ? dayNumber(date) : 0);
        break;
    }
    case FieldKind::Time: {
        QTime time;
        ok = parseTime(text, time);
        column.appendInt(ok ? time.msecsSinceStartOfDay() : 0);
        break;
    }
    case FieldKind::DateTime: {
        QDate date;
        QTime time(0, 0);
        ok = parseDate(text, date) && (text.size() == 8 || (text[8] == u'T' && parseTime(text.mid(9), time)));
        column.appendInt(ok ? msFromDateTime(QDateTime(date, time, Qt::LocalTime)) : 0);
        break;
    }
    default:
        if (column.storage == Storage::Text) {
            column.appendText(QStringView(text));
        } else {
            const auto decoded =
                QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            ok = bool(decoded);
            column.appendBytes(decoded.decoded.constData(), std::size_t(decoded.decoded.size()));
        }
        break;
    }
    if (!ok)
        badValue(f, text);
}

} // namespace

DataPacket readXmlPacket(const QByteArray &bytes)
{
    // Text before the declaration is not XML, yet some writers put a BOM or blank lines there.
    qsizetype start = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (start < bytes.size() && QChar::isSpace(uchar(bytes[start])))
        ++start;
    const QByteArray data = QByteArray::fromRawData(bytes.constData() + start, bytes.size() - start);
    if (!soap::attributeCountsWithin(data, soap::kMaxAttributesPerElement, "ROW", kMaxXmlFields + 1))
        fail(QStringLiteral("Пакет XML содержит элемент с недопустимо большим числом атрибутов (допустимо "
                            "до %1 у строки ROW и до %2 у прочих элементов).")
                 .arg(kMaxXmlFields + 1)
                 .arg(soap::kMaxAttributesPerElement));
    XmlReader reader(data);
    QXmlStreamReader &xml = reader.xml;
    // Up to the root element by hand: a DTD (and the entities it could declare) is refused.
    while (!xml.atEnd() && reader.next() != QXmlStreamReader::StartElement) {
        if (xml.tokenType() == QXmlStreamReader::DTD)
            fail(QStringLiteral("Пакет XML с объявлением DTD не принимается."));
    }
    if (xml.hasError())
        fail(QStringLiteral("Пакет XML повреждён: %1 (строка %2).")
                 .arg(soap::xmlErrorText(xml), QString::number(xml.lineNumber())));
    if (xml.tokenType() != QXmlStreamReader::StartElement || xml.name() != u"DATAPACKET")
        fail(QStringLiteral("Это не пакет данных XML: нет элемента DATAPACKET."));

    DataPacket packet;
    PacketAccess::Data &storage = PacketAccess::data(packet);
    QList<FieldDef> fields;
    QStringList attrNames;
    std::unordered_map<std::u16string_view, int> fieldOfAttr; // views into attrNames
    bool haveMetadata = false;
    std::vector<QStringView> values;
    std::vector<char> present;
    while (reader.nextStartElement()) {
        if (xml.name() == u"METADATA" && !haveMetadata) {
            readMetadata(reader, fields, attrNames, storage.properties);
            storage.setFields(fields);
            for (int i = 0; i < attrNames.size(); ++i) // the first of equal names wins
                fieldOfAttr.emplace(u16view(attrNames[i]), i);
            values.resize(std::size_t(fields.size()));
            present.resize(std::size_t(fields.size()));
            haveMetadata = true;
        } else if (xml.name() == u"ROWDATA") {
            if (!haveMetadata)
                fail(QStringLiteral("Пакет XML: строки идут раньше описания полей (METADATA)."));
            while (reader.nextStartElement()) {
                if (xml.name() != u"ROW") {
                    reader.skipElement();
                    continue;
                }
                if (qint64(storage.rows + 1) * fields.size() > kMaxXmlCells)
                    fail(QStringLiteral("Пакет XML слишком велик: больше %1 строк по %2 полей (допустимо не "
                                        "больше %3 значений).")
                             .arg(storage.rows)
                             .arg(fields.size())
                             .arg(kMaxXmlCells));
                if (storage.rows == std::numeric_limits<int>::max())
                    fail(QStringLiteral("Слишком много строк в пакете данных."));
                const QXmlStreamAttributes attrs = xml.attributes();
                std::fill(present.begin(), present.end(), 0);
                quint8 status = 0;
                int guess = 0; // attributes usually come in field order
                for (const QXmlStreamAttribute &a : attrs) {
                    const QStringView name = a.name();
                    int field = -1;
                    if (guess < attrNames.size() && attrNames[guess] == name) {
                        field = guess;
                    } else {
                        const auto it = fieldOfAttr.find(u16view(name));
                        if (it != fieldOfAttr.end())
                            field = it->second;
                    }
                    if (field >= 0) {
                        values[std::size_t(field)] = a.value();
                        present[std::size_t(field)] = 1;
                        guess = field + 1;
                    } else if (name == u"RowState") {
                        bool ok = false;
                        const uint v = a.value().toUInt(&ok);
                        if (!ok || v > 0xFF)
                            fail(QStringLiteral("Пакет XML: неверное состояние строки «%1».").arg(a.value()));
                        status = quint8(v);
                    }
                }
                for (std::size_t i = 0; i < values.size(); ++i) {
                    Column &column = storage.columns[i];
                    if (present[i])
                        appendXmlValue(column, fields[int(i)], values[i]);
                    else
                        column.setNull(storage.rows);
                }
                storage.status.push_back(status);
                ++storage.rows;
                reader.skipElement();
            }
        } else {
            reader.skipElement();
        }
    }
    if (xml.hasError())
        fail(QStringLiteral("Пакет XML повреждён: %1 (строка %2).")
                 .arg(soap::xmlErrorText(xml), QString::number(xml.lineNumber())));
    if (!haveMetadata)
        fail(QStringLiteral("Пакет XML без описания полей (METADATA)."));
    for (Column &column : storage.columns) {
        column.endRows(quint32(storage.rows));
        column.shrink();
    }
    storage.status.shrink_to_fit();
    return packet;
}

QByteArray writeXmlPacket(const DataPacket &packet)
{
    const PacketAccess::Data &data = PacketAccess::data(packet);
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.writeStartDocument(QStringLiteral("1.0"), true);
    w.writeStartElement(QStringLiteral("DATAPACKET"));
    w.writeAttribute(QStringLiteral("Version"), QStringLiteral("2.0"));
    w.writeStartElement(QStringLiteral("METADATA"));
    w.writeStartElement(QStringLiteral("FIELDS"));
    QStringList attrNames;
    for (const FieldDef &f : data.fields) {
        QString attrName = toXmlName(f.name);
        if (attrName == u"RowState" || attrNames.contains(attrName)) {
            const QString base = attrName;
            for (int n = 2; attrName == u"RowState" || attrNames.contains(attrName); ++n)
                attrName = base + u'_' + QString::number(n);
        }
        attrNames.append(attrName);
        const XmlType *type = nullptr;
        for (const XmlType &t : kXmlTypes) {
            if (t.kind == f.kind && (type == nullptr || (t.size == f.size && type->size != f.size)))
                type = &t;
        }
        if (!type)
            fail(QStringLiteral("Поле «%1» вида %2 не записывается в XML.")
                     .arg(f.name, QString::number(int(f.kind))));
        w.writeStartElement(QStringLiteral("FIELD"));
        w.writeAttribute(QStringLiteral("attrname"), attrName);
        if (attrName != f.name)
            w.writeAttribute(QStringLiteral("fieldname"), xmlText(f.name));
        w.writeAttribute(QStringLiteral("fieldtype"), QString::fromUtf16(type->name));
        if (!f.subtype.isEmpty())
            w.writeAttribute(QStringLiteral("SUBTYPE"), xmlText(f.subtype));
        if (f.width > 0)
            w.writeAttribute(QStringLiteral("WIDTH"),
                             QString::number(f.kind == FieldKind::WideString ? 2 * f.width : f.width));
        if (f.decimals > 0)
            w.writeAttribute(QStringLiteral("DECIMALS"), QString::number(f.decimals));
        static const char *const flags[] = {"hidden", "readonly", "required", "linkfield"};
        for (int bit = 0; bit < 4; ++bit) {
            if (f.attributes & (1 << bit))
                w.writeAttribute(QString::fromLatin1(flags[bit]), QStringLiteral("true"));
        }
        w.writeEndElement();
    }
    w.writeEndElement(); // FIELDS
    if (!data.properties.isEmpty()) {
        w.writeStartElement(QStringLiteral("PARAMS"));
        for (auto it = data.properties.cbegin(); it != data.properties.cend(); ++it) {
            QString text;
            if (it.value().typeId() == QMetaType::QVariantList) {
                QStringList items;
                for (const QVariant &item : it.value().toList())
                    items.append(item.toString());
                text = items.join(u' ');
            } else {
                text = it.value().toString();
            }
            w.writeAttribute(toXmlName(it.key()), xmlText(text));
        }
        w.writeEndElement();
    }
    w.writeEndElement(); // METADATA
    w.writeStartElement(QStringLiteral("ROWDATA"));
    std::vector<std::size_t> nextSlot(data.columns.size(), 0); // each column's next value
    for (int row = 0; row < data.rows; ++row) {
        w.writeStartElement(QStringLiteral("ROW"));
        if (data.status[std::size_t(row)] != 0)
            w.writeAttribute(QStringLiteral("RowState"), QString::number(data.status[std::size_t(row)]));
        for (int i = 0; i < data.fields.size(); ++i) {
            const Column &column = data.columns[std::size_t(i)];
            if (column.isNull(row))
                continue;
            const FieldDef &f = data.fields[i];
            const std::size_t r = nextSlot[std::size_t(i)]++;
            QString text;
            switch (f.kind) {
            case FieldKind::Int:
                text = QString::number(column.ints[r]);
                break;
            case FieldKind::UInt:
                text = QString::number(quint64(column.ints[r]));
                break;
            case FieldKind::Bool:
                text = column.ints[r] ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
                break;
            case FieldKind::Float:
            case FieldKind::Bcd:
                // The shortest text that reads back as the same number.
                text = QString::number(column.reals[r], 'g', QLocale::FloatingPointShortest);
                break;
            case FieldKind::Date:
                text = formatDate(dateFromDayNumber(column.ints[r]));
                break;
            case FieldKind::Time:
                text = formatTime(QTime::fromMSecsSinceStartOfDay(int(column.ints[r])));
                break;
            case FieldKind::DateTime: {
                const QDateTime dt = dateTimeFromMs(column.ints[r]);
                text = formatDate(dt.date()) + u'T' + formatTime(dt.time());
                break;
            }
            default: {
                const quint32 start = column.start(r);
                const quint32 n = column.ends[r] - start;
                if (column.storage == Storage::Text)
                    text = xmlText(QStringView(column.text.data() + start, qsizetype(n)));
                else
                    text = QString::fromLatin1(QByteArray(column.bytes.data() + start, n).toBase64());
                break;
            }
            }
            w.writeAttribute(attrNames[i], text);
        }
        w.writeEndElement();
    }
    w.writeEndElement(); // ROWDATA
    w.writeEndElement(); // DATAPACKET
    w.writeEndDocument();
    if (w.hasError())
        fail(QStringLiteral("Пакет данных не удалось записать в XML."));
    return out;
}

} // namespace tradingservice
