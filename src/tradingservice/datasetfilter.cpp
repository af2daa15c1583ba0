#include "datasetfilter.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>

namespace tradingservice {

namespace {

enum class NodeKind { And, Or, Not, Compare, IsNull };
enum class CompareOp { Eq, Ne, Lt, Gt, Le, Ge };

// Deep and long enough for any filter a window writes, small enough for the stack.
constexpr int kMaxDepth = 64;
constexpr qsizetype kMaxNodes = 1024;

struct Node {
    NodeKind kind = NodeKind::Compare;
    int a = -1; // operands (And, Or, Not)
    int b = -1;
    // Compare / IsNull
    QString fieldName;
    CompareOp op = CompareOp::Eq;
    bool negate = false; // IS NOT NULL
    QString literal;
    // bound
    int field = -1;
    FieldKind fieldKind = FieldKind::String;
    QVariant constant;
};

bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'$' || c == u'.';
}

class Parser {
public:
    Parser(const QString &text, QList<Node> &nodes) : m_text(text), m_nodes(nodes) {}

    int parseAll()
    {
        const int root = parseOr(0);
        skipSpaces();
        if (m_pos < m_text.size())
            fail(QStringLiteral("лишний текст «%1»").arg(m_text.mid(m_pos)));
        return root;
    }

private:
    [[noreturn]] void fail(const QString &what) const
    {
        // One arg() for all: the filter's text may hold place markers ("%1") of its own.
        throw DataSetError(QStringLiteral("Ошибка в условии фильтра «%1»: %2 (позиция %3).")
                               .arg(m_text, what, QString::number(m_pos + 1)));
    }

    void skipSpaces()
    {
        while (m_pos < m_text.size() && m_text.at(m_pos).isSpace())
            ++m_pos;
    }

    bool keyword(QLatin1StringView word)
    {
        skipSpaces();
        const qsizetype end = m_pos + word.size();
        if (end > m_text.size())
            return false;
        if (QStringView(m_text).mid(m_pos, word.size()).compare(word, Qt::CaseInsensitive) != 0)
            return false;
        if (end < m_text.size() && isNameChar(m_text.at(end)))
            return false;
        m_pos = end;
        return true;
    }

    int add(Node n)
    {
        if (m_nodes.size() >= kMaxNodes)
            fail(QStringLiteral("слишком длинное условие"));
        m_nodes.append(std::move(n));
        return int(m_nodes.size() - 1);
    }

    int parseOr(int depth)
    {
        int left = parseAnd(depth);
        while (keyword(QLatin1StringView("OR"))) {
            Node n;
            n.kind = NodeKind::Or;
            n.a = left;
            n.b = parseAnd(depth);
            left = add(std::move(n));
        }
        return left;
    }

    int parseAnd(int depth)
    {
        int left = parseUnary(depth);
        while (keyword(QLatin1StringView("AND"))) {
            Node n;
            n.kind = NodeKind::And;
            n.a = left;
            n.b = parseUnary(depth);
            left = add(std::move(n));
        }
        return left;
    }

    int parseUnary(int depth)
    {
        if (depth > kMaxDepth)
            fail(QStringLiteral("слишком глубокая вложенность"));
        if (keyword(QLatin1StringView("NOT"))) {
            Node n;
            n.kind = NodeKind::Not;
            n.a = parseUnary(depth + 1);
            return add(std::move(n));
        }
        skipSpaces();
        if (m_pos < m_text.size() && m_text.at(m_pos) == u'(') {
            ++m_pos;
            const int inner = parseOr(depth + 1);
            skipSpaces();
            if (m_pos >= m_text.size() || m_text.at(m_pos) != u')')
                fail(QStringLiteral("ожидалась закрывающая скобка"));
            ++m_pos;
            return inner;
        }
        return parseComparison();
    }

    QString parseName()
    {
        skipSpaces();
        if (m_pos < m_text.size() && (m_text.at(m_pos) == u'[' || m_text.at(m_pos) == u'"')) {
            const QChar close = m_text.at(m_pos) == u'[' ? QChar(u']') : QChar(u'"');
            const qsizetype end = m_text.indexOf(close, m_pos + 1);
            if (end < 0)
                fail(QStringLiteral("не закрыто имя поля"));
            const QString name = m_text.mid(m_pos + 1, end - m_pos - 1).trimmed();
            if (name.isEmpty())
                fail(QStringLiteral("пустое имя поля"));
            m_pos = end + 1;
            return name;
        }
        const qsizetype start = m_pos;
        while (m_pos < m_text.size() && isNameChar(m_text.at(m_pos)))
            ++m_pos;
        if (m_pos == start)
            fail(QStringLiteral("ожидалось имя поля"));
        return m_text.mid(start, m_pos - start);
    }

    std::optional<CompareOp> parseOperator()
    {
        skipSpaces();
        static const struct {
            QLatin1StringView text;
            CompareOp op;
        } ops[] = {
            {QLatin1StringView("<>"), CompareOp::Ne}, {QLatin1StringView("!="), CompareOp::Ne},
            {QLatin1StringView("<="), CompareOp::Le}, {QLatin1StringView(">="), CompareOp::Ge},
            {QLatin1StringView("="), CompareOp::Eq},  {QLatin1StringView("<"), CompareOp::Lt},
            {QLatin1StringView(">"), CompareOp::Gt},
        };
        for (const auto &o : ops) {
            if (QStringView(m_text).mid(m_pos).startsWith(o.text)) {
                m_pos += o.text.size();
                return o.op;
            }
        }
        return std::nullopt;
    }

    int parseComparison()
    {
        Node n;
        n.fieldName = parseName();
        if (keyword(QLatin1StringView("IS"))) {
            n.kind = NodeKind::IsNull;
            n.negate = keyword(QLatin1StringView("NOT"));
            if (!keyword(QLatin1StringView("NULL")))
                fail(QStringLiteral("после IS ожидалось NULL"));
            return add(std::move(n));
        }
        const auto op = parseOperator();
        if (!op)
            fail(QStringLiteral("ожидался знак сравнения после «%1»").arg(n.fieldName));
        n.op = *op;
        skipSpaces();
        if (m_pos < m_text.size() && m_text.at(m_pos) == u'\'') {
            ++m_pos;
            QString value;
            for (;;) {
                if (m_pos >= m_text.size())
                    fail(QStringLiteral("не закрыта кавычка"));
                const QChar c = m_text.at(m_pos++);
                if (c == u'\'') {
                    if (m_pos < m_text.size() && m_text.at(m_pos) == u'\'') {
                        ++m_pos;
                        value += c;
                        continue;
                    }
                    break;
                }
                value += c;
            }
            n.literal = value;
            return add(std::move(n));
        }
        const qsizetype start = m_pos;
        while (m_pos < m_text.size() && !m_text.at(m_pos).isSpace() && m_text.at(m_pos) != u')')
            ++m_pos;
        if (m_pos == start)
            fail(QStringLiteral("ожидалось значение после знака сравнения"));
        n.literal = m_text.mid(start, m_pos - start);
        // An unquoted NULL means the null test, as "x = NULL" reads.
        if (n.literal.compare(QLatin1StringView("NULL"), Qt::CaseInsensitive) == 0 &&
            (n.op == CompareOp::Eq || n.op == CompareOp::Ne)) {
            n.kind = NodeKind::IsNull;
            n.negate = n.op == CompareOp::Ne;
        }
        return add(std::move(n));
    }

    const QString &m_text;
    QList<Node> &m_nodes;
    qsizetype m_pos = 0;
};

std::optional<double> toNumber(const QString &text)
{
    bool ok = false;
    const QString t = text.trimmed();
    double v = QLocale::c().toDouble(t, &ok);
    if (!ok) {
        QString dotted = t;
        dotted.replace(u',', u'.');
        v = QLocale::c().toDouble(dotted, &ok);
    }
    if (!ok)
        return std::nullopt;
    return v;
}

QDateTime toDateTime(const QString &text)
{
    static const char *const formats[] = {
        "dd.MM.yyyy H:mm:ss", "dd.MM.yyyy H:mm",     "d.M.yyyy H:mm:ss",    "d.M.yyyy",
        "dd.MM.yyyy",         "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd"};
    for (const char *f : formats) {
        const QDateTime dt = QDateTime::fromString(text.trimmed(), QString::fromLatin1(f));
        if (dt.isValid())
            return dt;
    }
    return {};
}

QVariant convertConstant(const Node &n, const DataSetFilter::Field &f, const QString &text)
{
    const auto bad = [&](const QString &kind) {
        return DataSetError(
            QStringLiteral("Ошибка в условии фильтра «%1»: значение «%2» не подходит к %3 полю «%4».")
                .arg(text, n.literal, kind, f.name));
    };
    switch (f.kind) {
    case FieldKind::Int:
    case FieldKind::UInt:
    case FieldKind::Float:
    case FieldKind::Bcd: {
        const auto v = toNumber(n.literal);
        if (!v)
            throw bad(QStringLiteral("числовому"));
        return *v;
    }
    case FieldKind::Bool: {
        const QString t = n.literal.trimmed().toLower();
        if (t == u"true" || t == u"1" || t == u"да")
            return true;
        if (t == u"false" || t == u"0" || t == u"нет")
            return false;
        throw bad(QStringLiteral("логическому"));
    }
    case FieldKind::Date: {
        const QDateTime dt = toDateTime(n.literal);
        if (!dt.isValid())
            throw bad(QStringLiteral("датовому"));
        return dt.date();
    }
    case FieldKind::Time: {
        QTime t = QTime::fromString(n.literal.trimmed(), QStringLiteral("H:mm:ss"));
        if (!t.isValid())
            t = QTime::fromString(n.literal.trimmed(), QStringLiteral("H:mm"));
        if (!t.isValid())
            throw bad(QStringLiteral("временному"));
        return t;
    }
    case FieldKind::DateTime: {
        const QDateTime dt = toDateTime(n.literal);
        if (!dt.isValid())
            throw bad(QStringLiteral("датовому"));
        return dt;
    }
    case FieldKind::String:
    case FieldKind::WideString:
        return n.literal;
    case FieldKind::Bytes:
        if (f.subtype == u"Text" || f.subtype == u"WideText")
            return n.literal;
        break;
    default:
        break;
    }
    throw DataSetError(
        QStringLiteral("Ошибка в условии фильтра «%1»: поле «%2» нельзя сравнивать.").arg(text, f.name));
}

int compareValues(const QVariant &v, const Node &n)
{
    switch (n.fieldKind) {
    case FieldKind::Int:
    case FieldKind::UInt:
    case FieldKind::Float:
    case FieldKind::Bcd: {
        const double a = v.toDouble();
        const double b = n.constant.toDouble();
        return a < b ? -1 : (a > b ? 1 : 0);
    }
    case FieldKind::Bool:
        return int(v.toBool()) - int(n.constant.toBool());
    case FieldKind::Date: {
        const QDate a = v.toDate();
        const QDate b = n.constant.toDate();
        return a < b ? -1 : (a > b ? 1 : 0);
    }
    case FieldKind::Time: {
        const QTime a = v.toTime();
        const QTime b = n.constant.toTime();
        return a < b ? -1 : (a > b ? 1 : 0);
    }
    case FieldKind::DateTime: {
        const QDateTime a = v.toDateTime();
        const QDateTime b = n.constant.toDateTime();
        return a < b ? -1 : (a > b ? 1 : 0);
    }
    default:
        return QString::compare(v.toString(), n.constant.toString(), Qt::CaseSensitive);
    }
}

} // namespace

struct DataSetFilter::Data {
    QString text;
    QList<Node> nodes;
    int root = -1;
    bool bound = false;

    bool eval(int i, const std::function<QVariant(int)> &value) const
    {
        const Node &n = nodes.at(i);
        switch (n.kind) {
        case NodeKind::And:
            return eval(n.a, value) && eval(n.b, value);
        case NodeKind::Or:
            return eval(n.a, value) || eval(n.b, value);
        case NodeKind::Not:
            return !eval(n.a, value);
        case NodeKind::IsNull:
            return value(n.field).isValid() == n.negate;
        case NodeKind::Compare:
            break;
        }
        const QVariant v = value(n.field);
        if (!v.isValid())
            return false;
        const int c = compareValues(v, n);
        switch (n.op) {
        case CompareOp::Eq:
            return c == 0;
        case CompareOp::Ne:
            return c != 0;
        case CompareOp::Lt:
            return c < 0;
        case CompareOp::Gt:
            return c > 0;
        case CompareOp::Le:
            return c <= 0;
        case CompareOp::Ge:
            return c >= 0;
        }
        return false;
    }
};

DataSetFilter::DataSetFilter() : d(std::make_shared<Data>()) {}
DataSetFilter::~DataSetFilter() = default;
DataSetFilter::DataSetFilter(const DataSetFilter &) = default;
DataSetFilter &DataSetFilter::operator=(const DataSetFilter &) = default;
DataSetFilter::DataSetFilter(DataSetFilter &&) noexcept = default;
DataSetFilter &DataSetFilter::operator=(DataSetFilter &&) noexcept = default;

DataSetFilter DataSetFilter::parse(const QString &text)
{
    DataSetFilter f;
    f.d->text = text;
    if (text.trimmed().isEmpty())
        return f;
    Parser parser(text, f.d->nodes);
    f.d->root = parser.parseAll();
    return f;
}

QString DataSetFilter::text() const
{
    return d->text;
}

bool DataSetFilter::isEmpty() const
{
    return d->root < 0;
}

void DataSetFilter::bind(const QList<Field> &fields, const QString &dataSetName)
{
    auto bound = std::make_shared<Data>(*d);
    for (Node &n : bound->nodes) {
        if (n.kind != NodeKind::Compare && n.kind != NodeKind::IsNull)
            continue;
        n.field = -1;
        for (qsizetype i = 0; i < fields.size(); ++i) {
            if (fields.at(i).name.compare(n.fieldName, Qt::CaseInsensitive) == 0) {
                n.field = int(i);
                break;
            }
        }
        if (n.field < 0)
            throw DataSetError(
                QStringLiteral("Ошибка в условии фильтра «%1»: поле «%2» не найдено в наборе данных «%3».")
                    .arg(d->text, n.fieldName, dataSetName));
        const Field &f = fields.at(n.field);
        n.fieldKind = f.kind;
        if (n.kind == NodeKind::Compare)
            n.constant = convertConstant(n, f, d->text);
    }
    bound->bound = true;
    d = std::move(bound);
}

bool DataSetFilter::isBound() const
{
    return d->bound || d->root < 0;
}

bool DataSetFilter::accepts(const std::function<QVariant(int)> &value) const
{
    if (d->root < 0)
        return true;
    if (!d->bound)
        throw DataSetError(QStringLiteral("Условие фильтра «%1» не привязано к полям.").arg(d->text));
    return d->eval(d->root, value);
}

} // namespace tradingservice
