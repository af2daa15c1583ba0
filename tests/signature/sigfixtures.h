#pragma once

// Certificates, PKCS#12 containers and the openssl command for the signature tests. Every
// certificate has fixed validity dates, so that nothing depends on the clock.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace sigtest {

template <typename T, void (*Free)(T *)> struct Deleter {
    void operator()(T *p) const { Free(p); }
};
using Key = std::shared_ptr<EVP_PKEY>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;

inline void require(bool ok, const char *what)
{
    if (!ok)
        throw std::runtime_error(what);
}

// The fixed key of the described certificates (EC P-256).
inline const QByteArray kFixedKeyPem = "-----BEGIN PRIVATE KEY-----\n"
                                       "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgU7nhZI6d1ADkMllp\n"
                                       "Nu9kIQnEWjQ0LLfnljeQj4gwwf6hRANCAAR2Oy1cB2eyh3Hkjk3x1JvxgG6c7SId\n"
                                       "ZIMDVoyfjhLUBGYz8MxaO8/QewSj/MGQa3G9gDKeTMZ/BGOrt9+DTj24\n"
                                       "-----END PRIVATE KEY-----\n";

inline Key keyFromPem(const QByteArray &pem)
{
    BIO *bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    EVP_PKEY *key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    require(key != nullptr, "key");
    return Key(key, EVP_PKEY_free);
}

inline Key newEcKey()
{
    return Key(EVP_EC_gen("P-256"), EVP_PKEY_free);
}

struct NameEntry {
    QString oid;
    QString value;
    int type = MBSTRING_UTF8; // or V_ASN1_* string types
};

struct RawExtension {
    QString oid;
    QByteArray der; // the extension's value
};

struct CertSpec {
    QList<NameEntry> subject;
    QByteArray serial = QByteArray::fromHex("0A0B0C"); // big-endian magnitude
    QByteArray notBefore = "240305080910Z";            // UTCTime
    QByteArray notAfter = "271121202122Z";
    QList<std::pair<int, QByteArray>> extensions; // NID and its openssl configuration text
    QList<RawExtension> raw;
    const EVP_MD *digest = EVP_sha256();
};

struct Made {
    QByteArray der;
    Key key;
};

inline QByteArray derOf(X509 *certificate)
{
    unsigned char *out = nullptr;
    const int size = i2d_X509(certificate, &out);
    require(size > 0, "i2d_X509");
    QByteArray der(reinterpret_cast<const char *>(out), size);
    OPENSSL_free(out);
    return der;
}

inline Cert certFromDer(const QByteArray &der)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(der.constData());
    Cert certificate(d2i_X509(nullptr, &p, long(der.size())));
    require(bool(certificate), "d2i_X509");
    return certificate;
}

inline void addName(X509_NAME *name, const NameEntry &entry)
{
    const QByteArray value = entry.type == V_ASN1_BMPSTRING ? QByteArray() : entry.value.toUtf8();
    ASN1_OBJECT *object = OBJ_txt2obj(entry.oid.toLatin1().constData(), 1);
    require(object != nullptr, "OBJ_txt2obj");
    if (entry.type == V_ASN1_BMPSTRING) {
        QByteArray bmp;
        for (const QChar c : entry.value)
            bmp.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xff));
        require(X509_NAME_add_entry_by_OBJ(name, object, V_ASN1_BMPSTRING,
                                           reinterpret_cast<const unsigned char *>(bmp.constData()),
                                           int(bmp.size()), -1, 0) == 1,
                "name entry");
    } else {
        require(X509_NAME_add_entry_by_OBJ(name, object, entry.type,
                                           reinterpret_cast<const unsigned char *>(value.constData()),
                                           int(value.size()), -1, 0) == 1,
                "name entry");
    }
    ASN1_OBJECT_free(object);
}

// A certificate for `key` with `spec`, signed by the issuer (itself when issuer is null).
inline Made makeCertificate(const CertSpec &spec, Key key, const Made *issuer = nullptr)
{
    Cert certificate(X509_new());
    X509_set_version(certificate.get(), 2);
    BIGNUM *serial = BN_bin2bn(reinterpret_cast<const unsigned char *>(spec.serial.constData()),
                               int(spec.serial.size()), nullptr);
    BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(certificate.get()));
    BN_free(serial);
    require(ASN1_TIME_set_string(X509_getm_notBefore(certificate.get()), spec.notBefore.constData()) == 1,
            "from");
    require(ASN1_TIME_set_string(X509_getm_notAfter(certificate.get()), spec.notAfter.constData()) == 1,
            "to");
    X509_set_pubkey(certificate.get(), key.get());
    for (const NameEntry &entry : spec.subject)
        addName(X509_get_subject_name(certificate.get()), entry);
    Cert issuerCert = issuer ? certFromDer(issuer->der) : nullptr;
    X509 *signer = issuerCert ? issuerCert.get() : certificate.get();
    X509_set_issuer_name(certificate.get(), X509_get_subject_name(signer));
    for (const auto &[nid, conf] : spec.extensions) {
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        X509V3_set_ctx(&context, signer, certificate.get(), nullptr, nullptr, 0);
        X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, conf.constData());
        require(extension != nullptr, "extension");
        X509_add_ext(certificate.get(), extension, -1);
        X509_EXTENSION_free(extension);
    }
    for (const RawExtension &raw : spec.raw) {
        ASN1_OBJECT *object = OBJ_txt2obj(raw.oid.toLatin1().constData(), 1);
        ASN1_OCTET_STRING *data = ASN1_OCTET_STRING_new();
        ASN1_OCTET_STRING_set(data, reinterpret_cast<const unsigned char *>(raw.der.constData()),
                              int(raw.der.size()));
        X509_EXTENSION *extension = X509_EXTENSION_create_by_OBJ(nullptr, object, 0, data);
        require(extension != nullptr, "raw extension");
        X509_add_ext(certificate.get(), extension, -1);
        X509_EXTENSION_free(extension);
        ASN1_OCTET_STRING_free(data);
        ASN1_OBJECT_free(object);
    }
    EVP_PKEY *signingKey = issuer ? issuer->key.get() : key.get();
    require(X509_sign(certificate.get(), signingKey, spec.digest) > 0, "X509_sign");
    return {derOf(certificate.get()), key};
}

// A test authority "РУП Тестовый УЦ" / "Тестовый УЦ 2".
inline Made makeAuthority()
{
    CertSpec spec;
    spec.subject = {{QStringLiteral("2.5.4.6"), QStringLiteral("BY"), V_ASN1_PRINTABLESTRING},
                    {QStringLiteral("2.5.4.10"), QStringLiteral("РУП Тестовый УЦ")},
                    {QStringLiteral("2.5.4.3"), QStringLiteral("Тестовый УЦ 2")}};
    spec.serial = QByteArray::fromHex("01");
    spec.notBefore = "200101000000Z";
    spec.notAfter = "401231235959Z";
    spec.extensions = {{NID_basic_constraints, "critical,CA:TRUE"},
                       {NID_key_usage, "critical,keyCertSign,cRLSign"}};
    return makeCertificate(spec, newEcKey());
}

// A signer's certificate issued by `authority` for `key`.
inline Made makeSigner(const Made &authority, const QString &commonName, Key key,
                       const QByteArray &serial = QByteArray::fromHex("1234"),
                       const EVP_MD *digest = EVP_sha256())
{
    CertSpec spec;
    spec.subject = {{QStringLiteral("2.5.4.6"), QStringLiteral("BY"), V_ASN1_PRINTABLESTRING},
                    {QStringLiteral("2.5.4.3"), commonName}};
    spec.serial = serial;
    spec.digest = digest;
    spec.extensions = {{NID_basic_constraints, "CA:FALSE"},
                       {NID_key_usage, "critical,digitalSignature,nonRepudiation"}};
    return makeCertificate(spec, key, &authority);
}

inline QByteArray pemOf(const QByteArray &der)
{
    Cert certificate = certFromDer(der);
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, certificate.get());
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    QByteArray pem(data, qsizetype(size));
    BIO_free(bio);
    return pem;
}

enum class CertProtection { Plain, Password };
enum class Integrity { Mac, None };

// A PKCS#12 file of the key and certificate under `password`, named `friendlyName` (none when
// empty); the certificate is stored unencrypted (Plain) or under the password.
inline QByteArray makePkcs12(const Made &made, const QByteArray &password, const QByteArray &friendlyName,
                             CertProtection certs = CertProtection::Plain,
                             Integrity integrity = Integrity::Mac)
{
    Cert certificate = certFromDer(made.der);
    PKCS12 *p12 =
        PKCS12_create(password.constData(), friendlyName.isEmpty() ? nullptr : friendlyName.constData(),
                      made.key.get(), certificate.get(), nullptr, 0, certs == CertProtection::Plain ? -1 : 0,
                      0, integrity == Integrity::Mac ? 0 : -1, 0);
    require(p12 != nullptr, "PKCS12_create");
    unsigned char *out = nullptr;
    const int size = i2d_PKCS12(p12, &out);
    PKCS12_free(p12);
    require(size > 0, "i2d_PKCS12");
    QByteArray der(reinterpret_cast<const char *>(out), size);
    OPENSSL_free(out);
    return der;
}

inline void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    require(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "write file");
    file.write(content);
}

// The openssl command: its exit code, standard output and error.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};
inline Run runOpenssl(const QStringList &arguments, const QString &folder)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral("openssl"), arguments);
    Run run;
    if (!process.waitForFinished(60000))
        return run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// A detached signature (DER) of `content` made by the openssl command with the signer's
// certificate and key, with its signed attributes (the signing time among them) or without;
// the command's files go into `folder`. Throws when the command fails.
inline QByteArray opensslSignature(const QString &folder, const Made &signer, const QByteArray &content,
                                   bool withAttributes)
{
    const QDir dir(folder);
    writeFile(dir.filePath(QStringLiteral("signer.pem")), pemOf(signer.der));
    BIO *bio = BIO_new_file(dir.filePath(QStringLiteral("signer.key")).toLocal8Bit().constData(), "w");
    require(bio &&
                PEM_write_bio_PrivateKey(bio, signer.key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1,
            "write the signer's key");
    BIO_free(bio);
    writeFile(dir.filePath(QStringLiteral("content.bin")), content);
    QStringList arguments{
        QStringLiteral("cms"),        QStringLiteral("-sign"),       QStringLiteral("-binary"),
        QStringLiteral("-outform"),   QStringLiteral("DER"),         QStringLiteral("-signer"),
        QStringLiteral("signer.pem"), QStringLiteral("-inkey"),      QStringLiteral("signer.key"),
        QStringLiteral("-in"),        QStringLiteral("content.bin"), QStringLiteral("-out"),
        QStringLiteral("made.p7s")};
    if (!withAttributes)
        arguments << QStringLiteral("-noattr");
    const Run run = runOpenssl(arguments, folder);
    if (run.exitCode != 0)
        throw std::runtime_error("openssl cms -sign: " + run.err.toStdString());
    QFile made(dir.filePath(QStringLiteral("made.p7s")));
    require(made.open(QIODevice::ReadOnly), "read the signature of the openssl command");
    return made.readAll();
}

} // namespace sigtest
