/*
 * Turns OpenSSL's certificate and CMS structures into plain Qt values that outlive them.
 * checkSignedKey parses the signature, insists on one signer, verifies it over the content and
 * only then describes the signer's certificate and reads the signing time; a stage that fails ends
 * the check with its message in error. describeCertificate starts from bare DER, and both end in
 * describe(), so one certificate gives the same texts by either route.
 */
#include "signedkey.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <memory>

namespace sandbox {

namespace {

template <typename T, void (*Free)(T *)> struct Deleter {
    void operator()(T *p) const { Free(p); }
};
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using CmsPtr = std::unique_ptr<CMS_ContentInfo, Deleter<CMS_ContentInfo, CMS_ContentInfo_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;

// Frees the stack alone: the certificates in it still belong to the CMS message, and releasing
// them here would free them twice.
void freeCertificates(STACK_OF(X509) * certificates)
{
    sk_X509_free(certificates);
}
using CertificatesPtr = std::unique_ptr<STACK_OF(X509), Deleter<STACK_OF(X509), freeCertificates>>;

QString hex(const unsigned char *data, int size)
{
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(data), size).toHex().toUpper());
}

// Gives an invalid QDateTime for a missing or unreadable time. The null test matters, since
// ASN1_TIME_to_tm() takes null to mean the current time.
QDateTime utcTime(const ASN1_TIME *time)
{
    struct tm t = {};
    if (!time || ASN1_TIME_to_tm(time, &t) != 1)
        return {};
    // struct tm counts years from 1900 and months from 0: tm_year 124 with tm_mon 0 is January
    // 2024.
    return QDateTime(QDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday), QTime(t.tm_hour, t.tm_min, t.tm_sec),
                     Qt::UTC);
}

// An entry whose OID or value can't be converted is left out, so the list may be shorter than the
// name.
QList<QPair<QString, QString>> nameLines(const X509_NAME *name)
{
    QList<QPair<QString, QString>> lines;
    for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
        const X509_NAME_ENTRY *entry = X509_NAME_get_entry(name, i);
        char oid[128];
        if (OBJ_obj2txt(oid, sizeof oid, X509_NAME_ENTRY_get_object(entry), 1) <= 0)
            continue;
        unsigned char *utf8 = nullptr;
        const int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(entry));
        if (length < 0)
            continue;
        lines.append(
            {QString::fromLatin1(oid), QString::fromUtf8(reinterpret_cast<const char *>(utf8), length)});
        OPENSSL_free(utf8);
    }
    return lines;
}

// Fills the description from the top down; a certificate that can't be encoded leaves it empty,
// and a part that can't be read leaves its own field empty.
SignerCertificate describe(X509 *certificate)
{
    SignerCertificate d;
    unsigned char *der = nullptr;
    const int size = i2d_X509(certificate, &der);
    if (size <= 0)
        return d;
    d.der = QByteArray(reinterpret_cast<const char *>(der), size);
    OPENSSL_free(der);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestSize = 0;
    if (X509_digest(certificate, EVP_sha1(), digest, &digestSize) == 1)
        d.sha1 = hex(digest, int(digestSize));
    // The integer's bytes are stored most significant first without a sign, so serial number
    // 0x2001 becomes "2001".
    if (const ASN1_INTEGER *serial = X509_get0_serialNumber(certificate))
        d.serialNumber = hex(serial->data, serial->length);
    // These are the bits of the key alone, without the algorithm identifier that precedes them in
    // the certificate.
    if (const ASN1_BIT_STRING *key = X509_get0_pubkey_bitstr(certificate))
        d.publicKey = hex(key->data, key->length);
    d.validFrom = utcTime(X509_get0_notBefore(certificate));
    d.validTo = utcTime(X509_get0_notAfter(certificate));
    d.subject = nameLines(X509_get_subject_name(certificate));
    d.issuer = nameLines(X509_get_issuer_name(certificate));
    return d;
}

} // namespace

SignerCertificate describeCertificate(const QByteArray &der)
{
    const auto *p = reinterpret_cast<const unsigned char *>(der.constData());
    X509Ptr certificate(d2i_X509(nullptr, &p, der.size()));
    // d2i_X509() moves p past what it read, so the second test refuses input with bytes left after
    // the certificate.
    if (!certificate || p != reinterpret_cast<const unsigned char *>(der.constData()) + der.size())
        return {};
    return describe(certificate.get());
}

SignedKeyCheck checkSignedKey(const QByteArray &signature, const QByteArray &content)
{
    SignedKeyCheck check;
    // Errors left on this thread by earlier OpenSSL calls are dropped first.
    ERR_clear_error();
    const auto *p = reinterpret_cast<const unsigned char *>(signature.constData());
    CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &p, signature.size()));
    if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed) {
        check.error = QStringLiteral("Подпись временного ключа не является подписанным сообщением CMS.");
        return check;
    }
    // The list belongs to cms and must not be freed; signer below points into it as well.
    STACK_OF(CMS_SignerInfo) *signers = CMS_get0_SignerInfos(cms.get());
    if (sk_CMS_SignerInfo_num(signers) != 1) {
        check.error = QStringLiteral("Временный ключ должен быть подписан одним подписчиком.");
        return check;
    }
    // The BIO reads content in place without copying it, so content has to stay unchanged until
    // the verification is done.
    BioPtr data(BIO_new_mem_buf(content.constData(), int(content.size())));
    // The signer's certificate is taken from the signature; whose it is, the caller decides.
    if (CMS_verify(cms.get(), nullptr, nullptr, data.get(), nullptr,
                   CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) != 1) {
        check.error = QStringLiteral("Подпись временного ключа неверна.");
        ERR_clear_error();
        return check;
    }
    // CMS_get0_signers() gives the certificates only after a successful CMS_verify(), which is
    // what matches them to the signers; this step can't move up.
    CertificatesPtr certificates(CMS_get0_signers(cms.get()));
    if (!certificates || sk_X509_num(certificates.get()) != 1) {
        check.error = QStringLiteral("Подпись временного ключа не содержит сертификата подписчика.");
        return check;
    }
    check.signer = describe(sk_X509_value(certificates.get(), 0));
    CMS_SignerInfo *signer = sk_CMS_SignerInfo_value(signers, 0);
    // -1 starts the search at the first signed attribute. Without a signing time the check still
    // succeeds and signingTime stays invalid; one that is present but unreadable sets error,
    // although signer is already filled by then.
    const int at = CMS_signed_get_attr_by_NID(signer, NID_pkcs9_signingTime, -1);
    if (at >= 0) {
        X509_ATTRIBUTE *attribute = CMS_signed_get_attr(signer, at);
        ASN1_TYPE *value = X509_ATTRIBUTE_get0_type(attribute, 0);
        if (value && (value->type == V_ASN1_UTCTIME || value->type == V_ASN1_GENERALIZEDTIME))
            check.signingTime = utcTime(reinterpret_cast<const ASN1_TIME *>(value->value.asn1_string));
        if (!check.signingTime.isValid())
            check.error = QStringLiteral("Время подписи временного ключа не читается.");
    }
    return check;
}

} // namespace sandbox
