/*
 * Puts a text into cell B2 of a workbook's active sheet and returns the changed .xlsx as bytes;
 * the source is only read. The last functions drive the work: the archive is listed, package
 * relationships lead from the root to the workbook and on to the active sheet, and that sheet's
 * XML is edited as text at offsets reported by the scanner. If B2 held a formula, the calculation
 * chain is taken out as well. Only then is a new archive built, in which untouched entries are
 * copied still compressed. Failures found on the way are thrown as StampError with a message for
 * the user, so no partial result is returned.
 */
#include "xlsxstamp.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>
#include <quazip/quazipnewinfo.h>

#include <QBuffer>
#include <QFile>
#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>
#include <QXmlStreamReader>

#include <algorithm>
#include <optional>

namespace office {

namespace {

// The transitional and the strict variant of the format name the same elements under different
// namespaces. isMain() and isDocRel() accept either one.
const QString kMainNs = QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main");
const QString kStrictMainNs = QStringLiteral("http://purl.oclc.org/ooxml/spreadsheetml/main");
const QString kDocRelNs =
    QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
const QString kStrictDocRelNs = QStringLiteral("http://purl.oclc.org/ooxml/officeDocument/relationships");

// Bounds the entry list kept in memory: an archive of 20000 entries passes, and the 20001st makes
// the Package constructor throw.
constexpr int kMaxEntries = 20000;

QString notAWorkbook()
{
    return QStringLiteral("Файл не является книгой Excel в формате .xlsx.");
}

// Both values go in through one arg() call, so a "%2" inside a part name is shown as it is and not
// taken for the place of `why`.
QString damaged(const QString &part, const QString &why)
{
    return QStringLiteral("Книга Excel повреждена: часть «%1» не читается (%2).").arg(part, why);
}

bool isMain(QStringView ns)
{
    return ns == kMainNs || ns == kStrictMainNs;
}

bool isDocRel(QStringView ns)
{
    return ns == kDocRelNs || ns == kStrictDocRelNs;
}

// ---- The package: entries in their stored order, read by name regardless of case.

class Package {
public:
    // The device is used but not owned. It must outlive the package, because parts are unpacked
    // from it long after the constructor has listed the entries.
    explicit Package(QIODevice &device) : m_zip(&device)
    {
        if (!m_zip.open(QuaZip::mdUnzip))
            throw StampError(notAWorkbook());
        int count = 0;
        for (bool more = m_zip.goToFirstFile(); more; more = m_zip.goToNextFile()) {
            if (++count > kMaxEntries)
                throw StampError(notAWorkbook());
            QuaZipFileInfo64 info;
            if (!m_zip.getCurrentFileInfo(&info))
                throw StampError(notAWorkbook());
            m_entries << info;
        }
        // The loop above ends on a false return both after the last entry and on a read error, so
        // the archive's error state decides which it was. An archive without entries is refused
        // too.
        if (m_zip.getZipError() != UNZ_OK || m_entries.isEmpty())
            throw StampError(notAWorkbook());
    }

    const QList<QuaZipFileInfo64> &entries() const { return m_entries; }
    QuaZip &zip() { return m_zip; }

    // The stored name of a part (part names compare without regard to case); empty when absent.
    QString find(const QString &part) const
    {
        // With two names that differ only in case, the first stored one is taken.
        for (const QuaZipFileInfo64 &e : m_entries)
            if (e.name.compare(part, Qt::CaseInsensitive) == 0)
                return e.name;
        return {};
    }

    // Unpacks one part whole into memory. Absence, encryption and the declared size are checked
    // before any data is unpacked, the real size while reading, and the checksum at the end.
    QByteArray read(const QString &part)
    {
        const QString name = find(part);
        if (name.isEmpty())
            throw StampError(notAWorkbook());
        // find() has already settled the question of case and returned the exact stored name, so
        // the archive is searched for just that spelling.
        if (!m_zip.setCurrentFile(name, QuaZip::csSensitive))
            throw StampError(damaged(part, QStringLiteral("нет в архиве")));
        QuaZipFileInfo64 info;
        m_zip.getCurrentFileInfo(&info);
        if (info.isEncrypted())
            throw StampError(
                QStringLiteral("Книга Excel зашифрована: заголовок спецификации в неё не записать."));
        if (info.uncompressedSize > quint64(kMaxXlsxPartBytes))
            throw StampError(
                QStringLiteral("Часть «%1» книги Excel больше 256 МБ: такую книгу не обработать.").arg(part));
        QuaZipFile file(&m_zip);
        if (!file.open(QIODevice::ReadOnly))
            throw StampError(damaged(part, QStringLiteral("не распаковывается")));
        QByteArray data;
        char chunk[65536];
        for (;;) {
            const qint64 n = file.read(chunk, sizeof chunk);
            if (n < 0)
                throw StampError(damaged(part, QStringLiteral("не распаковывается")));
            if (n == 0)
                break;
            // The stored size may lie: what is read is bounded all the same.
            if (data.size() + n > kMaxXlsxPartBytes)
                throw StampError(
                    QStringLiteral("Часть «%1» книги Excel больше 256 МБ: такую книгу не обработать.")
                        .arg(part));
            data.append(chunk, n);
        }
        // The archive library compares the checksum when a fully read entry is closed, so the
        // error can be asked for only after close(). Asking earlier would let damaged data
        // through.
        file.close();
        if (file.getZipError() != UNZ_OK)
            throw StampError(damaged(part, QStringLiteral("контрольная сумма не сходится")));
        return data;
    }

private:
    QuaZip m_zip;
    QList<QuaZipFileInfo64> m_entries;
};

// ---- XML parts as text, changed by splicing so that what is not changed keeps its bytes.

struct XmlText {
    // The part without its byte order mark. Splice and Scanner offsets count UTF-16 units in this
    // string, not bytes of the file; encode() puts the mark back when there was one.
    QString text;
    bool bom = false;

    static XmlText decode(const QByteArray &bytes, const QString &part)
    {
        XmlText x;
        QByteArrayView body = bytes;
        if (bytes.startsWith("\xEF\xBB\xBF")) {
            x.bom = true;
            body = body.sliced(3);
        } else if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
            throw StampError(damaged(part, QStringLiteral("кодировка UTF-16 не поддерживается")));
        }
        // In stateless mode a multi-byte sequence cut off at the end of the data counts as an
        // error and is not held back for a next call.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        x.text = decoder.decode(body);
        if (decoder.hasError())
            throw StampError(damaged(part, QStringLiteral("текст не в кодировке UTF-8")));
        // A part that declares another encoding is refused even if its bytes happen to decode as
        // UTF-8, since they could mean other characters. A part without a declaration is taken as
        // UTF-8, the XML default.
        static const QRegularExpression declared(
            QStringLiteral("^<\\?xml[^>]*encoding\\s*=\\s*[\"']([^\"']*)[\"']"));
        const QRegularExpressionMatch m = declared.match(x.text);
        if (m.hasMatch()) {
            const QString encoding = m.captured(1).toLower();
            if (encoding != u"utf-8" && encoding != u"utf8")
                throw StampError(
                    damaged(part, QStringLiteral("кодировка %1 не поддерживается").arg(encoding)));
        }
        return x;
    }

    QByteArray encode() const { return (bom ? QByteArray("\xEF\xBB\xBF") : QByteArray()) + text.toUtf8(); }
};

// Replaces the half-open range [start, end) with `text`. Equal ends make it an insertion, an empty
// text a deletion.
struct Splice {
    qsizetype start;
    qsizetype end;
    QString text;
};

// Splices are made from the last to the first, so the offsets of those still to come stay valid:
// with changes at 5 and 20, the one at 20 goes first and leaves 5 where it was. Ranges must not
// overlap, and no two may share a start, because the sort gives equal starts no fixed order.
QString applied(QString text, QList<Splice> splices)
{
    std::sort(splices.begin(), splices.end(),
              [](const Splice &a, const Splice &b) { return a.start > b.start; });
    for (const Splice &s : splices)
        text.replace(s.start, s.end - s.start, s.text);
    return text;
}

// A reader that tells where the element it has just read starts and ends. The reader's own
// offset lies past the token it has read (after text, past the '<' that ended the text), so
// a tag's start is the '<' before that offset: attribute values cannot hold a '<'.
class Scanner {
public:
    Scanner(const QString &text, const QString &part) : m_text(text), m_part(part), m_reader(text) {}

    QXmlStreamReader &reader() { return m_reader; }

    // Advances by one token and updates the recorded positions, which therefore describe the
    // latest tag only. A caller that needs an element's start after reading further has to save it
    // first.
    QXmlStreamReader::TokenType next()
    {
        const QXmlStreamReader::TokenType t = m_reader.readNext();
        if (m_reader.hasError())
            throw StampError(damaged(m_part, m_reader.errorString()));
        const qsizetype end = m_reader.characterOffset();
        if (t == QXmlStreamReader::StartElement) {
            m_tagStart = m_text.lastIndexOf(u'<', end - 1);
            m_tagEnd = end;
            // The reader reports <x/> and <x></x> alike, as a start and an end, so the source text
            // is asked which form it was.
            m_selfClosing = m_text.mid(m_tagStart, end - m_tagStart).endsWith(QStringLiteral("/>"));
        } else if (t == QXmlStreamReader::EndElement) {
            // An element written as <x/> ends where its start tag does.
            if (end == m_tagEnd && m_selfClosing) {
                m_endTagStart = end;
            } else {
                // A real end tag also clears the flag that a self-closing child left behind. In
                // <row><c/></row> the flag is still set after the cell ends; at the row's end it
                // turns false, and stampSheet() relies on that to tell how the row was written.
                m_endTagStart = m_text.lastIndexOf(u'<', end - 1);
                m_selfClosing = false;
            }
            m_tagEnd = end;
        }
        return t;
    }

    bool atEnd() const { return m_reader.atEnd(); }
    // After StartElement: where the start tag begins and ends, and whether it closes itself.
    qsizetype tagStart() const { return m_tagStart; }
    qsizetype tagEnd() const { return m_tagEnd; }
    bool selfClosing() const { return m_selfClosing; }
    // After EndElement: where the end tag begins (its own end is tagEnd()); for <x/> both are
    // the end of the start tag.
    qsizetype endTagStart() const { return m_endTagStart; }

    // Reads to the end of the current element; returns where that element ends.
    qsizetype skipElement()
    {
        // Counts the current element as open, so this may be called only right after its
        // StartElement. It consumes the matching end tag: the caller won't see that EndElement,
        // and tagStart() and the reader's attributes no longer belong to the element.
        int depth = 1;
        while (depth > 0) {
            const QXmlStreamReader::TokenType t = next();
            if (t == QXmlStreamReader::StartElement)
                ++depth;
            else if (t == QXmlStreamReader::EndElement)
                --depth;
            else if (t == QXmlStreamReader::EndDocument || t == QXmlStreamReader::Invalid)
                throw StampError(damaged(m_part, QStringLiteral("документ оборван")));
        }
        return m_tagEnd;
    }

private:
    // A reference, not a copy: the string must outlive the scanner and stay unchanged while it is
    // in use, or the offsets no longer fit.
    const QString &m_text;
    QString m_part;
    QXmlStreamReader m_reader;
    qsizetype m_tagStart = 0;
    qsizetype m_tagEnd = 0;
    qsizetype m_endTagStart = 0;
    bool m_selfClosing = false;
};

// Serves attribute values and element text alike. Tab, line feed and carriage return become
// character references because an XML parser turns them into spaces in attributes and normalizes
// line ends in text.
QString escaped(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '&':
            out += QStringLiteral("&amp;");
            break;
        case '<':
            out += QStringLiteral("&lt;");
            break;
        case '>':
            out += QStringLiteral("&gt;");
            break;
        case '"':
            out += QStringLiteral("&quot;");
            break;
        case '\t':
            out += QStringLiteral("&#9;");
            break;
        case '\n':
            out += QStringLiteral("&#10;");
            break;
        case '\r':
            out += QStringLiteral("&#13;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

// The text of a cell as Office Open XML stores it: characters XML 1.0 cannot carry are
// written _xHHHH_, and a "_x" that would read as such an escape is escaped itself.
QString cellText(const QString &text)
{
    static const QRegularExpression escapeLike(QStringLiteral("_(x[0-9A-Fa-f]{4}_)"));
    QString protectedText = text;
    // This has to come before the loop below, which writes escapes of its own that must not be
    // escaped again. A typed "_x0041_" becomes "_x005F_x0041_" and is read back as typed, while
    // the character U+0001 becomes "_x0001_".
    protectedText.replace(escapeLike, QStringLiteral("_x005F_\\1"));
    QString out;
    for (const QChar c : protectedText) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != '\t' && u != '\n' && u != '\r') || u == 0xFFFE || u == 0xFFFF)
            out += QStringLiteral("_x") +
                   QStringLiteral("%1").arg(uint(u), 4, 16, QLatin1Char('0')).toUpper() + u'_';
        else
            out += c;
    }
    return escaped(out);
}

// A start tag written anew from what the reader read, without the attributes named in `drop`
// and with `extra` (already escaped name="value" pairs) after the others.
QString startTag(const QXmlStreamReader &r, const QStringList &drop, const QString &extra, bool close = false)
{
    // The reader hands out names and values already decoded, so each value is escaped again here.
    // Attribute order stays, but quotes and spacing are normalized, which is why this is used only
    // for tags that must change.
    QString tag = u'<' + r.qualifiedName().toString();
    // The reader keeps namespace declarations apart from the attributes. Without this loop they
    // would be lost and prefixes used inside the element would be undefined.
    for (const QXmlStreamNamespaceDeclaration &ns : r.namespaceDeclarations())
        tag += ns.prefix().isEmpty()
                   ? QStringLiteral(" xmlns=\"%1\"").arg(escaped(ns.namespaceUri().toString()))
                   : QStringLiteral(" xmlns:%1=\"%2\"")
                         .arg(ns.prefix().toString(), escaped(ns.namespaceUri().toString()));
    for (const QXmlStreamAttribute &a : r.attributes())
        if (!drop.contains(a.qualifiedName().toString()))
            tag +=
                QStringLiteral(" %1=\"%2\"").arg(a.qualifiedName().toString(), escaped(a.value().toString()));
    return tag + extra + (close ? QStringLiteral("/>") : QStringLiteral(">"));
}

// ---- Cell references.

struct CellRef {
    int column = 0; // 1 = A
    int row = 0;    // 1-based
};

// Reads "B2" or "$B$2" as column 2, row 2; a lone column, a lone row or trailing characters give
// nothing. Letters are digits of base 26 starting at 1: "AB" gives 1, then 1 * 26 + 2 = 28. The
// length limits keep both numbers within int.
std::optional<CellRef> parseRef(QStringView ref)
{
    CellRef c;
    qsizetype i = 0;
    while (i < ref.size() && ref[i] == u'$')
        ++i;
    qsizetype letters = 0;
    for (; i < ref.size() && ref[i].isLetter() && ref[i].unicode() < 128; ++i, ++letters) {
        c.column = c.column * 26 + (ref[i].toUpper().unicode() - 'A' + 1);
        if (letters > 3)
            return std::nullopt;
    }
    if (i < ref.size() && ref[i] == u'$')
        ++i;
    qsizetype digits = 0;
    for (; i < ref.size() && ref[i].isDigit() && ref[i].unicode() < 128; ++i, ++digits) {
        c.row = c.row * 10 + (ref[i].unicode() - '0');
        if (digits > 7)
            return std::nullopt;
    }
    if (i != ref.size() || letters == 0 || digits == 0)
        return std::nullopt;
    return c;
}

QString columnName(int column)
{
    QString name;
    // There is no zero digit, hence the minus one in both places: 28 gives 27 % 26 = 1, "B", then
    // 27 / 26 = 1, "A", so "AB"; 26 gives just "Z".
    for (; column > 0; column = (column - 1) / 26)
        name.prepend(QChar(u'A' + (column - 1) % 26));
    return name;
}

// The sheet's used range widened to take in B2; none when it already does.
std::optional<QString> widenedDimension(const QString &ref)
{
    const QStringList ends = ref.split(u':');
    // A single reference such as "A1" is a range whose two ends are the same cell. More than two
    // ends count as unreadable.
    std::optional<CellRef> first = ends.size() <= 2 ? parseRef(ends.value(0)) : std::nullopt;
    std::optional<CellRef> last = ends.size() == 2 ? parseRef(ends.value(1)) : first;
    if (!first || !last)
        return QStringLiteral("B2"); // unreadable: the cell written is the least that is known
    // "C4:E9" becomes "B2:E9" and "A1" becomes "A1:B2", while "A1:D10" already holds B2 and is
    // left alone. Taking minimum and maximum of both ends also copes with a range written
    // backwards.
    const CellRef lo{std::min({first->column, last->column, 2}), std::min({first->row, last->row, 2})};
    const CellRef hi{std::max({first->column, last->column, 2}), std::max({first->row, last->row, 2})};
    if (lo.column == std::min(first->column, last->column) && lo.row == std::min(first->row, last->row) &&
        hi.column == std::max(first->column, last->column) && hi.row == std::max(first->row, last->row))
        return std::nullopt;
    return columnName(lo.column) + QString::number(lo.row) + u':' + columnName(hi.column) +
           QString::number(hi.row);
}

// The row's spans widened to column 2; empty to drop spans that cannot be read.
std::optional<QString> widenedSpans(const QString &spans)
{
    const QStringList range = spans.trimmed().split(u':');
    bool okLo = false;
    bool okHi = false;
    const int lo = range.value(0).toInt(&okLo);
    const int hi = range.value(1).toInt(&okHi);
    if (range.size() != 2 || !okLo || !okHi)
        return QString();
    // "1:1" becomes "1:2" and "3:7" becomes "2:7"; "1:5" needs no change. The caller tells the
    // results apart: nothing means keep the attribute, an empty string means drop it.
    if (lo <= 2 && 2 <= hi)
        return std::nullopt;
    return QStringLiteral("%1:%2").arg(std::min(lo, 2)).arg(std::max(hi, 2));
}

// ---- The active sheet.

struct Relationship {
    QString id;
    QString type;
    QString target;
    bool external = false;
    qsizetype start = 0; // the element in the part's text
    qsizetype end = 0;
};

// Elements are matched by local name alone. The offsets stored with each one refer to `xml.text`
// as it is now, so after one is cut out the others are stale.
QList<Relationship> relationships(const XmlText &xml, const QString &part)
{
    QList<Relationship> rels;
    Scanner s(xml.text, part);
    while (!s.atEnd()) {
        if (s.next() != QXmlStreamReader::StartElement || s.reader().name() != u"Relationship")
            continue;
        Relationship rel;
        const QXmlStreamAttributes a = s.reader().attributes();
        rel.id = a.value(QStringLiteral("Id")).toString();
        rel.type = a.value(QStringLiteral("Type")).toString();
        rel.target = a.value(QStringLiteral("Target")).toString();
        rel.external = a.value(QStringLiteral("TargetMode")).compare(u"External", Qt::CaseInsensitive) == 0;
        // The start is saved before skipElement(), which moves the scanner's positions on.
        rel.start = s.tagStart();
        rel.end = s.skipElement();
        rels << rel;
    }
    return rels;
}

QString folderOf(const QString &part)
{
    const qsizetype slash = part.lastIndexOf(u'/');
    return slash < 0 ? QString() : part.left(slash + 1);
}

// A relationship's target as a part name (no leading '/'); empty when it leaves the package.
QString resolved(const QString &sourceFolder, const QString &target)
{
    // From the folder "xl/", "worksheets/sheet1.xml" and "/xl/worksheets/sheet1.xml" both give
    // "xl/worksheets/sheet1.xml". "../a.xml" gives "a.xml", and "../../a.xml" climbs above the
    // root and gives an empty name.
    const QString decoded = QUrl::fromPercentEncoding(target.toUtf8());
    const QString path = decoded.startsWith(u'/') ? decoded.mid(1) : sourceFolder + decoded;
    QStringList parts;
    for (const QString &p : path.split(u'/')) {
        if (p.isEmpty() || p == u".")
            continue;
        if (p == u"..") {
            if (parts.isEmpty())
                return {};
            parts.removeLast();
            continue;
        }
        parts << p;
    }
    return parts.join(u'/');
}

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels". Without a slash lastIndexOf() returns -1,
// so the folder is empty and the whole name follows "_rels/".
QString relsOf(const QString &part)
{
    const qsizetype slash = part.lastIndexOf(u'/');
    return part.left(slash + 1) + QStringLiteral("_rels/") + part.mid(slash + 1) + QStringLiteral(".rels");
}

struct ActiveSheet {
    QString workbook;     // the workbook part
    QString workbookRels; // its relationships part
    QString sheet;        // the active sheet's part
};

// Follows root relationships, workbook, workbook relationships and sheet in turn, and throws at
// the first link that is missing. The names returned come from relationship targets and may differ
// in case from the stored ones, so they have to be looked up through Package::find() or compared
// in lower case.
ActiveSheet activeSheet(Package &package)
{
    ActiveSheet found;
    const QString rootRels = QStringLiteral("_rels/.rels");
    if (package.find(rootRels).isEmpty())
        throw StampError(notAWorkbook());
    // Only the end of the type is compared, because the part before it differs between the
    // transitional and the strict variant.
    for (const Relationship &rel : relationships(XmlText::decode(package.read(rootRels), rootRels), rootRels))
        if (rel.type.endsWith(QStringLiteral("/officeDocument")) && !rel.external)
            found.workbook = resolved(QString(), rel.target);
    if (found.workbook.isEmpty() || package.find(found.workbook).isEmpty())
        throw StampError(notAWorkbook());

    // The sheets in their order and the tab that is active.
    int activeTab = 0;
    QStringList sheetIds;
    bool workbookSeen = false;
    {
        const XmlText workbook = XmlText::decode(package.read(found.workbook), found.workbook);
        Scanner s(workbook.text, found.workbook);
        bool viewSeen = false;
        while (!s.atEnd()) {
            if (s.next() != QXmlStreamReader::StartElement || !isMain(s.reader().namespaceUri()))
                continue;
            const QStringView name = s.reader().name();
            if (name == u"workbook") {
                workbookSeen = true;
            } else if (name == u"workbookView" && !viewSeen) {
                // A workbook can have several windows, each with its own active tab; the first one
                // decides. An absent, unreadable or negative number means the first sheet.
                viewSeen = true;
                bool ok = false;
                const int tab = s.reader().attributes().value(QStringLiteral("activeTab")).toInt(&ok);
                activeTab = ok && tab >= 0 ? tab : 0;
            } else if (name == u"sheet") {
                QString id;
                // The prefix of the id attribute is up to the file, so the attribute is found by
                // its namespace and local name.
                for (const QXmlStreamAttribute &a : s.reader().attributes())
                    if (a.name() == u"id" && isDocRel(a.namespaceUri()))
                        id = a.value().toString();
                // An id is added for each sheet, even an empty one: activeTab counts sheets by
                // position, and a gap would shift the ones after it.
                sheetIds << id;
            }
        }
    }
    if (!workbookSeen || sheetIds.isEmpty())
        throw StampError(notAWorkbook());
    // A tab number past the last sheet falls back to the first one.
    const QString sheetId = sheetIds.value(activeTab < sheetIds.size() ? activeTab : 0);

    found.workbookRels = relsOf(found.workbook);
    if (package.find(found.workbookRels).isEmpty())
        throw StampError(notAWorkbook());
    for (const Relationship &rel : relationships(
             XmlText::decode(package.read(found.workbookRels), found.workbookRels), found.workbookRels)) {
        if (rel.id != sheetId)
            continue;
        // Chart sheets sit in the same list of tabs but have no cells, so the user gets a message
        // of their own here and not the general one.
        if (!rel.type.endsWith(QStringLiteral("/worksheet")))
            throw StampError(QStringLiteral("Активный лист книги Excel — не лист с ячейками (например, "
                                            "диаграмма): ячейку B2 на нём не заполнить."));
        if (!rel.external)
            found.sheet = resolved(folderOf(found.workbook), rel.target);
    }
    if (found.sheet.isEmpty() || package.find(found.sheet).isEmpty())
        throw StampError(notAWorkbook());
    return found;
}

// ---- The sheet's change.

struct SheetChange {
    QByteArray xml;
    bool formulaRemoved = false; // B2 held a formula: the calculation chain must go
};

// Walks the sheet once and gathers splices without touching the text; they are applied together at
// the end. B2 is replaced where it exists, otherwise a cell is inserted in column order, or a
// whole row in row order. `b2Written` makes sure this happens once.
SheetChange stampSheet(const QByteArray &bytes, const QString &part, const QString &text)
{
    const XmlText xml = XmlText::decode(bytes, part);
    Scanner s(xml.text, part);
    QXmlStreamReader &r = s.reader();
    QList<Splice> splices;

    // Set when sheetData is reached. The lambdas below capture it by reference and read it when
    // called, so they may be used only from that point on.
    QString prefix; // of the sheet's elements, for the elements written
    const auto qualified = [&prefix](const char *name) {
        return prefix.isEmpty() ? QString::fromLatin1(name) : prefix + u':' + QString::fromLatin1(name);
    };
    // The text is stored inside the cell, so the workbook's shared strings need no change.
    // xml:space="preserve" keeps leading and trailing spaces.
    const auto newCell = [&](const QString &keptAttributes) {
        return u'<' + qualified("c") + QStringLiteral(" r=\"B2\"") + keptAttributes +
               QStringLiteral(" t=\"inlineStr\"><") + qualified("is") + QStringLiteral("><") +
               qualified("t") + QStringLiteral(" xml:space=\"preserve\">") + cellText(text) +
               QStringLiteral("</") + qualified("t") + QStringLiteral("></") + qualified("is") +
               QStringLiteral("></") + qualified("c") + u'>';
    };
    const auto newRow = [&] {
        return u'<' + qualified("row") + QStringLiteral(" r=\"2\">") + newCell({}) + QStringLiteral("</") +
               qualified("row") + u'>';
    };

    struct Formula {
        QString shared; // si of a shared formula, empty otherwise
        bool master = false;
        qsizetype start = 0;
        qsizetype end = 0;
        bool inB2 = false;
    };
    // Collected over the whole sheet, because only after the walk is it known which formulas
    // depend on one that stood in B2.
    QList<Formula> formulas;
    bool b2Written = false;
    bool worksheetSeen = false;
    bool sheetDataSeen = false;
    // Number of open elements, the current one included: worksheet is 1, sheetData 2, a row 3, a
    // cell 4 and its formula 5. Checking it keeps elements of the same name at other levels out.
    int depth = 0;
    int row = 0; // the row being read, or the last one read
    bool inRow2 = false;
    qsizetype row2Start = 0;
    QString row2Reopened; // row 2's start tag written anew (spans widened), when needed
    qsizetype row2TagEnd = 0;
    int column = 0;
    bool inB2 = false;

    while (!s.atEnd()) {
        const QXmlStreamReader::TokenType t = s.next();
        if (t == QXmlStreamReader::StartElement) {
            ++depth;
            const bool main = isMain(r.namespaceUri());
            const QStringView name = r.name();
            if (depth == 1) {
                if (!main || name != u"worksheet")
                    throw StampError(damaged(part, QStringLiteral("это не лист книги")));
                worksheetSeen = true;
                continue;
            }
            if (depth == 2 && main && name == u"dimension") {
                if (const auto widened =
                        widenedDimension(r.attributes().value(QStringLiteral("ref")).toString())) {
                    const qsizetype start = s.tagStart();
                    const QString tag = startTag(r, {QStringLiteral("ref")},
                                                 QStringLiteral(" ref=\"%1\"").arg(escaped(*widened)), true);
                    splices << Splice{start, s.skipElement(), tag};
                } else {
                    s.skipElement();
                }
                // skipElement() has consumed the end tag, so the EndElement branch won't count it.
                // The same holds for the other places that lower the depth by hand.
                --depth;
                continue;
            }
            if (depth == 2 && main && name == u"sheetData") {
                sheetDataSeen = true;
                prefix = r.prefix().toString();
                // <sheetData/> has no inside to insert into, so the whole element is replaced by
                // an opened one that holds the new row.
                if (s.selfClosing()) {
                    const qsizetype start = s.tagStart();
                    const QString open = startTag(r, {}, {});
                    s.skipElement();
                    splices << Splice{start, s.tagEnd(),
                                      open + newRow() + QStringLiteral("</") + qualified("sheetData") + u'>'};
                    b2Written = true;
                    --depth;
                }
                continue;
            }
            if (depth == 3 && main && name == u"row") {
                bool ok = false;
                const int number = r.attributes().value(QStringLiteral("r")).toInt(&ok);
                // The r attribute is optional; a row without it follows the one before.
                row = ok ? number : row + 1;
                column = 0;
                // Rows are stored in ascending order, so the first one past 2 shows that row 2 is
                // absent. With rows 1 and 5 the new row goes in front of row 5.
                if (row > 2 && !b2Written) {
                    splices << Splice{s.tagStart(), s.tagStart(), newRow()};
                    b2Written = true;
                }
                if (row == 2 && !b2Written) {
                    inRow2 = true;
                    row2Start = s.tagStart();
                    row2TagEnd = s.tagEnd();
                    const QStringView spans = r.attributes().value(QStringLiteral("spans"));
                    // An absent spans attribute is no reason to rewrite the tag, while one that is
                    // present has to cover column 2. A self-closing row is reopened in any case,
                    // since it has to hold a cell.
                    const std::optional<QString> widened =
                        spans.isNull() ? std::nullopt : widenedSpans(spans.toString());
                    if (widened)
                        row2Reopened = widened->isEmpty()
                                           ? startTag(r, {QStringLiteral("spans")}, {})
                                           : startTag(r, {QStringLiteral("spans")},
                                                      QStringLiteral(" spans=\"%1\"").arg(*widened));
                    else if (s.selfClosing())
                        row2Reopened = startTag(r, {}, {});
                }
                continue;
            }
            if (depth == 4 && main && name == u"c") {
                std::optional<CellRef> ref = parseRef(r.attributes().value(QStringLiteral("r")));
                // A cell without a readable reference stands right after its predecessor; the
                // count starts again at 0 with each row.
                column = ref ? ref->column : column + 1;
                if (inRow2 && !b2Written && column >= 2) {
                    // The first cell past column 2 shows that B2 is absent, and the new cell goes
                    // in front of it: between A2 and C2, for example.
                    if (column > 2) {
                        splices << Splice{s.tagStart(), s.tagStart(), newCell({})};
                        b2Written = true;
                    } else {
                        // The style in "s" is kept, so the cell looks as before. The old "t" must
                        // not be: the new cell brings its own, and a repeated attribute would make
                        // the XML invalid.
                        QString kept;
                        for (const char *keep : {"s", "ph"}) {
                            const QStringView v = r.attributes().value(QString::fromLatin1(keep));
                            if (!v.isNull())
                                kept += QStringLiteral(" %1=\"%2\"")
                                            .arg(QString::fromLatin1(keep), escaped(v.toString()));
                        }
                        splices << Splice{s.tagStart(), -1, newCell(kept)}; // end set when the cell ends
                        inB2 = true;
                    }
                }
                continue;
            }
            if (depth == 5 && main && name == u"f") {
                Formula f;
                const QXmlStreamAttributes a = r.attributes();
                if (a.value(QStringLiteral("t")) == u"shared") {
                    f.shared = a.value(QStringLiteral("si")).toString();
                    f.master = !a.value(QStringLiteral("ref")).isNull();
                }
                f.start = s.tagStart();
                f.end = s.skipElement();
                // Ordinary formulas are recorded as well, since any formula in B2 sets
                // `formulaRemoved`. Only shared ones carry an index, and only the one with a "ref"
                // is the master that the others take their formula from.
                f.inB2 = inB2;
                formulas << f;
                --depth;
                continue;
            }
        } else if (t == QXmlStreamReader::EndElement) {
            // Lowered first, so below it is the number of elements still open around the one that
            // ended: 3 for a cell, 2 for a row, 1 for sheetData.
            --depth;
            const QStringView name = r.name();
            if (depth == 3 && inB2 && name == u"c") {
                // The last splice is still the one opened for B2, because nothing is added to the
                // list inside that cell; its formula goes to `formulas`. Adding a splice there
                // would break this.
                splices.last().end = s.tagEnd();
                inB2 = false;
                b2Written = true;
            } else if (depth == 2 && inRow2 && name == u"row") {
                inRow2 = false;
                // Row 2 ended before column 2 was reached, so the cell belongs at its end. A
                // self-closing row has no such place: its cell is put in by the replacement below.
                if (!b2Written) {
                    if (row2Reopened.isEmpty() || !s.selfClosing()) {
                        splices << Splice{s.endTagStart(), s.endTagStart(), newCell({})};
                    }
                    b2Written = true;
                }
                // <row r="2" spans="3:5"/> is replaced whole by the tag with spans="2:5", the new
                // cell and an end tag. A row with an inside gets only its start tag replaced, so
                // its splice doesn't overlap those for its cells.
                if (!row2Reopened.isEmpty()) {
                    if (s.selfClosing())
                        splices << Splice{row2Start, s.tagEnd(),
                                          row2Reopened + newCell({}) + QStringLiteral("</") +
                                              qualified("row") + u'>'};
                    else
                        splices << Splice{row2Start, row2TagEnd, row2Reopened};
                }
            } else if (depth == 1 && name == u"sheetData" && !b2Written) {
                // The sheet's rows end before row 2, or there are none, so the new row comes last.
                splices << Splice{s.endTagStart(), s.endTagStart(), newRow()};
                b2Written = true;
            }
        }
    }
    if (!worksheetSeen || !sheetDataSeen || !b2Written)
        throw StampError(damaged(part, QStringLiteral("нет таблицы ячеек")));

    // The formula of B2 goes with its value; the cells that shared it keep their values.
    SheetChange change;
    for (const Formula &f : formulas) {
        if (!f.inB2)
            continue;
        change.formulaRemoved = true;
        // If B2 only followed a shared formula, the master stands elsewhere and the others still
        // work.
        if (!f.master)
            continue;
        // Followers hold no formula text of their own and would point to a master that is gone.
        // Cutting out just their formula element leaves the stored value in the cell.
        for (const Formula &other : formulas)
            if (!other.inB2 && other.shared == f.shared && !other.master)
                splices << Splice{other.start, other.end, QString()};
    }
    change.xml = XmlText{applied(xml.text, splices), xml.bom}.encode();
    return change;
}

// The calculation chain's relationship dropped from the workbook's relationships; its part
// name, empty when the workbook has none.
QString dropCalcChain(XmlText &rels, const QString &relsPart, const QString &workbook)
{
    for (const Relationship &rel : relationships(rels, relsPart)) {
        if (!rel.type.endsWith(QStringLiteral("/calcChain")) || rel.external)
            continue;
        // Returns right after the cut, as the offsets of the remaining relationships no longer fit
        // the text. `rel` has its own strings, so its target is still good.
        rels.text = applied(rels.text, {Splice{rel.start, rel.end, QString()}});
        return resolved(folderOf(workbook), rel.target);
    }
    return {};
}

// The content type of a part dropped from [Content_Types].xml.
void dropOverride(XmlText &types, const QString &part)
{
    Scanner s(types.text, QStringLiteral("[Content_Types].xml"));
    while (!s.atEnd()) {
        if (s.next() != QXmlStreamReader::StartElement || s.reader().name() != u"Override")
            continue;
        const QString name = s.reader().attributes().value(QStringLiteral("PartName")).toString();
        const qsizetype start = s.tagStart();
        const qsizetype end = s.skipElement();
        // PartName is written with a leading slash, as in "/xl/calcChain.xml"; resolved() brings
        // it to the form used for `part`.
        if (resolved(QString(), name).compare(part, Qt::CaseInsensitive) == 0) {
            // The scanner refers to this very string, so it must not be used after the change;
            // hence the return.
            types.text = applied(types.text, {Splice{start, end, QString()}});
            return;
        }
    }
}

// ---- Writing the new package.

void copyRaw(Package &package, const QuaZipFileInfo64 &info, QuaZip &out)
{
    // Takes the entry over in its compressed form, without unpacking: the last argument of both
    // open() calls asks for raw access. Contents, method and checksum stay as they were, and big
    // parts cost no recompression.
    QuaZip &zip = package.zip();
    if (!zip.setCurrentFile(info.name, QuaZip::csSensitive))
        throw StampError(damaged(info.name, QStringLiteral("нет в архиве")));
    QuaZipFile in(&zip);
    int method = 0;
    int level = 0;
    if (!in.open(QIODevice::ReadOnly, &method, &level, true))
        throw StampError(damaged(info.name, QStringLiteral("не читается")));
    const QByteArray stored = in.readAll();
    in.close();
    // Raw reading makes no checksum test, so a short read is noticed only by comparing with the
    // size in the directory.
    if (quint64(stored.size()) != info.compressedSize)
        throw StampError(damaged(info.name, QStringLiteral("не читается")));
    QuaZipNewInfo newInfo(info);
    // With raw data the library sees neither the original size nor the checksum, so both are
    // handed over from the source entry.
    newInfo.uncompressedSize = ulong(info.uncompressedSize);
    out.setUtf8Enabled((info.flags & 0x800) != 0);
    QuaZipFile file(&out);
    if (!file.open(QIODevice::WriteOnly, newInfo, nullptr, info.crc, method, level, true) ||
        file.write(stored) != stored.size())
        throw StampError(QStringLiteral("Не удалось записать книгу Excel."));
    file.close();
    if (file.getZipError() != ZIP_OK)
        throw StampError(QStringLiteral("Не удалось записать книгу Excel."));
}

// Compresses the new contents with the library's defaults. Name and date are carried over from the
// old entry, and the name's encoding flag is kept too, so that it reads the same.
void writeNew(const QuaZipFileInfo64 &info, const QByteArray &data, QuaZip &out)
{
    QuaZipNewInfo newInfo(info);
    newInfo.uncompressedSize = ulong(data.size());
    out.setUtf8Enabled((info.flags & 0x800) != 0);
    QuaZipFile file(&out);
    if (!file.open(QIODevice::WriteOnly, newInfo) || file.write(data) != data.size())
        throw StampError(QStringLiteral("Не удалось записать книгу Excel."));
    file.close();
    if (file.getZipError() != ZIP_OK)
        throw StampError(QStringLiteral("Не удалось записать книгу Excel."));
}

} // namespace

QByteArray stampXlsx(QIODevice &source, const QString &text)
{
    Package package(source);
    // The parts are read and changed before the output is opened, so a workbook that can't be
    // stamped is refused before anything is written.
    const ActiveSheet active = activeSheet(package);
    const SheetChange sheet = stampSheet(package.read(active.sheet), active.sheet, text);

    QHash<QString, QByteArray> replaced; // by lower-case part name; an empty value drops the part
    replaced.insert(active.sheet.toLower(), sheet.xml);
    // The chain lists cells that hold formulas, and B2 is no longer one of them. The part, its
    // relationship and its content type go together, since any of them left alone would refer to
    // something missing. Dropping the whole chain also covers followers of B2 that lost their
    // formulas.
    if (sheet.formulaRemoved) {
        XmlText rels = XmlText::decode(package.read(active.workbookRels), active.workbookRels);
        const QString calcChain = dropCalcChain(rels, active.workbookRels, active.workbook);
        if (!calcChain.isEmpty()) {
            replaced.insert(active.workbookRels.toLower(), rels.encode());
            replaced.insert(calcChain.toLower(), QByteArray());
            const QString typesPart = QStringLiteral("[Content_Types].xml");
            if (!package.find(typesPart).isEmpty()) {
                XmlText types = XmlText::decode(package.read(typesPart), typesPart);
                dropOverride(types, calcChain);
                replaced.insert(typesPart.toLower(), types.encode());
            }
        }
    }

    QByteArray result;
    QBuffer buffer(&result);
    QuaZip out(&buffer);
    if (!out.open(QuaZip::mdCreate))
        throw StampError(QStringLiteral("Не удалось записать книгу Excel."));
    // Entries keep their stored order. Names are lowered for the lookup because the keys come from
    // relationship targets, whose case may differ from the archive's.
    for (const QuaZipFileInfo64 &info : package.entries()) {
        const auto change = replaced.constFind(info.name.toLower());
        if (change == replaced.constEnd())
            copyRaw(package, info, out);
        else if (!change->isNull())
            writeNew(info, *change, out);
    }
    // The archive's directory is written on close, so `result` is complete, and the error state
    // final, only after this.
    out.close();
    if (out.getZipError() != ZIP_OK)
        throw StampError(QStringLiteral("Не удалось записать книгу Excel."));
    return result;
}

// The file is opened for reading only and stays as it is; saving the returned bytes is up to the
// caller.
QByteArray stampXlsx(const QString &path, const QString &text)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw StampError(QStringLiteral("Не удалось открыть файл «%1»: %2").arg(path, file.errorString()));
    return stampXlsx(file, text);
}

} // namespace office
