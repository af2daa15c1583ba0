#include "clientdataset.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>

#include <algorithm>
#include <cmath>

namespace tradingservice {

namespace {

quint64 editKey(int sourceRow, int field)
{
    return (quint64(quint32(sourceRow)) << 16) | quint16(field);
}

bool isNumeric(FieldKind k)
{
    return k == FieldKind::Int || k == FieldKind::UInt || k == FieldKind::Float || k == FieldKind::Bcd;
}

bool isText(const FieldDef &f)
{
    return f.kind == FieldKind::String || f.kind == FieldKind::WideString || f.isMemo();
}

std::optional<double> parseNumber(const QString &text)
{
    const QString t = text.trimmed();
    bool ok = false;
    double v = QLocale::c().toDouble(t, &ok);
    if (!ok) {
        QString dotted = t;
        dotted.replace(u',', u'.');
        v = QLocale::c().toDouble(dotted, &ok);
    }
    return ok ? std::optional<double>(v) : std::nullopt;
}

std::optional<double> toNumber(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::QString:
        return parseNumber(v.toString());
    case QMetaType::QByteArray:
        return parseNumber(QString::fromLatin1(v.toByteArray()));
    default: {
        bool ok = false;
        const double d = v.toDouble(&ok);
        return ok ? std::optional<double>(d) : std::nullopt;
    }
    }
}

QDateTime parseDateTime(const QString &text)
{
    static const char *const formats[] = {"dd.MM.yyyy H:mm:ss", "dd.MM.yyyy H:mm",     "dd.MM.yyyy",
                                          "d.M.yyyy",           "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-dd"};
    for (const char *f : formats) {
        const QDateTime dt = QDateTime::fromString(text.trimmed(), QString::fromLatin1(f));
        if (dt.isValid())
            return dt;
    }
    return {};
}

QDateTime toDateTime(const QVariant &v)
{
    if (v.typeId() == QMetaType::QString)
        return parseDateTime(v.toString());
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().startOfDay();
    return v.toDateTime();
}

// A value given by the program, converted to the field's kind; nullopt when it does not fit.
std::optional<QVariant> convertToField(const QVariant &v, const FieldDef &f)
{
    if (!v.isValid())
        return QVariant();
    switch (f.kind) {
    case FieldKind::Int:
    case FieldKind::UInt: {
        const auto d = toNumber(v);
        if (!d || std::nearbyint(*d) != *d || std::abs(*d) > 9.2e18)
            return std::nullopt;
        return QVariant(qlonglong(*d));
    }
    case FieldKind::Float:
    case FieldKind::Bcd: {
        const auto d = toNumber(v);
        return d ? std::optional<QVariant>(QVariant(*d)) : std::nullopt;
    }
    case FieldKind::Bool:
        if (v.typeId() == QMetaType::QString) {
            const QString t = v.toString().trimmed().toLower();
            if (t == u"true" || t == u"1")
                return QVariant(true);
            if (t == u"false" || t == u"0")
                return QVariant(false);
            return std::nullopt;
        }
        return QVariant(v.toBool());
    case FieldKind::Date: {
        const QDateTime dt = toDateTime(v);
        return dt.isValid() ? std::optional<QVariant>(QVariant(dt.date())) : std::nullopt;
    }
    case FieldKind::DateTime: {
        const QDateTime dt = toDateTime(v);
        return dt.isValid() ? std::optional<QVariant>(QVariant(dt)) : std::nullopt;
    }
    case FieldKind::Time: {
        const QTime t = v.typeId() == QMetaType::QString
                            ? QTime::fromString(v.toString().trimmed(), QStringLiteral("H:mm:ss"))
                            : v.toTime();
        return t.isValid() ? std::optional<QVariant>(QVariant(t)) : std::nullopt;
    }
    case FieldKind::String:
    case FieldKind::WideString:
        return QVariant(v.toString());
    case FieldKind::Bytes:
        if (f.isMemo())
            return QVariant(v.toString());
        return QVariant(v.toByteArray());
    default:
        return v;
    }
}

} // namespace

struct ClientDataSet::Fetched {
    DataPacket packet;
    QList<FieldDef> fields;
    int packetFieldCount = 0;
    QHash<QString, int> index;
    QList<QVariant> localInitial;
    DataSetFilter filter;
};

ClientDataSet::ClientDataSet(const QString &name, QObject *parent) : QObject(parent)
{
    setObjectName(name);
}

ClientDataSet::~ClientDataSet() = default;

void ClientDataSet::addLocalField(const QString &name, FieldKind kind, const QVariant &initial)
{
    LocalField f;
    f.def.name = name;
    f.def.kind = kind;
    m_localDefs.append(f);
    m_localDefs.last().initial = convertToField(initial, f.def).value_or(QVariant());
}

void ClientDataSet::setDisplayDecoder(const QString &field, DisplayDecoder decoder)
{
    m_decoders.insert(field.toLower(), std::move(decoder));
    bindDecoders();
}

ClientDataSet::DisplayDecoder ClientDataSet::displayDecoder(int field) const
{
    return field >= 0 && field < m_fieldDecoders.size() ? m_fieldDecoders.at(field) : DisplayDecoder();
}

void ClientDataSet::bindDecoders()
{
    m_fieldDecoders.clear();
    for (const FieldDef &f : std::as_const(m_fields))
        m_fieldDecoders.append(m_decoders.value(f.name.toLower()));
}

// --- fetching ---------------------------------------------------------------------------

ClientDataSet::Fetched ClientDataSet::fetchPacket() const
{
    if (!m_source)
        throw DataSetError(QStringLiteral("Набор данных «%1» не подключен к серверу.").arg(name()));
    if (m_provider.isEmpty())
        throw DataSetError(QStringLiteral("Для набора данных «%1» не задан поставщик данных.").arg(name()));
    const std::optional<QString> ownerData = m_ownerData ? m_ownerData() : std::nullopt;

    Fetched f;
    f.packet = m_source->fetch(m_provider, ownerData);
    f.fields = f.packet.fields();
    f.packetFieldCount = int(f.fields.size());
    for (int i = 0; i < f.packetFieldCount; ++i)
        f.index.insert(f.fields.at(i).name.toLower(), i);
    for (const LocalField &local : m_localDefs) {
        const QString key = local.def.name.toLower();
        if (f.index.contains(key))
            continue;
        f.index.insert(key, int(f.fields.size()));
        f.fields.append(local.def);
        f.localInitial.append(local.initial);
    }
    f.filter = m_filter;
    if (m_filtered) {
        QList<DataSetFilter::Field> bindFields;
        for (const FieldDef &fd : std::as_const(f.fields))
            bindFields.append({fd.name, fd.kind, fd.subtype});
        f.filter.bind(bindFields, name());
    }
    return f;
}

void ClientDataSet::commit(Fetched &&f)
{
    m_packet = std::move(f.packet);
    m_fields = std::move(f.fields);
    m_packetFieldCount = f.packetFieldCount;
    m_fieldIndex = std::move(f.index);
    m_localInitial = std::move(f.localInitial);
    m_filter = std::move(f.filter);
    m_edits.clear();
    m_editedFields.clear();
    m_active = true;
    bindDecoders();
    m_view = buildView(m_filter, m_filtered);
}

void ClientDataSet::open()
{
    if (m_active)
        return;
    Fetched f = fetchPacket();
    emit aboutToReset();
    commit(std::move(f));
    moveTo(m_view.isEmpty() ? -1 : 0, true, m_view.isEmpty());
    emit reset();
    emit opened();
    emit fetched();
    emit currentRowChanged(m_current);
}

void ClientDataSet::refresh()
{
    if (!m_active) {
        open();
        return;
    }
    Fetched f = fetchPacket();
    const int previous = m_current;
    emit aboutToReset();
    commit(std::move(f));
    if (m_view.isEmpty())
        moveTo(-1, true, true);
    else
        moveTo(std::clamp(previous, 0, int(m_view.size()) - 1), false, false);
    emit reset();
    emit refreshed();
    emit fetched();
    emit currentRowChanged(m_current);
}

void ClientDataSet::reopen()
{
    if (!m_active) {
        open();
        return;
    }
    Fetched f = fetchPacket();
    close();
    emit aboutToReset();
    commit(std::move(f));
    moveTo(m_view.isEmpty() ? -1 : 0, true, m_view.isEmpty());
    emit reset();
    emit opened();
    emit fetched();
    emit currentRowChanged(m_current);
}

void ClientDataSet::close()
{
    if (!m_active)
        return;
    emit aboutToReset();
    m_active = false;
    m_packet = DataPacket();
    m_fields.clear();
    m_packetFieldCount = 0;
    m_fieldIndex.clear();
    m_localInitial.clear();
    m_edits.clear();
    m_editedFields.clear();
    m_view.clear();
    m_fieldDecoders.clear();
    moveTo(-1, true, true);
    emit reset();
    emit closed();
    emit currentRowChanged(m_current);
}

void ClientDataSet::setActive(bool active)
{
    if (active)
        open();
    else
        close();
}

void ClientDataSet::emptyDataSet()
{
    if (!m_active)
        return;
    emit aboutToReset();
    m_packet = DataPacket(m_packet.fields());
    m_edits.clear();
    m_editedFields.clear();
    m_view.clear();
    moveTo(-1, true, true);
    emit reset();
    emit currentRowChanged(m_current);
}

// --- fields and values -------------------------------------------------------------------

int ClientDataSet::fieldIndex(const QString &name) const
{
    return m_fieldIndex.value(name.toLower(), -1);
}

int ClientDataSet::fieldByName(const QString &name) const
{
    const int i = fieldIndex(name);
    if (i < 0)
        throw DataSetError(
            QStringLiteral("Поле «%1» не найдено в наборе данных «%2».").arg(name, this->name()));
    return i;
}

void ClientDataSet::checkRow(int row) const
{
    if (row < 0 || row >= m_view.size())
        throw DataSetError(
            QStringLiteral("Строка %1 отсутствует в наборе данных «%2».").arg(row).arg(name()));
}

QVariant ClientDataSet::sourceValue(int sourceRow, int field) const
{
    if (!m_edits.isEmpty()) {
        const auto it = m_edits.constFind(editKey(sourceRow, field));
        if (it != m_edits.constEnd())
            return *it;
    }
    if (field < m_packetFieldCount)
        return m_packet.value(sourceRow, field);
    return m_localInitial.at(field - m_packetFieldCount);
}

QVariant ClientDataSet::value(int row, int field) const
{
    checkRow(row);
    if (field < 0 || field >= m_fields.size())
        throw DataSetError(
            QStringLiteral("Поле номер %1 отсутствует в наборе данных «%2».").arg(field).arg(name()));
    return sourceValue(m_view.at(row), field);
}

QVariant ClientDataSet::value(const QString &field) const
{
    // Reading a closed or empty dataset gives nulls, as the forms expect while lists are
    // still closed.
    if (m_current < 0)
        return {};
    return value(m_current, fieldByName(field));
}

QString ClientDataSet::valueText(const QVariant &v, FieldKind kind)
{
    if (!v.isValid())
        return {};
    switch (kind) {
    case FieldKind::Float:
    case FieldKind::Bcd: {
        const double d = v.toDouble();
        if (std::nearbyint(d) == d && std::abs(d) < 1e15)
            return QString::number(qint64(d));
        return QString::number(d, 'g', 15);
    }
    case FieldKind::Bool:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case FieldKind::Date:
        return v.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    case FieldKind::Time:
        return v.toTime().toString(QStringLiteral("H:mm:ss"));
    case FieldKind::DateTime: {
        const QDateTime dt = v.toDateTime();
        if (dt.time() == QTime(0, 0))
            return dt.toString(QStringLiteral("dd.MM.yyyy"));
        return dt.toString(QStringLiteral("dd.MM.yyyy H:mm:ss"));
    }
    default:
        if (v.typeId() == QMetaType::QByteArray)
            return QString::fromLatin1(v.toByteArray());
        return v.toString();
    }
}

QString ClientDataSet::asString(int row, const QString &field) const
{
    const int f = fieldByName(field);
    return valueText(value(row, f), m_fields.at(f).kind);
}

QString ClientDataSet::asString(const QString &field) const
{
    return m_current < 0 ? QString() : asString(m_current, field);
}

qint64 ClientDataSet::asInt(int row, const QString &field) const
{
    const int f = fieldByName(field);
    const QVariant v = value(row, f);
    if (!v.isValid())
        return 0;
    const FieldKind kind = m_fields.at(f).kind;
    if (kind == FieldKind::Int || kind == FieldKind::UInt)
        return v.toLongLong();
    if (kind == FieldKind::Bool)
        return v.toBool() ? 1 : 0;
    const auto d = isNumeric(kind) || isText(m_fields.at(f)) ? toNumber(v) : std::nullopt;
    if (!d || std::abs(*d) > 9.2e18)
        throw DataSetError(QStringLiteral("Значение «%1» поля «%2» не является целым числом.")
                               .arg(valueText(v, kind), m_fields.at(f).name));
    return qRound64(*d);
}

qint64 ClientDataSet::asInt(const QString &field) const
{
    return m_current < 0 ? 0 : asInt(m_current, field);
}

double ClientDataSet::asDouble(int row, const QString &field) const
{
    const int f = fieldByName(field);
    const QVariant v = value(row, f);
    if (!v.isValid())
        return 0;
    const FieldKind kind = m_fields.at(f).kind;
    if (kind == FieldKind::Bool)
        return v.toBool() ? 1 : 0;
    const auto d = isNumeric(kind) || isText(m_fields.at(f)) ? toNumber(v) : std::nullopt;
    if (!d)
        throw DataSetError(QStringLiteral("Значение «%1» поля «%2» не является числом.")
                               .arg(valueText(v, kind), m_fields.at(f).name));
    return *d;
}

double ClientDataSet::asDouble(const QString &field) const
{
    return m_current < 0 ? 0 : asDouble(m_current, field);
}

QString ClientDataSet::displayText(int row, int field) const
{
    if (const DisplayDecoder decoder = displayDecoder(field))
        return decoder(*this, row);
    return valueText(value(row, field), m_fields.at(field).kind);
}

void ClientDataSet::setValue(int row, int field, const QVariant &value)
{
    checkRow(row);
    if (field < 0 || field >= m_fields.size())
        throw DataSetError(
            QStringLiteral("Поле номер %1 отсутствует в наборе данных «%2».").arg(field).arg(name()));
    const FieldDef &f = m_fields.at(field);
    const auto converted = convertToField(value, f);
    if (!converted)
        throw DataSetError(
            QStringLiteral("Значение «%1» не подходит к полю «%2».").arg(value.toString(), f.name));
    m_edits.insert(editKey(m_view.at(row), field), *converted);
    m_editedFields.insert(field);
    emit valueChanged(row, field);
}

void ClientDataSet::setValues(const QList<int> &rows, int field, const QVariant &value)
{
    if (field < 0 || field >= m_fields.size())
        throw DataSetError(
            QStringLiteral("Поле номер %1 отсутствует в наборе данных «%2».").arg(field).arg(name()));
    for (int row : rows)
        checkRow(row);
    const FieldDef &f = m_fields.at(field);
    const auto converted = convertToField(value, f);
    if (!converted)
        throw DataSetError(
            QStringLiteral("Значение «%1» не подходит к полю «%2».").arg(value.toString(), f.name));
    if (rows.isEmpty())
        return;
    m_edits.reserve(m_edits.size() + rows.size());
    for (int row : rows)
        m_edits.insert(editKey(m_view.at(row), field), *converted);
    m_editedFields.insert(field);
    emit valuesChanged(field);
}

void ClientDataSet::setValue(const QString &field, const QVariant &value)
{
    if (m_current < 0)
        throw DataSetError(QStringLiteral("В наборе данных «%1» нет текущей строки.").arg(name()));
    setValue(m_current, fieldByName(field), value);
}

// --- navigation ---------------------------------------------------------------------------

void ClientDataSet::moveTo(int row, bool bof, bool eof)
{
    m_current = row;
    m_bof = bof;
    m_eof = eof;
}

void ClientDataSet::setCurrentRow(int row)
{
    checkRow(row);
    const bool changed = row != m_current;
    moveTo(row, false, false);
    if (changed)
        emit currentRowChanged(row);
}

void ClientDataSet::first()
{
    const int before = m_current;
    moveTo(m_view.isEmpty() ? -1 : 0, true, m_view.isEmpty());
    if (m_current != before)
        emit currentRowChanged(m_current);
}

void ClientDataSet::last()
{
    const int before = m_current;
    moveTo(int(m_view.size()) - 1, m_view.isEmpty(), true);
    if (m_current != before)
        emit currentRowChanged(m_current);
}

void ClientDataSet::next()
{
    if (m_current + 1 < m_view.size()) {
        moveTo(m_current + 1, false, false);
        emit currentRowChanged(m_current);
    } else {
        m_eof = true;
    }
}

void ClientDataSet::prior()
{
    if (m_current > 0) {
        moveTo(m_current - 1, false, false);
        emit currentRowChanged(m_current);
    } else {
        m_bof = true;
    }
}

bool ClientDataSet::locate(const QString &field, const QVariant &key, LocateOptions options)
{
    if (!m_active)
        return false;
    const int f = fieldByName(field);
    const FieldDef &def = m_fields.at(f);
    const Qt::CaseSensitivity cs =
        options.testFlag(CaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;

    std::function<bool(const QVariant &)> matches;
    if (!key.isValid()) {
        matches = [](const QVariant &v) { return !v.isValid(); };
    } else if (isText(def)) {
        const QString k = key.toString();
        if (options.testFlag(PartialKey))
            matches = [k, cs](const QVariant &v) { return v.isValid() && v.toString().startsWith(k, cs); };
        else
            matches = [k, cs](const QVariant &v) { return v.isValid() && v.toString().compare(k, cs) == 0; };
    } else {
        const auto converted = convertToField(key, def);
        if (!converted)
            return false;
        if (isNumeric(def.kind)) {
            const double k = converted->toDouble();
            matches = [k](const QVariant &v) { return v.isValid() && v.toDouble() == k; };
        } else {
            const QVariant k = *converted;
            matches = [k](const QVariant &v) { return v.isValid() && v == k; };
        }
    }
    for (int row = 0; row < m_view.size(); ++row) {
        if (matches(sourceValue(m_view.at(row), f))) {
            setCurrentRow(row);
            return true;
        }
    }
    return false;
}

// --- filter -------------------------------------------------------------------------------

DataSetFilter ClientDataSet::boundFilter(const DataSetFilter &filter) const
{
    DataSetFilter bound = filter;
    QList<DataSetFilter::Field> fields;
    for (const FieldDef &fd : std::as_const(m_fields))
        fields.append({fd.name, fd.kind, fd.subtype});
    bound.bind(fields, name());
    return bound;
}

QList<int> ClientDataSet::buildView(const DataSetFilter &filter, bool filtered) const
{
    QList<int> view;
    const int rows = m_active ? m_packet.rowCount() : 0;
    view.reserve(rows);
    for (int row = 0; row < rows; ++row) {
        if (!filtered || filter.accepts([&](int field) { return sourceValue(row, field); }))
            view.append(row);
    }
    return view;
}

void ClientDataSet::resetView(const DataSetFilter &filter, bool filtered, const QString &text)
{
    emit aboutToReset();
    m_filterText = text;
    m_filter = filter;
    m_filtered = filtered;
    m_view = buildView(m_filter, m_filtered);
    moveTo(m_view.isEmpty() ? -1 : 0, true, m_view.isEmpty());
    emit reset();
    emit filterChanged();
    emit currentRowChanged(m_current);
}

void ClientDataSet::setFilter(const QString &text)
{
    if (text == m_filterText)
        return;
    DataSetFilter parsed = DataSetFilter::parse(text);
    if (m_active && m_filtered)
        parsed = boundFilter(parsed);
    if (!m_active || !m_filtered) {
        m_filterText = text;
        m_filter = parsed;
        emit filterChanged();
        return;
    }
    resetView(parsed, true, text);
}

void ClientDataSet::setFiltered(bool filtered)
{
    if (filtered == m_filtered)
        return;
    if (!m_active) {
        m_filtered = filtered;
        emit filterChanged();
        return;
    }
    resetView(filtered ? boundFilter(m_filter) : m_filter, filtered, m_filterText);
}

void ClientDataSet::applyFilter(const QString &text)
{
    DataSetFilter parsed = DataSetFilter::parse(text);
    if (m_active)
        parsed = boundFilter(parsed);
    if (!m_active) {
        m_filterText = text;
        m_filter = parsed;
        m_filtered = true;
        emit filterChanged();
        return;
    }
    resetView(parsed, true, text);
}

} // namespace tradingservice
