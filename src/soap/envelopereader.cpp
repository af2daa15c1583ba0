// Reading of SOAP 1.1 RPC/encoded envelopes.
//
// The document is read once, streaming, into a flat list of nodes (one per element) with
// hrefs left open; then the operation's parts are built from the nodes, each node at most
// once, so a value reached through many references is shared rather than copied and a
// reference that leads back into itself is seen as the loop it is.
//
// Elements without xsi:type: no children make a scalar text; children make a struct,
// unless the element has SOAP-ENC:arrayType, is typed SOAP-ENC:Array, or has two or more
// children all of one name, which make an array.

#include "envelope.h"

#include "errors.h"
#include "xmllimits.h"

#include <QHash>
#include <QXmlStreamReader>

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>
#include <vector>

namespace soap {

namespace {

const QString kSoapEncArray = QStringLiteral("Array");

bool isXsdNs(QStringView ns)
{
    return ns == kXsdNs || ns == u"http://www.w3.org/1999/XMLSchema" ||
           ns == u"http://www.w3.org/2000/10/XMLSchema";
}

bool isXsiNs(QStringView ns)
{
    return ns == kXsiNs || ns == u"http://www.w3.org/1999/XMLSchema-instance" ||
           ns == u"http://www.w3.org/2000/10/XMLSchema-instance";
}

bool isTrue(QStringView v)
{
    v = v.trimmed();
    return v == u"true" || v == u"1";
}

// Every schema version reads as the 2001 one; the encoding's own simple types
// (SOAP-ENC:string, SOAP-ENC:base64) read as their XML Schema twins.
QName normalizedType(QName type)
{
    if (isXsdNs(type.ns)) {
        type.ns = kXsdNs;
    } else if (type.ns == kSoapEncNs && type.name != kSoapEncArray && type.name != u"Struct") {
        type.ns = kXsdNs;
        if (type.name == u"base64")
            type.name = QStringLiteral("base64Binary");
    }
    return type;
}

// a·b, but never more than cap (all operands non-negative).
qint64 cappedProduct(qint64 a, qint64 b, qint64 cap)
{
    if (a == 0 || b == 0)
        return 0;
    return a > cap / b ? cap : std::min(a * b, cap);
}

bool isBase64Type(const QName &type)
{
    return type.ns == kXsdNs && type.name == u"base64Binary";
}

// Characters of a Base64 text: the standard alphabet with its padding, and the whitespace that
// other writers break lines with.
enum class Base64Char : quint8 { Other, Space, Letter };

constexpr std::array<Base64Char, 256> kBase64Chars = [] {
    std::array<Base64Char, 256> table{};
    for (int c = 'A'; c <= 'Z'; ++c)
        table[size_t(c)] = Base64Char::Letter;
    for (int c = 'a'; c <= 'z'; ++c)
        table[size_t(c)] = Base64Char::Letter;
    for (int c = '0'; c <= '9'; ++c)
        table[size_t(c)] = Base64Char::Letter;
    for (char c : {'+', '/', '='})
        table[size_t(uchar(c))] = Base64Char::Letter;
    for (char c : {' ', '\t', '\r', '\n'})
        table[size_t(uchar(c))] = Base64Char::Space;
    return table;
}();

template <typename Char> Base64Char base64Char(Char c)
{
    const auto code = std::make_unsigned_t<Char>(c);
    return code < 256 ? kBase64Chars[size_t(code)] : Base64Char::Other;
}

// Strict Base64: the standard alphabet, whole quads, padding only at the end; whitespace
// (line breaks of other writers) is allowed anywhere. The text is gathered without its
// whitespace into one buffer, which is then decoded in place.
template <typename Char> bool decodeBase64(const Char *text, qsizetype size, QByteArray *out)
{
    QByteArray compact(size, Qt::Uninitialized);
    char *const to = compact.data();
    qsizetype length = 0;
    for (qsizetype i = 0; i < size; ++i) {
        switch (base64Char(text[i])) {
        case Base64Char::Space:
            continue;
        case Base64Char::Other:
            return false;
        case Base64Char::Letter:
            to[length++] = char(text[i]);
            break;
        }
    }
    compact.truncate(length);
    if (compact.size() % 4 != 0)
        return false;
    const qsizetype pad = compact.indexOf('=');
    if (pad >= 0) {
        if (compact.size() - pad > 2)
            return false;
        for (qsizetype i = pad; i < compact.size(); ++i) {
            if (compact[i] != '=')
                return false;
        }
    }
    auto result = QByteArray::fromBase64Encoding(std::move(compact), QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return false;
    *out = std::move(*result);
    return true;
}

// A long Base64 text (a data packet of many rows is tens of megabytes of it) is not given to
// the stream reader, which would turn each of its bytes into UTF-16 and copy it more than once:
// the document it reads has a processing instruction <?vaskrel-raw-text?> in the text's place,
// and the element whose whole content that instruction is keeps where its text lies in the
// original bytes. The text is taken from there as it stands: it holds only Base64 letters and
// whitespace, which XML reads literally (but for line ends, which Base64 skips and
// rawTextString() turns as XML does).
//
// Only a text between the '>' that ends some markup and the next '<' is cut out. Such a
// stretch may also lie where no value's text is (inside a comment, a CDATA section or the
// prolog, beside child elements); then its instruction does not reach the one place that takes
// it, and the original is read instead (see readEnvelope), as it is for a document in another
// encoding than UTF-8 or one that holds the instruction's name itself.
constexpr qsizetype kRawTextBytes = 4096;
constexpr char kRawTextTarget[] = "vaskrel-raw-text";

struct RawText {
    qsizetype begin;
    qsizetype end;
};

// Whether the stream reader reads the document as UTF-8: no byte order mark of UTF-16 or
// UTF-32 and no other encoding declared.
bool readsAsUtf8(QByteArrayView data)
{
    if (data.size() < 4 || data.first(4).contains('\0') || data.startsWith("\xFE\xFF") ||
        data.startsWith("\xFF\xFE"))
        return false;
    if (data.startsWith("\xEF\xBB\xBF"))
        data = data.sliced(3);
    if (!data.startsWith("<?xml"))
        return true;
    const qsizetype close = data.indexOf("?>");
    if (close < 0)
        return false;
    const QByteArrayView declaration = data.first(close);
    const qsizetype at = declaration.indexOf("encoding");
    if (at < 0)
        return true;
    QByteArrayView rest = declaration.sliced(at + 8).trimmed();
    if (!rest.startsWith('='))
        return false;
    rest = rest.sliced(1).trimmed();
    if (rest.isEmpty() || (rest.front() != '"' && rest.front() != '\''))
        return false;
    const qsizetype end = rest.indexOf(rest.front(), 1);
    return end > 0 && rest.sliced(1, end - 1).compare("utf-8", Qt::CaseInsensitive) == 0;
}

// The document with its long Base64 texts cut out (their places in `texts`); null when nothing
// is cut.
QByteArray cutRawTexts(const QByteArray &data, std::vector<RawText> *texts)
{
    if (data.size() < kRawTextBytes || !readsAsUtf8(data) || data.contains(kRawTextTarget))
        return {};
    const char *const begin = data.constData();
    const char *const end = begin + data.size();
    QByteArray cut;
    const char *copied = begin;
    for (const char *p = begin;;) {
        const char *const close = static_cast<const char *>(std::memchr(p, '>', size_t(end - p)));
        if (!close)
            break;
        const char *const text = close + 1;
        const char *const open = static_cast<const char *>(std::memchr(text, '<', size_t(end - text)));
        if (!open)
            break;
        p = open;
        if (open - text < kRawTextBytes)
            continue;
        bool letters = false;
        const char *c = text;
        for (; c < open; ++c) {
            const Base64Char kind = base64Char(*c);
            if (kind == Base64Char::Other)
                break;
            letters = letters || kind == Base64Char::Letter;
        }
        if (c < open || !letters)
            continue;
        cut.append(copied, text - copied);
        cut.append("<?");
        cut.append(kRawTextTarget);
        cut.append("?>");
        texts->push_back({text - begin, open - begin});
        copied = open;
    }
    if (texts->empty())
        return {};
    cut.append(copied, end - copied);
    return cut;
}

// A cut-out text as the stream reader would give it: line ends (CR LF, or CR alone) as LF.
QString rawTextString(QByteArrayView text)
{
    QString out(text.size(), Qt::Uninitialized);
    char16_t *to = reinterpret_cast<char16_t *>(out.data());
    qsizetype length = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            to[length++] = u'\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            to[length++] = char16_t(uchar(text[i]));
        }
    }
    out.truncate(length);
    return out;
}

// The document read with cut-out texts cannot be trusted to give what the original gives: read
// the original.
struct ReadOriginal {};

struct ArrayShape {
    QString declared;         // the arrayType as written, for messages
    QName itemType;           // the base item type, e.g. xsd:string or xsd:string[]
    std::vector<qint64> dims; // -1: not given
    QString offset;           // SOAP-ENC:offset as written
};

struct Node {
    enum class Kind : quint8 { Text, Struct, Array, Ref, Nil };
    Kind kind = Kind::Text;
    bool hasId = false;
    bool visiting = false;
    bool built = false;
    int firstChild = -1;
    int lastChild = -1;
    int next = -1;
    int childCount = 0;
    int shape = -1;
    int rawText = -1; // the cut-out text that is the whole content
    QString name;
    QName type;
    QString text;     // scalar text; the target id of a Ref
    QString position; // SOAP-ENC:position as written
    QList<Attribute> attributes;
    Value value;
};

class Reader {
public:
    // Reads data, or the document cut from it by cutRawTexts (rawTexts not empty), whose
    // reading throws ReadOriginal where it may not give what the original gives.
    Reader(const QByteArray &data, const ReadLimits &limits, bool response, QByteArray cut = {},
           std::vector<RawText> rawTexts = {})
        : m_data(data), m_document(rawTexts.empty() ? data : std::move(cut)), m_rawTexts(std::move(rawTexts)),
          m_limits(limits), m_response(response),
          m_subject(response ? QStringLiteral("Ответ сервера") : QStringLiteral("Запрос"))
    {
    }

    // Whether the document may be read at all: its size and what it holds before parsing.
    void check() const;
    Message read();

private:
    [[noreturn]] void fail(const QString &message) const { throw DecodeError(message); }
    [[noreturn]] void failXml(const QString &reason) const
    {
        // One arg() for all: the reason may quote the document, place markers ("%1") included.
        fail(QStringLiteral("%1 не является корректным XML: %2 (строка %3, столбец %4).")
                 .arg(m_subject, reason, QString::number(m_xml.lineNumber()),
                      QString::number(m_xml.columnNumber())));
    }
    [[noreturn]] void failDepth() const
    {
        fail(QStringLiteral("Сообщение SOAP слишком глубоко вложено (больше %1 уровней).")
                 .arg(m_limits.maxDepth));
    }

    QXmlStreamReader::TokenType next();
    void skipElement(int depth);
    QString readText(bool linePerText);
    void enter();
    void leave();
    void countItems(qint64 n);

    QString lookupPrefix(const QString &prefix, bool *found) const;
    QName resolveQName(QStringView text, QStringView where);
    int parseShape(QStringView arrayType, QStringView where);
    std::vector<qint64> parseIndexList(QStringView text, bool allowEmpty, QStringView where) const;

    void readBody();
    void readFault();
    int readValue(int depth);

    Value build(int index, int depth);
    Value buildArray(const Node &node, int depth);
    qint64 linearPosition(const QString &text, const std::vector<qint64> &dims, const Node &array) const;
    Value reshape(const QList<Value> &flat, qsizetype begin, qsizetype end, const std::vector<qint64> &dims,
                  size_t level, const ArrayShape &shape, const QName &outerType);

    void takeRawText(Node &node, const QString &text);
    QByteArrayView rawText(const Node &node) const
    {
        const RawText &r = m_rawTexts[size_t(node.rawText)];
        return QByteArrayView(m_data).sliced(r.begin, r.end - r.begin);
    }

    const QByteArray &m_data;
    const QByteArray m_document; // what the stream reader reads
    const std::vector<RawText> m_rawTexts;
    size_t m_rawTextsTaken = 0;
    const ReadLimits m_limits;
    const bool m_response;
    const QString m_subject;
    QXmlStreamReader m_xml;

    std::vector<Node> m_nodes;
    std::vector<ArrayShape> m_shapes;
    QHash<QString, int> m_ids;
    qint64 m_items = 0;

    QHash<QString, QStringList> m_scope; // prefix → namespaces, innermost last
    std::vector<QString> m_declared;     // prefixes in declaration order, for leave()
    std::vector<size_t> m_marks;

    bool m_bodySeen = false;
    int m_operation = -1;
    QString m_operationNs;
    bool m_faultSeen = false;
    QString m_faultCode, m_faultString, m_faultDetail;
};

QXmlStreamReader::TokenType Reader::next()
{
    const QXmlStreamReader::TokenType t = m_xml.readNext();
    switch (t) {
    case QXmlStreamReader::Invalid:
        failXml(xmlErrorText(m_xml));
    case QXmlStreamReader::DTD:
        // Entity declarations are how billion-laughs documents blow up; SOAP forbids a DTD.
        fail(QStringLiteral("%1 содержит объявление типа документа (DTD), недопустимое в сообщении SOAP.")
                 .arg(m_subject));
    case QXmlStreamReader::EntityReference:
        failXml(QStringLiteral("неразрешённая ссылка на сущность «%1»").arg(m_xml.name()));
    default:
        return t;
    }
}

// Skips the current element, still under the limits: elements the stream reader parses for
// nothing cost as much as the others.
void Reader::skipElement(int depth)
{
    for (int level = 0;;) {
        switch (m_xml.tokenType()) {
        case QXmlStreamReader::StartElement:
            if (depth + level > m_limits.maxDepth)
                failDepth();
            countItems(1);
            enter();
            ++level;
            break;
        case QXmlStreamReader::EndElement:
            leave();
            if (--level == 0)
                return;
            break;
        default:
            break;
        }
        next();
    }
}

// The texts of the current element and all inside it: as they stand, or trimmed and one a
// line, for a structured fault detail.
QString Reader::readText(bool linePerText)
{
    QStringList texts;
    enter();
    for (int level = 1; level > 0;) {
        switch (next()) {
        case QXmlStreamReader::StartElement:
            enter();
            ++level;
            break;
        case QXmlStreamReader::EndElement:
            if (--level > 0)
                leave();
            break;
        case QXmlStreamReader::Characters: {
            const QStringView text = linePerText ? m_xml.text().trimmed() : m_xml.text();
            if (!text.isEmpty())
                texts.append(text.toString());
            break;
        }
        default:
            break;
        }
    }
    const QString result = texts.join(linePerText ? QStringLiteral("\n") : QString());
    leave();
    return result;
}

void Reader::enter()
{
    m_marks.push_back(m_declared.size());
    const QXmlStreamNamespaceDeclarations declarations = m_xml.namespaceDeclarations();
    for (const QXmlStreamNamespaceDeclaration &d : declarations) {
        const QString prefix = d.prefix().toString();
        m_scope[prefix].append(d.namespaceUri().toString());
        m_declared.push_back(prefix);
    }
    if (m_declared.size() > kMaxNamespacesInScope)
        fail(QStringLiteral("Сообщение SOAP объявляет слишком много пространств имён (больше %1).")
                 .arg(kMaxNamespacesInScope));
}

void Reader::leave()
{
    const size_t mark = m_marks.back();
    m_marks.pop_back();
    while (m_declared.size() > mark) {
        auto it = m_scope.find(m_declared.back());
        it->removeLast();
        if (it->isEmpty())
            m_scope.erase(it);
        m_declared.pop_back();
    }
}

void Reader::countItems(qint64 n)
{
    m_items += n;
    if (m_items > m_limits.maxItems)
        fail(QStringLiteral("Сообщение SOAP содержит слишком много значений (больше %1).")
                 .arg(m_limits.maxItems));
}

QString Reader::lookupPrefix(const QString &prefix, bool *found) const
{
    auto it = m_scope.constFind(prefix);
    *found = it != m_scope.constEnd();
    return *found ? it->last() : QString();
}

QName Reader::resolveQName(QStringView text, QStringView where)
{
    text = text.trimmed();
    const qsizetype colon = text.indexOf(u':');
    const QString prefix = colon < 0 ? QString() : text.left(colon).toString();
    const QString local = text.mid(colon + 1).toString();
    // "prefix:local" or "local": an empty prefix or a second colon makes no qualified name.
    if (local.isEmpty() || colon == 0 || local.contains(u':'))
        fail(QStringLiteral("Некорректное имя типа «%1» в элементе «%2» сообщения SOAP.").arg(text, where));
    bool found = false;
    QString ns = lookupPrefix(prefix, &found);
    if (!found && !prefix.isEmpty()) {
        // Some writers use the customary prefixes without declaring them.
        if (prefix == u"xsd" || prefix == u"xs")
            ns = kXsdNs;
        else if (prefix == u"SOAP-ENC" || prefix == u"soapenc")
            ns = kSoapEncNs;
        else
            fail(QStringLiteral("Префикс «%1» в имени типа «%2» (элемент «%3») не объявлен.")
                     .arg(prefix, text, where));
    }
    return normalizedType({ns, local});
}

std::vector<qint64> Reader::parseIndexList(QStringView text, bool allowEmpty, QStringView where) const
{
    std::vector<qint64> list;
    for (QStringView part : text.split(u',')) {
        part = part.trimmed();
        if (part.isEmpty() && allowEmpty) {
            list.push_back(-1);
            continue;
        }
        bool ok = false;
        const qint64 v = part.toLongLong(&ok);
        if (!ok || v < 0 || part.startsWith(u'+'))
            fail(QStringLiteral(
                     "Некорректный размер или индекс массива «[%1]» в элементе «%2» сообщения SOAP.")
                     .arg(text, where));
        list.push_back(v);
        if (list.size() > size_t(m_limits.maxDepth))
            failDepth();
    }
    return list;
}

int Reader::parseShape(QStringView arrayType, QStringView where)
{
    arrayType = arrayType.trimmed();
    const qsizetype open = arrayType.lastIndexOf(u'[');
    const qsizetype firstOpen = arrayType.indexOf(u'[');
    if (open <= 0 || firstOpen <= 0 || !arrayType.endsWith(u']'))
        fail(QStringLiteral("Некорректный тип массива SOAP-ENC:arrayType «%1» в элементе «%2».")
                 .arg(arrayType, where));
    ArrayShape shape;
    shape.declared = arrayType.toString();
    shape.itemType = resolveQName(arrayType.left(open), where);
    shape.dims = parseIndexList(arrayType.mid(open + 1, arrayType.size() - open - 2), true, where);
    m_shapes.push_back(std::move(shape));
    return int(m_shapes.size() - 1);
}

void Reader::check() const
{
    if (m_data.size() > m_limits.maxEnvelopeBytes)
        fail(QStringLiteral("%1 слишком велик: %2 байт при допустимых %3.")
                 .arg(m_subject)
                 .arg(m_data.size())
                 .arg(m_limits.maxEnvelopeBytes));
    if (std::all_of(m_data.cbegin(), m_data.cend(), [](char c) { return QChar::isSpace(uchar(c)); }))
        fail(QStringLiteral("%1 пуст: конверт SOAP не получен.").arg(m_subject));
    if (!attributeCountsWithin(m_data, kMaxAttributesPerElement))
        fail(QStringLiteral("%1 содержит элемент с недопустимо большим числом атрибутов (больше %2).")
                 .arg(m_subject)
                 .arg(kMaxAttributesPerElement));
}

Message Reader::read()
{
    m_xml.addData(m_document);
    m_xml.setNamespaceProcessing(true);

    QXmlStreamReader::TokenType t;
    while ((t = next()) != QXmlStreamReader::StartElement) {
        if (t == QXmlStreamReader::EndDocument)
            failXml(QStringLiteral("нет корневого элемента"));
    }
    if (m_xml.namespaceUri() != kSoapEnvNs || m_xml.name() != u"Envelope") {
        const QString ns = m_xml.namespaceUri().isEmpty()
                               ? QString()
                               : QStringLiteral(" в пространстве имён «%1»").arg(m_xml.namespaceUri());
        fail(QStringLiteral("%1 не является конвертом SOAP 1.1: корневой элемент «%2»%3.")
                 .arg(m_subject, m_xml.name(), ns));
    }
    if (m_limits.maxDepth < 4)
        failDepth();
    enter();
    while ((t = next()) != QXmlStreamReader::EndElement) {
        if (t != QXmlStreamReader::StartElement)
            continue;
        if (m_xml.namespaceUri() == kSoapEnvNs && m_xml.name() == u"Body") {
            if (m_bodySeen)
                fail(QStringLiteral("Конверт SOAP содержит два элемента Body."));
            m_bodySeen = true;
            readBody();
        } else {
            skipElement(2); // Header and whatever else
        }
    }
    leave();
    while (next() != QXmlStreamReader::EndDocument) {
    }
    if (m_rawTextsTaken != m_rawTexts.size())
        throw ReadOriginal{};

    if (!m_bodySeen)
        fail(QStringLiteral("В конверте SOAP нет элемента Body."));
    if (m_faultSeen) {
        if (m_response)
            throw Fault(m_faultCode, m_faultString, m_faultDetail);
        fail(QStringLiteral("Запрос содержит SOAP Fault вместо вызова операции."));
    }
    if (m_operation < 0)
        fail(QStringLiteral("Тело SOAP не содержит элемента операции."));

    Message message;
    message.ns = m_operationNs;
    message.operation = m_nodes[m_operation].name;
    for (int c = m_nodes[m_operation].firstChild; c >= 0; c = m_nodes[c].next)
        message.parts.append({m_nodes[c].name, build(c, 4)});
    return message;
}

void Reader::readBody()
{
    enter();
    QXmlStreamReader::TokenType t;
    while ((t = next()) != QXmlStreamReader::EndElement) {
        if (t != QXmlStreamReader::StartElement)
            continue;
        if (m_xml.namespaceUri() == kSoapEnvNs && m_xml.name() == u"Fault") {
            readFault();
            continue;
        }
        const QString ns = m_xml.namespaceUri().toString();
        const int index = readValue(3);
        // The first child without an id is the call; the others are multi-reference values.
        if (m_operation < 0 && !m_nodes[index].hasId) {
            m_operation = index;
            m_operationNs = ns;
        }
    }
    leave();
}

void Reader::readFault()
{
    m_faultSeen = true;
    enter();
    QXmlStreamReader::TokenType t;
    while ((t = next()) != QXmlStreamReader::EndElement) {
        if (t != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = m_xml.name();
        if (name == u"faultcode") {
            // Prefixes are the writer's choice; the envelope's own codes read as SOAP-ENV:….
            enter();
            m_faultCode = readText(false).trimmed();
            const qsizetype colon = m_faultCode.indexOf(u':');
            bool found = false;
            if (colon > 0 && lookupPrefix(m_faultCode.left(colon), &found) == kSoapEnvNs && found)
                m_faultCode = QLatin1String("SOAP-ENV") + m_faultCode.mid(colon);
            leave();
        } else if (name == u"faultstring") {
            m_faultString = readText(false);
        } else if (name == u"detail") {
            // The detail may be structured; its texts, one a line, are what a person can use.
            m_faultDetail = readText(true);
        } else {
            skipElement(4);
        }
    }
    leave();
}

int Reader::readValue(int depth)
{
    if (depth > m_limits.maxDepth)
        failDepth();
    countItems(1);
    const int index = int(m_nodes.size());
    m_nodes.emplace_back();
    enter();

    QString name = m_xml.name().toString();
    QName type;
    QString href;
    bool nil = false;
    bool hasId = false;
    int shape = -1;
    QString offset;
    QString position;
    QList<Attribute> extra;
    const QXmlStreamAttributes attributes = m_xml.attributes();
    for (const QXmlStreamAttribute &a : attributes) {
        const QStringView ns = a.namespaceUri();
        const QStringView local = a.name();
        const QStringView value = a.value();
        if (ns.isEmpty()) {
            if (local == u"id") {
                const QString id = value.trimmed().toString();
                if (m_ids.contains(id))
                    fail(QStringLiteral("Идентификатор «%1» встречается в сообщении SOAP дважды.").arg(id));
                m_ids.insert(id, index);
                hasId = true;
            } else if (local == u"href") {
                href = value.trimmed().toString();
            } else if (a.qualifiedName() != u"xmlns") {
                extra.append({QString(), local.toString(), value.toString()});
            }
        } else if (isXsiNs(ns)) {
            if (local == u"type")
                type = resolveQName(value, name);
            else if (local == u"nil" || local == u"null")
                nil = isTrue(value);
        } else if (ns == kSoapEncNs) {
            if (local == u"arrayType")
                shape = parseShape(value, name);
            else if (local == u"offset")
                offset = value.toString();
            else if (local == u"position")
                position = value.toString();
        } else if (ns != kSoapEnvNs && ns != u"http://www.w3.org/2000/xmlns/") {
            extra.append({ns.toString(), local.toString(), value.toString()});
        }
    }
    const bool soapEncElement = m_xml.namespaceUri() == kSoapEncNs;
    if (type.isEmpty() && soapEncElement)
        type = normalizedType({kSoapEncNs, name});
    if (!offset.isEmpty()) {
        if (shape < 0) {
            m_shapes.push_back({});
            m_shapes.back().dims = {-1};
            shape = int(m_shapes.size() - 1);
        }
        m_shapes[shape].offset = offset;
    }

    QString text;
    QXmlStreamReader::TokenType t;
    while ((t = next()) != QXmlStreamReader::EndElement) {
        if (m_nodes[index].rawText >= 0 && t != QXmlStreamReader::Comment)
            throw ReadOriginal{}; // the cut-out text is not the whole content
        if (t == QXmlStreamReader::StartElement) {
            const int child = readValue(depth + 1);
            Node &n = m_nodes[index];
            if (n.lastChild < 0)
                n.firstChild = child;
            else
                m_nodes[n.lastChild].next = child;
            n.lastChild = child;
            ++n.childCount;
            text.clear();
        } else if (t == QXmlStreamReader::Characters && m_nodes[index].childCount == 0) {
            text += m_xml.text();
        } else if (t == QXmlStreamReader::ProcessingInstruction && !m_rawTexts.empty() &&
                   m_xml.processingInstructionTarget() == QLatin1String(kRawTextTarget)) {
            takeRawText(m_nodes[index], text);
        }
    }
    leave();

    Node &n = m_nodes[index];
    n.name = std::move(name);
    n.hasId = hasId;
    n.shape = shape;
    n.position = std::move(position);
    n.attributes = std::move(extra);
    if (!href.isEmpty()) {
        if (!href.startsWith(u'#'))
            fail(QStringLiteral("Внешняя ссылка «%1» в сообщении SOAP не поддерживается.").arg(href));
        n.kind = Node::Kind::Ref;
        n.text = href.mid(1);
        return index;
    }
    n.type = std::move(type);
    const bool arrayTyped = n.type == QName{kSoapEncNs, kSoapEncArray};
    bool sameNames = n.childCount >= 2;
    for (int c = n.firstChild; sameNames && c >= 0; c = m_nodes[c].next)
        sameNames = m_nodes[c].name == m_nodes[n.firstChild].name;
    if (nil)
        n.kind = Node::Kind::Nil;
    else if (shape >= 0 || arrayTyped)
        n.kind = Node::Kind::Array;
    else if (n.type == QName{kSoapEncNs, QStringLiteral("Struct")})
        n.kind = Node::Kind::Struct;
    else if (n.childCount > 0)
        n.kind = sameNames ? Node::Kind::Array : Node::Kind::Struct;
    else
        n.text = std::move(text);
    return index;
}

// The instruction in place of a cut-out text, taken when it is the element's whole content.
// Instructions come in the document's order, so when every one is taken (see read()), the
// n-th taken stands for the n-th text.
void Reader::takeRawText(Node &node, const QString &text)
{
    if (node.childCount > 0 || !text.isEmpty())
        throw ReadOriginal{};
    node.rawText = int(m_rawTextsTaken++);
}

Value Reader::build(int index, int depth)
{
    Node &n = m_nodes[index];
    if (n.built)
        return n.value;
    if (n.visiting)
        fail(QStringLiteral("Сообщение SOAP содержит циклическую ссылку (элемент «%1»).").arg(n.name));
    if (depth > m_limits.maxDepth)
        failDepth();
    n.visiting = true;
    Value v;
    switch (n.kind) {
    case Node::Kind::Ref: {
        const auto target = m_ids.constFind(n.text);
        if (target == m_ids.constEnd())
            fail(
                QStringLiteral("Ссылка «#%1» в сообщении SOAP не указывает ни на один элемент.").arg(n.text));
        v = build(*target, depth + 1);
        break;
    }
    case Node::Kind::Nil:
        break;
    case Node::Kind::Text:
        if (isBase64Type(n.type)) {
            QByteArray bytes;
            const bool ok = n.rawText >= 0 ? decodeBase64(rawText(n).data(), rawText(n).size(), &bytes)
                                           : decodeBase64(n.text.utf16(), n.text.size(), &bytes);
            if (!ok)
                fail(QStringLiteral("Значение «%1» типа base64Binary в сообщении SOAP повреждено.")
                         .arg(n.name));
            v = Value::bytes(bytes);
        } else {
            v = Value::scalar(n.rawText >= 0 ? rawTextString(rawText(n)) : n.text, n.type);
        }
        break;
    case Node::Kind::Struct: {
        QList<Value::Field> fields;
        fields.reserve(n.childCount);
        for (int c = n.firstChild; c >= 0; c = m_nodes[c].next)
            fields.append({m_nodes[c].name, build(c, depth + 1)});
        v = Value::structure(n.type, std::move(fields));
        break;
    }
    case Node::Kind::Array:
        v = buildArray(n, depth);
        break;
    }
    if (n.kind != Node::Kind::Ref) {
        for (const Attribute &a : std::as_const(n.attributes))
            v = v.withAttribute(a);
    }
    n.visiting = false;
    n.built = true;
    n.value = v;
    return v;
}

qint64 Reader::linearPosition(const QString &text, const std::vector<qint64> &dims, const Node &array) const
{
    const QStringView t = QStringView(text).trimmed();
    if (!t.startsWith(u'[') || !t.endsWith(u']'))
        fail(
            QStringLiteral("Некорректная позиция «%1» в массиве «%2» сообщения SOAP.").arg(text, array.name));
    const std::vector<qint64> index = parseIndexList(t.mid(1, t.size() - 2), false, array.name);
    if (index.size() != dims.size())
        fail(QStringLiteral("Позиция «%1» не соответствует размерности массива «%2» сообщения SOAP.")
                 .arg(text, array.name));
    // Items sit in row-major order: the last index runs fastest.
    const qint64 cap = m_limits.maxItems + 1;
    qint64 linear = 0;
    for (size_t k = 0; k < index.size(); ++k) {
        if (k > 0 && index[k] >= dims[k])
            fail(QStringLiteral("Позиция «%1» выходит за границы массива «%2» сообщения SOAP.")
                     .arg(text, array.name));
        linear = cappedProduct(linear, k > 0 ? dims[k] : 1, cap) + std::min(index[k], cap);
        if (linear > m_limits.maxItems)
            fail(QStringLiteral("Сообщение SOAP содержит слишком много значений (больше %1).")
                     .arg(m_limits.maxItems));
    }
    return linear;
}

Value Reader::buildArray(const Node &node, int depth)
{
    static const ArrayShape untyped{QString(), QName(), {-1}, QString()};
    const ArrayShape &shape = node.shape >= 0 ? m_shapes[node.shape] : untyped;
    const std::vector<qint64> &dims = shape.dims;

    // Items of a block of all dimensions but the first; a declared size is trusted only as far
    // as the item limit.
    const qint64 cap = m_limits.maxItems + 1;
    qint64 inner = 1;
    for (size_t k = 1; k < dims.size(); ++k) {
        if (dims[k] < 0)
            fail(QStringLiteral("В типе массива «%1» (элемент «%2») не указаны размеры.")
                     .arg(shape.declared, node.name));
        inner = cappedProduct(inner, dims[k], cap);
    }

    std::vector<int> placed;
    qint64 nextPosition = shape.offset.isEmpty() ? 0 : linearPosition(shape.offset, dims, node);
    for (int c = node.firstChild; c >= 0; c = m_nodes[c].next) {
        const Node &child = m_nodes[c];
        const qint64 pos =
            child.position.isEmpty() ? nextPosition : linearPosition(child.position, dims, node);
        if (pos >= qint64(placed.size())) {
            countItems(pos - qint64(placed.size())); // the gaps; the child itself is counted
            placed.resize(size_t(pos) + 1, -1);
        }
        if (placed[size_t(pos)] >= 0)
            fail(QStringLiteral("Позиция %1 массива «%2» в сообщении SOAP занята дважды.")
                     .arg(pos)
                     .arg(node.name));
        placed[size_t(pos)] = c;
        nextPosition = pos + 1;
    }
    // The declared size holds, whatever was sent: members left out at the end (a writer's
    // way with nulls) are absent like those that positions skip. Without a declared first
    // size, the last row is made whole.
    qint64 size = qint64(placed.size());
    if (dims.front() >= 0 || inner == 0) {
        const qint64 declared = dims.front() >= 0 ? cappedProduct(dims.front(), inner, cap) : 0;
        if (size > declared)
            fail(QStringLiteral(
                     "Массив «%1» в сообщении SOAP содержит больше элементов, чем объявлено в «%2».")
                     .arg(node.name, shape.declared));
        size = declared;
    } else if (inner > 1) {
        size = (size + inner - 1) / inner * inner;
    }
    if (size > qint64(placed.size())) {
        countItems(size - qint64(placed.size())); // refuses a declared size beyond the limit
        placed.resize(size_t(size), -1);
    }

    // An absent member of an array of texts is an empty text; of any other type, nil, which
    // reads as empty text, 0, false or an empty list.
    const Value absent = shape.itemType == xsdType(QStringLiteral("string")) ? Value::string({}) : Value();
    QList<Value> items;
    items.reserve(qsizetype(placed.size()));
    for (int slot : placed)
        items.append(slot >= 0 ? build(slot, depth + 1) : absent);
    if (dims.size() == 1)
        return Value::array(node.type, shape.itemType, std::move(items));
    return reshape(items, 0, items.size(), dims, 0, shape, node.type);
}

// A multi-dimensional array becomes an array of arrays, the first index outermost; the
// items fill whole rows (buildArray has made them so).
Value Reader::reshape(const QList<Value> &flat, qsizetype begin, qsizetype end,
                      const std::vector<qint64> &dims, size_t level, const ArrayShape &shape,
                      const QName &outerType)
{
    const size_t rank = dims.size();
    const QName arrayType = level == 0 ? outerType : QName{kSoapEncNs, kSoapEncArray};
    if (level + 1 == rank)
        return Value::array(arrayType, shape.itemType, flat.mid(begin, end - begin));
    qint64 block = 1;
    for (size_t k = level + 1; k < rank; ++k)
        block = cappedProduct(block, dims[k], m_limits.maxItems + 1);
    // Rows of no items still count, as many as declared.
    const qint64 count = dims[level] >= 0 ? dims[level] : block > 0 ? (end - begin) / block : 0;
    countItems(count);
    QList<Value> rows;
    rows.reserve(count);
    for (qint64 r = 0; r < count; ++r) {
        const qsizetype b = begin + qsizetype(r * block);
        rows.append(reshape(flat, b, b + qsizetype(block), dims, level + 1, shape, outerType));
    }
    QName itemType = shape.itemType;
    itemType.name += u'[' + QString(int(rank - level - 2), u',') + u']';
    return Value::array(arrayType, itemType, std::move(rows));
}

// With its long Base64 texts cut out when it has any. Should that reading meet anything it
// cannot be sure of, or fail at all (an error's line and column, and which error comes first,
// are the original's to tell), the original is read as it is.
Message readEnvelope(const QByteArray &envelope, const ReadLimits &limits, bool response)
{
    Reader(envelope, limits, response).check();
    std::vector<RawText> rawTexts;
    QByteArray cut = cutRawTexts(envelope, &rawTexts);
    if (!rawTexts.empty()) {
        try {
            return Reader(envelope, limits, response, std::move(cut), std::move(rawTexts)).read();
        } catch (const ReadOriginal &) {
        } catch (const DecodeError &) {
        }
    }
    return Reader(envelope, limits, response).read();
}

} // namespace

Message readResponse(const QByteArray &envelope, const ReadLimits &limits)
{
    return readEnvelope(envelope, limits, true);
}

Message readRequest(const QByteArray &envelope, const ReadLimits &limits)
{
    return readEnvelope(envelope, limits, false);
}

} // namespace soap
