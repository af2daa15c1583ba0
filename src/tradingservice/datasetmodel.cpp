#include "datasetmodel.h"

#include <QDate>
#include <QDateTime>
#include <QItemSelectionModel>
#include <QTime>

namespace tradingservice {

namespace {

const QLocale &russian()
{
    static const QLocale locale = [] {
        QLocale l(QLocale::Russian, QLocale::Belarus);
        // Codes and numbers in these lists read better without thousands separators.
        l.setNumberOptions(QLocale::OmitGroupSeparator);
        return l;
    }();
    return locale;
}

bool isNumeric(FieldKind k)
{
    return k == FieldKind::Int || k == FieldKind::UInt || k == FieldKind::Float || k == FieldKind::Bcd;
}

bool sameValue(const QVariant &a, const QVariant &b, FieldKind kind)
{
    if (!a.isValid() || !b.isValid())
        return a.isValid() == b.isValid();
    if (isNumeric(kind))
        return a.toDouble() == b.toDouble();
    if (kind == FieldKind::Bool)
        return a.toBool() == b.toBool();
    return a.toString() == b.toString();
}

} // namespace

DataSetModel::DataSetModel(ClientDataSet *dataSet, QObject *parent)
    : QAbstractTableModel(parent), m_dataSet(dataSet)
{
    connect(dataSet, &ClientDataSet::aboutToReset, this, [this] { beginResetModel(); });
    connect(dataSet, &ClientDataSet::reset, this, [this] {
        rebuildColumns();
        endResetModel();
    });
    connect(dataSet, &QObject::destroyed, this, [this] {
        beginResetModel();
        m_columnFields.clear();
        endResetModel();
    });
    connect(dataSet, &ClientDataSet::valueChanged, this, [this](int row, int field) {
        for (int c = 0; c < m_columnFields.size(); ++c) {
            if (m_columnFields.at(c) == field)
                emit dataChanged(index(row, c), index(row, c));
        }
    });
    connect(dataSet, &ClientDataSet::valuesChanged, this, [this](int field) {
        for (int c = 0; c < m_columnFields.size(); ++c) {
            if (m_columnFields.at(c) == field && rowCount() > 0)
                emit dataChanged(index(0, c), index(rowCount() - 1, c));
        }
    });
    rebuildColumns();
}

void DataSetModel::rebuildColumns()
{
    m_columnFields.clear();
    if (!m_dataSet)
        return;
    if (m_columns.isEmpty()) {
        for (int f = 0; f < m_dataSet->fieldCount(); ++f)
            m_columnFields.append(f);
    } else {
        for (const QString &name : std::as_const(m_columns))
            m_columnFields.append(m_dataSet->fieldIndex(name));
    }
}

void DataSetModel::setColumns(const QStringList &fields)
{
    beginResetModel();
    m_columns = fields;
    rebuildColumns();
    endResetModel();
}

void DataSetModel::setCaption(const QString &field, const QString &caption)
{
    m_captions.insert(field.toLower(), caption);
    const int column = columnOfField(field);
    if (column >= 0)
        emit headerDataChanged(Qt::Horizontal, column, column);
}

void DataSetModel::setCheckField(const QString &field, const QVariant &checked, const QVariant &unchecked)
{
    m_checkFields.insert(field.toLower(), {checked, unchecked});
    const int column = columnOfField(field);
    if (column >= 0 && rowCount() > 0)
        emit dataChanged(index(0, column), index(rowCount() - 1, column));
}

int DataSetModel::fieldOfColumn(int column) const
{
    return column >= 0 && column < m_columnFields.size() ? m_columnFields.at(column) : -1;
}

int DataSetModel::columnOfField(const QString &field) const
{
    if (!m_dataSet)
        return -1;
    const int f = m_dataSet->fieldIndex(field);
    if (f < 0)
        return -1;
    return int(m_columnFields.indexOf(f));
}

std::optional<DataSetModel::CheckRule> DataSetModel::checkRule(int field) const
{
    const FieldDef &def = m_dataSet->fieldDef(field);
    const auto it = m_checkFields.constFind(def.name.toLower());
    if (it != m_checkFields.constEnd())
        return *it;
    if (def.kind == FieldKind::Bool && m_dataSet->isLocalField(field))
        return CheckRule{true, false};
    return std::nullopt;
}

void DataSetModel::followSelection(QItemSelectionModel *selection)
{
    connect(selection, &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current, const QModelIndex &) {
                if (m_syncing || !m_dataSet || !current.isValid() ||
                    current.row() >= m_dataSet->recordCount())
                    return;
                m_syncing = true;
                m_dataSet->setCurrentRow(current.row());
                m_syncing = false;
            });
    connect(
        m_dataSet, &ClientDataSet::currentRowChanged, this, [this, selection = QPointer(selection)](int row) {
            if (m_syncing || !selection)
                return;
            m_syncing = true;
            if (row < 0 || row >= rowCount())
                selection->clearCurrentIndex();
            else if (selection->currentIndex().row() != row)
                selection->setCurrentIndex(index(row, std::max(0, selection->currentIndex().column())),
                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            m_syncing = false;
        });
}

int DataSetModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !m_dataSet)
        return 0;
    return m_dataSet->recordCount();
}

int DataSetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columnFields.size());
}

QString DataSetModel::formatValue(const QVariant &v, const FieldDef &field)
{
    if (!v.isValid())
        return {};
    switch (field.kind) {
    case FieldKind::Int:
        return russian().toString(v.toLongLong());
    case FieldKind::UInt:
        return russian().toString(v.toULongLong());
    case FieldKind::Float:
    case FieldKind::Bcd:
        return russian().toString(v.toDouble(), 'g', 15);
    case FieldKind::Bool:
        return v.toBool() ? QStringLiteral("Да") : QStringLiteral("Нет");
    case FieldKind::Date:
        return v.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    case FieldKind::Time:
        return v.toTime().toString(QStringLiteral("HH:mm:ss"));
    case FieldKind::DateTime: {
        const QDateTime dt = v.toDateTime();
        if (dt.time() == QTime(0, 0))
            return dt.toString(QStringLiteral("dd.MM.yyyy"));
        return dt.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    }
    default:
        if (v.typeId() == QMetaType::QByteArray)
            return QStringLiteral("(двоичные данные)");
        return v.toString();
    }
}

QVariant DataSetModel::data(const QModelIndex &index, int role) const
{
    if (!m_dataSet || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const int field = fieldOfColumn(index.column());
    if (field < 0)
        return role == Qt::DisplayRole ? QVariant(QString()) : QVariant();
    const int row = index.row();
    switch (role) {
    case Qt::DisplayRole: {
        if (checkRule(field))
            return {};
        if (const auto decoder = m_dataSet->displayDecoder(field))
            return decoder(*m_dataSet, row);
        return formatValue(m_dataSet->value(row, field), m_dataSet->fieldDef(field));
    }
    case Qt::EditRole:
    case RawValueRole:
        return m_dataSet->value(row, field);
    case Qt::ToolTipRole:
        if (m_dataSet->displayDecoder(field))
            return formatValue(m_dataSet->value(row, field), m_dataSet->fieldDef(field));
        return {};
    case Qt::CheckStateRole: {
        const auto rule = checkRule(field);
        if (!rule)
            return {};
        const bool checked =
            sameValue(m_dataSet->value(row, field), rule->checked, m_dataSet->fieldDef(field).kind);
        return checked ? Qt::Checked : Qt::Unchecked;
    }
    case Qt::TextAlignmentRole:
        if (isNumeric(m_dataSet->fieldDef(field).kind) && !m_dataSet->displayDecoder(field))
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    default:
        return {};
    }
}

bool DataSetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!m_dataSet || role != Qt::CheckStateRole ||
        !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return false;
    const int field = fieldOfColumn(index.column());
    if (field < 0)
        return false;
    const auto rule = checkRule(field);
    if (!rule)
        return false;
    const bool checked = value.toInt() == Qt::Checked;
    m_dataSet->setValue(index.row(), field, checked ? rule->checked : rule->unchecked);
    return true;
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical)
        return role == Qt::DisplayRole && section >= 0 && section < rowCount() ? QVariant(section + 1)
                                                                               : QVariant();
    if (section < 0 || section >= m_columnFields.size())
        return {};
    const int field = fieldOfColumn(section);
    const QString name = field >= 0 ? m_dataSet->fieldName(field) : m_columns.value(section);
    switch (role) {
    case Qt::DisplayRole:
        return m_captions.value(name.toLower(), name);
    case FieldNameRole:
        return name;
    default:
        return {};
    }
}

Qt::ItemFlags DataSetModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    const int field = fieldOfColumn(index.column());
    if (field >= 0 && checkRule(field))
        f |= Qt::ItemIsUserCheckable;
    return f;
}

} // namespace tradingservice
