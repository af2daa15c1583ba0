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

// A text to sort: its characters, the row, its place before sorting, and the collation weights
// of four characters from the depth being sorted on.
struct TextEntry {
    const char16_t *text;
    int length;
    int row;
    int place;
    quint64 key = 0;
};

constexpr int kKeyChars = 4;

// The weight of the character at depth, 0 past the end.
inline quint64 weightAt(const quint16 *w, const TextEntry &e, int depth)
{
    return depth < e.length ? std::min<quint64>(quint64(w[e.text[depth]]) + 1, 0xFFFF) : 0;
}

void fillKeys(const quint16 *w, TextEntry *a, int n, int depth)
{
    for (int i = 0; i < n; ++i) {
        quint64 key = 0;
        for (int k = 0; k < kKeyChars; ++k)
            key = (key << 16) | weightAt(w, a[i], depth + k);
        a[i].key = key;
    }
}

// How many characters from depth on every text of the part has in common with the first (the
// same characters have the same weights), so that shared prefixes are skipped in one pass.
int commonPrefix(const TextEntry *a, int n, int depth)
{
    int common = a[0].length - depth;
    for (int i = 1; i < n && common > 0; ++i) {
        const int length = std::min(common, a[i].length - depth);
        if (length <= 0)
            return 0;
        const char16_t *first = a[0].text + depth;
        const char16_t *other = a[i].text + depth;
        common = int(std::mismatch(first, first + length, other).first - first);
    }
    return std::max(common, 0);
}

// Texts equal by weights: by their exact characters, then by their place.
bool exactLess(const TextEntry &a, const TextEntry &b)
{
    const int c = QStringView(a.text, a.length).compare(QStringView(b.text, b.length), Qt::CaseSensitive);
    return c ? c < 0 : a.place < b.place;
}

bool lessFrom(const quint16 *w, const TextEntry &a, const TextEntry &b, int depth)
{
    for (int d = depth;; ++d) {
        const quint64 wa = weightAt(w, a, d);
        const quint64 wb = weightAt(w, b, d);
        if (wa != wb)
            return wa < wb;
        if (wa == 0)
            return exactLess(a, b);
    }
}

// Three-way radix quicksort on four characters at a time; keys hold the characters at depth.
void radixSort(const quint16 *w, TextEntry *a, int n, int depth)
{
    while (n > 1) {
        if (n < 12) {
            for (int i = 1; i < n; ++i)
                for (int j = i; j > 0 && lessFrom(w, a[j], a[j - 1], depth); --j)
                    std::swap(a[j], a[j - 1]);
            return;
        }
        // Median of three as the pivot.
        const quint64 p0 = a[0].key, p1 = a[n / 2].key, p2 = a[n - 1].key;
        const quint64 pivot = std::max(std::min(p0, p1), std::min(std::max(p0, p1), p2));
        int lt = 0, i = 0, gt = n;
        while (i < gt) {
            const quint64 c = a[i].key;
            if (c < pivot)
                std::swap(a[lt++], a[i++]);
            else if (c > pivot)
                std::swap(a[i], a[--gt]);
            else
                ++i;
        }
        radixSort(w, a, lt, depth);
        if ((pivot & 0xFFFF) == 0) {
            std::sort(a + lt, a + gt, exactLess); // all ended here: equal by weights
        } else {
            const int next = depth + kKeyChars + commonPrefix(a + lt, gt - lt, depth + kKeyChars);
            fillKeys(w, a + lt, gt - lt, next);
            radixSort(w, a + lt, gt - lt, next);
        }
        // The greater part, without a deeper call.
        a += gt;
        n -= gt;
    }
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

    // Texts: three-way radix quicksort on the collation weights, so that the long prefixes bid
    // names share are read once per level instead of once per comparison.
    std::vector<TextEntry> texts;
    std::vector<int> nulls;
    texts.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int row = rows[i];
        if (field.isNull(row)) {
            nulls.push_back(row);
            continue;
        }
        const QStringView t = field.text(row);
        texts.push_back({t.utf16(), int(t.size()), row, int(i), 0});
    }
    fillKeys(collationWeights(), texts.data(), int(texts.size()), 0);
    radixSort(collationWeights(), texts.data(), int(texts.size()), 0);
    if (descending) {
        std::reverse(texts.begin(), texts.end());
        // Equal texts keep their order descending too.
        for (std::size_t i = 0; i < texts.size();) {
            std::size_t j = i + 1;
            while (j < texts.size() && texts[j].length == texts[i].length &&
                   std::equal(texts[i].text, texts[i].text + texts[i].length, texts[j].text))
                ++j;
            std::reverse(texts.begin() + std::ptrdiff_t(i), texts.begin() + std::ptrdiff_t(j));
            i = j;
        }
    }
    std::size_t out = 0;
    if (!descending)
        for (int row : nulls)
            rows[out++] = row;
    for (const TextEntry &e : texts)
        rows[out++] = e.row;
    if (descending)
        for (int row : nulls)
            rows[out++] = row;
}

} // namespace grid
