#include "rowsort.h"

#include "fieldreader.h"

#include <algorithm>
#include <cstdint>

namespace grid {

namespace {

// A sort entry: a key that decides most comparisons, the row, and its place before sorting.
template <typename Key> struct Entry {
    Key key;
    int row;
    int place;
};

// The first four collation weights of a text, so that most comparisons need no text at all.
quint64 prefixKey(QStringView t)
{
    quint64 key = 0;
    for (int i = 0; i < 4; ++i)
        key = (key << 16) | (i < t.size() ? collationWeight(t[i].unicode()) : 0);
    return key;
}

} // namespace

void sortRows(std::vector<int> &rows, const FieldReader &field, bool descending)
{
    const int sign = descending ? -1 : 1;
    if (field.domain() == ValueDomain::Number) {
        // Nulls first: an extra leading key part.
        struct Key {
            bool present;
            double value;
            qint64 integer;
        };
        std::vector<Entry<Key>> entries;
        entries.reserve(rows.size());
        const bool integral = field.isIntegral();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const int row = rows[i];
            const bool present = !field.isNull(row);
            entries.push_back({{present, present && !integral ? field.number(row) : 0,
                                present && integral ? field.integer(row) : 0},
                               row,
                               int(i)});
        }
        std::sort(entries.begin(), entries.end(), [sign, integral](const auto &a, const auto &b) {
            int c = int(a.key.present) - int(b.key.present);
            if (!c) {
                if (integral)
                    c = a.key.integer < b.key.integer ? -1 : a.key.integer > b.key.integer ? 1 : 0;
                else
                    c = a.key.value < b.key.value ? -1 : a.key.value > b.key.value ? 1 : 0;
            }
            if (c)
                return c * sign < 0;
            return a.place < b.place;
        });
        for (std::size_t i = 0; i < rows.size(); ++i)
            rows[i] = entries[i].row;
        return;
    }

    struct Key {
        quint64 prefix;
        bool present;
    };
    std::vector<Entry<Key>> entries;
    entries.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int row = rows[i];
        const bool present = !field.isNull(row);
        entries.push_back({{present ? prefixKey(field.text(row)) : 0, present}, row, int(i)});
    }
    std::sort(entries.begin(), entries.end(), [&field, sign](const auto &a, const auto &b) {
        int c = int(a.key.present) - int(b.key.present);
        if (!c && a.key.prefix != b.key.prefix)
            c = a.key.prefix < b.key.prefix ? -1 : 1;
        if (!c && a.key.present) {
            const QStringView ta = field.text(a.row);
            const QStringView tb = field.text(b.row);
            c = compareTexts(ta.size() > 4 ? ta.mid(4) : QStringView(),
                             tb.size() > 4 ? tb.mid(4) : QStringView());
            if (!c)
                c = compareTexts(ta, tb, true);
        }
        if (c)
            return c * sign < 0;
        return a.place < b.place;
    });
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i] = entries[i].row;
}

} // namespace grid
