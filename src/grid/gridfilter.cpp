/*
 * Implements the filter tree of a grid and its evaluation. A FilterNode tree can be built in code
 * or read from JSON, shown as Russian text, and stored again; it keeps operands as given and
 * checks none of them against a column. CompiledFilter turns such a tree into a flat list of nodes
 * bound to one dataset: it resolves fields, converts operands to the units of the field readers,
 * and throws FilterError for whatever does not fit. After that, accepts() walks the nodes for a
 * row without any parsing, relying on the operand counts checked during construction.
 */
#include "gridfilter.h"

#include "fieldreader.h"

#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTime>

#include <memory>
#include <vector>

namespace grid {

using tradingservice::FieldKind;

// These words go both into the readable filter of FilterNode::text and into the error about a
// missing value. A value outside the enumeration gives an empty string.
QString filterOpText(FilterOp op)
{
    switch (op) {
    case FilterOp::Equal:
        return QStringLiteral("равно");
    case FilterOp::NotEqual:
        return QStringLiteral("не равно");
    case FilterOp::Less:
        return QStringLiteral("меньше");
    case FilterOp::LessOrEqual:
        return QStringLiteral("меньше либо равно");
    case FilterOp::Greater:
        return QStringLiteral("больше");
    case FilterOp::GreaterOrEqual:
        return QStringLiteral("больше либо равно");
    case FilterOp::Like:
        return QStringLiteral("подобно");
    case FilterOp::NotLike:
        return QStringLiteral("не подобно");
    case FilterOp::Between:
        return QStringLiteral("между");
    case FilterOp::NotBetween:
        return QStringLiteral("не между");
    case FilterOp::In:
        return QStringLiteral("в");
    case FilterOp::NotIn:
        return QStringLiteral("не в");
    case FilterOp::Blank:
        return QStringLiteral("пусто");
    case FilterOp::NotBlank:
        return QStringLiteral("не пусто");
    }
    return {};
}

// The count steers two places that must agree: how text() prints the operands and how many of them
// CompiledFilter demands and converts. A new operator that takes other than one operand needs a
// case here, since the default is 1.
int filterOpOperands(FilterOp op)
{
    switch (op) {
    case FilterOp::Blank:
    case FilterOp::NotBlank:
        return 0;
    case FilterOp::Between:
    case FilterOp::NotBetween:
        return 2;
    case FilterOp::In:
    case FilterOp::NotIn:
        return -1;
    default:
        return 1;
    }
}

// FilterNode::text does not use these words; it joins conditions with its own lower-case ones and
// writes a negation as a prefix with parentheses.
QString groupOpText(GroupOp op)
{
    switch (op) {
    case GroupOp::And:
        return QStringLiteral("И");
    case GroupOp::Or:
        return QStringLiteral("ИЛИ");
    case GroupOp::NotAnd:
        return QStringLiteral("НЕ И");
    case GroupOp::NotOr:
        return QStringLiteral("НЕ ИЛИ");
    }
    return {};
}

// --- the tree -----------------------------------------------------------------------------

FilterNode FilterNode::condition(const QString &field, FilterOp op, const QVariantList &operands)
{
    // Nothing is checked here: an unknown field or a wrong number of operands shows up when a
    // CompiledFilter is built from the node.
    FilterNode n;
    n.field = field;
    n.op = op;
    n.operands = operands;
    return n;
}

FilterNode FilterNode::group(GroupOp op, const QList<FilterNode> &children)
{
    FilterNode n;
    n.isGroup = true;
    n.groupOp = op;
    n.children = children;
    return n;
}

// A condition is never empty, even without operands. A group holding nothing but empty groups is
// empty, and text(), onlyField() and the compilation all pass over such groups.
bool FilterNode::isEmpty() const
{
    if (!isGroup)
        return false;
    for (const FilterNode &c : children)
        if (!c.isEmpty())
            return false;
    return true;
}

bool FilterNode::onlyField(const QString &name) const
{
    if (!isGroup)
        return field.compare(name, Qt::CaseInsensitive) == 0;
    // Remembers that at least one condition was met, so that a group without conditions gives
    // false instead of passing for lack of a counterexample.
    bool any = false;
    for (const FilterNode &c : children) {
        if (c.isEmpty())
            continue;
        if (!c.onlyField(name))
            return false;
        any = true;
    }
    return any;
}

// The formats written here are ones that parseNumber, parseDateTime and numberOperand can read,
// which lets an operand go to a filter file as text and come back. Change both sides together.
QString filterOperandText(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        // The Russian locale groups digits with a no-break space, which is removed: 1234567.5
        // gives "1234567,5".
        return QLocale(QLocale::Russian).toString(v.toDouble(), 'g', 15).remove(QChar(0xA0));
    case QMetaType::QDate:
        return v.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    case QMetaType::QDateTime:
        return v.toDateTime().toString(QStringLiteral("dd.MM.yyyy H:mm:ss"));
    case QMetaType::QTime:
        return v.toTime().toString(QStringLiteral("H:mm:ss"));
    default:
        // Other types use QVariant's own text; a bool becomes "true" or "false", which
        // numberOperand accepts for a Bool field.
        return v.toString();
    }
}

namespace {

QString operandText(const QVariant &v)
{
    return filterOperandText(v);
}

// Quotes depend on the type of the operand, not on its column: a double 100 prints bare, while the
// typed text "100" prints as '100'.
QString quoted(const QVariant &v)
{
    const QString t = operandText(v);
    if (v.typeId() == QMetaType::QString)
        return u'\'' + t + u'\'';
    return t;
}

} // namespace

QString FilterNode::text(const std::function<QString(const QString &)> &captionOf) const
{
    // captionOf must hold a callable here, because it is called unchecked; the compilation goes
    // through fieldCaption, which tolerates an empty one.
    if (!isGroup) {
        QString t = captionOf(field) + u' ' + filterOpText(op);
        switch (filterOpOperands(op)) {
        case 0:
            break;
        case 2:
            t += u' ' + quoted(operands.value(0)) + QStringLiteral(" и ") + quoted(operands.value(1));
            break;
        case -1: {
            QStringList parts;
            for (const QVariant &v : operands)
                parts << quoted(v);
            t += QStringLiteral(" (") + parts.join(QStringLiteral(", ")) + u')';
            break;
        }
        default:
            t += u' ' + quoted(operands.value(0));
        }
        return t;
    }
    // Empty groups are dropped first, so they leave no stray joining word and do not count when
    // parentheses are decided.
    QList<const FilterNode *> shown;
    for (const FilterNode &c : children)
        if (!c.isEmpty())
            shown << &c;
    QStringList parts;
    for (const FilterNode *c : std::as_const(shown)) {
        const QString inner = c->text(captionOf);
        // A group among others stands in parentheses; a group alone needs none.
        const bool negated = c->isGroup && (c->groupOp == GroupOp::NotAnd || c->groupOp == GroupOp::NotOr);
        // Parentheses are needed when a group of several children stands beside siblings: And of A
        // and Or(B, C) gives "A и (B или C)". A negated group brings its own, as in "не (A и B)",
        // so it gets no second pair.
        parts << (c->isGroup && !negated && shown.size() > 1 && c->children.size() > 1 ? u'(' + inner + u')'
                                                                                       : inner);
    }
    const bool any = groupOp == GroupOp::Or || groupOp == GroupOp::NotOr;
    const QString joined = parts.join(any ? QStringLiteral(" или ") : QStringLiteral(" и "));
    if (groupOp == GroupOp::NotAnd || groupOp == GroupOp::NotOr)
        return QStringLiteral("не (") + joined + u')';
    return joined;
}

namespace {

// Operators are stored as their enumerator numbers, so the order of FilterOp and GroupOp is part
// of the file format: inserting a value in the middle would change the meaning of saved filters.
QJsonObject toObject(const FilterNode &n)
{
    QJsonObject o;
    if (n.isGroup) {
        o.insert(QStringLiteral("group"), int(n.groupOp));
        QJsonArray children;
        for (const FilterNode &c : n.children)
            children.append(toObject(c));
        o.insert(QStringLiteral("children"), children);
    } else {
        o.insert(QStringLiteral("field"), n.field);
        o.insert(QStringLiteral("op"), int(n.op));
        QJsonArray operands;
        // Every operand is stored as text, whatever its type. A double 1234.5 becomes "1234,5" and
        // returns as a string, which the compilation converts again by the kind of the field.
        for (const QVariant &v : n.operands)
            operands.append(
                QJsonValue::fromVariant(v.typeId() == QMetaType::QString ? v : QVariant(operandText(v))));
        o.insert(QStringLiteral("operands"), operands);
    }
    return o;
}

// Rebuilds a node and its children recursively, throwing FilterError at the first malformed part,
// so a caller never receives half a tree. The presence of "group" decides which kind of node it
// is.
FilterNode fromObject(const QJsonObject &o, int depth)
{
    const auto bad = [] {
        return FilterError(QStringLiteral("Файл фильтра поврежден или имеет неизвестный формат."));
    };
    // Bounds the recursion so that a deeply nested file cannot exhaust the stack. The root has
    // depth 0, so a node at depth 64 is still read and one at 65 is refused.
    if (depth > 64)
        throw bad();
    if (o.contains(QStringLiteral("group"))) {
        const int op = o.value(QStringLiteral("group")).toInt(-1);
        // The upper bound is the last enumerator; one added after NotOr must replace it here, and
        // the same goes for NotBlank below. A missing or non-numeric value arrives as -1 and is
        // refused too.
        if (op < 0 || op > int(GroupOp::NotOr))
            throw bad();
        FilterNode n = FilterNode::group(GroupOp(op));
        for (const QJsonValue &c : o.value(QStringLiteral("children")).toArray()) {
            if (!c.isObject())
                throw bad();
            n.children.append(fromObject(c.toObject(), depth + 1));
        }
        return n;
    }
    const int op = o.value(QStringLiteral("op")).toInt(-1);
    const QString field = o.value(QStringLiteral("field")).toString();
    if (op < 0 || op > int(FilterOp::NotBlank) || field.isEmpty())
        throw bad();
    // Operands are taken as they come; whether their number and form suit the operator and the
    // column is settled in the CompiledFilter constructor.
    QVariantList operands;
    for (const QJsonValue &v : o.value(QStringLiteral("operands")).toArray())
        operands.append(v.toVariant());
    return FilterNode::condition(field, FilterOp(op), operands);
}

} // namespace

QByteArray FilterNode::toJson() const
{
    return QJsonDocument(toObject(*this)).toJson(QJsonDocument::Indented);
}

FilterNode FilterNode::fromJson(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    // Broken JSON and valid JSON whose top level is not an object, such as an array, give the same
    // error.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw FilterError(QStringLiteral("Файл фильтра поврежден или имеет неизвестный формат."));
    return fromObject(doc.object(), 0);
}

// Only the members that belong to the node's kind are compared. Order counts: And(A, B) differs
// from And(B, A). Operands compare as QVariants, so the double 100 and the text "100" are
// different.
bool FilterNode::operator==(const FilterNode &o) const
{
    if (isGroup != o.isGroup)
        return false;
    if (isGroup)
        return groupOp == o.groupOp && children == o.children;
    return field.compare(o.field, Qt::CaseInsensitive) == 0 && op == o.op && operands == o.operands;
}

// --- evaluation ---------------------------------------------------------------------------

namespace {

std::optional<double> parseNumber(const QVariant &v)
{
    if (v.typeId() != QMetaType::QString) {
        bool ok = false;
        const double d = v.toDouble(&ok);
        return ok ? std::optional<double>(d) : std::nullopt;
    }
    // Typed text may have grouped digits and a decimal comma: "1 234,5" loses its space, becomes
    // "1234.5" and is read in the C locale. Text such as "1.234,5" ends up with two points and
    // gives no value.
    QString t = v.toString().trimmed();
    t.remove(u' ');
    t.remove(QChar(0xA0));
    t.replace(u',', u'.');
    bool ok = false;
    const double d = QLocale::c().toDouble(t, &ok);
    return ok ? std::optional<double>(d) : std::nullopt;
}

QDateTime parseDateTime(const QVariant &v)
{
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().startOfDay();
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime();
    // Each format must match the whole text, so they are tried in turn: "01.02.2026 9:30" fails
    // the first and fits the second, while "1.2.2026" gets as far as the last. If none fits, the
    // result is an invalid QDateTime.
    static const char *const formats[] = {"dd.MM.yyyy H:mm:ss", "dd.MM.yyyy H:mm", "dd.MM.yyyy", "d.M.yyyy"};
    for (const char *f : formats) {
        const QDateTime dt = QDateTime::fromString(v.toString().trimmed(), QString::fromLatin1(f));
        if (dt.isValid())
            return dt;
    }
    return {};
}

// An operand as the reader of its field gives values: a number (day, millisecond count) or a text.
std::optional<double> numberOperand(const QVariant &v, FieldKind kind)
{
    // The result must be in the same unit that FieldReader::number gives for this kind, because
    // condition() compares the two directly. No value means that the operand does not fit, and the
    // constructor turns that into a FilterError.
    switch (kind) {
    case FieldKind::Date: {
        const QDateTime dt = parseDateTime(v);
        // The time of day is dropped: "01.02.2026 10:30" on a Date field means the whole day.
        return dt.isValid() ? std::optional<double>(double(tradingservice::dayNumber(dt.date())))
                            : std::nullopt;
    }
    case FieldKind::DateTime: {
        const QDateTime dt = parseDateTime(v);
        // A date without a time stands for the start of that day, so Equal with "01.02.2026"
        // passes just the rows holding exactly that moment.
        return dt.isValid() ? std::optional<double>(double(tradingservice::msFromDateTime(dt)))
                            : std::nullopt;
    }
    case FieldKind::Time: {
        // Typed text needs its seconds: "9:05:00" gives 32700000 milliseconds, while "9:05" gives
        // no value.
        const QTime t = v.typeId() == QMetaType::QTime
                            ? v.toTime()
                            : QTime::fromString(v.toString().trimmed(), QStringLiteral("H:mm:ss"));
        return t.isValid() ? std::optional<double>(t.msecsSinceStartOfDay()) : std::nullopt;
    }
    case FieldKind::Bool: {
        if (v.typeId() == QMetaType::Bool)
            return v.toBool() ? 1 : 0;
        const QString t = v.toString().trimmed().toLower();
        if (t == u"да" || t == u"true" || t == u"1")
            return 1;
        if (t == u"нет" || t == u"false" || t == u"0")
            return 0;
        return std::nullopt;
    }
    default:
        return parseNumber(v);
    }
}

// "%" any series, "_" one character, by the collation.
bool like(QStringView text, QStringView pattern)
{
    // Matches the whole text, keeping one point to return to: the latest "%" and where its series
    // ends. With "%bd" on "abbd", the first "b" matches but "d" fails on the second, so the series
    // grows to "ab" and "bd" then fits. Going back to an earlier "%" is never needed, since a
    // later one can absorb whatever follows. There is no escape for the two signs.
    qsizetype t = 0, p = 0, starP = -1, starT = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == u'%') {
            starP = p++;
            starT = t;
        } else if (p < pattern.size() && (pattern[p] == u'_' || collationWeight(pattern[p].unicode()) ==
                                                                    collationWeight(text[t].unicode()))) {
            ++p;
            ++t;
        } else if (starP >= 0) {
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    // The text is used up, so what remains of the pattern may be nothing but "%", each standing
    // for an empty series: "Ст%" matches "Ст".
    while (p < pattern.size() && pattern[p] == u'%')
        ++p;
    return p == pattern.size();
}

} // namespace

// One condition or group of the compiled tree. Children are indexes into Impl::nodes and reader is
// an index into Impl::readers; indexes stay valid while those vectors grow. The domain of the
// reader decides whether converted operands go to numbers or to texts.
struct CompiledFilter::Node {
    bool isGroup = false;
    GroupOp groupOp = GroupOp::And;
    std::vector<int> children;
    int reader = -1;
    FilterOp op = FilterOp::Equal;
    std::vector<double> numbers;
    QStringList texts;
};

struct CompiledFilter::Impl {
    std::vector<std::unique_ptr<FieldReader>> readers;
    // Parallel to readers: the dataset field that the reader at the same position serves. Both
    // must be extended together.
    std::vector<int> readerField;
    std::vector<Node> nodes;
    int root = -1;

    bool eval(int node, int row) const;
    bool condition(const Node &n, int row) const;
};

namespace {

// Falls back to the field name when there is no caption function or it returns an empty text, so
// an error message still names the column.
QString fieldCaption(const std::function<QString(const QString &)> &captionOf, const QString &field)
{
    const QString c = captionOf ? captionOf(field) : QString();
    return c.isEmpty() ? field : c;
}

} // namespace

CompiledFilter::CompiledFilter(const FilterNode &filter, const tradingservice::ClientDataSet &dataSet,
                               const std::function<QString(const QString &)> &captionOf)
    : d(new Impl)
{
    // A constructor that throws does not get its destructor run, so this guard frees the Impl if
    // build throws; it lets go once everything has succeeded.
    std::unique_ptr<Impl> guard(d);
    // Appends the node for a subtree and returns its index. Children are added before their
    // parent, so the node is filled as a local and moved in last; a reference into the vector
    // would not survive the growth caused by the recursion.
    std::function<int(const FilterNode &)> build = [&](const FilterNode &f) -> int {
        Node n;
        if (f.isGroup) {
            n.isGroup = true;
            n.groupOp = f.groupOp;
            for (const FilterNode &c : f.children)
                if (!c.isEmpty())
                    n.children.push_back(build(c));
        } else {
            const int field = dataSet.fieldIndex(f.field);
            if (field < 0)
                throw FilterError(QStringLiteral("Столбец «%1» отсутствует в списке.")
                                      .arg(fieldCaption(captionOf, f.field)));
            // Conditions on the same field share one reader, so a price range written as two
            // conditions creates one.
            auto it = std::find(d->readerField.begin(), d->readerField.end(), field);
            if (it == d->readerField.end()) {
                d->readers.push_back(std::make_unique<FieldReader>(dataSet, field));
                d->readerField.push_back(field);
                it = d->readerField.end() - 1;
            }
            n.reader = int(it - d->readerField.begin());
            n.op = f.op;
            const FieldReader &reader = *d->readers[std::size_t(n.reader)];
            const int wanted = filterOpOperands(f.op);
            // This check is what allows condition() to index its first one or two operands without
            // looking: Between with a single value or In with an empty list never gets past it.
            if ((wanted >= 0 && f.operands.size() < wanted) || (wanted < 0 && f.operands.isEmpty()))
                throw FilterError(QStringLiteral("Для условия «%1 %2» не задано значение.")
                                      .arg(fieldCaption(captionOf, f.field), filterOpText(f.op)));
            // Surplus operands of an operator with a fixed count are ignored, and Blank converts
            // none; a list takes all of them.
            const qsizetype count = wanted < 0 ? f.operands.size() : wanted;
            for (qsizetype i = 0; i < count; ++i) {
                const QVariant &v = f.operands.at(i);
                if (reader.domain() == ValueDomain::Number) {
                    const auto number = numberOperand(v, reader.def().kind);
                    if (!number)
                        throw FilterError(QStringLiteral("Значение «%1» не подходит к столбцу «%2».")
                                              .arg(operandText(v), fieldCaption(captionOf, f.field)));
                    n.numbers.push_back(*number);
                } else {
                    n.texts << operandText(v);
                }
            }
        }
        d->nodes.push_back(std::move(n));
        return int(d->nodes.size()) - 1;
    };
    // An empty filter leaves root at -1, which accepts() takes as "every row passes".
    if (!filter.isEmpty())
        d->root = build(filter);
    guard.release();
}

CompiledFilter::~CompiledFilter()
{
    delete d;
}

bool CompiledFilter::accepts(int row) const
{
    return d->root < 0 || d->eval(d->root, row);
}

// Evaluates recursively and stops at the first child that settles the group: a false one for And,
// a true one for Or. NotAnd and NotOr run the same loops and are inverted at the end, so NotOr
// passes a row when none of its children does.
bool CompiledFilter::Impl::eval(int node, int row) const
{
    const Node &n = nodes[std::size_t(node)];
    if (!n.isGroup)
        return condition(n, row);
    bool result;
    if (n.groupOp == GroupOp::And || n.groupOp == GroupOp::NotAnd) {
        result = true;
        for (int c : n.children)
            if (!eval(c, row)) {
                result = false;
                break;
            }
    } else {
        result = n.children.empty();
        for (int c : n.children)
            if (eval(c, row)) {
                result = true;
                break;
            }
    }
    return n.groupOp == GroupOp::NotAnd || n.groupOp == GroupOp::NotOr ? !result : result;
}

bool CompiledFilter::Impl::condition(const Node &n, int row) const
{
    const FieldReader &r = *readers[std::size_t(n.reader)];
    // Blank and NotBlank must be answered before the null check, which would otherwise reject a
    // null row for both.
    if (n.op == FilterOp::Blank)
        return r.isBlank(row);
    if (n.op == FilterOp::NotBlank)
        return !r.isBlank(row);
    if (r.isNull(row)) // a null passes only the negative comparisons
        return n.op == FilterOp::NotEqual || n.op == FilterOp::NotLike || n.op == FilterOp::NotBetween ||
               n.op == FilterOp::NotIn;
    if (r.domain() == ValueDomain::Number) {
        const double v = r.number(row);
        const auto &k = n.numbers;
        switch (n.op) {
        case FilterOp::Equal:
            return v == k[0];
        case FilterOp::NotEqual:
            return v != k[0];
        case FilterOp::Less:
            return v < k[0];
        case FilterOp::LessOrEqual:
            return v <= k[0];
        case FilterOp::Greater:
            return v > k[0];
        case FilterOp::GreaterOrEqual:
            return v >= k[0];
        case FilterOp::Between:
        case FilterOp::NotBetween: {
            // The two ends may come in either order: between 100 and 10 accepts the same values as
            // between 10 and 100, with both ends included.
            const bool inside = v >= std::min(k[0], k[1]) && v <= std::max(k[0], k[1]);
            return n.op == FilterOp::Between ? inside : !inside;
        }
        case FilterOp::In:
        case FilterOp::NotIn: {
            const bool found = std::find(k.begin(), k.end(), v) != k.end();
            return n.op == FilterOp::In ? found : !found;
        }
        case FilterOp::Like:
        case FilterOp::NotLike: {
            const bool m =
                like(QLocale(QLocale::Russian).toString(v, 'g', 15).remove(QChar(0xA0)), n.texts.value(0));
            return n.op == FilterOp::Like ? m : !m;
        }
        default:
            return false;
        }
    }
    const QStringView v = r.text(row);
    const auto &k = n.texts;
    switch (n.op) {
    case FilterOp::Equal:
        return sameText(v, k[0]);
    case FilterOp::NotEqual:
        return !sameText(v, k[0]);
    case FilterOp::Less:
        return compareTexts(v, k[0]) < 0;
    case FilterOp::LessOrEqual:
        return compareTexts(v, k[0]) <= 0;
    case FilterOp::Greater:
        return compareTexts(v, k[0]) > 0;
    case FilterOp::GreaterOrEqual:
        return compareTexts(v, k[0]) >= 0;
    case FilterOp::Like:
        return like(v, k[0]);
    case FilterOp::NotLike:
        return !like(v, k[0]);
    case FilterOp::Between:
    case FilterOp::NotBetween: {
        // The ends are put in order by compareTexts, the same comparison used for the row's value,
        // so reversed ends work for texts as well.
        const bool lowFirst = compareTexts(k[0], k[1]) <= 0;
        const QString &low = lowFirst ? k[0] : k[1];
        const QString &high = lowFirst ? k[1] : k[0];
        const bool inside = compareTexts(v, low) >= 0 && compareTexts(v, high) <= 0;
        return n.op == FilterOp::Between ? inside : !inside;
    }
    case FilterOp::In:
    case FilterOp::NotIn: {
        bool found = false;
        for (const QString &t : k)
            if (sameText(v, t)) {
                found = true;
                break;
            }
        return n.op == FilterOp::In ? found : !found;
    }
    default:
        return false;
    }
}

} // namespace grid
