/*
 * Turns a DER-encoded X.509 certificate into the texts of a TCertInfo. FillCertInfo drives the
 * work: it empties the description, decodes the bytes with OpenSSL, then stores serial number,
 * key, validity, names and extensions, and composes the display name last. That order matters,
 * because the display name is looked up in the "identifier=value" subject lines that the name and
 * extension steps have just appended. The helpers in the unnamed namespace convert single OpenSSL
 * values to text, while the class methods load raw bytes and split or search the line lists.
 */
#include "certinfo.h"

#include "cryptoerror.h"
#include "opensslutil.h"

#include <QHash>
#include <QSet>

#include <openssl/objects.h>
#include <openssl/sha.h>
#include <openssl/x509v3.h>

#include <algorithm>

namespace signature {

namespace {

// The short attribute names of X.500 texts; other attributes are written "OID.<identifier>".
const QHash<QString, QString> &x500Names()
{
    static const QHash<QString, QString> names{
        {QStringLiteral("2.5.4.3"), QStringLiteral("CN")},
        {QStringLiteral("2.5.4.4"), QStringLiteral("SN")},
        {QStringLiteral("2.5.4.5"), QStringLiteral("SERIALNUMBER")},
        {QStringLiteral("2.5.4.6"), QStringLiteral("C")},
        {QStringLiteral("2.5.4.7"), QStringLiteral("L")},
        {QStringLiteral("2.5.4.8"), QStringLiteral("S")},
        {QStringLiteral("2.5.4.9"), QStringLiteral("STREET")},
        {QStringLiteral("2.5.4.10"), QStringLiteral("O")},
        {QStringLiteral("2.5.4.11"), QStringLiteral("OU")},
        {QStringLiteral("2.5.4.12"), QStringLiteral("T")},
        {QStringLiteral("2.5.4.13"), QStringLiteral("Description")},
        {QStringLiteral("2.5.4.17"), QStringLiteral("PostalCode")},
        {QStringLiteral("2.5.4.18"), QStringLiteral("POBox")},
        {QStringLiteral("2.5.4.20"), QStringLiteral("Phone")},
        {QStringLiteral("2.5.4.42"), QStringLiteral("G")},
        {QStringLiteral("2.5.4.43"), QStringLiteral("I")},
        {QStringLiteral("2.5.4.46"), QStringLiteral("dnQualifier")},
        {QStringLiteral("1.2.840.113549.1.9.1"), QStringLiteral("E")},
        {QStringLiteral("0.9.2342.19200300.100.1.25"), QStringLiteral("DC")},
    };
    return names;
}

// Extensions that carry one personal-data string each.
const QSet<QString> &personalDataExtensions()
{
    static const QSet<QString> oids{
        QStringLiteral("1.3.6.1.4.1.12656.104.3"),   QStringLiteral("1.2.112.1.2.1.1.1.1.2"),
        QStringLiteral("1.3.6.1.4.1.12656.106.101"), QStringLiteral("1.3.6.1.4.1.12656.5.3"),
        QStringLiteral("1.2.112.1.2.1.1.1.1.1"),     QStringLiteral("1.3.6.1.4.1.12656.5.1"),
        QStringLiteral("1.2.112.1.2.1.1.5.1"),
    };
    return oids;
}

QString oidText(const ASN1_OBJECT *object)
{
    // The last argument, 1, forces the dotted number even for identifiers OpenSSL has a name for;
    // the lookups by identifier depend on that. This first call returns the length without the
    // closing zero, hence the extra byte below.
    const int size = OBJ_obj2txt(nullptr, 0, object, 1);
    if (size <= 0)
        return {};
    QByteArray text(size + 1, '\0');
    OBJ_obj2txt(text.data(), size + 1, object, 1);
    return QString::fromLatin1(text.constData());
}

// Two digits per byte, so the bytes 0A FF become "0a ff". BlobToHex differs: upper case and no
// spaces.
QString lowerHexDump(const unsigned char *data, int size)
{
    QStringList bytes;
    for (int i = 0; i < size; ++i)
        bytes << QStringLiteral("%1").arg(data[i], 2, 16, QLatin1Char('0'));
    return bytes.join(u' ');
}

// A string value as text; a value of no string type as "#" and its bytes in hexadecimal.
QString stringValue(const ASN1_STRING *value)
{
    unsigned char *utf8 = nullptr;
    // On success OpenSSL allocates the buffer and it must be freed here. A negative size also
    // covers a string type whose bytes do not convert, and then there is nothing to free.
    const int size = ASN1_STRING_to_UTF8(&utf8, value);
    if (size < 0)
        return QStringLiteral("#") +
               BlobToHex(QByteArray(reinterpret_cast<const char *>(ASN1_STRING_get0_data(value)),
                                    ASN1_STRING_length(value)));
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(utf8), size);
    OPENSSL_free(utf8);
    return text;
}

// The name's attributes in their stored order, as numeric-identifier and X.500 lines.
void describeName(const X509_NAME *name, QStringList &oidLines, QStringList &x500Lines)
{
    for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
        const X509_NAME_ENTRY *entry = X509_NAME_get_entry(name, i);
        const QString oid = oidText(X509_NAME_ENTRY_get_object(entry));
        const QString value = stringValue(X509_NAME_ENTRY_get_data(entry));
        // Each entry adds one line to both lists, so equal positions describe the same attribute.
        oidLines << oid + u'=' + value;
        x500Lines << x500Names().value(oid, QStringLiteral("OID.") + oid) + u'=' + value;
    }
}

// The short date of the display name.
QString shortDate(const QDateTime &value)
{
    return value.isValid() ? value.date().toString(QStringLiteral("dd.MM.yyyy")) : QString();
}

// A personal-data value: one string of any string type; empty when it is none.
bool personalDataValue(const ASN1_OCTET_STRING *octets, QString &value)
{
    const unsigned char *p = ASN1_STRING_get0_data(octets);
    const long size = ASN1_STRING_length(octets);
    const unsigned char *start = p;
    // Decoding moves p past the value. Comparing it with the saved start rejects an extension that
    // has further bytes after its first value.
    ossl::AsnType any(d2i_ASN1_TYPE(nullptr, &p, size));
    if (!any || p != start + size)
        return false;
    // The value is a union whose active member depends on the type; a BOOLEAN, for instance, holds
    // no string pointer. The type must therefore be checked before asn1_string is read.
    switch (any->type) {
    case V_ASN1_UTF8STRING:
    case V_ASN1_PRINTABLESTRING:
    case V_ASN1_IA5STRING:
    case V_ASN1_BMPSTRING:
    case V_ASN1_UNIVERSALSTRING:
    case V_ASN1_T61STRING:
    case V_ASN1_VISIBLESTRING:
    case V_ASN1_NUMERICSTRING:
        break;
    default:
        return false;
    }
    unsigned char *utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, any->value.asn1_string);
    if (length < 0)
        return false;
    // The output is assigned on success alone, so after a false result the caller's string is as
    // it was.
    value = QString::fromUtf8(reinterpret_cast<const char *>(utf8), length);
    OPENSSL_free(utf8);
    return true;
}

// An extension as one line of text: what OpenSSL prints for it (its lines joined by ", "), or
// for an extension it does not know, its bytes in hexadecimal.
QString extensionText(X509_EXTENSION *extension)
{
    ossl::Bio bio(BIO_new(BIO_s_mem()));
    // With X509V3_EXT_DEFAULT the call fails for an extension that is unknown or cannot be parsed,
    // instead of printing a placeholder. That failure leads to the hexadecimal dump below.
    if (bio && X509V3_EXT_print(bio.get(), extension, X509V3_EXT_DEFAULT, 0) == 1) {
        QStringList parts;
        for (const QString &line : QString::fromUtf8(ossl::bioContent(bio.get())).split(u'\n')) {
            if (!line.trimmed().isEmpty())
                parts << line.trimmed();
        }
        return parts.join(QStringLiteral(", "));
    }
    ERR_clear_error();
    const ASN1_OCTET_STRING *data = X509_EXTENSION_get_data(extension);
    return lowerHexDump(ASN1_STRING_get0_data(data), ASN1_STRING_length(data));
}

QByteArray serialBlob(const ASN1_INTEGER *serial)
{
    // The encoded content octets, as they are stored (sign byte included), least significant
    // byte first.
    unsigned char *der = nullptr;
    const int size = i2d_ASN1_INTEGER(serial, &der);
    if (size <= 0)
        return {};
    const unsigned char *p = der;
    long length = 0;
    int tag = 0, cls = 0;
    QByteArray blob;
    // Moves p from the tag to the content octets and sets length; bit 0x80 in the result signals a
    // bad header, which leaves the blob empty. p points into der, so the bytes are copied before
    // der is freed.
    if (!(ASN1_get_object(&p, &length, &tag, &cls, size) & 0x80)) {
        blob = QByteArray(reinterpret_cast<const char *>(p), qsizetype(length));
        std::reverse(blob.begin(), blob.end());
    }
    OPENSSL_free(der);
    return blob;
}

} // namespace

TCertInfo::TCertInfo()
{
    // Inside a constructor the virtual call reaches this class's own Clear, even when a derived
    // object is being built.
    Clear();
}

void TCertInfo::LoadCertFromStream(QIODevice &stream)
{
    // A sequential device cannot be rewound, so reading starts at its current position.
    if (stream.isSequential())
        FCertRawData = stream.readAll();
    else {
        stream.seek(0);
        FCertRawData = stream.readAll();
    }
}

void TCertInfo::Clear()
{
    FCertRawData.clear();
    FSubjectOID.clear();
    FSubjectX500.clear();
    FIssuerOID.clear();
    FIssuerX500.clear();
    FExtensionsOID.clear();
    FCertName.clear();
    FSerialNumber.clear();
    FPublicKey.clear();
    FPublicKeySHA1.clear();
    FPublicKeyLength = 0;
    FValidFrom = QDateTime();
    FValidTo = QDateTime();
}

void TCertInfo::GetCertificateRawDataFromCertContext(const QByteArray &der)
{
    if (!der.isEmpty())
        FCertRawData = der;
}

// "a\r\nb\r\n" gives "a" and "b". Just one closing break is dropped, so "a\n\n" keeps an empty
// second line. Empty text must return early, since split would produce one empty line for it.
QStringList TCertInfo::linesOf(const QString &text)
{
    if (text.isEmpty())
        return {};
    QString unified = text;
    unified.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines = unified.split(u'\n');
    if (lines.last().isEmpty())
        lines.removeLast(); // a closing line break ends the last line
    return lines;
}

QString TCertInfo::fieldOf(const QStringList &lines, const QString &name)
{
    for (const QString &line : lines) {
        const qsizetype equals = line.indexOf(u'=');
        if (equals >= 0 && QStringView(line).left(equals).compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(equals + 1);
    }
    return {};
}

void FillCertInfo(const QByteArray &der, TCertInfo &info)
{
    // The line lists are appended to below, so leftovers from an earlier certificate would mix
    // with the new lines. Because this runs before decoding, der must not be the reference that
    // CertRawData() of the same info returns.
    info.Clear();
    const ossl::Certificate certificate = ossl::certificateFromDer(der);
    if (!certificate) {
        ERR_clear_error();
        throw ECryptoError(crypterr::CRYPT_E_BAD_ENCODE);
    }
    // A borrowed pointer: certificate owns the structure, and the names, key and extensions read
    // from it below stay valid only as long as it lives.
    X509 *cert = certificate.get();
    info.FCertRawData = der;

    // The bytes are reversed twice, so the text follows the encoding. Serial 128 is encoded as 00
    // 80, becomes the blob 80 00 and ends as "0080", sign byte kept.
    info.FSerialNumber = SerialToHex(serialBlob(X509_get0_serialNumber(cert)));

    if (const ASN1_BIT_STRING *key = X509_get0_pubkey_bitstr(cert)) {
        const QByteArray keyBytes(reinterpret_cast<const char *>(ASN1_STRING_get0_data(key)),
                                  ASN1_STRING_length(key));
        // The length counts bytes, not bits: a 65-byte key gives 65 here and 130 hexadecimal
        // digits in FPublicKey.
        info.FPublicKeyLength = qint32(keyBytes.size());
        info.FPublicKey = BlobToHex(keyBytes);
    }
    unsigned char *keyInfo = nullptr;
    // The digest covers the whole encoded key structure, algorithm identifier included, so it is
    // not the SHA-1 of the bytes in FPublicKey.
    const int keyInfoSize = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert), &keyInfo);
    if (keyInfoSize > 0) {
        unsigned char digest[SHA_DIGEST_LENGTH];
        SHA1(keyInfo, size_t(keyInfoSize), digest);
        info.FPublicKeySHA1 =
            BlobToHex(QByteArray(reinterpret_cast<const char *>(digest), SHA_DIGEST_LENGTH));
        OPENSSL_free(keyInfo);
    }

    info.FValidFrom = ossl::dateTimeOf(X509_get0_notBefore(cert));
    info.FValidTo = ossl::dateTimeOf(X509_get0_notAfter(cert));

    describeName(X509_get_subject_name(cert), info.FSubjectOID, info.FSubjectX500);
    describeName(X509_get_issuer_name(cert), info.FIssuerOID, info.FIssuerX500);
    info.FIssuerString = info.IssuerOIDString();

    for (int i = 0; i < X509_get_ext_count(cert); ++i) {
        X509_EXTENSION *extension = X509_get_ext(cert, i);
        const QString oid = oidText(X509_EXTENSION_get_object(extension));
        QString value;
        if (personalDataExtensions().contains(oid) &&
            personalDataValue(X509_EXTENSION_get_data(extension), value)) {
            info.FSubjectOID << MapOID(oid) + u'=' + value;
            continue;
        }
        const QString text = extensionText(extension);
        // Reached also by personal-data extensions whose value was not a plain string. The four
        // under 1.3.6.1.4.1.12656 still become subject lines, while the three under 1.2.112 go to
        // the extension list. The match is on text, so 12156 and 12656 both qualify.
        if (oid.contains(QLatin1String("1.3.6.1.4.1.12")))
            info.FSubjectOID << MapOID(oid) + u'=' + text;
        else
            info.FExtensionsOID << oid + u'=' + text;
    }
    // Taken after the loop because the extensions above may have added subject lines. It is a
    // copy: a later setSubjectOIDString does not change it.
    info.FSubjectString = info.SubjectOIDString();
    ERR_clear_error();

    QString owner = info.GetSubjectFieldByOIDName(QStringLiteral("2.5.4.10"));
    if (owner.isEmpty())
        owner = info.GetSubjectFieldByOIDName(QStringLiteral("2.5.4.3"));
    const QString surname = info.GetSubjectFieldByOIDName(QStringLiteral("2.5.4.4")).trimmed();
    const QString givenName = info.GetSubjectFieldByOIDName(QStringLiteral("2.5.4.41")).trimmed();
    // Avoids naming a person twice. With surname "A", given name "B C" and organisation "Firm" the
    // owner becomes "A B C (Firm)"; with no organisation and the common name "A B C" it stays "A B
    // C".
    if (owner.trimmed().toUpper() != (surname + u' ' + givenName).toUpper()) {
        const QString person =
            surname.isEmpty() ? info.GetSubjectFieldByOIDName(QStringLiteral("2.5.4.3")).trimmed() : surname;
        owner = QStringLiteral("%1 %2 (%3)").arg(person, givenName, owner);
    }
    QString issuer = info.GetIssuerFieldByOIDName(QStringLiteral("2.5.4.10"));
    if (issuer.isEmpty())
        issuer = info.GetIssuerFieldByOIDName(QStringLiteral("2.5.4.3"));
    // Passing all values to one arg call fills the places in a single pass, so a "%1" inside a
    // certificate's name is not replaced in turn.
    info.FCertName = QStringLiteral("%1 на период с %2 по %3 выдан %4")
                         .arg(owner, shortDate(info.FValidFrom), shortDate(info.FValidTo), issuer);
}

QString MapOID(const QString &oid)
{
    static const QHash<QString, QString> map{
        {QStringLiteral("1.3.6.1.4.1.12656.113.1"), QStringLiteral("1.3.6.1.4.1.12156.2.2.2.1")},
        {QStringLiteral("1.3.6.1.4.1.12656.113.2"), QStringLiteral("1.3.6.1.4.1.12156.2.2.2.2")},
        {QStringLiteral("1.3.6.1.4.1.12656.113.3"), QStringLiteral("1.3.6.1.4.1.12156.2.2.2.3")},
        {QStringLiteral("1.3.6.1.4.1.12656.113.4.1"), QStringLiteral("1.3.6.1.4.1.12156.2.2.2.4")},
        {QStringLiteral("1.3.6.1.4.1.12656.113.4.2"), QStringLiteral("1.3.6.1.4.1.12156.2.2.2.5")},
        {QStringLiteral("1.3.6.1.4.1.12656.113.6"), QStringLiteral("1.3.6.1.4.1.12156.2.2.17")},
        {QStringLiteral("1.3.6.1.4.1.12656.113.5"), QStringLiteral("1.3.6.1.4.1.12156.2.2.5")},
        {QStringLiteral("1.2.643.6.3.1.2.2"), QStringLiteral("1.2.643.6.3.1.2.1")},
        {QStringLiteral("1.2.643.6.3.1.2.3"), QStringLiteral("1.2.643.6.3.1.2.1")},
    };
    // An identifier without an entry is returned unchanged. Two entries share one target, so the
    // mapping cannot be reversed.
    return map.value(oid, oid);
}

QString SerialToHex(const QByteArray &littleEndian)
{
    QByteArray mostSignificantFirst = littleEndian;
    std::reverse(mostSignificantFirst.begin(), mostSignificantFirst.end());
    return BlobToHex(mostSignificantFirst);
}

QString BlobToHex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex()).toUpper();
}

} // namespace signature
