/*
 * Builds the XML requests sent to the service, frames them into packages, and turns the answer's
 * bytes back into certificates, signatures, verdicts and decoded documents. A CreateBuf function
 * writes the document through DocumentWriter and makePackage puts the header before it; on the way
 * back readAnswerPackage strips the header. Each answer reader then goes through answerRoot, which
 * parses the bytes with loadXml and lets checkAnswer find the response element or the error text.
 * Bad dates and bad Base64 are thrown as ReadError deep in the reading and caught in the public
 * answer readers, which return false with a text. Nodes are handed around as plain pointers into
 * the XmlNode tree, so the tree has to outlive them.
 */
#include "signature/cryptoservicewire.h"

#include "platform/ansicodepage.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace signature::cryptoservice {

namespace {

// These texts are each used by more than one failure: the same words can mean that the bytes were
// no XML or that a value inside a well-formed answer could not be read.
const QString kListLoadFailed = QStringLiteral("Ошибка при получении списка сертификатов из xml-буфера. ");
const QString kSignLoadFailed =
    QStringLiteral("Ошибка при получении подписи и информации о сертификате из xml-буфера");
const QString kVerifyFailed = QStringLiteral("Ошибка при проверке подписи. ");
const QString kOperationFailed = QStringLiteral("Ошибка при выполнении криптооперации");
const QString kNoCertificateTag = QStringLiteral("НЕ удалось найти тэг: Certificate");

// More nodes than any answer of the service holds: a document beyond it is refused rather than
// spread over gigabytes of tree.
constexpr qsizetype kMaxXmlNodes = 500000;

// Built as UTC so that the fields stay exactly as the service wrote them. In local time an hour
// skipped by a daylight-saving change would not exist.
QDateTime dateTime(int year, int month, int day, int hour, int minute, int second)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
}

// A decimal number of at most `maxDigits` digits, or -1.
int number(QStringView text, int maxDigits)
{
    if (text.isEmpty() || text.size() > maxDigits)
        return -1;
    // The digit limit is also what keeps the sum from overflowing: the callers here allow four
    // digits at most, so the value never passes 9999.
    int value = 0;
    for (const QChar c : text) {
        // Signs, blanks and non-ASCII digits are refused, which QString::toInt would partly let
        // through: "+5" gives -1 here.
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

// Writes one OperationRequest document. The constructor opens the root element, element and
// base64Element add children and return the writer so calls can be chained on a temporary, and
// finish closes the root. Call finish once, as the last step, because it ends the root element.
class DocumentWriter {
public:
    explicit DocumentWriter(const QString &type) : m_xml(&m_body)
    {
        m_xml.setAutoFormatting(false);
        m_xml.writeStartElement(QStringLiteral("OperationRequest"));
        m_xml.writeAttribute(QStringLiteral("Type"), type);
    }
    DocumentWriter &element(const QString &name, const QString &text)
    {
        // The stream writer escapes characters such as < and &, so a password or an identifier may
        // hold them without breaking the document.
        m_xml.writeTextElement(name, text);
        return *this;
    }
    DocumentWriter &base64Element(const QString &name, const QByteArray &data)
    {
        m_xml.writeStartElement(name);
        m_xml.writeAttribute(QStringLiteral("Encoding"), QStringLiteral("Base64"));
        m_xml.writeCharacters(QString::fromLatin1(data.toBase64()));
        m_xml.writeEndElement();
        return *this;
    }
    QByteArray finish()
    {
        m_xml.writeEndElement();
        // The XML declaration is put in front by hand, since writeStartDocument is never called
        // and the writer's buffer holds just the root element.
        return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n") + m_body;
    }

private:
    // Must stay declared before m_xml: members are constructed in this order, and the writer takes
    // the address of this buffer in the constructor.
    QByteArray m_body;
    QXmlStreamWriter m_xml;
};

// The value of the first child of `parent` that carries an attribute "Oid" (named in any case)
// with exactly this value.
const XmlNode *byOid(const XmlNode *parent, QStringView oid)
{
    if (!parent)
        return nullptr;
    for (const XmlNode &child : parent->children) {
        if (child.kind == XmlNode::Element && child.attribute(u"Oid", true) == oid)
            return &child;
    }
    return nullptr;
}

// Fills a TCertificateInfo from one certificate element. Subject, issuer and extension values are
// looked up mainly by their Oid attribute, and a missing one becomes an empty text or a null date.
// Holds references only, so the element and the code page must live as long as the reader.
class CertificateReader {
public:
    CertificateReader(const XmlNode &element, const platform::AnsiCodePage &codePage)
        : m_element(element), m_codePage(codePage)
    {
    }

    void read(TCertificateInfo &info) const
    {
        const XmlNode *validity = m_element.child(u"CertificateValidity");
        // A missing NotBefore or NotAfter gives a null date, but a text that is present and
        // malformed throws ReadError, which stops the reading of the certificate with the fields
        // after it unset.
        info.ValidFrom = date(validity ? validity->child(u"NotBefore") : nullptr, DatePattern::YearMonthDay);
        info.ValidTo = date(validity ? validity->child(u"NotAfter") : nullptr, DatePattern::YearMonthDay);

        const XmlNode *subject = m_element.child(u"Subject");
        info.SubjectCommonName = oid(subject, u"2.5.4.3");
        info.SubjectOrganizationName = oid(subject, u"2.5.4.10");
        info.SubjectCountryName = oid(subject, u"2.5.4.6");
        info.SubjectCity = oid(subject, u"2.5.4.7");
        info.SubjectRegion = oid(subject, u"2.5.4.8");
        info.SubjectDistrict = oid(subject, u"1.3.6.1.4.1.12156.2.2.5");
        info.SubjectStreet = oid(subject, u"2.5.4.9");
        info.SubjectZip = oid(subject, u"2.5.4.17");
        info.SubjectTitle = oid(subject, u"2.5.4.12");
        info.SubjectOrganizationUnit = oid(subject, u"2.5.4.11");
        info.SubjectSurName = oid(subject, u"2.5.4.4");
        info.SubjectSubjectName = oid(subject, u"2.5.4.41");
        info.PassportInfo = oid(subject, u"1.3.6.1.4.1.12156.2.2.17");

        const XmlNode *issuer = m_element.child(u"Issuer");
        info.IssuerCommonName = oid(issuer, u"2.5.4.3");
        info.IssuerOrganizationName = oid(issuer, u"2.5.4.10");
        info.IssuerCountryName = oid(issuer, u"2.5.4.6");
        info.IssuerCity = oid(issuer, u"2.5.4.7");
        info.IssuerRegion = oid(issuer, u"2.5.4.8");
        info.IssuerStreet = oid(issuer, u"2.5.4.9");
        info.IssuerMail = oid(issuer, u"1.2.840.113549.1.9.1");

        // Without an Extensions element the fields set by readExtensions keep whatever info held
        // before, so a caller who reuses an info object would carry over old identifiers. The
        // certificate list passes a fresh one for each entry.
        if (const XmlNode *ext = m_element.child(u"Extensions"))
            readExtensions(ext, info);

        const XmlNode *keyInfo = m_element.child(u"SubjectPublicKeyInfo");
        info.PublicKey = text(keyInfo ? keyInfo->child(u"PublicKey") : nullptr);
        // A certificate may carry a single PublicKey or name its signing key separately; the
        // signing key is taken only when the first is missing or empty.
        if (info.PublicKey.isEmpty())
            info.PublicKey = text(keyInfo ? keyInfo->child(u"SignPublicKey") : nullptr);

        // Has to come last: the caption is put together from the common names, the organisation
        // and the validity dates read above.
        info.CertSubjectName = CertSubjectName(info);
    }

private:
    void readExtensions(const XmlNode *ext, TCertificateInfo &info) const
    {
        info.IDCertificate = oid(ext, u"2.5.29.14");
        info.Keyldentifier = info.IDCertificate;
        info.IssuerKeyldentifier = oid(ext, u"2.5.29.35");
        info.KeyUsage = oid(ext, u"2.5.29.15");

        info.PassportSerial = oid(ext, u"1.3.6.1.4.1.12656.5.3");
        // The second identifier is tried only when the first gives no text, so when both are
        // present the first one wins.
        if (info.PassportSerial.isEmpty())
            info.PassportSerial = oid(ext, u"1.2.112.1.2.1.1.1.1.1");

        info.IncorporationForm = oid(ext, u"1.2.643.6.3.1.2.1");
        if (info.IncorporationForm.isEmpty()) {
            // LegalStatus hides ExtKeyUsage as soon as it exists: if it has none of the three
            // person elements, the form stays empty and ExtKeyUsage is not searched.
            const XmlNode *status = ext->child(u"LegalStatus");
            if (!status)
                status = ext->child(u"ExtKeyUsage");
            if (status) {
                const XmlNode *person = status->child(u"ArtificalPerson");
                if (!person)
                    person = status->child(u"PrivatePerson");
                if (!person)
                    person = status->child(u"SmallUndertaker");
                // Attribute values do not pass through elementText, so the code page trip that
                // other texts get there is made here explicitly. A missing Description becomes an
                // empty text.
                if (person)
                    info.IncorporationForm =
                        m_codePage.roundTrip(person->attribute(u"Description").value_or(QString()));
            }
        }

        // The order is the priority: the first identifier with a non-empty text ends the search.
        // If none has one, the last assignment leaves UNP empty.
        for (const QStringView unpOid : {u"1.3.6.1.4.1.12156.2.2.18", u"1.3.6.1.4.1.12656.104.3",
                                         u"1.2.112.1.3.1.1.1.4.1", u"1.2.112.1.2.1.1.1.1.2"}) {
            info.UNP = oid(ext, unpOid);
            if (!info.UNP.isEmpty())
                break;
        }

        info.SubjectType = oid(ext, u"2.5.29.19");
        info.ExtendedKeyUsage = oid(ext, u"2.5.29.37");

        const XmlNode *permissions = ext->child(u"ORVU-TradePermissions");
        // The mere presence of the nested element grants the flag; its content is not read. Both
        // levels must exist.
        info.IsCanBeVisitor = permissions && permissions->child(u"ORVU-VisitorPermission");

        const XmlNode *contactProcuration = ext->child(u"contact-Procuration");
        const XmlNode *procuration = ext->child(u"Procuration");
        // Looks in three places, the nearest first: the extension itself, then contact-Procuration
        // by the same identifier, then Procuration by element name. Either container may be
        // absent, since byOid and text accept a null node.
        const auto credentialText = [&](QStringView credentialOid, QStringView procurationName) {
            QString value = oid(ext, credentialOid);
            if (value.isEmpty())
                value = oid(contactProcuration, credentialOid);
            if (value.isEmpty())
                value = text(procuration ? procuration->child(procurationName) : nullptr);
            return value;
        };
        info.SubjectCredentialDocum = credentialText(u"1.3.6.1.4.1.12156.2.2.2.1", u"ProcurationType");
        info.SubjectCredentialNum = credentialText(u"1.3.6.1.4.1.12156.2.2.2.2", u"ProcurationNumber");

        // Follows the same three places as credentialText, but the date order differs: the first
        // two hold day-month-year and Procuration holds year-month-day. So 05-03-2024 in an
        // extension and 2024-03-05 in Procuration both mean 5 March 2024. Only an absent or empty
        // date moves on to the next place; a malformed one throws.
        const auto credentialDate = [&](QStringView credentialOid, QStringView procurationName) {
            QDateTime value = date(byOid(ext, credentialOid), DatePattern::DayMonthYear);
            if (value.isNull())
                value = date(byOid(contactProcuration, credentialOid), DatePattern::DayMonthYear);
            if (value.isNull())
                value = date(procuration ? procuration->child(procurationName) : nullptr,
                             DatePattern::YearMonthDay);
            return value;
        };
        info.SubjectCredentialDate = credentialDate(u"1.3.6.1.4.1.12156.2.2.2.3", u"ProcurationIssueDate");
        info.SubjectCredentialDateBegin =
            credentialDate(u"1.3.6.1.4.1.12156.2.2.2.4", u"PrivilegesStartTime");
        info.SubjectCredentialDateEnd = credentialDate(u"1.3.6.1.4.1.12156.2.2.2.5", u"PrivilegesEndTime");
    }

    QString text(const XmlNode *node) const { return elementText(node, m_codePage); }
    QString oid(const XmlNode *parent, QStringView value) const { return text(byOid(parent, value)); }
    QDateTime date(const XmlNode *node, DatePattern pattern) const
    {
        // An absent node becomes an empty text, and an empty text a null date, so callers can test
        // the result with isNull.
        return ConvertDateTimeStringToTDateTime(text(node), pattern);
    }

    const XmlNode &m_element;
    const platform::AnsiCodePage &m_codePage;
};

// The element that must carry Encoding="Base64", decoded; the texts of a failure otherwise.
bool readBase64Element(const XmlNode *root, QStringView name, const platform::AnsiCodePage &codePage,
                       const QString &emptyText, QByteArray &data, QString &AErrorMessage)
{
    // A missing element and one with another encoding share the same error text. Root itself must
    // not be null.
    const XmlNode *element = root->child(name);
    if (!element || element->attribute(u"Encoding") != u"Base64") {
        AErrorMessage = QStringLiteral("НЕизвестная кодировка контента");
        return false;
    }
    const QString text = elementText(element, codePage);
    if (text.isEmpty()) {
        AErrorMessage = emptyText;
        return false;
    }
    // Decoding is strict: characters outside Latin-1 turn into '?' in toLatin1, which is not a
    // Base64 character and so fails the decoding. That failure is thrown, while the two above
    // return false with their own text; callers have to handle both ways.
    auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw ReadError("the content is not Base64");
    data = *decoded;
    return true;
}

} // namespace

// Formats the signing time for a request and clamps it to the years 2000 to 2127. The fields are
// not padded with zeros: 5 March 2024, 09:07:02 becomes 2024-3-5T9:7:2Z.
QString FormattedTimeForCS(const QDateTime &moment)
{
    // An invalid moment becomes 30 December 1899, the zero of the date-time type, and then falls
    // under the lower limit below, so it is sent as 2000-1-1T0:0:0Z.
    QDate date = moment.isValid() ? moment.date() : QDate(1899, 12, 30);
    QTime time = moment.isValid() ? moment.time() : QTime(0, 0);
    int hour = time.hour();
    int second = time.second();
    if (date.year() < 2000) {
        date = QDate(2000, 1, 1);
        hour = 0;
        second = 0;
    } else if (date.year() >= 2128) {
        date = QDate(2127, 12, 31);
        hour = 23;
        second = 59;
    }
    return QStringLiteral("%1-%2-%3T%4:%5:%6Z")
        .arg(date.year())
        .arg(date.month())
        .arg(date.day())
        .arg(hour)
        .arg(time.minute())
        .arg(second);
}

// Reads a date with an optional time. Empty text gives a null QDateTime, anything else that does
// not fit throws ReadError. For example 2024-03-05T09:07:02Z becomes "2024-03-05 09:07:02", splits
// at the blank, and gives the fields 2024, 3, 5 and 9, 7, 2.
QDateTime ConvertDateTimeStringToTDateTime(const QString &text, DatePattern pattern)
{
    if (text.isEmpty())
        return {};
    QString s = text;
    const qsizetype t = s.indexOf(u'T');
    if (t >= 0)
        s[t] = u' ';
    if (s.endsWith(u'Z'))
        s.chop(1);
    s = s.trimmed();
    const qsizetype blank = s.indexOf(u' ');
    // The views point into s, so s must not be changed from here on.
    const QStringView datePart = QStringView(s).left(blank < 0 ? s.size() : blank);
    const QStringView timePart = blank < 0 ? QStringView() : QStringView(s).mid(blank + 1).trimmed();

    const auto dateFields = datePart.split(u'-');
    if (dateFields.size() != 3)
        throw ReadError("not a date");
    const bool yearFirst = pattern == DatePattern::YearMonthDay;
    // Only the first and last fields swap places between the two patterns; the month is in the
    // middle in both.
    const int year = number(dateFields[yearFirst ? 0 : 2], 4);
    const int month = number(dateFields[1], 2);
    const int day = number(dateFields[yearFirst ? 2 : 0], 2);
    // A text without a time part means midnight.
    int hour = 0, minute = 0, second = 0;
    if (!timePart.isEmpty()) {
        const auto timeFields = timePart.split(u':');
        if (timeFields.size() < 2 || timeFields.size() > 3)
            throw ReadError("not a time");
        hour = number(timeFields[0], 2);
        minute = number(timeFields[1], 2);
        // Seconds may be left out, so 09:07 reads as 09:07:00. Fractions are refused: "02.5" is
        // longer than the two digits number accepts.
        second = timeFields.size() == 3 ? number(timeFields[2], 2) : 0;
    }
    // The fields that number rejected arrive here as -1. The year needs its own test because QDate
    // treats negative years as valid, while a month, day, hour, minute or second of -1 already
    // fails the Qt checks.
    if (year < 1 || !QDate::isValid(year, month, day) || !QTime::isValid(hour, minute, second))
        throw ReadError("not a date");
    return dateTime(year, month, day, hour, minute, second);
}

QByteArray CreateBufForCertificateList(const QString &keyUsageMask)
{
    return DocumentWriter(QStringLiteral("privateKeysEnumeration"))
        .element(QStringLiteral("KeyUsageMask"), keyUsageMask)
        .element(QStringLiteral("Restrictions"), QStringLiteral("valid"))
        .element(QStringLiteral("ReturnCertType"), QStringLiteral("xml"))
        .finish();
}

QByteArray CreateBufForSignString(const QString &AIDCertificate, const QString &APassword,
                                  const QDateTime &ANow, const QByteArray &content)
{
    // Content is Base64 here without an Encoding attribute, unlike the Subscriber and SOAP
    // elements, which go through base64Element and carry one.
    return DocumentWriter(QStringLiteral("sign"))
        .element(QStringLiteral("CertificateId"), AIDCertificate)
        .element(QStringLiteral("Password"), APassword)
        .element(QStringLiteral("SigningTime"), FormattedTimeForCS(ANow))
        .element(QStringLiteral("Content"), QString::fromLatin1(content.toBase64()))
        .element(QStringLiteral("ReturnCertType"), QStringLiteral("xml"))
        .finish();
}

QByteArray CreateBufForVerifySignature(const QByteArray &content, const QString &ASignature)
{
    // The signature goes in as the text given, while the content is encoded to Base64 here, so the
    // caller passes raw content bytes.
    return DocumentWriter(QStringLiteral("verify"))
        .element(QStringLiteral("Content"), QString::fromLatin1(content.toBase64()))
        .element(QStringLiteral("Signature"), ASignature)
        .element(QStringLiteral("ReturnCertType"), QStringLiteral("xml"))
        .finish();
}

QByteArray CreateBufForEnvelopSubscriberString(const QString &AIDCertificate, const QString &APassword,
                                               const QDateTime &ANow, const QByteArray &subscriber)
{
    return DocumentWriter(QStringLiteral("envelopSubscriber"))
        .element(QStringLiteral("CertificateId"), AIDCertificate)
        .element(QStringLiteral("Password"), APassword)
        .element(QStringLiteral("SigningTime"), FormattedTimeForCS(ANow))
        .base64Element(QStringLiteral("Subscriber"), subscriber)
        .finish();
}

QByteArray CreateBufForCreateIapString(const QByteArray &soap)
{
    return DocumentWriter(QStringLiteral("createIAP")).base64Element(QStringLiteral("SOAP"), soap).finish();
}

// Puts the type byte and the length before the document. A document of 300 bytes (0x12C) gets the
// length bytes 2C 01 00 00, and the whole package is 305 bytes long.
QByteArray makePackage(quint8 type, const QByteArray &document)
{
    const auto length = quint32(document.size());
    QByteArray package;
    package.reserve(5 + document.size());
    package.append(char(type));
    // Shifting the lowest byte out first gives little-endian order whatever the byte order of the
    // machine.
    for (int shift = 0; shift < 32; shift += 8)
        package.append(char((length >> shift) & 0xFF));
    package.append(document);
    return package;
}

// Reads one package through the callback, which may deliver fewer bytes than asked for; zero or a
// negative result counts as the end and fails the read. Returns true only with the complete
// document, and asks for no bytes beyond it. The caller does not learn which of the two accepted
// types arrived: an error is recognised later, by checkAnswer, from the document itself.
bool readAnswerPackage(const std::function<qint64(char *, qint64)> &read, quint8 expectedType,
                       QByteArray &document)
{
    document.clear();
    const auto readExactly = [&read](char *into, qint64 size) {
        while (size > 0) {
            const qint64 got = read(into, size);
            // A callback claiming more than was asked for would push the pointer past the buffer
            // and the remaining size below zero, so it counts as a failure.
            if (got <= 0 || got > size)
                return false;
            into += got;
            size -= got;
        }
        return true;
    };
    char type = 0;
    // The type is tested before the length is read, so an unexpected package is given up after one
    // byte.
    if (!readExactly(&type, 1) || (quint8(type) != expectedType && quint8(type) != kPackageError))
        return false;
    unsigned char header[4] = {};
    if (!readExactly(reinterpret_cast<char *>(header), 4))
        return false;
    // The reverse of makePackage: 2C 01 00 00 gives 0x2C + 0x01 * 256 = 44 + 256 = 300. The bytes
    // are unsigned so that values from 0x80 up are not sign-extended.
    const quint32 length =
        quint32(header[0]) | quint32(header[1]) << 8 | quint32(header[2]) << 16 | quint32(header[3]) << 24;
    if (length == 0 || length > kMaxPackageLength)
        return false;
    // Grows with what arrives: a length that promises much and sends little costs little.
    constexpr qint64 kChunk = 64 * 1024;
    char chunk[kChunk];
    qint64 left = length;
    // A document of 150000 bytes takes at least three rounds, with requests of 65536, 65536 and
    // 18928 bytes when each is met in full. Short reads just add rounds.
    while (left > 0) {
        const qint64 got = read(chunk, std::min(left, kChunk));
        if (got <= 0 || got > std::min(left, kChunk)) {
            document.clear();
            return false;
        }
        document.append(chunk, got);
        left -= got;
    }
    return true;
}

// Finds the first direct child element of this name; the comparison is case-sensitive and deeper
// levels are not searched. The pointer is valid only while the tree exists and its children list
// is not changed.
const XmlNode *XmlNode::child(QStringView childName) const
{
    for (const XmlNode &c : children) {
        if (c.kind == Element && c.name == childName)
            return &c;
    }
    return nullptr;
}

const XmlNode *XmlNode::firstChildElement() const
{
    for (const XmlNode &c : children) {
        if (c.kind == Element)
            return &c;
    }
    return nullptr;
}

std::optional<QString> XmlNode::attribute(QStringView attributeName, bool anyCase) const
{
    // Attributes are compared in document order and the first match wins. nullopt means absent,
    // which differs from an attribute that is present with an empty value.
    for (const auto &[key, value] : attributes) {
        if (key.compare(attributeName, anyCase ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0)
            return value;
    }
    return std::nullopt;
}

// Builds the tree from the stream reader's events, with a stack of the open elements in place of
// recursion. Returns nullopt for malformed XML and for documents beyond the depth or node limits.
std::optional<XmlNode> loadXml(const QByteArray &bytes)
{
    QXmlStreamReader reader(bytes);
    XmlNode document;
    // The stack holds raw pointers into children lists. They stay valid because nodes are appended
    // only to the innermost open element: the list that contains an open element does not grow,
    // and so does not move, until that element is closed.
    QList<XmlNode *> open{&document};
    qsizetype nodes = 0;
    const auto add = [&](XmlNode node) -> XmlNode * {
        // Nodes are counted as they are added, so blank texts that are dropped later count towards
        // the limit too.
        ++nodes;
        open.last()->children.append(std::move(node));
        return &open.last()->children.last();
    };
    // White space between elements is no node of its own.
    const auto dropBlankText = [](XmlNode &parent) {
        parent.children.removeIf(
            [](const XmlNode &n) { return n.kind == XmlNode::Text && n.value.trimmed().isEmpty(); });
    };
    while (!reader.atEnd()) {
        if (nodes > kMaxXmlNodes)
            return std::nullopt;
        switch (reader.readNext()) {
        case QXmlStreamReader::StartDocument:
            // The declaration becomes a node of its own, which places the root element at index 1
            // of the document. checkAnswer relies on that position.
            if (!reader.documentVersion().isEmpty())
                add({XmlNode::Declaration, QStringLiteral("xml"), {}, {}, {}});
            break;
        case QXmlStreamReader::DTD:
            add({XmlNode::Dtd, {}, reader.text().toString(), {}, {}});
            break;
        case QXmlStreamReader::StartElement: {
            // The stack also holds the document node, so before an element at depth n is added its
            // size is n. Elements nested exactly kMaxXmlDepth deep are still accepted.
            if (open.size() > kMaxXmlDepth)
                return std::nullopt;
            XmlNode element{XmlNode::Element, reader.qualifiedName().toString(), {}, {}, {}};
            for (const QXmlStreamAttribute &a : reader.attributes())
                element.attributes.append({a.qualifiedName().toString(), a.value().toString()});
            open.append(add(std::move(element)));
            break;
        }
        case QXmlStreamReader::EndElement:
            // Blank texts can be dropped only when the element closes, because a text that is
            // blank so far may still be continued by the next Characters event.
            dropBlankText(*open.last());
            open.removeLast();
            break;
        case QXmlStreamReader::Characters:
            if (reader.isCDATA()) {
                add({XmlNode::CData, {}, reader.text().toString(), {}, {}});
            } else if (!open.last()->children.isEmpty() &&
                       open.last()->children.last().kind == XmlNode::Text) {
                // The reader may deliver one run of text in several pieces. They are joined into
                // one node, as elementText looks at the first child alone. CDATA stays a separate
                // node.
                open.last()->children.last().value += reader.text();
            } else {
                add({XmlNode::Text, {}, reader.text().toString(), {}, {}});
            }
            break;
        case QXmlStreamReader::Comment:
            add({XmlNode::Comment, {}, reader.text().toString(), {}, {}});
            break;
        case QXmlStreamReader::ProcessingInstruction:
            add({XmlNode::ProcessingInstruction,
                 reader.processingInstructionTarget().toString(),
                 reader.processingInstructionData().toString(),
                 {},
                 {}});
            break;
        default:
            break;
        }
    }
    if (reader.hasError())
        return std::nullopt;
    // The document node never gets an end event, so the blank text between the declaration and the
    // root is removed here. Left in, it would take index 1 from the root.
    dropBlankText(document);
    return document;
}

// Returns the text of the first child node only, passed through the code page. A null or empty
// element, or one that starts with a child element, gives an empty text; in ab followed by a CDATA
// section, only ab is returned.
QString elementText(const XmlNode *element, const platform::AnsiCodePage &codePage)
{
    if (!element || element->children.isEmpty())
        return {};
    const XmlNode &first = element->children.first();
    if (first.kind == XmlNode::Element)
        return {};
    QStringView value = first.value;
    // Only line feeds and tabs are stripped from the ends; spaces are kept. A line feed, a tab, "
    // AB " and a line feed come out as " AB " with both spaces.
    const auto trimmed = [](QChar c) { return c == u'\n' || c == u'\t'; };
    while (!value.isEmpty() && trimmed(value.front()))
        value = value.mid(1);
    while (!value.isEmpty() && trimmed(value.back()))
        value.chop(1);
    return codePage.roundTrip(value);
}

// Returns an empty text on success and sets root only then; otherwise root is left untouched and
// the result is the error to show.
QString checkAnswer(const XmlNode &document, const XmlNode **root)
{
    // The root is expected right after the declaration. An answer without a declaration, or with a
    // comment or DTD before the root, is therefore rejected by this test or the next one.
    if (document.children.size() < 2)
        return QStringLiteral("НЕ удалось получить корневой элемент из xml: ");
    const XmlNode &r = document.children.at(1);
    if (r.kind != XmlNode::Element || r.name != u"OperationResponse")
        return QStringLiteral("НЕ удалось найти тэг: OperationResponse");
    const std::optional<QString> type = r.attribute(u"Type");
    if (!type)
        return QStringLiteral("НЕ удалось определить тип ответа от CryptoService");
    // The service's own error text is the content of the first element inside the response,
    // whatever its name; a general text replaces it when it is empty.
    if (*type == u"errorReport") {
        const QString text = elementText(r.firstChildElement(), platform::AnsiCodePage::system());
        return text.isEmpty() ? QStringLiteral("НЕ удалось прочесть ошибку от CryptoService") : text;
    }
    *root = &r;
    return {};
}

// The answer document read and checked: its OperationResponse element, or null with
// AErrorMessage saying why (loadFailed when the bytes are no XML). `xml` keeps the document.
const XmlNode *answerRoot(const QByteArray &document, std::optional<XmlNode> &xml, const QString &loadFailed,
                          QString &AErrorMessage)
{
    // The caller owns the optional because the returned pointer leads into it; a local tree here
    // would be gone on return.
    xml = loadXml(document);
    if (!xml) {
        AErrorMessage = loadFailed;
        return nullptr;
    }
    const XmlNode *root = nullptr;
    AErrorMessage = checkAnswer(*xml, &root);
    return root;
}

void readCertificate(const XmlNode &element, TCertificateInfo &info, const platform::AnsiCodePage &codePage)
{
    CertificateReader(element, codePage).read(info);
}

// Reads the certificates in document order up to the announced amount. The result is all or
// nothing: one unreadable certificate empties the list and fails the call.
bool XmlBufWithCertificatesToCertificateList(const QByteArray &document, TArrayCertificateInfo &list,
                                             QString &AErrorMessage)
{
    list.clear();
    std::optional<XmlNode> xml;
    const XmlNode *root = answerRoot(document, xml, kListLoadFailed, AErrorMessage);
    if (!root)
        return false;
    // The first child element is taken as the container without checking its name.
    const XmlNode *certificates = root->firstChildElement();
    if (!certificates) {
        AErrorMessage = QStringLiteral("НЕ удалось найти тэг: Certificates");
        return false;
    }
    const std::optional<QString> amountText = certificates->attribute(u"ValidAmount");
    if (!amountText) {
        AErrorMessage = QStringLiteral("НЕ удалось найти aтрибут: ValidAmountв тэге: Certificates");
        return false;
    }
    bool numeric = false;
    const int amount = amountText->trimmed().toInt(&numeric, 10);
    if (!numeric) {
        AErrorMessage = kListLoadFailed;
        return false;
    }
    const platform::AnsiCodePage codePage = platform::AnsiCodePage::system();
    try {
        for (const XmlNode &child : certificates->children) {
            // ValidAmount is an upper limit and not a promise: with 2 announced and three present,
            // the first two are read; with 5 announced and three present, all three. Zero gives an
            // empty list and success.
            if (list.size() >= amount)
                break;
            if (child.kind != XmlNode::Element || child.name != u"Certificate")
                continue;
            TCertificateInfo info;
            readCertificate(child, info, codePage);
            list.append(std::move(info));
        }
    } catch (const ReadError &) {
        list.clear();
        AErrorMessage = QStringLiteral("Ошибка при заполнении списка сертификатов");
        return false;
    }
    return true;
}

// Both the certificate and a non-empty signature are needed for success. The certificate is read
// first, so info may already be filled when the call fails for want of a signature; use it only
// after true.
bool GetSignatureAndCertificateInfoFromXmlBuff(const QByteArray &document, QByteArray &signature,
                                               TCertificateInfo &info, QString &AErrorMessage)
{
    signature.clear();
    std::optional<XmlNode> xml;
    const XmlNode *root = answerRoot(document, xml, kSignLoadFailed, AErrorMessage);
    if (!root)
        return false;
    const XmlNode *certificate = root->child(u"Certificate");
    if (!certificate) {
        AErrorMessage = kNoCertificateTag;
        return false;
    }
    const platform::AnsiCodePage codePage = platform::AnsiCodePage::system();
    try {
        readCertificate(*certificate, info, codePage);
    } catch (const ReadError &) {
        AErrorMessage = kSignLoadFailed;
        return false;
    }
    const QString text = elementText(root->child(u"Signature"), codePage);
    if (text.isEmpty()) {
        AErrorMessage = QStringLiteral("НЕ удалось извлечь подпись из ответа CryptoService ");
        return false;
    }
    // The signature is handed on as the text of the element, turned to bytes in the system code
    // page. No Base64 decoding takes place here.
    signature = codePage.encode(text);
    return true;
}

// True means that the answer was read, not that the signature is valid: the verdicts are in
// verifyInfo. A missing or empty verdict fails the call, so after true a false flag means the
// service answered "no".
bool GetVerifyInfoAndCertificateInfoFromXmlBuff(const QByteArray &document, TVerifyInfo &verifyInfo,
                                                TCertificateInfo &info, QString &AErrorMessage)
{
    verifyInfo = TVerifyInfo();
    std::optional<XmlNode> xml;
    const XmlNode *root = answerRoot(document, xml, kVerifyFailed, AErrorMessage);
    if (!root)
        return false;
    const XmlNode *certificate = root->child(u"Certificate");
    if (!certificate) {
        AErrorMessage = kNoCertificateTag;
        return false;
    }
    const platform::AnsiCodePage codePage = platform::AnsiCodePage::system();
    try {
        readCertificate(*certificate, info, codePage);
        const QString certificateValid = elementText(root->child(u"CertificateValid"), codePage);
        if (certificateValid.isEmpty()) {
            AErrorMessage =
                QStringLiteral("НЕ удалось извлечь валидность сертификата из ответа CryptoService ");
            return false;
        }
        verifyInfo.CertificateValid = certificateValid != u"no";
        // The description is read only for a negative verdict; otherwise it stays empty from the
        // reset at the top.
        if (!verifyInfo.CertificateValid)
            verifyInfo.CertificateValidDescription =
                elementText(root->child(u"CertificateValidDescription"), codePage);
        const QString signatureValid = elementText(root->child(u"SignatureValid"), codePage);
        if (signatureValid.isEmpty()) {
            AErrorMessage = QStringLiteral("НЕ удалось извлечь валидность подписи из ответа CryptoService ");
            return false;
        }
        verifyInfo.SignatureValid = signatureValid != u"no";
        if (!verifyInfo.SignatureValid)
            verifyInfo.SignatureValidDescription =
                elementText(root->child(u"SignatureValidDescription"), codePage);
        // An absent SigningTime leaves a null date and is no failure, whereas a malformed one
        // throws and fails the whole call.
        verifyInfo.SigningDate = ConvertDateTimeStringToTDateTime(
            elementText(root->child(u"SigningTime"), codePage), DatePattern::YearMonthDay);
    } catch (const ReadError &) {
        AErrorMessage = kVerifyFailed;
        return false;
    }
    return true;
}

bool GetSoapFromXmlBuff(const QByteArray &document, QByteArray &soap, QString &AErrorMessage)
{
    soap.clear();
    std::optional<XmlNode> xml;
    const XmlNode *root = answerRoot(document, xml, kOperationFailed, AErrorMessage);
    if (!root)
        return false;
    try {
        // Absent or empty content comes back as false with its own text, while undecodable content
        // is thrown and gets the general text below.
        return readBase64Element(root, u"SOAP", platform::AnsiCodePage::system(),
                                 QStringLiteral("НЕ удалось извлечь soap из ответа CryptoService "), soap,
                                 AErrorMessage);
    } catch (const ReadError &) {
        AErrorMessage = kOperationFailed;
        return false;
    }
}

// Returns the decoded IAP content with its public keys. The service may send one PublicKey, which
// is returned as the signing key with ACrptPublicKey left empty, or a SignPublicKey and
// CrptPublicKey pair.
bool GetIapFromXmlBuff(const QByteArray &document, QByteArray &iap, QString &ASignPublicKey,
                       QString &ACrptPublicKey, QString &AErrorMessage)
{
    iap.clear();
    ASignPublicKey.clear();
    ACrptPublicKey.clear();
    std::optional<XmlNode> xml;
    const XmlNode *root = answerRoot(document, xml, kOperationFailed, AErrorMessage);
    if (!root)
        return false;
    const platform::AnsiCodePage codePage = platform::AnsiCodePage::system();
    try {
        if (!readBase64Element(root, u"IAP", codePage,
                               QStringLiteral("НЕ удалось извлечь iap из ответа CryptoService "), iap,
                               AErrorMessage))
            return false;
    } catch (const ReadError &) {
        AErrorMessage = kOperationFailed;
        return false;
    }
    ASignPublicKey = elementText(root->child(u"PublicKey"), codePage);
    if (ASignPublicKey.isEmpty()) {
        ASignPublicKey = elementText(root->child(u"SignPublicKey"), codePage);
        ACrptPublicKey = elementText(root->child(u"CrptPublicKey"), codePage);
        // Only the signing key is required; an absent CrptPublicKey leaves that output empty. The
        // content already decoded is cleared so that a failed call does not return it.
        if (ASignPublicKey.isEmpty()) {
            iap.clear();
            AErrorMessage = QStringLiteral("НЕ удалось извлечь SignPublicKey из ответа CryptoService ");
            return false;
        }
    }
    return true;
}

} // namespace signature::cryptoservice
