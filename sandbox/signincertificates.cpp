/*
 * Provides the demo key for signing in and enters certificates in the table of those accepted.
 * ensureDemoKeyStore makes a self-signed certificate with its key on the first call and stores
 * both as a PKCS#12 file; later calls read the certificate back from that file, so its SHA-1 stays
 * the same between runs. The DER it returns is in the form registerSigninCertificate takes.
 * Failures of either function are thrown as SandboxError.
 */
#include "signincertificates.h"

#include "database.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace sandbox {

namespace {

template <typename T, void (*Free)(T *)> struct Deleter {
    void operator()(T *p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Pkcs12 = std::unique_ptr<PKCS12, Deleter<PKCS12, PKCS12_free>>;
using Name = std::unique_ptr<X509_NAME, Deleter<X509_NAME, X509_NAME_free>>;

// Empties this thread's OpenSSL error queue before throwing, so that later calls don't find stale
// errors. Whatever is not held by a smart pointer must be freed before calling it.
[[noreturn]] void fail(const QString &what)
{
    ERR_clear_error();
    throw SandboxError(QStringLiteral("Демо-ключ: %1.").arg(what));
}

// Returns an empty array when encoding fails; der is then still null, which OPENSSL_free()
// accepts.
QByteArray derOf(X509 *certificate)
{
    unsigned char *der = nullptr;
    const int size = i2d_X509(certificate, &der);
    const QByteArray bytes = size > 0 ? QByteArray(reinterpret_cast<const char *>(der), size) : QByteArray();
    OPENSSL_free(der);
    return bytes;
}

// Appends one attribute: -1 puts it at the end and 0 makes it a component of its own, so the name
// keeps the order of the calls.
void addName(X509_NAME *name, const char *field, const QString &value)
{
    const QByteArray utf8 = value.toUtf8();
    if (!X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8,
                                    reinterpret_cast<const unsigned char *>(utf8.constData()),
                                    int(utf8.size()), -1, 0))
        fail(QStringLiteral("имя сертификата"));
}

// The certificate of a PKCS#12 file that is readable without the password.
QByteArray readableCertificate(const QByteArray &file)
{
    const auto *p = reinterpret_cast<const unsigned char *>(file.constData());
    Pkcs12 p12(d2i_PKCS12(nullptr, &p, long(file.size())));
    if (!p12)
        return {};
    QByteArray found;
    // Walks two levels, the safes of the file and the bags of each safe, and stops both loops at
    // the first certificate. Either list is null when it can't be unpacked, hence the tests in the
    // loop conditions.
    STACK_OF(PKCS7) *safes = PKCS12_unpack_authsafes(p12.get());
    for (int i = 0; safes && i < sk_PKCS7_num(safes) && found.isEmpty(); ++i) {
        PKCS7 *safe = sk_PKCS7_value(safes, i);
        // Only a safe of plain data can be opened here; an encrypted one would need the password
        // and is passed over.
        if (OBJ_obj2nid(safe->type) != NID_pkcs7_data)
            continue;
        STACK_OF(PKCS12_SAFEBAG) *bags = PKCS12_unpack_p7data(safe);
        for (int j = 0; bags && j < sk_PKCS12_SAFEBAG_num(bags) && found.isEmpty(); ++j) {
            const PKCS12_SAFEBAG *bag = sk_PKCS12_SAFEBAG_value(bags, j);
            if (PKCS12_SAFEBAG_get_nid(bag) != NID_certBag)
                continue;
            // get1 hands over a certificate of our own, which Cert releases before the bags are
            // freed below.
            Cert certificate(PKCS12_SAFEBAG_get1_cert(bag));
            if (certificate)
                found = derOf(certificate.get());
        }
        sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
    }
    sk_PKCS7_pop_free(safes, PKCS7_free);
    // Parts that could not be unpacked leave errors queued even when a certificate was found.
    ERR_clear_error();
    return found;
}

} // namespace

// Registering the same certificate again is harmless: a row that clashes with a unique key is
// skipped without an error, and the row already there keeps its trader and note.
void registerSigninCertificate(const QString &dataDir, const QByteArray &der, int idTrader,
                               const QString &note)
{
    if (der.isEmpty())
        throw SandboxError(QStringLiteral("Сертификат для входа по ЭЦП пуст (%1).").arg(note));
    // A random name for each call keeps this connection apart from the others of the process,
    // whichever thread calls.
    const QString name = QStringLiteral("signin-certificates-") + QUuid::createUuid().toString(QUuid::Id128);
    // Declared outside the block because the text must outlive the query it is copied from.
    QString error;
    {
        QSqlDatabase db = openConnection(dataDir, name);
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral("INSERT OR IGNORE INTO signin_certificates (sha1, id_trader, id_role, "
                                      "certificate, note) VALUES (?, ?, 1, ?, ?)"));
        // Upper-case hexadecimal of the SHA-1 over the DER bytes, the same form as
        // SignerCertificate::sha1, so the two can be compared as text.
        insert.addBindValue(
            QString::fromLatin1(QCryptographicHash::hash(der, QCryptographicHash::Sha1).toHex().toUpper()));
        insert.addBindValue(idTrader);
        insert.addBindValue(der);
        insert.addBindValue(note);
        if (!insert.exec())
            error = insert.lastError().text();
        insert.finish();
        db.close();
    }
    // Qt requires that no QSqlDatabase or QSqlQuery still uses the connection when it is removed;
    // the block above ends to destroy both. The error is thrown only afterwards, so a failed
    // insert removes the connection too.
    QSqlDatabase::removeDatabase(name);
    if (!error.isEmpty())
        throw SandboxError(
            QStringLiteral("Не удалось зарегистрировать сертификат (%1): %2").arg(note, error));
}

// Returns the DER of the demo certificate, creating the file only where none exists. A file that
// can't be read or shows no certificate is an error and is left as it is, not replaced.
QByteArray ensureDemoKeyStore(const QString &folder)
{
    const QString path = QDir(folder).filePath(kDemoKeyFileName);
    if (QFile::exists(path)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            fail(QStringLiteral("файл %1 не читается").arg(path));
        const QByteArray der = readableCertificate(file.readAll());
        if (der.isEmpty())
            fail(QStringLiteral("в файле %1 нет сертификата, читаемого без пароля").arg(path));
        return der;
    }
    if (!QDir().mkpath(folder))
        fail(QStringLiteral("не удалось создать папку %1").arg(folder));

    Key key(EVP_EC_gen("P-256"));
    Cert certificate(X509_new());
    Name name(X509_NAME_new());
    if (!key || !certificate || !name)
        fail(QStringLiteral("не удалось создать ключ"));
    addName(name.get(), "C", QStringLiteral("RU"));
    addName(name.get(), "O", QStringLiteral("ООО «Северсталь-Метиз Трейд»"));
    addName(name.get(), "SN", QStringLiteral("Иванов"));
    addName(name.get(), "GN", QStringLiteral("Сергей Петрович"));
    addName(name.get(), "CN", QStringLiteral("Иванов Сергей Петрович (демо-ключ песочницы)"));
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Issuer and subject are the same certificate, as it signs itself.
    X509V3_set_ctx(&ctx, certificate.get(), certificate.get(), nullptr, nullptr, 0);
    X509_EXTENSION *usage =
        X509V3_EXT_conf_nid(nullptr, &ctx, NID_key_usage, "critical,digitalSignature,nonRepudiation");
    // The chain stops at the first step that fails, and signing comes last because the signature
    // covers everything set before it. Version 2 means X.509 v3, counted from 0, which extensions
    // need. Validity runs from 86400 seconds ago, so a clock slightly behind still accepts the
    // certificate, to 94608000 seconds (1095 days) ahead.
    const bool made = X509_set_version(certificate.get(), 2) &&
                      ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 0x2001) &&
                      X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -24L * 3600) &&
                      X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 3L * 365 * 24 * 3600) &&
                      X509_set_subject_name(certificate.get(), name.get()) &&
                      X509_set_issuer_name(certificate.get(), name.get()) &&
                      X509_set_pubkey(certificate.get(), key.get()) && usage &&
                      X509_add_ext(certificate.get(), usage, -1) &&
                      X509_sign(certificate.get(), key.get(), EVP_sha256()) > 0;
    // X509_add_ext() stored a copy, so ours is freed whether or not the chain succeeded, and
    // before fail() can throw; null is accepted.
    X509_EXTENSION_free(usage);
    if (!made)
        fail(QStringLiteral("не удалось выпустить сертификат"));

    // The key under the password, the certificate in the clear (nid_cert -1), so that the
    // container is listed before its password is given; no friendly name, so the container is
    // named after the file.
    Pkcs12 p12(PKCS12_create(kDemoKeyPassword, nullptr, key.get(), certificate.get(), nullptr,
                             NID_aes_256_cbc, -1, 0, 0, 0));
    if (!p12)
        fail(QStringLiteral("не удалось собрать файл PKCS#12"));
    unsigned char *der = nullptr;
    const int size = i2d_PKCS12(p12.get(), &der);
    const QByteArray bytes = size > 0 ? QByteArray(reinterpret_cast<const char *>(der), size) : QByteArray();
    OPENSSL_free(der);
    // QSaveFile writes to a temporary file and puts it in place only on commit(). A failed write
    // therefore leaves no partial file, which the next call would take for the finished key store.
    QSaveFile file(path);
    if (bytes.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() ||
        !file.commit())
        fail(QStringLiteral("не удалось записать %1").arg(path));
    // The file holds a private key, so access is narrowed to its owner once it has its final name.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The same bytes that readableCertificate() finds in the file on later calls.
    return derOf(certificate.get());
}

} // namespace sandbox
