/*
 * Turns values into SOAP 1.1 envelopes and looks up parts of a message by name. A request or
 * response first gets a cheap lower-bound size check, then its operation element and parts are
 * written into a body string; a record met on the way leaves only an href and joins a queue, which
 * is written out after the operation element. Namespaces gain prefixes as they are met, so the
 * root element that declares them is put around the body last. A fault fills the body directly and
 * shares only that last step.
 */
#include "envelope.h"

#include "errors.h"

#include <QHash>
#include <QSet>
#include <QXmlStreamReader>

#include <algorithm>
#include <vector>

namespace soap {

// Accepts whatever part() can find, so it tells an absent part from one that is present but nil.
bool Message::has(const QString &name) const
{
    for (const Parameter &p : parts) {
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

Value Message::part(const QString &name) const
{
    for (const Parameter &p : parts) {
        if (p.name == name)
            return p.value;
    }
    // Runs only after no part matched exactly, so an exact name further on wins over an earlier
    // near match: with parts "ID" and "id", asking for "id" gives the second.
    for (const Parameter &p : parts) {
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            return p.value;
    }
    return {};
}

Value Message::result() const
{
    // Compared exactly: a part named "Return" is not taken here and counts only if it comes first.
    for (const Parameter &p : parts) {
        if (p.name == QLatin1String("return"))
            return p.value;
    }
    return parts.isEmpty() ? Value() : parts.first().value;
}

// ---------------------------------------------------------------------------------------
// Writer

namespace {

// A colon is no name character here, so a name cannot bring its own prefix. Letters beyond U+FFFF
// are refused too, as each half of their surrogate pair is tested alone.
bool isNameStart(QChar c)
{
    return c.isLetter() || c == u'_';
}

bool isNCName(const QString &name)
{
    // The empty test must come first: front() needs at least one character.
    if (name.isEmpty() || !isNameStart(name.front()))
        return false;
    for (QChar c : name) {
        if (!isNameStart(c) && !c.isDigit() && c != u'-' && c != u'.')
            return false;
    }
    return true;
}

// XML 1.0 cannot carry most control characters, U+FFFE, U+FFFF or lone surrogates, not even
// as character references; they are sent as U+FFFD so that the text keeps its length and
// the envelope stays well-formed. CR is a reference: a parser would turn a literal one into LF.
void appendEscaped(QString &out, QStringView text, bool attribute)
{
    const qsizetype n = text.size();
    // For "a<b" the loop stops at i = 1, appends "a", sets run to 2 and appends the reference; the
    // last append adds "b".
    qsizetype run = 0; // start of the characters that go out as they are
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        const char16_t u = c.unicode();
        if (u >= 0x20 && u != u'&' && u != u'<' && u != u'>' && u != u'"' && !c.isSurrogate() && u < 0xFFFE)
            continue;
        // A whole pair stays in the run. Its low half is stepped over, since looked at alone it
        // would be replaced as a lone surrogate.
        if (c.isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        out.append(text.mid(run, i - run));
        run = i + 1;
        switch (u) {
        case u'&':
            out.append(QLatin1String("&amp;"));
            break;
        case u'<':
            out.append(QLatin1String("&lt;"));
            break;
        case u'>':
            out.append(QLatin1String("&gt;"));
            break;
        case u'"':
            out.append(attribute ? QLatin1String("&quot;") : QLatin1String("\""));
            break;
        case u'\r':
            out.append(QLatin1String("&#13;"));
            break;
        // A parser turns a literal line feed or tab in an attribute into a space; as a reference
        // it survives. Element text keeps both as they are.
        case u'\n':
            out.append(attribute ? QLatin1String("&#10;") : QLatin1String("\n"));
            break;
        case u'\t':
            out.append(attribute ? QLatin1String("&#9;") : QLatin1String("\t"));
            break;
        // Control characters, lone surrogates, U+FFFE and U+FFFF end here, one unit replaced by
        // one unit.
        default:
            out.append(QChar(QChar::ReplacementCharacter));
            break;
        }
    }
    out.append(text.mid(run));
}

const QString kItemName = QStringLiteral("item");

// A lower bound of the bytes that writing some parts takes, saturating just above a cap. It
// visits each node once however many references reach it: an array's content is reckoned
// once and counted at every reference, a record's body (written once) counted once.
class SizeReckoner {
public:
    explicit SizeReckoner(qint64 cap) : m_cap(cap) {}

    qint64 parts(const QList<Parameter> &parts)
    {
        qint64 total = 0;
        for (const Parameter &p : parts)
            total = add(total, element(p.name, p.value));
        // Record bodies are added after the loop because element() collects them on the side. A
        // result above the cap means the envelope would be too long.
        return add(total, m_records);
    }

private:
    // Operands never exceed cap + 1, so the sum cannot overflow.
    qint64 add(qint64 a, qint64 b) const { return std::min(a + b, m_cap + 1); }

    // At least "<name/>", the attributes' names and values, and the content: escaping and
    // UTF-8 only make a text longer.
    qint64 element(const QString &name, const Value &v)
    {
        // The 3 stands for "<" and "/>", the shortest form an element can take.
        qint64 size = name.size() + 3;
        for (const Attribute &a : v.attributes())
            size = add(size, a.name.size() + a.value.size());
        switch (v.kind()) {
        case Value::Kind::Nil:
            return size;
        case Value::Kind::Scalar:
            return add(size, v.toString().size());
        case Value::Kind::Bytes:
            // Each started group of three bytes makes four characters: 4 bytes give (4 + 2) / 3 *
            // 4 = 8, and none give 0.
            return add(size, (v.toBytes().size() + 2) / 3 * 4);
        case Value::Kind::Struct:
            // The body goes to m_records, not into this size, or an array holding the record would
            // count it again at each reference.
            record(v);
            return size;
        case Value::Kind::Array:
            return add(size, arrayContent(v));
        }
        return size;
    }

    qint64 arrayContent(const Value &array)
    {
        const auto known = m_arrays.constFind(array.identity());
        if (known != m_arrays.constEnd())
            return *known;
        qint64 size = 0;
        for (const Value &item : array.items()) {
            size = add(size, element(kItemName, item));
            // A size past the cap already decides the answer, so the remaining items need no
            // visit; the cut-off sum is stored and still reads as too long.
            if (size > m_cap)
                break;
        }
        m_arrays.insert(array.identity(), size);
        return size;
    }

    void record(const Value &record)
    {
        if (m_records > m_cap || m_seen.contains(record.identity()))
            return;
        // Marked before its fields are walked, so meeting the same record again inside them ends
        // there.
        m_seen.insert(record.identity());
        for (const Value::Field &f : record.fields())
            m_records = add(m_records, element(f.first, f.second));
    }

    const qint64 m_cap;
    qint64 m_records = 0;
    // Size of the content alone; element() adds the tag and attributes at each reference.
    QHash<const void *, qint64> m_arrays;
    QSet<const void *> m_seen;
};

// Serves for one envelope: body, prefixes, ids and the queue build up and are never reset. Either
// message() runs the whole course, or the caller fills body and then calls envelope().
class Writer {
public:
    explicit Writer(qint64 maxBytes = kMaxWrittenEnvelopeBytes) : m_maxBytes(maxBytes) {}

    // Body content; the envelope around it is made last, when every namespace is known.
    QString body;

    // The four fixed prefixes must match the declarations in envelope(). Any other namespace is
    // registered on first use as NS1, NS2 and so on, so this must be called before envelope()
    // writes the root element. Callers keep the empty namespace away from it.
    QString prefixFor(const QString &ns)
    {
        if (ns == kXsdNs)
            return QStringLiteral("xsd");
        if (ns == kXsiNs)
            return QStringLiteral("xsi");
        if (ns == kSoapEncNs)
            return QStringLiteral("SOAP-ENC");
        if (ns == kSoapEnvNs)
            return QStringLiteral("SOAP-ENV");
        auto it = m_prefixes.constFind(ns);
        if (it != m_prefixes.constEnd())
            return *it;
        const QString prefix = QStringLiteral("NS%1").arg(m_namespaces.size() + 1);
        m_prefixes.insert(ns, prefix);
        m_namespaces.append(ns);
        return prefix;
    }

    QString qualified(const QName &q) { return q.ns.isEmpty() ? q.name : prefixFor(q.ns) + u':' + q.name; }

    // Element and attribute names go into the markup unescaped, so one with a space or "<" would
    // break the envelope.
    void checkName(const QString &name)
    {
        if (!isNCName(name))
            throw Error(QStringLiteral("Недопустимое имя элемента SOAP «%1».").arg(name));
    }

    // Only the value is escaped; the name must be a literal or have passed checkName().
    void attribute(const QString &name, QStringView value)
    {
        body += u' ';
        body += name;
        body += QLatin1String("=\"");
        appendEscaped(body, value, true);
        body += u'"';
    }

    void extraAttributes(const Value &v)
    {
        for (const Attribute &a : v.attributes()) {
            checkName(a.name);
            attribute(a.ns.isEmpty() ? a.name : prefixFor(a.ns) + u':' + a.name, a.value);
        }
    }

    void typeAttribute(const QName &type)
    {
        if (!type.isEmpty())
            attribute(QStringLiteral("xsi:type"), qualified(type));
    }

    // An element carrying a value. Inside an array whose item type says it all, scalar
    // items go without xsi:type.
    void element(const QString &name, const Value &v, const QName &impliedType = {})
    {
        // A character takes at least one byte: a body this long is too long already.
        if (body.size() > m_maxBytes)
            tooLong();
        checkName(name);
        body += u'<';
        body += name;
        // Arrays recurse through their items, while a record only leaves a reference, so chains of
        // records do not deepen the call stack.
        switch (v.kind()) {
        case Value::Kind::Nil:
            attribute(QStringLiteral("xsi:nil"), u"true");
            extraAttributes(v);
            body += QLatin1String("/>");
            return;
        // The record's type and extra attributes are left to multiRefs(), which writes them once
        // with its body.
        case Value::Kind::Struct:
            attribute(QStringLiteral("href"), u'#' + idFor(v));
            body += QLatin1String("/>");
            return;
        case Value::Kind::Scalar:
        case Value::Kind::Bytes:
            // In an array of xsd:string a string item goes bare, while an xsd:int item still
            // states its type. With no implied type, any non-empty type is written.
            if (v.type() != impliedType)
                typeAttribute(v.type());
            extraAttributes(v);
            break;
        case Value::Kind::Array:
            typeAttribute(v.type());
            // Three strings give "xsd:string[3]"; an item type that is itself "string[]" with two
            // rows gives "xsd:string[][2]".
            attribute(QStringLiteral("SOAP-ENC:arrayType"),
                      arrayItemType(v) + u'[' + QString::number(v.items().size()) + u']');
            extraAttributes(v);
            break;
        }
        if (v.kind() == Value::Kind::Array   ? v.items().isEmpty()
            : v.kind() == Value::Kind::Bytes ? v.toBytes().isEmpty()
                                             : v.toString().isEmpty()) {
            body += QLatin1String("/>");
            return;
        }
        body += u'>';
        if (v.kind() == Value::Kind::Array) {
            for (const Value &item : v.items())
                element(kItemName, item, v.itemType());
        } else if (v.kind() == Value::Kind::Bytes) {
            body += QLatin1String(v.toBytes().toBase64()); // nothing in Base64 needs escaping
        } else {
            appendEscaped(body, v.toString(), false);
        }
        body += QLatin1String("</");
        body += name;
        body += u'>';
    }

    QString arrayItemType(const Value &array)
    {
        if (!array.itemType().isEmpty())
            return qualified(array.itemType());
        // The items' implied type is then empty as well, so each typed scalar item names its own
        // type.
        return QStringLiteral("xsd:anyType");
    }

    // Ids follow the order of first reference, from "1". The id is stored before the body is
    // written, so a later reference, even from the record's own fields, reuses it and queues
    // nothing.
    QString idFor(const Value &record)
    {
        auto it = m_ids.constFind(record.identity());
        if (it != m_ids.constEnd())
            return *it;
        const QString id = QString::number(m_ids.size() + 1);
        m_ids.insert(record.identity(), id);
        m_pending.push_back(record);
        return id;
    }

    // Records are multi-reference values, children of Body after the operation element.
    // Writing one may reach further records; they join the queue.
    void multiRefs()
    {
        // The size is read anew each round because element() below may append to the queue.
        for (size_t i = 0; i < m_pending.size(); ++i) {
            // A copy, not a reference: growth of the vector during the loop would leave a
            // reference dangling.
            const Value record = m_pending[i];
            const QString name =
                record.type().isEmpty() ? QStringLiteral("multiRef") : qualified(record.type());
            // The type name serves as the element's name here, so it must be a valid one; in
            // xsi:type it is merely an escaped value.
            if (!record.type().isEmpty())
                checkName(record.type().name);
            body += u'<';
            body += name;
            attribute(QStringLiteral("id"), m_ids.value(record.identity()));
            typeAttribute(record.type());
            attribute(QStringLiteral("SOAP-ENV:encodingStyle"), kSoapEncNs);
            extraAttributes(record);
            body += u'>';
            for (const Value::Field &f : record.fields())
                element(f.first, f.second);
            body += QLatin1String("</");
            body += name;
            body += u'>';
        }
    }

    QByteArray envelope()
    {
        QString out = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                                     "<SOAP-ENV:Envelope"
                                     " xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\""
                                     " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
                                     " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
                                     " xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\"");
        for (const QString &ns : std::as_const(m_namespaces)) {
            out += QLatin1String(" xmlns:") + m_prefixes.value(ns) + QLatin1String("=\"");
            // The namespace is the caller's text and may hold characters such as "&".
            appendEscaped(out, ns, true);
            out += u'"';
        }
        out += QLatin1String("><SOAP-ENV:Body>");
        out += body;
        out += QLatin1String("</SOAP-ENV:Body></SOAP-ENV:Envelope>");
        QByteArray utf8 = out.toUtf8();
        // The exact check. The one in element() counts UTF-16 units, and a Cyrillic letter is one
        // unit but two bytes.
        if (utf8.size() > m_maxBytes)
            tooLong();
        return utf8;
    }

    // subject: what the envelope is, for the message when it would be too long.
    QByteArray message(const QString &ns, const QString &operation, const QList<Parameter> &parts,
                       const QString &subject)
    {
        // Set before anything can call tooLong(), whose message names the subject.
        m_subject = subject;
        if (SizeReckoner(m_maxBytes).parts(parts) > m_maxBytes)
            tooLong();
        checkName(operation);
        // An operation in no namespace goes without a prefix: XML namespaces 1.0 cannot bind
        // a prefix to the empty name.
        const QString name = ns.isEmpty() ? operation : prefixFor(ns) + u':' + operation;
        body += u'<' + name;
        attribute(QStringLiteral("SOAP-ENV:encodingStyle"), kSoapEncNs);
        body += u'>';
        for (const Parameter &p : parts)
            element(p.name, p.value);
        body += QLatin1String("</") + name + u'>';
        // Runs once the operation element is closed, so that records become its siblings in Body,
        // and before envelope(), since their types may register more namespaces.
        multiRefs();
        return envelope();
    }

private:
    [[noreturn]] void tooLong() const
    {
        throw Error(QStringLiteral("%1 получился бы длиннее допустимых %2 байт и не отправлен.")
                        .arg(m_subject, QString::number(m_maxBytes)));
    }

    const qint64 m_maxBytes;
    // Stands when message() is not used, as in writeFault().
    QString m_subject = QStringLiteral("Конверт SOAP");
    QHash<QString, QString> m_prefixes;
    // Keeps the order of first use, which the hash does not, so declarations come out NS1, NS2,
    // and so on.
    QStringList m_namespaces;
    QHash<const void *, QString> m_ids;
    // The record at index i has the id i + 1. Written records stay in place, as multiRefs() walks
    // by index.
    std::vector<Value> m_pending;
};

} // namespace

QByteArray writeRequest(const QString &ns, const QString &operation, const QList<Parameter> &params,
                        qint64 maxBytes)
{
    return Writer(maxBytes).message(ns, operation, params, QStringLiteral("Запрос «%1»").arg(operation));
}

QByteArray writeResponse(const QString &ns, const QString &operation, const QList<Parameter> &parts,
                         qint64 maxBytes)
{
    // The suffixed name is what gets checked and written; the error message quotes the plain
    // operation.
    return Writer(maxBytes).message(ns, operation + QLatin1String("Response"), parts,
                                    QStringLiteral("Ответ на «%1»").arg(operation));
}

QByteArray writeFault(const QString &faultCode, const QString &faultString, const QString &detail)
{
    Writer w;
    // A code with a colon goes out as given. The prefix added to the others is one that envelope()
    // declares in every root element.
    const QString code = faultCode.contains(u':') ? faultCode : QLatin1String("SOAP-ENV:") + faultCode;
    w.body += QLatin1String("<SOAP-ENV:Fault><faultcode>");
    appendEscaped(w.body, code, false);
    w.body += QLatin1String("</faultcode><faultstring>");
    appendEscaped(w.body, faultString, false);
    w.body += QLatin1String("</faultstring>");
    if (!detail.isEmpty()) {
        w.body += QLatin1String("<detail>");
        appendEscaped(w.body, detail, false);
        w.body += QLatin1String("</detail>");
    }
    w.body += QLatin1String("</SOAP-ENV:Fault>");
    // The default size limit applies here too, so a very long text throws Error.
    return w.envelope();
}

} // namespace soap
