/*
 * Wraps OpenSSL's C objects in unique_ptr types that free them with the matching function, and
 * copies their contents into Qt values. The d2i and i2d helpers turn DER bytes into a certificate
 * and back, bioContent copies out a memory BIO, and dateTimeOf converts an ASN.1 time. Failure
 * shows as a null or empty result, so callers test the result.
 */
#pragma once

// Owners for OpenSSL objects, and the bridges between them and Qt's byte arrays.

#include <QByteArray>
#include <QDateTime>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <memory>

namespace signature::ossl {

// The free function is a template argument, so the deleter has no state and the owner stays as
// small as a raw pointer.
template <typename T, void (*Free)(T *)> struct Deleter {
    void operator()(T *p) const { Free(p); }
};
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using Certificate = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Pkcs12 = std::unique_ptr<PKCS12, Deleter<PKCS12, PKCS12_free>>;
using Cms = std::unique_ptr<CMS_ContentInfo, Deleter<CMS_ContentInfo, CMS_ContentInfo_free>>;
using Time = std::unique_ptr<ASN1_TIME, Deleter<ASN1_TIME, ASN1_TIME_free>>;
using AsnType = std::unique_ptr<ASN1_TYPE, Deleter<ASN1_TYPE, ASN1_TYPE_free>>;

// Deleter takes a function of one argument, while sk_X509_pop_free needs the element's free
// function too.
inline void freeCertificates(STACK_OF(X509) * stack)
{
    sk_X509_pop_free(stack, X509_free);
}
using Certificates = std::unique_ptr<STACK_OF(X509), Deleter<STACK_OF(X509), freeCertificates>>;

inline const unsigned char *bytes(const QByteArray &data)
{
    return reinterpret_cast<const unsigned char *>(data.constData());
}

// The whole of `data` as a certificate; trailing bytes are no certificate either.
inline Certificate certificateFromDer(const QByteArray &data)
{
    const unsigned char *p = bytes(data);
    Certificate certificate(d2i_X509(nullptr, &p, long(data.size())));
    // d2i_X509 moves p past what it read, so any other end position means trailing bytes.
    if (certificate && p != bytes(data) + data.size())
        certificate.reset();
    return certificate;
}

inline QByteArray derOf(X509 *certificate)
{
    unsigned char *out = nullptr;
    // With out null, OpenSSL allocates the buffer, hence the OPENSSL_free after copying.
    const int size = i2d_X509(certificate, &out);
    if (size <= 0)
        return {};
    QByteArray der(reinterpret_cast<const char *>(out), size);
    OPENSSL_free(out);
    return der;
}

inline QByteArray bioContent(BIO *bio)
{
    char *data = nullptr;
    // The pointer leads into the BIO's own memory, so the bytes are copied.
    const long size = BIO_get_mem_data(bio, &data);
    return size > 0 ? QByteArray(data, qsizetype(size)) : QByteArray();
}

// A time as its calendar fields in UTC; null when it is none.
inline QDateTime dateTimeOf(const ASN1_TIME *time)
{
    struct tm fields {};
    if (!time || ASN1_TIME_to_tm(time, &fields) != 1)
        return {};
    const QDate date(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday);
    const QTime clock(fields.tm_hour, fields.tm_min, fields.tm_sec);
    // A leap second (60) is no valid QTime and gives null here.
    if (!date.isValid() || !clock.isValid())
        return {};
    return QDateTime(date, clock, Qt::UTC);
}

} // namespace signature::ossl
