#include "value.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTimeZone>

#include <cmath>
#include <limits>

namespace soap {

struct Value::Data {
    Kind kind = Kind::Nil;
    QName type;
    QString text;
    QByteArray bytes;
    QList<Field> fields;
    QList<Value> items; // array items, or a struct's field values
    QName itemType;
    QList<Attribute> attributes;
};

namespace {

const QList<Value::Field> kNoFields;
const QList<Value> kNoItems;
const QList<Attribute> kNoAttributes;

QString dateTimeText(const QDateTime &v)
{
    const QDate date = v.date();
    const QTime time = v.time();
    const int offset = v.offsetFromUtc();
    const int absOffset = std::abs(offset);
    return QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d", date.year(), date.month(),
                             date.day(), time.hour(), time.minute(), time.second(), time.msec(),
                             offset < 0 ? '-' : '+', absOffset / 3600, absOffset % 3600 / 60);
}

QDateTime parseDateTime(const QString &text)
{
    static const QRegularExpression re(QStringLiteral(
        R"(^\s*(\d{4,})-(\d\d)-(\d\d)(?:T(\d\d):(\d\d):(\d\d)(?:\.(\d+))?)?(Z|[+-]\d\d:\d\d)?\s*$)"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return {};
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    QTime time(0, 0);
    if (m.hasCaptured(4)) {
        const QString fraction = (m.captured(7) + QStringLiteral("000")).left(3);
        time = QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), fraction.toInt());
    }
    if (!date.isValid() || !time.isValid())
        return {};
    const QString zone = m.captured(8);
    if (zone.isEmpty())
        return QDateTime(date, time);
    if (zone == QLatin1String("Z"))
        return QDateTime(date, time, QTimeZone::utc());
    const int seconds = zone.mid(1, 2).toInt() * 3600 + zone.mid(4, 2).toInt() * 60;
    return QDateTime(date, time, Qt::OffsetFromUTC, zone.startsWith(u'-') ? -seconds : seconds);
}

} // namespace

Value::Value() = default;

Value::Value(std::shared_ptr<const Data> data) : d(std::move(data)) {}

Value Value::nil()
{
    return {};
}

Value Value::string(const QString &text)
{
    return scalar(text, xsdType(QStringLiteral("string")));
}

Value Value::integer(qint64 v)
{
    const bool fits = v >= std::numeric_limits<qint32>::min() && v <= std::numeric_limits<qint32>::max();
    return scalar(QString::number(v), xsdType(fits ? QStringLiteral("int") : QStringLiteral("long")));
}

Value Value::boolean(bool v)
{
    return scalar(v ? QStringLiteral("true") : QStringLiteral("false"), xsdType(QStringLiteral("boolean")));
}

Value Value::real(double v)
{
    QString text;
    if (std::isnan(v))
        text = QStringLiteral("NaN");
    else if (std::isinf(v))
        text = v < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    else
        text = QString::number(v, 'g', QLocale::FloatingPointShortest);
    return scalar(text, xsdType(QStringLiteral("double")));
}

Value Value::dateTime(const QDateTime &v)
{
    if (!v.isValid())
        return {};
    return scalar(dateTimeText(v), xsdType(QStringLiteral("dateTime")));
}

Value Value::scalar(const QString &text, QName type)
{
    auto data = std::make_shared<Data>();
    data->kind = Kind::Scalar;
    data->text = text;
    data->type = std::move(type);
    return Value(std::move(data));
}

Value Value::bytes(const QByteArray &bytes)
{
    auto data = std::make_shared<Data>();
    data->kind = Kind::Bytes;
    data->bytes = bytes;
    data->type = xsdType(QStringLiteral("base64Binary"));
    return Value(std::move(data));
}

Value Value::structure(QName type, QList<Field> fields)
{
    auto data = std::make_shared<Data>();
    data->kind = Kind::Struct;
    data->type = std::move(type);
    data->items.reserve(fields.size());
    for (const Field &f : fields)
        data->items.append(f.second);
    data->fields = std::move(fields);
    return Value(std::move(data));
}

Value Value::array(QName type, QName itemType, QList<Value> items)
{
    auto data = std::make_shared<Data>();
    data->kind = Kind::Array;
    data->type = type.isEmpty() ? QName{kSoapEncNs, QStringLiteral("Array")} : std::move(type);
    data->itemType = std::move(itemType);
    data->items = std::move(items);
    return Value(std::move(data));
}

Value Value::stringArray(QName type, const QStringList &items)
{
    QList<Value> values;
    values.reserve(items.size());
    for (const QString &s : items)
        values.append(string(s));
    return array(std::move(type), xsdType(QStringLiteral("string")), std::move(values));
}

Value::Kind Value::kind() const
{
    return d ? d->kind : Kind::Nil;
}

QName Value::type() const
{
    return d ? d->type : QName{};
}

QString Value::toString() const
{
    switch (kind()) {
    case Kind::Scalar:
        return d->text;
    case Kind::Bytes:
        return QString::fromLatin1(d->bytes.toBase64());
    default:
        return {};
    }
}

qint64 Value::toInt(bool *ok) const
{
    const QString text = toString().trimmed();
    if (text.isEmpty()) {
        if (ok)
            *ok = true;
        return 0;
    }
    return text.toLongLong(ok);
}

bool Value::toBool() const
{
    const QString text = toString().trimmed();
    return text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || text == QLatin1String("1");
}

double Value::toDouble(bool *ok) const
{
    const QString text = toString().trimmed();
    if (ok)
        *ok = true;
    if (text.isEmpty())
        return 0;
    if (text == QLatin1String("INF"))
        return std::numeric_limits<double>::infinity();
    if (text == QLatin1String("-INF"))
        return -std::numeric_limits<double>::infinity();
    if (text == QLatin1String("NaN"))
        return std::numeric_limits<double>::quiet_NaN();
    return text.toDouble(ok);
}

QDateTime Value::toDateTime() const
{
    return kind() == Kind::Scalar ? parseDateTime(d->text) : QDateTime();
}

QByteArray Value::toBytes() const
{
    switch (kind()) {
    case Kind::Bytes:
        return d->bytes;
    case Kind::Scalar:
        return d->text.toUtf8();
    default:
        return {};
    }
}

const QList<Value::Field> &Value::fields() const
{
    return kind() == Kind::Struct ? d->fields : kNoFields;
}

Value Value::field(const QString &name) const
{
    for (const Field &f : fields()) {
        if (f.first == name)
            return f.second;
    }
    return {};
}

const QList<Value> &Value::items() const
{
    return kind() == Kind::Array || kind() == Kind::Struct ? d->items : kNoItems;
}

QName Value::itemType() const
{
    return kind() == Kind::Array ? d->itemType : QName{};
}

QStringList Value::toStringList() const
{
    QStringList list;
    list.reserve(items().size());
    for (const Value &v : items())
        list.append(v.toString());
    return list;
}

const QList<Attribute> &Value::attributes() const
{
    return d ? d->attributes : kNoAttributes;
}

Value Value::withAttribute(Attribute a) const
{
    auto data = d ? std::make_shared<Data>(*d) : std::make_shared<Data>();
    for (Attribute &existing : data->attributes) {
        if (existing.ns == a.ns && existing.name == a.name) {
            existing.value = std::move(a.value);
            return Value(std::move(data));
        }
    }
    data->attributes.append(std::move(a));
    return Value(std::move(data));
}

} // namespace soap
