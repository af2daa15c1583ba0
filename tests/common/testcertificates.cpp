#include "testcertificates.h"

#include <QHostAddress>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <functional>
#include <memory>
#include <stdexcept>

namespace {

template <typename T, void (*Free)(T *)> struct Deleter {
    void operator()(T *p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

void check(bool ok, const char *what)
{
    if (!ok)
        throw std::runtime_error(what);
}

QByteArray pemOf(const std::function<int(BIO *)> &write)
{
    Bio bio(BIO_new(BIO_s_mem()));
    check(bio && write(bio.get()) == 1, "PEM");
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, int(size));
}

Key readKey(const QByteArray &pem)
{
    Bio bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    Key key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    check(bool(key), "key");
    return key;
}

Certificate readCertificate(const QByteArray &pem)
{
    Bio bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    Certificate certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    check(bool(certificate), "certificate");
    return certificate;
}

void addExtension(X509 *certificate, X509 *issuer, int nid, const QByteArray &value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.constData());
    check(extension != nullptr, "extension");
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// A certificate for `key` named `commonName`, signed by issuerKey as issuer (itself when null).
TestCertificate make(const QString &commonName, Key key, X509 *issuer, EVP_PKEY *issuerKey, int fromDays,
                     int toDays, const std::function<void(X509 *, X509 *)> &extensions)
{
    static long serial = 1;
    Certificate certificate(X509_new());
    check(bool(certificate), "X509_new");
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial++);
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), long(fromDays) * 86400);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), long(toDays) * 86400);
    X509_set_pubkey(certificate.get(), key.get());
    X509_NAME *name = X509_get_subject_name(certificate.get());
    const QByteArray cn = commonName.toUtf8();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char *>(cn.constData()), -1, -1, 0);
    X509 *signer = issuer ? issuer : certificate.get();
    X509_set_issuer_name(certificate.get(), X509_get_subject_name(signer));
    extensions(certificate.get(), signer);
    check(X509_sign(certificate.get(), issuerKey ? issuerKey : key.get(), EVP_sha256()) > 0, "X509_sign");

    TestCertificate result;
    result.certificatePem = pemOf([&](BIO *bio) { return PEM_write_bio_X509(bio, certificate.get()); });
    result.keyPem = pemOf([&](BIO *bio) {
        return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    return result;
}

} // namespace

TestCertificate makeTestAuthority(const QString &commonName)
{
    Key key(EVP_EC_gen("P-256"));
    check(bool(key), "EVP_EC_gen");
    return make(commonName, std::move(key), nullptr, nullptr, -1, 3650, [](X509 *certificate, X509 *issuer) {
        addExtension(certificate, issuer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(certificate, issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
    });
}

TestCertificate makeTestIntermediateAuthority(const TestCertificate &authority, const QString &commonName)
{
    Key key(EVP_EC_gen("P-256"));
    check(bool(key), "EVP_EC_gen");
    const Certificate issuer = readCertificate(authority.certificatePem);
    const Key issuerKey = readKey(authority.keyPem);
    return make(commonName, std::move(key), issuer.get(), issuerKey.get(), -1, 1825,
                [](X509 *certificate, X509 *signer) {
                    addExtension(certificate, signer, NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
                    addExtension(certificate, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
                });
}

TestCertificate makeTestServerCertificate(const TestCertificate &authority, const QStringList &names,
                                          int fromDays, int toDays)
{
    Key key(EVP_EC_gen("P-256"));
    check(bool(key), "EVP_EC_gen");
    const Certificate issuer = readCertificate(authority.certificatePem);
    const Key issuerKey = readKey(authority.keyPem);
    QStringList alternatives;
    for (const QString &name : names)
        alternatives << (QHostAddress(name).isNull() ? QStringLiteral("DNS:") : QStringLiteral("IP:")) + name;
    return make(names.value(0), std::move(key), issuer.get(), issuerKey.get(), fromDays, toDays,
                [&](X509 *certificate, X509 *signer) {
                    addExtension(certificate, signer, NID_basic_constraints, "critical,CA:FALSE");
                    addExtension(certificate, signer, NID_ext_key_usage, "serverAuth");
                    addExtension(certificate, signer, NID_subject_alt_name, alternatives.join(u',').toUtf8());
                });
}

QByteArray passwordProtectedKey(const QByteArray &keyPem, const QByteArray &password)
{
    const Key key = readKey(keyPem);
    return pemOf([&](BIO *bio) {
        return PEM_write_bio_PKCS8PrivateKey(bio, key.get(), EVP_aes_256_cbc(), password.constData(),
                                             int(password.size()), nullptr, nullptr);
    });
}
