#pragma once

#include "tradingservice/clientdataset.h"
#include "tradingservice/packetstorage.h"

#include <QStringView>

#include <memory>
#include <vector>

namespace grid {

// How the grid compares the values of a field.
enum class ValueDomain {
    Number, // integers, reals, Booleans (0/1), dates and times (as their day or millisecond counts)
    Text,   // texts, by the collation below
};

// One field of a client dataset, read for many rows of its view without a QVariant per cell:
// straight from the packet's column storage, or, for local and locally edited fields, from a
// copy of the values taken when the reader is made. A reader is valid until the dataset's
// rows, fields, view or values change.
class FieldReader {
public:
    FieldReader(const tradingservice::ClientDataSet &dataSet, int field);

    const tradingservice::FieldDef &def() const { return *m_def; }
    ValueDomain domain() const { return m_domain; }
    int rowCount() const { return m_rows; }

    bool isNull(int row) const { return m_column->isNull(storageRow(row)); }
    // Null or an empty text.
    bool isBlank(int row) const;
    double number(int row) const; // Number domain; 0 for null
    qint64 integer(int row) const // 0 for null
    {
        const int r = storageRow(row);
        return m_column->isNull(r) ? 0 : m_column->ints[m_column->slot(r)];
    }
    bool isIntegral() const { return m_column->storage == tradingservice::Storage::Int; }
    QStringView text(int row) const; // Text domain; empty for null

private:
    // The row of the column storage; a null cell there has no value slot.
    int storageRow(int row) const { return m_direct ? m_dataSet->sourceRow(row) : row; }

    const tradingservice::ClientDataSet *m_dataSet;
    const tradingservice::FieldDef *m_def;
    const tradingservice::Column *m_column = nullptr;
    std::unique_ptr<tradingservice::Column> m_copy;
    ValueDomain m_domain = ValueDomain::Text;
    bool m_direct = true;
    int m_rows = 0;
};

// The order of texts in grids: letters without regard to case, "ё" right after "е", digits
// before letters, Latin before Cyrillic.
quint16 collationWeight(char16_t c);
const quint16 *collationWeights(); // the weight of every UTF-16 unit, for tight loops
// Negative, zero or positive; equal weights fall back to the exact characters only when
// `exact` is set.
int compareTexts(QStringView a, QStringView b, bool exact = false);
// Equal by the collation (no case).
bool sameText(QStringView a, QStringView b);

} // namespace grid
