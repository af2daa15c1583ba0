/*
 * Gives row-by-row access to one dataset field and a case-blind order for texts. The constructor
 * settles where the values come from: the packet's column, addressed through the dataset's view,
 * or a private copy already in view order. The accessors then share one path, from row to storage
 * row to value slot, and test for null before asking for the slot, because a null has none. The
 * text functions share one weight table, built on first use.
 */
#include "fieldreader.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <array>

namespace grid {

using tradingservice::Column;
using tradingservice::FieldKind;
using tradingservice::Storage;

namespace {

const std::array<quint16, 65536> &weights()
{
    static const auto table = [] {
        auto t = std::make_unique<std::array<quint16, 65536>>();
        for (int c = 0; c < 65536; ++c) {
            const char32_t folded = QChar::toCaseFolded(char32_t(c));
            // A fold that leaves the 16-bit range would not fit the table, so such a unit keeps
            // its own code. Surrogate halves are weighed one by one, as units, not as whole
            // characters.
            quint32 w = folded <= 0xFFFF ? folded : quint32(c);
            // "ё" sorts right after "е": every later code moves up by one.
            if (w == 0x451)
                w = 0x436;
            else if (w >= 0x436 && w < 0xFFFF)
                ++w;
            (*t)[std::size_t(c)] = quint16(w);
        }
        return t;
    }();
    return *table;
}

} // namespace

const quint16 *collationWeights()
{
    return weights().data();
}

quint16 collationWeight(char16_t c)
{
    return weights()[c];
}

// The first pair of units with different weights decides; then the shorter text comes first;
// `exact` matters last. So "Ель" sorts before "ёлка" (0x435 against 0x436), and "ЕЛЬ" equals "ель"
// unless `exact` is set.
int compareTexts(QStringView a, QStringView b, bool exact)
{
    const auto &w = weights();
    const qsizetype n = std::min(a.size(), b.size());
    const char16_t *pa = a.utf16();
    const char16_t *pb = b.utf16();
    for (qsizetype i = 0; i < n; ++i) {
        if (pa[i] == pb[i])
            continue;
        const int d = int(w[pa[i]]) - int(w[pb[i]]);
        if (d)
            return d;
    }
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    if (!exact)
        return 0;
    return a.compare(b, Qt::CaseSensitive);
}

bool sameText(QStringView a, QStringView b)
{
    return a.size() == b.size() && compareTexts(a, b) == 0;
}

FieldReader::FieldReader(const tradingservice::ClientDataSet &dataSet, int field)
    : m_dataSet(&dataSet), m_def(&dataSet.fieldDef(field)), m_rows(dataSet.recordCount())
{
    const Storage storage = tradingservice::storageOf(*m_def);
    m_domain = storage == Storage::Int || storage == Storage::Real ? ValueDomain::Number : ValueDomain::Text;
    m_direct = !dataSet.isLocalField(field) && !dataSet.fieldEdited(field);
    if (m_direct) {
        m_column = &tradingservice::PacketAccess::data(dataSet.packet()).columns[std::size_t(field)];
        if (m_column->storage == Storage::Bytes)
            m_direct = false; // shown as text: copied below
        else
            return;
    }
    // Local or edited fields (ticks), and BLOBs: a copy in the view's order.
    m_copy = std::make_unique<Column>();
    m_copy->storage = storage == Storage::Bytes ? Storage::Text : storage;
    for (int row = 0; row < m_rows; ++row) {
        const QVariant v = dataSet.value(row, field);
        // A null gets a mark but no value, so the value arrays can hold fewer entries than there
        // are rows; slot() finds the entry of a row.
        if (!v.isValid()) {
            m_copy->setNull(row);
            continue;
        }
        switch (m_copy->storage) {
        case Storage::Int:
            switch (m_def->kind) {
            case FieldKind::Date:
                m_copy->ints.push_back(tradingservice::dayNumber(v.toDate()));
                break;
            case FieldKind::DateTime:
                m_copy->ints.push_back(tradingservice::msFromDateTime(v.toDateTime()));
                break;
            case FieldKind::Time:
                m_copy->ints.push_back(v.toTime().msecsSinceStartOfDay());
                break;
            case FieldKind::Bool:
                m_copy->ints.push_back(v.toBool() ? 1 : 0);
                break;
            default:
                m_copy->ints.push_back(v.toLongLong());
            }
            break;
        case Storage::Real:
            m_copy->reals.push_back(v.toDouble());
            break;
        default:
            m_copy->appendText(tradingservice::ClientDataSet::valueText(v, m_def->kind));
        }
    }
    m_copy->endRows(quint32(m_rows));
    m_column = m_copy.get();
}

bool FieldReader::isBlank(int row) const
{
    const int r = storageRow(row);
    if (m_column->isNull(r))
        return true;
    const std::size_t s = m_column->slot(r);
    // A number is blank only when null: 0 is a value. A text is also blank when its slot ends
    // where it starts.
    return m_domain == ValueDomain::Text && m_column->start(s) == m_column->ends[s];
}

double FieldReader::number(int row) const
{
    const int r = storageRow(row);
    if (m_column->isNull(r))
        return 0;
    const std::size_t s = m_column->slot(r);
    // Integers beyond 2^53 can lose their last digits as a double; integer() returns them whole.
    return m_column->storage == Storage::Int ? double(m_column->ints[s]) : m_column->reals[s];
}

QStringView FieldReader::text(int row) const
{
    const int r = storageRow(row);
    if (m_column->isNull(r))
        return {};
    const std::size_t s = m_column->slot(r);
    const quint32 start = m_column->start(s);
    // The view points into the column's buffer without a copy, so it must not outlive the reader
    // or the packet's data.
    return QStringView(m_column->text.data() + start, qsizetype(m_column->ends[s] - start));
}

} // namespace grid
