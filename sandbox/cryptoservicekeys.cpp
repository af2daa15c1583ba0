/*
 * Maintains a small certificate authority and a fixed set of signers as PKCS#12 files, and makes
 * and checks detached CMS signatures with them through OpenSSL. Building the store does the
 * set-up: passwords come from the settings table, key files that exist are opened, absent ones are
 * generated, and the signers' certificates must follow the authority because its key signs them.
 * Later calls read the signer list and authority PEM that this leaves behind. Signing reopens the
 * signer's file with the caller's password, while verifying relies on the certificates inside the
 * signature and on the authority. One XML description of a certificate serves listing, signing and
 * verifying alike. Set-up failures surface as SandboxError, bad client input as Refusal.
 */
#include "sandbox/cryptoservicekeys.h"

#include "sandbox/database.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QXmlStreamWriter>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <functional>
#include <optional>

namespace sandbox {

namespace {

// Turns an OpenSSL free function into a unique_ptr deleter. The function is a template argument,
// so the deleter has no state, and unique_ptr does not call it for null.
template <typename T, void (*Free)(T *)> struct Deleter {
    void operator()(T *p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using Pkcs12 = std::unique_ptr<PKCS12, Deleter<PKCS12, PKCS12_free>>;
using Cms = std::unique_ptr<CMS_ContentInfo, Deleter<CMS_ContentInfo, CMS_ContentInfo_free>>;
using Store = std::unique_ptr<X509_STORE, Deleter<X509_STORE, X509_STORE_free>>;
using StoreContext = std::unique_ptr<X509_STORE_CTX, Deleter<X509_STORE_CTX, X509_STORE_CTX_free>>;
using Time = std::unique_ptr<ASN1_TIME, Deleter<ASN1_TIME, ASN1_TIME_free>>;
// Deleter takes a function of one argument, but freeing this stack needs two. CMS_get1_certs hands
// out a reference to each certificate as well as the stack, so both must be released.
void freeCertificates(STACK_OF(X509) * certificates)
{
    sk_X509_pop_free(certificates, X509_free);
}
using Certificates = std::unique_ptr<STACK_OF(X509), Deleter<STACK_OF(X509), freeCertificates>>;

// Serves as the file's base name (ca.p12), the key in the password map and the suffix of the
// settings key, so no signer may use the same name.
const QString kAuthorityName = QStringLiteral("ca");

// One field of a distinguished name. The order in a list becomes the order in the certificate and
// in the XML written from it.
struct NameEntry {
    int nid;
    QString value;
};

// The recipe for one signer. The name gives both the file name and the settings key, the default
// password matters only while that settings row is absent, and extendedKeyUsage is in OpenSSL's
// configuration syntax, separated by commas.
struct SignerSpec {
    QString name;
    QString defaultPassword;
    QList<NameEntry> subject;
    QByteArray extendedKeyUsage;
    // Further extensions of the service's own, each a UTF8String: the trade permission
    // (1.3.6.1.4.1.40346.1, "99" a visitor, "11" not) and the credentials of a proxy.
    QList<std::pair<const char *, QString>> extra;
};

QList<NameEntry> authoritySubject()
{
    return {
        {NID_countryName, QStringLiteral("RU")},
        {NID_stateOrProvinceName, QStringLiteral("77 г. Москва")},
        {NID_localityName, QStringLiteral("Москва")},
        {NID_streetAddress, QStringLiteral("ул. Биржевая, д. 1")},
        {NID_organizationName, QStringLiteral("АО «ОРВУ»")},
        {NID_organizationalUnitName, QStringLiteral("Удостоверяющий центр")},
        {NID_commonName, QStringLiteral("Тестовый удостоверяющий центр ОРВУ")},
        {NID_pkcs9_emailAddress, QStringLiteral("ca@orvu.test")},
    };
}

// The order here is the order of the stored signers and of every list returned for them. As with
// the authority, the last subject entry becomes the friendly name, and a change to an entry does
// not reach a signer whose .p12 file already exists.
const QList<SignerSpec> &signerSpecs()
{
    static const QList<SignerSpec> specs{
        {QStringLiteral("ivanov"),
         QStringLiteral("ivanov123"),
         {{NID_countryName, QStringLiteral("RU")},
          {NID_stateOrProvinceName, QStringLiteral("35 Вологодская область")},
          {NID_localityName, QStringLiteral("Череповец")},
          {NID_streetAddress, QStringLiteral("ул. Мира, д. 30")},
          {NID_postalCode, QStringLiteral("162600")},
          {NID_organizationName, QStringLiteral("ООО «Северсталь-Метиз Трейд»")},
          {NID_organizationalUnitName, QStringLiteral("Дирекция")},
          {NID_title, QStringLiteral("Генеральный директор")},
          {NID_surname, QStringLiteral("Иванов")},
          {NID_name, QStringLiteral("Сергей Петрович")},
          {NID_commonName, QStringLiteral("Иванов Сергей Петрович")},
          {NID_INN, QStringLiteral("3528000001")},
          {NID_OGRN, QStringLiteral("1023501234567")},
          {NID_pkcs9_emailAddress, QStringLiteral("ivanov@smt-trade.test")}},
         "clientAuth,emailProtection,1.2.643.6.3.1.2.1",
         {{"1.3.6.1.4.1.40346.1", QStringLiteral("11")}}},
        {QStringLiteral("petrova"),
         QStringLiteral("petrova123"),
         {{NID_countryName, QStringLiteral("RU")},
          {NID_stateOrProvinceName, QStringLiteral("56 Оренбургская область")},
          {NID_localityName, QStringLiteral("Новотроицк")},
          {NID_streetAddress, QStringLiteral("ул. Заводская, д. 1")},
          {NID_postalCode, QStringLiteral("462353")},
          {NID_organizationName, QStringLiteral("АО «Уральская сталь — сбыт»")},
          {NID_organizationalUnitName, QStringLiteral("Отдел сбыта")},
          {NID_title, QStringLiteral("Начальник отдела сбыта")},
          {NID_surname, QStringLiteral("Петрова")},
          {NID_name, QStringLiteral("Анна Викторовна")},
          {NID_commonName, QStringLiteral("Петрова Анна Викторовна")},
          {NID_INN, QStringLiteral("5607000002")},
          {NID_OGRN, QStringLiteral("1025600987654")},
          {NID_pkcs9_emailAddress, QStringLiteral("petrova@ural-sbyt.test")}},
         "clientAuth,emailProtection,1.2.643.6.3.1.2.1",
         {{"1.3.6.1.4.1.40346.1", QStringLiteral("99")},
          {"1.3.6.1.4.1.12156.2.2.2.1", QStringLiteral("Доверенность")},
          {"1.3.6.1.4.1.12156.2.2.2.2", QStringLiteral("47/2026")},
          {"1.3.6.1.4.1.12156.2.2.2.3", QStringLiteral("15-01-2026")},
          {"1.3.6.1.4.1.12156.2.2.2.4", QStringLiteral("15-01-2026")},
          {"1.3.6.1.4.1.12156.2.2.2.5", QStringLiteral("31-12-2026")}}},
        {QStringLiteral("kuznetsov"),
         QStringLiteral("kuznetsov123"),
         {{NID_countryName, QStringLiteral("RU")},
          {NID_stateOrProvinceName, QStringLiteral("66 Свердловская область")},
          {NID_localityName, QStringLiteral("Екатеринбург")},
          {NID_streetAddress, QStringLiteral("ул. Малышева, д. 51, кв. 12")},
          {NID_postalCode, QStringLiteral("620014")},
          {NID_title, QStringLiteral("Индивидуальный предприниматель")},
          {NID_surname, QStringLiteral("Кузнецов")},
          {NID_name, QStringLiteral("Дмитрий Александрович")},
          {NID_commonName, QStringLiteral("Кузнецов Дмитрий Александрович")},
          {NID_INN, QStringLiteral("667100000003")},
          {NID_pkcs9_emailAddress, QStringLiteral("kuznetsov@ip-metall.test")}},
         "clientAuth,emailProtection,1.2.643.6.3.1.2.3",
         {{"1.3.6.1.4.1.40346.1", QStringLiteral("11")}}},
    };
    return specs;
}

// Reports the earliest error in OpenSSL's queue and empties the rest, so a later failure is not
// explained by a stale entry. The queue belongs to the calling thread.
[[noreturn]] void fail(const QString &what)
{
    char buffer[256] = {};
    ERR_error_string_n(ERR_get_error(), buffer, sizeof buffer);
    ERR_clear_error();
    throw SandboxError(
        QStringLiteral("Ключи службы криптографии: %1 (%2).").arg(what, QString::fromLatin1(buffer)));
}

// The description is built by the caller before the call, on success too, so it must not depend on
// the operation having failed.
void check(bool ok, const QString &what)
{
    if (!ok)
        fail(what);
}

// Copies the contents, because the pointer obtained here belongs to the BIO and dies with it.
QByteArray bioBytes(BIO *bio)
{
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, qsizetype(size));
}

// Upper case without separators: the bytes 0A FF give "0AFF". Certificate identifiers take this
// form.
QString hex(const unsigned char *data, int size)
{
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(data), size).toHex().toUpper());
}

// Converts from whichever ASN.1 string type the value has. A value that cannot be converted gives
// an empty string; otherwise OpenSSL allocates the buffer and it must be freed here.
QString asn1Text(const ASN1_STRING *value)
{
    unsigned char *utf8 = nullptr;
    const int size = ASN1_STRING_to_UTF8(&utf8, value);
    if (size < 0)
        return {};
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(utf8), size);
    OPENSSL_free(utf8);
    return text;
}

// The final 1 forces the dotted number even for identifiers OpenSSL has a name for, which the
// comparisons with literal OIDs in certificateElement() depend on.
QString oidText(const ASN1_OBJECT *object)
{
    char buffer[128] = {};
    OBJ_obj2txt(buffer, sizeof buffer, object, 1);
    return QString::fromLatin1(buffer);
}

// Null must be caught first, since ASN1_TIME_to_tm takes it to mean the current time. The tm
// fields count years from 1900 and months from 0, so 126, 0, 15 becomes 2026-01-15; the result is
// in UTC.
QString timeText(const ASN1_TIME *time)
{
    std::tm tm = {};
    if (!time || ASN1_TIME_to_tm(time, &tm) != 1)
        return {};
    return QDateTime(QDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday),
                     QTime(tm.tm_hour, tm.tm_min, tm.tm_sec), Qt::UTC)
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
}

// The caller owns the result and frees it with X509_NAME_free.
X509_NAME *makeName(const QList<NameEntry> &entries)
{
    X509_NAME *name = X509_NAME_new();
    check(name, QStringLiteral("имя"));
    for (const NameEntry &e : entries) {
        const QByteArray value = e.value.toUtf8();
        // The first -1 lets OpenSSL measure the zero-terminated value, the second appends at the
        // end, and the 0 starts a new relative name for each entry instead of joining it to the
        // previous one.
        check(X509_NAME_add_entry_by_NID(name, e.nid, MBSTRING_UTF8,
                                         reinterpret_cast<const unsigned char *>(value.constData()), -1, -1,
                                         0) == 1,
              QStringLiteral("поле имени %1").arg(QString::fromLatin1(OBJ_nid2sn(e.nid))));
    }
    return name;
}

// Builds an extension from configuration text such as "critical,CA:TRUE". The context supplies the
// certificates that some values are computed from: "hash" needs the subject's public key and
// "keyid" the issuer's key identifier, so both must be in place before the call.
void addExtension(X509 *certificate, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    check(extension && X509_add_ext(certificate, extension, -1) == 1,
          QStringLiteral("расширение %1").arg(QString::fromLatin1(OBJ_nid2sn(nid))));
    // X509_add_ext stores a copy, so this one is still ours to free.
    X509_EXTENSION_free(extension);
}

// Adds a non-critical extension whose payload is a DER UTF8String wrapped in the extension's octet
// string: "11" is stored as 0C 02 31 31. certificateElement() decodes the same shape, so the two
// must change together.
void addTextExtension(X509 *certificate, const char *oid, const QString &text)
{
    ASN1_OBJECT *object = OBJ_txt2obj(oid, 1);
    ASN1_UTF8STRING *value = ASN1_UTF8STRING_new();
    const QByteArray utf8 = text.toUtf8();
    check(object && value && ASN1_STRING_set(value, utf8.constData(), int(utf8.size())) == 1,
          QStringLiteral("расширение %1").arg(QString::fromLatin1(oid)));
    unsigned char *der = nullptr;
    // With a null output pointer OpenSSL allocates the buffer itself, hence the OPENSSL_free
    // below.
    const int derSize = i2d_ASN1_UTF8STRING(value, &der);
    ASN1_OCTET_STRING *octets = ASN1_OCTET_STRING_new();
    check(derSize > 0 && octets && ASN1_OCTET_STRING_set(octets, der, derSize) == 1,
          QStringLiteral("расширение %1").arg(QString::fromLatin1(oid)));
    X509_EXTENSION *extension = X509_EXTENSION_create_by_OBJ(nullptr, object, 0, octets);
    check(extension && X509_add_ext(certificate, extension, -1) == 1,
          QStringLiteral("расширение %1").arg(QString::fromLatin1(oid)));
    X509_EXTENSION_free(extension);
    ASN1_OCTET_STRING_free(octets);
    OPENSSL_free(der);
    ASN1_UTF8STRING_free(value);
    ASN1_OBJECT_free(object);
}

// A certificate of `key` signed by `issuerKey` (self-signed when issuer is null).
Certificate makeCertificate(EVP_PKEY *key, const QList<NameEntry> &subject, X509 *issuer, EVP_PKEY *issuerKey,
                            long days, const std::function<void(X509 *, X509 *)> &extensions)
{
    Certificate certificate(X509_new());
    check(bool(certificate), QStringLiteral("сертификат"));
    // The field counts from zero, so 2 means X.509 version 3, the version that allows extensions.
    X509_set_version(certificate.get(), 2);
    unsigned char serial[8] = {};
    check(RAND_bytes(serial, sizeof serial) == 1, QStringLiteral("серийный номер"));
    // Clearing the top bit keeps the serial within eight bytes in DER, which would otherwise
    // prefix a zero byte to keep it positive: a first byte of 9C becomes 1C.
    serial[0] &= 0x7F;
    BIGNUM *number = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate.get()));
    BN_free(number);
    // Validity begins a day in the past, so a reader whose clock is somewhat behind does not find
    // the certificate not yet valid. Both ends are offsets in seconds from now; 3650 days is
    // 315360000, which still fits a 32-bit long.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -24L * 3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), days * 24L * 3600);
    X509_NAME *name = makeName(subject);
    X509_set_subject_name(certificate.get(), name);
    // Both setters copy the name, so one object can serve as subject and issuer of a self-signed
    // certificate and be freed right after.
    X509_set_issuer_name(certificate.get(), issuer ? X509_get_subject_name(issuer) : name);
    X509_NAME_free(name);
    X509_set_pubkey(certificate.get(), key);
    // Runs after the public key is set, because the key identifier is hashed from it, and before
    // signing, because the signature covers the extensions. A self-signed certificate is passed as
    // its own issuer.
    extensions(certificate.get(), issuer ? issuer : certificate.get());
    check(X509_sign(certificate.get(), issuerKey, EVP_sha256()) > 0, QStringLiteral("подпись сертификата"));
    return certificate;
}

// QSaveFile writes to a temporary file and replaces the target only on commit, so a failed write
// leaves an earlier key file as it was.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw SandboxError(QStringLiteral("Не удалось записать %1: %2").arg(path, file.errorString()));
}

void writePkcs12(const QString &path, const QString &password, const QString &friendlyName, EVP_PKEY *key,
                 X509 *certificate)
{
    const QByteArray pass = password.toUtf8();
    const QByteArray friendly = friendlyName.toUtf8();
    // The null argument means no further certificates are enclosed, so the file does not carry the
    // issuer's. The zeros leave encryption algorithms, iteration counts and key type to the
    // library's defaults.
    Pkcs12 p12(
        PKCS12_create(pass.constData(), friendly.constData(), key, certificate, nullptr, 0, 0, 0, 0, 0));
    check(bool(p12), QStringLiteral("файл PKCS#12"));
    Bio bio(BIO_new(BIO_s_mem()));
    check(bio && i2d_PKCS12_bio(bio.get(), p12.get()) == 1, QStringLiteral("файл PKCS#12"));
    writeFile(path, bioBytes(bio.get()));
}

// Owns both halves. Moving the certificate out leaves the pair with a null one.
struct KeyPair {
    Key key;
    Certificate certificate;
};

// Null when the file cannot be opened with this password.
std::optional<KeyPair> readPkcs12(const QString &path, const QString &password)
{
    QFile file(path);
    // An absent file gives the same empty result as a wrong password, so the constructor asks
    // QFile::exists to tell the two apart.
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    Bio bio(BIO_new_mem_buf(bytes.constData(), int(bytes.size())));
    Pkcs12 p12(d2i_PKCS12_bio(bio.get(), nullptr));
    EVP_PKEY *key = nullptr;
    X509 *certificate = nullptr;
    const QByteArray pass = password.toUtf8();
    const bool ok = p12 && PKCS12_parse(p12.get(), pass.constData(), &key, &certificate, nullptr) == 1;
    // A wrong password is an expected outcome here; its queue entries must not linger, or fail()
    // would report them for an unrelated error.
    ERR_clear_error();
    // Ownership is taken before the test, so the early return also frees a key that came without a
    // certificate.
    KeyPair pair{Key(key), Certificate(certificate)};
    if (!ok || !pair.key || !pair.certificate)
        return std::nullopt;
    return pair;
}

// This text is the identifier a client passes to sign(). It is empty for a certificate without the
// subject key identifier extension. The get0 pointer is borrowed from the certificate and is not
// freed.
QString keyIdentifier(X509 *certificate)
{
    const ASN1_OCTET_STRING *id = X509_get0_subject_key_id(certificate);
    return id ? hex(ASN1_STRING_get0_data(id), ASN1_STRING_length(id)) : QString();
}

// Element names for the entries of a name: the short name where it is a plain word.
QString entryElementName(const ASN1_OBJECT *object)
{
    const int nid = OBJ_obj2nid(object);
    const QString shortName = nid == NID_undef ? QString() : QString::fromLatin1(OBJ_nid2sn(nid));
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z][A-Za-z0-9]*$"));
    // "CN" passes and becomes the element name. An unknown identifier has an empty short name, and
    // one with a hyphen does not match either; both become "Attribute", which the Oid attribute
    // written by writeName() tells apart.
    return plain.match(shortName).hasMatch() ? shortName : QStringLiteral("Attribute");
}

void writeName(QXmlStreamWriter &xml, const QString &element, const X509_NAME *name)
{
    xml.writeStartElement(element);
    // Entries keep the order they have in the certificate, and repeated fields each get an
    // element.
    for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
        const X509_NAME_ENTRY *entry = X509_NAME_get_entry(name, i);
        const ASN1_OBJECT *object = X509_NAME_ENTRY_get_object(entry);
        xml.writeStartElement(entryElementName(object));
        xml.writeAttribute(QStringLiteral("Oid"), oidText(object));
        xml.writeCharacters(asn1Text(X509_NAME_ENTRY_get_data(entry)));
        xml.writeEndElement();
    }
    xml.writeEndElement();
}

void writeOidElement(QXmlStreamWriter &xml, const QString &element, const QString &oid, const QString &text)
{
    xml.writeStartElement(element);
    xml.writeAttribute(QStringLiteral("Oid"), oid);
    xml.writeCharacters(text);
    xml.writeEndElement();
}

QString keyUsageText(X509 *certificate)
{
    static const QList<std::pair<uint32_t, QString>> names{
        {KU_DIGITAL_SIGNATURE, QStringLiteral("Цифровая подпись")},
        {KU_NON_REPUDIATION, QStringLiteral("Неотрекаемость")},
        {KU_KEY_ENCIPHERMENT, QStringLiteral("Шифрование ключей")},
        {KU_DATA_ENCIPHERMENT, QStringLiteral("Шифрование данных")},
        {KU_KEY_AGREEMENT, QStringLiteral("Согласование ключей")},
        {KU_KEY_CERT_SIGN, QStringLiteral("Подписывание сертификатов")},
        {KU_CRL_SIGN, QStringLiteral("Подписывание списка отзыва")},
    };
    // OpenSSL returns all bits set when the certificate has no key usage extension, so every name
    // is then listed and the suffix is "(ff)".
    const uint32_t usage = X509_get_key_usage(certificate);
    QStringList parts;
    for (const auto &[bit, text] : names) {
        if (usage & bit)
            parts.append(text);
    }
    // The suffix is the low byte in hexadecimal, padded to two digits. A signer made here has
    // digital signature (0x80) and non-repudiation (0x40), which ends the text with "(c0)". The
    // bit above that byte, decipher only, is not shown.
    return parts.join(QStringLiteral(", ")) +
           QStringLiteral(" (%1)").arg(usage & 0xFF, 2, 16, QLatin1Char('0'));
}

// The certificate as the service describes it to its clients.
QByteArray certificateElement(X509 *certificate)
{
    // No document start is written, so the result is a fragment that carries no XML declaration
    // and can be placed inside a larger document.
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.writeStartElement(QStringLiteral("Certificate"));
    xml.writeStartElement(QStringLiteral("CertificateValidity"));
    xml.writeTextElement(QStringLiteral("NotBefore"), timeText(X509_get0_notBefore(certificate)));
    xml.writeTextElement(QStringLiteral("NotAfter"), timeText(X509_get0_notAfter(certificate)));
    xml.writeEndElement();
    writeName(xml, QStringLiteral("Subject"), X509_get_subject_name(certificate));
    writeName(xml, QStringLiteral("Issuer"), X509_get_issuer_name(certificate));

    xml.writeStartElement(QStringLiteral("Extensions"));
    writeOidElement(xml, QStringLiteral("SubjectKeyIdentifier"), QStringLiteral("2.5.29.14"),
                    keyIdentifier(certificate));
    // Written only when the certificate carries the extension. Signers made here have it, while
    // the authority made here does not.
    if (const ASN1_OCTET_STRING *aki = X509_get0_authority_key_id(certificate))
        writeOidElement(xml, QStringLiteral("AuthorityKeyIdentifier"), QStringLiteral("2.5.29.35"),
                        QStringLiteral("KeyID=") + hex(ASN1_STRING_get0_data(aki), ASN1_STRING_length(aki)));
    writeOidElement(xml, QStringLiteral("KeyUsage"), QStringLiteral("2.5.29.15"), keyUsageText(certificate));
    writeOidElement(xml, QStringLiteral("BasicConstraints"), QStringLiteral("2.5.29.19"),
                    X509_check_ca(certificate) ? QStringLiteral("Тип субъекта=ЦС")
                                               : QStringLiteral("Тип субъекта=Конечный субъект"));
    QStringList usages;
    QString legalStatus;
    // X509_get_ext_d2i returns a decoded copy that has to be freed, or null without the extension,
    // in which case ExtendedKeyUsage is written empty and no legal status follows.
    if (auto *eku = static_cast<EXTENDED_KEY_USAGE *>(
            X509_get_ext_d2i(certificate, NID_ext_key_usage, nullptr, nullptr))) {
        for (int i = 0; i < sk_ASN1_OBJECT_num(eku); ++i) {
            const QString oid = oidText(sk_ASN1_OBJECT_value(eku, i));
            usages.append(oid);
            // The legal status is derived from the usage OIDs; if several of these occur, the last
            // one decides. Ivanov's and Petrova's certificates give ArtificalPerson, Kuznetsov's
            // gives SmallUndertaker. The spellings are element names in the output, so correcting
            // them changes what clients receive.
            if (oid == u"1.2.643.6.3.1.2.1")
                legalStatus = QStringLiteral("ArtificalPerson");
            else if (oid == u"1.2.643.6.3.1.2.2")
                legalStatus = QStringLiteral("PrivatePerson");
            else if (oid == u"1.2.643.6.3.1.2.3")
                legalStatus = QStringLiteral("SmallUndertaker");
        }
        EXTENDED_KEY_USAGE_free(eku);
    }
    writeOidElement(xml, QStringLiteral("ExtendedKeyUsage"), QStringLiteral("2.5.29.37"), usages.join(u", "));
    // The taxpayer number of the subject is the service's UNP.
    const X509_NAME *subject = X509_get_subject_name(certificate);
    // The -1 starts the search before the first entry, and a negative result means the subject has
    // no such field, so no UNP element is written.
    const int inn = X509_NAME_get_index_by_NID(subject, NID_INN, -1);
    if (inn >= 0)
        writeOidElement(xml, QStringLiteral("UNP"), QStringLiteral("1.3.6.1.4.1.12156.2.2.18"),
                        asn1Text(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, inn))));
    if (!legalStatus.isEmpty()) {
        static const QHash<QString, QString> descriptions{
            {QStringLiteral("ArtificalPerson"), QStringLiteral("Юридическое лицо")},
            {QStringLiteral("PrivatePerson"), QStringLiteral("Физическое лицо")},
            {QStringLiteral("SmallUndertaker"), QStringLiteral("Индивидуальный предприниматель")},
        };
        xml.writeStartElement(QStringLiteral("LegalStatus"));
        xml.writeStartElement(legalStatus);
        xml.writeAttribute(QStringLiteral("Description"), descriptions.value(legalStatus));
        xml.writeEndElement();
        xml.writeEndElement();
    }
    // The service's own extensions, as their texts.
    bool visitor = false;
    for (int i = 0; i < X509_get_ext_count(certificate); ++i) {
        X509_EXTENSION *extension = X509_get_ext(certificate, i);
        const ASN1_OBJECT *object = X509_EXTENSION_get_object(extension);
        // Extensions OpenSSL knows are skipped, so only those with an OID outside its tables reach
        // the generic element.
        if (OBJ_obj2nid(object) != NID_undef)
            continue;
        const ASN1_OCTET_STRING *data = X509_EXTENSION_get_data(extension);
        // Decoding advances the pointer it is given, so a local copy is passed and the extension's
        // data stays untouched.
        const unsigned char *p = ASN1_STRING_get0_data(data);
        // A payload that is not a UTF8String decodes to null; the extension is still listed, with
        // empty text, and the queue entry this leaves is cleared below.
        ASN1_UTF8STRING *text = d2i_ASN1_UTF8STRING(nullptr, &p, ASN1_STRING_length(data));
        const QString value = text ? asn1Text(text) : QString();
        ASN1_UTF8STRING_free(text);
        ERR_clear_error();
        const QString oid = oidText(object);
        writeOidElement(xml, QStringLiteral("Extension"), oid, value);
        if (oid == u"1.3.6.1.4.1.40346.1" && value == u"99")
            visitor = true;
    }
    // Written after the loop, so it follows the generic elements and appears at most once,
    // wherever the permission stood among the extensions. Of the signers defined above only
    // petrova, whose value is "99", gets it.
    if (visitor) {
        xml.writeStartElement(QStringLiteral("ORVU-TradePermissions"));
        xml.writeEmptyElement(QStringLiteral("ORVU-VisitorPermission"));
        xml.writeEndElement();
    }
    xml.writeEndElement();

    xml.writeStartElement(QStringLiteral("SubjectPublicKeyInfo"));
    // The raw key bits without the algorithm identifier. For the P-256 keys made here that is an
    // uncompressed point of 65 bytes, 04 followed by both coordinates, hence 130 hexadecimal
    // digits.
    const ASN1_BIT_STRING *key = X509_get0_pubkey_bitstr(certificate);
    xml.writeTextElement(QStringLiteral("PublicKey"),
                         key ? hex(ASN1_STRING_get0_data(key), ASN1_STRING_length(key)) : QString());
    xml.writeEndElement();
    xml.writeEndElement();
    return bytes;
}

// "ivanov" gives "cryptoservice_password_ivanov". The same key is named in the error shown when a
// file does not open, so the user can find the row.
QString passwordSetting(const QString &name)
{
    return QStringLiteral("cryptoservice_password_") + name;
}

// The passwords of the files: rows of the settings table, the defaults added where missing.
QHash<QString, QString> passwords(const QString &dataDir)
{
    // Qt keeps connections in a registry by name; a fresh UUID keeps this one from replacing
    // another that is still open.
    const QString connection = QStringLiteral("cryptoservice-") + QUuid::createUuid().toString(QUuid::Id128);
    QHash<QString, QString> result;
    {
        // The inner block ends the lifetime of the handle and its queries before removeDatabase,
        // which must not be called while any of them still uses the connection.
        QSqlDatabase db = openConnection(dataDir, connection);
        QList<std::pair<QString, QString>> defaults{{kAuthorityName, QStringLiteral("orvu-ca-2026")}};
        for (const SignerSpec &spec : signerSpecs())
            defaults.append({spec.name, spec.defaultPassword});
        for (const auto &[name, password] : defaults) {
            QSqlQuery insert(db);
            // An existing row wins over the default, provided the table keeps its keys unique. The
            // value is therefore read back instead of being assumed to be the default just
            // offered.
            insert.prepare(QStringLiteral("INSERT OR IGNORE INTO settings (key, value) VALUES (?, ?)"));
            insert.addBindValue(passwordSetting(name));
            insert.addBindValue(password);
            QSqlQuery select(db);
            select.prepare(QStringLiteral("SELECT value FROM settings WHERE key = ?"));
            select.addBindValue(passwordSetting(name));
            if (!insert.exec() || !select.exec() || !select.next())
                throw SandboxError(QStringLiteral("Не удалось прочитать пароль ключа %1: %2")
                                       .arg(name, insert.lastError().text() + select.lastError().text()));
            result.insert(name, select.value(0).toString());
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return result;
}

} // namespace

// What is kept in memory for a signer. The private key is left out: only the path is held, and
// sign() reads the key from there each time. The XML element is rendered once, as the certificate
// does not change.
struct CryptoKeyStore::Signer {
    QString id;
    QString path;
    Certificate certificate;
    QByteArray element;
};

// Static, so the folder can be found without building a store, which would create keys.
QString CryptoKeyStore::keyFolder(const QString &dataDir)
{
    return QDir(dataDir).filePath(QStringLiteral("cryptoservice"));
}

QStringList CryptoKeyStore::signerNames()
{
    QStringList names;
    for (const SignerSpec &spec : signerSpecs())
        names.append(spec.name);
    return names;
}

// Leaves either a complete store or an exception. Passwords are loaded first since reading and
// writing the files both need them, and the authority is ready before the loop over the signers.
CryptoKeyStore::CryptoKeyStore(const QString &dataDir)
{
    const QString folder = keyFolder(dataDir);
    if (!QDir().mkpath(folder))
        throw SandboxError(QStringLiteral("Не удалось создать папку %1").arg(folder));
    const QDir dir(folder);
    const QHash<QString, QString> pass = passwords(dataDir);
    const QString authorityPath = dir.filePath(kAuthorityName + QStringLiteral(".p12"));

    std::optional<KeyPair> authority = readPkcs12(authorityPath, pass.value(kAuthorityName));
    if (!authority) {
        // A file that exists but does not open is an error and is never overwritten: replacing it
        // would discard a key because of a mistyped setting.
        if (QFile::exists(authorityPath))
            throw SandboxError(QStringLiteral("Файл %1 не открывается паролем из настройки %2.")
                                   .arg(authorityPath, passwordSetting(kAuthorityName)));
        Key key(EVP_EC_gen("P-256"));
        check(bool(key), QStringLiteral("ключ центра"));
        Certificate certificate = makeCertificate(
            key.get(), authoritySubject(), nullptr, key.get(), 3650, [](X509 *c, X509 *issuer) {
                addExtension(c, issuer, NID_basic_constraints, "critical,CA:TRUE");
                addExtension(c, issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
                // The signers' "keyid:always" copies this identifier from the authority, so
                // without it their certificates could not be made.
                addExtension(c, issuer, NID_subject_key_identifier, "hash");
            });
        writePkcs12(authorityPath, pass.value(kAuthorityName), authoritySubject().last().value, key.get(),
                    certificate.get());
        // A new authority makes the signers' certificates of an earlier one worthless.
        for (const SignerSpec &spec : signerSpecs())
            QFile::remove(dir.filePath(spec.name + QStringLiteral(".p12")));
        authority = KeyPair{std::move(key), std::move(certificate)};
    }
    Bio pem(BIO_new(BIO_s_mem()));
    check(pem && PEM_write_bio_X509(pem.get(), authority->certificate.get()) == 1, QStringLiteral("ca.crt"));
    // Kept for verify(), which builds its chain check from this text. The ca.crt file is rewritten
    // on every start, so it always matches the authority in use, whether loaded or new.
    m_authorityPem = bioBytes(pem.get());
    writeFile(dir.filePath(QStringLiteral("ca.crt")), m_authorityPem);

    for (const SignerSpec &spec : signerSpecs()) {
        const QString path = dir.filePath(spec.name + QStringLiteral(".p12"));
        std::optional<KeyPair> pair = readPkcs12(path, pass.value(spec.name));
        // Only absent signers are made. Deleting a single .p12 file and restarting renews that
        // signer under the same authority and leaves the others as they are.
        if (!pair) {
            if (QFile::exists(path))
                throw SandboxError(QStringLiteral("Файл %1 не открывается паролем из настройки %2.")
                                       .arg(path, passwordSetting(spec.name)));
            Key key(EVP_EC_gen("P-256"));
            check(bool(key), QStringLiteral("ключ %1").arg(spec.name));
            Certificate certificate = makeCertificate(
                key.get(), spec.subject, authority->certificate.get(), authority->key.get(), 3 * 365,
                [&spec](X509 *c, X509 *issuer) {
                    addExtension(c, issuer, NID_basic_constraints, "critical,CA:FALSE");
                    addExtension(c, issuer, NID_key_usage, "critical,digitalSignature,nonRepudiation");
                    addExtension(c, issuer, NID_ext_key_usage, spec.extendedKeyUsage.constData());
                    addExtension(c, issuer, NID_subject_key_identifier, "hash");
                    // Links the certificate to the authority's key; "always" turns a missing
                    // issuer identifier into a failure instead of leaving it out.
                    addExtension(c, issuer, NID_authority_key_identifier, "keyid:always");
                    for (const auto &[oid, text] : spec.extra)
                        addTextExtension(c, oid, text);
                });
            writePkcs12(path, pass.value(spec.name), spec.subject.last().value, key.get(), certificate.get());
            pair = KeyPair{std::move(key), std::move(certificate)};
        }
        auto signer = std::make_shared<Signer>();
        signer->id = keyIdentifier(pair->certificate.get());
        signer->path = path;
        signer->element = certificateElement(pair->certificate.get());
        // Moved last, because the identifier and the element above are still read from this
        // certificate. The private key in the pair is released at the end of the iteration.
        signer->certificate = std::move(pair->certificate);
        m_signers.append(std::move(signer));
    }
}

CryptoKeyStore::~CryptoKeyStore() = default;

QList<QByteArray> CryptoKeyStore::signerCertificates() const
{
    QList<QByteArray> result;
    for (const auto &signer : m_signers) {
        unsigned char *der = nullptr;
        const int size = i2d_X509(signer->certificate.get(), &der);
        // A certificate that fails to encode yields an empty array instead of being dropped, so
        // positions still match the signers' order.
        result.append(size > 0 ? QByteArray(reinterpret_cast<const char *>(der), size) : QByteArray());
        OPENSSL_free(der);
    }
    return result;
}

QList<QByteArray> CryptoKeyStore::certificateElements(unsigned keyUsageMask) const
{
    QList<QByteArray> elements;
    for (const auto &signer : m_signers) {
        X509 *c = signer->certificate.get();
        // X509_cmp_current_time is negative for a time that has passed and positive for one to
        // come. It returns 0 on error, which fails both comparisons, so a certificate with an
        // unreadable date is left out.
        const bool current = X509_cmp_current_time(X509_get0_notBefore(c)) < 0 &&
                             X509_cmp_current_time(X509_get0_notAfter(c)) > 0;
        // One shared bit is enough. A signer's usage is C0, so the mask 80 selects it and 04 does
        // not; a mask of 0 selects nothing, and bits above the low byte are ignored.
        if (current && (X509_get_key_usage(c) & keyUsageMask & 0xFF) != 0)
            elements.append(signer->element);
    }
    return elements;
}

CryptoKeyStore::Signed CryptoKeyStore::sign(const QString &certificateId, const QString &password,
                                            const QDateTime &signingTimeUtc, const QByteArray &content) const
{
    std::shared_ptr<Signer> signer;
    for (const auto &s : m_signers) {
        // Identifiers are produced in upper case, but clients may send them in either.
        if (s->id.compare(certificateId, Qt::CaseInsensitive) == 0)
            signer = s;
    }
    if (!signer)
        throw Refusal(QStringLiteral("Сертификат с идентификатором «%1» не найден").arg(certificateId));
    // Opening the file is the password check: the caller's password must decrypt it, and the
    // settings table is not consulted. A file that has since been removed gets the same refusal as
    // a wrong password.
    std::optional<KeyPair> pair = readPkcs12(signer->path, password);
    if (!pair)
        throw Refusal(QStringLiteral("Неверный пароль ключа"));

    const auto failed = [] {
        ERR_clear_error();
        return Refusal(QStringLiteral("Не удалось подписать данные"));
    };
    // The BIO reads straight from the array without copying it, so the content must outlive it.
    Bio data(BIO_new_mem_buf(content.constData(), int(content.size())));
    // Detached leaves the content out of the result. Binary stops OpenSSL from converting line
    // endings, which would change the signed bytes; verify() passes the same flag.
    const unsigned flags = CMS_DETACHED | CMS_BINARY;
    // CMS_PARTIAL leaves the structure open after adding the signer, so the signing time can still
    // be attached.
    Cms cms(CMS_sign(pair->certificate.get(), pair->key.get(), nullptr, nullptr, flags | CMS_PARTIAL));
    if (!cms)
        throw failed();
    CMS_SignerInfo *info = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms.get()), 0);
    Time when(ASN1_TIME_new());
    // The value is formatted as it stands, so the caller must pass UTC. An invalid date formats to
    // an empty string, which the next step rejects.
    const QByteArray stamp = signingTimeUtc.toString(QStringLiteral("yyyyMMddHHmmss'Z'")).toLatin1();
    // The order matters: the signature covers the signed attributes, so the time has to be in
    // place before CMS_final digests the content and signs. OpenSSL stores years 1950 to 2049 as
    // UTCTime and others as GeneralizedTime (20260115093000Z becomes 260115093000Z), which is why
    // the type is read from the value.
    if (!info || !when || ASN1_TIME_set_string_X509(when.get(), stamp.constData()) != 1 ||
        CMS_signed_add1_attr_by_NID(info, NID_pkcs9_signingTime, ASN1_STRING_type(when.get()), when.get(),
                                    -1) != 1 ||
        CMS_final(cms.get(), data.get(), nullptr, flags) != 1)
        throw failed();
    Bio out(BIO_new(BIO_s_mem()));
    if (!out || i2d_CMS_bio(out.get(), cms.get()) != 1)
        throw failed();
    return {bioBytes(out.get()), signer->element};
}

// Reports two independent verdicts, on the signature and on the certificate, and refuses only when
// the input cannot be evaluated. A wrong signature or an invalid certificate is a result, not an
// exception.
CryptoKeyStore::Verified CryptoKeyStore::verify(const QByteArray &content,
                                                const QByteArray &signatureDer) const
{
    const auto unreadable = [] {
        ERR_clear_error();
        return Refusal(QStringLiteral("Подпись повреждена или имеет неверный формат"));
    };
    Bio in(BIO_new_mem_buf(signatureDer.constData(), int(signatureDer.size())));
    Cms cms(d2i_CMS_bio(in.get(), nullptr));
    // CMS also covers enveloped and other content types; only signed data goes further.
    if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed)
        throw unreadable();
    STACK_OF(CMS_SignerInfo) *infos = CMS_get0_SignerInfos(cms.get());
    // The first signer is the one described: its certificate and signing time fill the result.
    CMS_SignerInfo *info = infos ? sk_CMS_SignerInfo_value(infos, 0) : nullptr;
    Certificates certificates(CMS_get1_certs(cms.get()));
    if (!info || !certificates)
        throw unreadable();
    X509 *signer = nullptr;
    for (int i = 0; i < sk_X509_num(certificates.get()); ++i) {
        // Matches by whichever identifier the signer info carries, issuer with serial number or
        // key identifier. The pointer found is borrowed from the stack, which must stay alive
        // until the end.
        if (CMS_SignerInfo_cert_cmp(info, sk_X509_value(certificates.get(), i)) == 0)
            signer = sk_X509_value(certificates.get(), i);
    }
    if (!signer)
        throw Refusal(QStringLiteral("В подписи нет сертификата подписанта"));

    Verified result;
    result.certificate = certificateElement(signer);
    Bio data(BIO_new_mem_buf(content.constData(), int(content.size())));
    // The chain check is switched off here because it is made separately below; otherwise an
    // expired certificate would be reported as a signature that does not match the data.
    result.signatureValid = CMS_verify(cms.get(), nullptr, nullptr, data.get(), nullptr,
                                       CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY) == 1;
    ERR_clear_error();
    result.signatureDescription = result.signatureValid ? QStringLiteral("Подпись верна")
                                                        : QStringLiteral("Подпись не соответствует данным");

    Bio pem(BIO_new_mem_buf(m_authorityPem.constData(), int(m_authorityPem.size())));
    Certificate authority(PEM_read_bio_X509(pem.get(), nullptr, nullptr, nullptr));
    Store store(X509_STORE_new());
    // Declared after the store and the certificate stack it refers to, so it is destroyed before
    // them.
    StoreContext context(X509_STORE_CTX_new());
    // The store holds the service's own authority alone. Certificates from the signature are
    // offered only as links for building the chain, so enclosing a foreign root does not make it
    // accepted.
    if (!authority || !store || !context || X509_STORE_add_cert(store.get(), authority.get()) != 1 ||
        X509_STORE_CTX_init(context.get(), store.get(), signer, certificates.get()) != 1)
        throw unreadable();
    // No time is set on the context, so validity is judged at the present moment and not at the
    // signing time: a signature made last year with a certificate that has expired since gets the
    // expired text.
    result.certificateValid = X509_verify_cert(context.get()) == 1;
    const int error = X509_STORE_CTX_get_error(context.get());
    ERR_clear_error();
    if (result.certificateValid)
        result.certificateDescription = QStringLiteral("Сертификат действителен");
    else if (error == X509_V_ERR_CERT_HAS_EXPIRED)
        result.certificateDescription = QStringLiteral("Срок действия сертификата истёк");
    else if (error == X509_V_ERR_CERT_NOT_YET_VALID)
        result.certificateDescription = QStringLiteral("Срок действия сертификата ещё не начался");
    else if (error == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY ||
             error == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT ||
             error == X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT || error == X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN)
        result.certificateDescription = QStringLiteral("Сертификат выдан недоверенным центром");
    else
        result.certificateDescription = QStringLiteral("Сертификат недействителен (код %1)").arg(error);

    // Without this attribute the signing time in the result keeps its initial value. When present,
    // it is the time the signer stated.
    const int at = CMS_signed_get_attr_by_NID(info, NID_pkcs9_signingTime, -1);
    if (at >= 0) {
        const ASN1_TYPE *value = X509_ATTRIBUTE_get0_type(CMS_signed_get_attr(info, at), 0);
        // The value is a union, so its string member may be read as a time only after the type
        // confirms one of the two time encodings.
        if (value && (value->type == V_ASN1_UTCTIME || value->type == V_ASN1_GENERALIZEDTIME))
            result.signingTime = timeText(value->value.asn1_string);
    }
    return result;
}

} // namespace sandbox
