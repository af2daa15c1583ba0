/*
 * Turns PEM files into a TLS configuration for a server, or stops with a SandboxError that, for a
 * file at fault, gives its path. The certificate list is read first, with the chain file's
 * certificates appended, then the private key, and finally OpenSSL compares the key with the first
 * certificate. A copy of Qt's default configuration is filled in after these checks, so the caller
 * gets either a complete configuration or an exception.
 */
#include "tlsfiles.h"

#include "database.h"

#include <QFile>
#include <QFileInfo>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

namespace sandbox {

namespace {

// Certificates and keys are small; anything far larger is not one.
constexpr qint64 kMaxPemBytes = 1024 * 1024;

QByteArray readPem(const QString &path, const QString &what)
{
    const QFileInfo info(path);
    if (!info.exists())
        throw SandboxError(QStringLiteral("Файл %1 «%2» не найден.").arg(what, path));
    QFile file(path);
    if (info.isDir() || !file.open(QIODevice::ReadOnly))
        throw SandboxError(QStringLiteral("Файл %1 «%2» не удалось открыть для чтения.").arg(what, path));
    // Asking for one byte beyond the limit tells an oversized file from one of exactly 1048576
    // bytes, which still passes, without loading the rest.
    const QByteArray data = file.read(kMaxPemBytes + 1);
    if (data.size() > kMaxPemBytes)
        throw SandboxError(
            QStringLiteral("Файл %1 «%2» слишком велик (больше %3 байт).").arg(what, path).arg(kMaxPemBytes));
    if (data.isEmpty() && file.error() != QFileDevice::NoError)
        throw SandboxError(QStringLiteral("Файл %1 «%2» не удалось прочитать.").arg(what, path));
    return data;
}

QList<QSslCertificate> readCertificates(const QString &path, const QString &what)
{
    const QList<QSslCertificate> certificates = QSslCertificate::fromData(readPem(path, what), QSsl::Pem);
    if (certificates.isEmpty())
        throw SandboxError(
            QStringLiteral("В файле %1 «%2» нет ни одного сертификата в формате PEM.").arg(what, path));
    for (const QSslCertificate &certificate : certificates) {
        if (certificate.isNull())
            throw SandboxError(
                QStringLiteral("Файл %1 «%2» содержит поврежденный сертификат.").arg(what, path));
    }
    return certificates;
}

// The freeing function is a template argument, so the unique_ptr needs no stored deleter. It must
// return void, which BIO_free_all does and BIO_free does not.
template <typename T, void (*Free)(T *)> struct Deleter {
    void operator()(T *p) const { Free(p); }
};

// Whether the private key in keyPem belongs to the certificate in certificatePem (both read
// already, so only a mismatch says false).
bool keyFitsCertificate(const QByteArray &certificatePem, const QByteArray &keyPem)
{
    using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
    // A memory BIO reads the caller's buffer without copying it, so both byte arrays must outlive
    // these BIOs.
    const Bio certificateBio(BIO_new_mem_buf(certificatePem.constData(), int(certificatePem.size())));
    const Bio keyBio(BIO_new_mem_buf(keyPem.constData(), int(keyPem.size())));
    if (!certificateBio || !keyBio)
        return false;
    const std::unique_ptr<X509, Deleter<X509, X509_free>> certificate(
        PEM_read_bio_X509(certificateBio.get(), nullptr, nullptr, nullptr));
    // With no password callback OpenSSL may ask for a password on the terminal. The caller has
    // already parsed this key through QSslKey without one, so an encrypted key does not get this
    // far.
    const std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>> key(
        PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
    return certificate && key && X509_check_private_key(certificate.get(), key.get()) == 1;
}

} // namespace

QSslConfiguration loadTlsConfiguration(const QString &certificateFile, const QString &keyFile,
                                       const QString &chainFile)
{
    if (!QSslSocket::supportsSsl())
        throw SandboxError(
            QStringLiteral("Защищенное соединение (TLS) невозможно: не найдена библиотека TLS."));
    const QString certificateWhat = QStringLiteral("сертификата");
    const QString keyWhat = QStringLiteral("ключа");
    // Order matters: the first entry is the server's own certificate, the one the key is compared
    // with, so the chain is appended after it.
    QList<QSslCertificate> certificates = readCertificates(certificateFile, certificateWhat);
    if (!chainFile.isEmpty())
        certificates += readCertificates(chainFile, QStringLiteral("цепочки сертификатов"));

    const QByteArray keyPem = readPem(keyFile, keyWhat);
    QSslKey key;
    // QSslKey must be told the algorithm, so each is tried until one parses: an EC key fails as
    // RSA and is taken on the second pass.
    for (const QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa}) {
        key = QSslKey(keyPem, algorithm, QSsl::Pem, QSsl::PrivateKey);
        if (!key.isNull())
            break;
    }
    if (key.isNull())
        throw SandboxError(QStringLiteral("В файле ключа «%1» нет закрытого ключа в формате PEM (RSA, EC или "
                                          "DSA, не защищенного паролем).")
                               .arg(keyFile));
    if (!keyFitsCertificate(certificates.first().toPem(), keyPem))
        throw SandboxError(QStringLiteral("Ключ из файла «%1» не подходит к сертификату из файла «%2».")
                               .arg(keyFile, certificateFile));

    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificateChain(certificates);
    configuration.setPrivateKey(key);
    return configuration;
}

} // namespace sandbox
