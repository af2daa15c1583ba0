#include "cardreader.h"

#include "database.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSaveFile>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace sandbox {
namespace {

struct BioFree {
    void operator()(BIO *b) const { BIO_free(b); }
};
struct KeyFree {
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
struct CertFree {
    void operator()(X509 *c) const { X509_free(c); }
};
struct CmsFree {
    void operator()(CMS_ContentInfo *c) const { CMS_ContentInfo_free(c); }
};
using Bio = std::unique_ptr<BIO, BioFree>;
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;
using Cms = std::unique_ptr<CMS_ContentInfo, CmsFree>;

[[noreturn]] void fail(const QString &what)
{
    throw SandboxError(QStringLiteral("Считыватель карт: %1").arg(what));
}

Key newKey()
{
    Key key(EVP_EC_gen("P-256"));
    if (!key)
        fail(QStringLiteral("не удалось создать ключ."));
    return key;
}

void addName(X509_NAME *name, const char *field, const QString &value)
{
    const QByteArray utf8 = value.toUtf8();
    if (!X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8,
                                    reinterpret_cast<const unsigned char *>(utf8.constData()),
                                    int(utf8.size()), -1, 0))
        fail(QStringLiteral("не удалось записать поле %1 имени.").arg(QLatin1String(field)));
}

void addExtension(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext || !X509_add_ext(cert, ext, -1)) {
        X509_EXTENSION_free(ext);
        fail(QStringLiteral("не удалось добавить расширение %1.").arg(QLatin1String(value)));
    }
    X509_EXTENSION_free(ext);
}

// A certificate of `key` named `subject`, issued by `issuer` (none: by itself) and signed with
// `issuerKey`, valid from a day ago for ten years.
Cert makeCertificate(EVP_PKEY *key, X509_NAME *subject, X509 *issuer, EVP_PKEY *issuerKey, long serial,
                     bool authority)
{
    Cert cert(X509_new());
    if (!cert || !X509_set_version(cert.get(), 2) ||
        !ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial) ||
        !X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24L * 3600) ||
        !X509_gmtime_adj(X509_getm_notAfter(cert.get()), 10L * 365 * 24 * 3600) ||
        !X509_set_subject_name(cert.get(), subject) ||
        !X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : subject) ||
        !X509_set_pubkey(cert.get(), key))
        fail(QStringLiteral("не удалось заполнить сертификат."));
    X509 *signer = issuer ? issuer : cert.get();
    addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    if (authority) {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature,nonRepudiation");
    }
    if (!X509_sign(cert.get(), issuerKey, EVP_sha256()))
        fail(QStringLiteral("не удалось подписать сертификат."));
    return cert;
}

QByteArray bioBytes(BIO *bio)
{
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, size);
}

QByteArray certificatePem(X509 *cert)
{
    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || !PEM_write_bio_X509(bio.get(), cert))
        fail(QStringLiteral("не удалось записать сертификат."));
    return bioBytes(bio.get());
}

QByteArray keyPem(EVP_PKEY *key)
{
    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || !PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr))
        fail(QStringLiteral("не удалось записать ключ."));
    return bioBytes(bio.get());
}

void writeFile(const QString &path, const QByteArray &bytes, bool secret)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        fail(QStringLiteral("не удалось записать %1: %2").arg(path, file.errorString()));
    if (secret)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(bytes);
    if (!file.commit())
        fail(QStringLiteral("не удалось записать %1: %2").arg(path, file.errorString()));
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("не удалось прочитать %1: %2").arg(path, file.errorString()));
    return file.readAll();
}

HttpResponse jsonAnswer(int status, const QJsonObject &object)
{
    HttpResponse response;
    response.status = status;
    response.contentType = QByteArrayLiteral("application/json; charset=utf-8");
    response.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return response;
}

} // namespace

struct CardReader::Card {
    Cert certificate;
    Key key;
};

QString CardReader::cardreaderFolder(const QString &dataDir)
{
    return QDir(dataDir).filePath(QStringLiteral("cardreader"));
}

CardReader::CardReader(const QString &dataDir)
    : m_card(std::make_unique<Card>()),
      m_http([this](HttpRequest request, HttpServer::Responder respond) { respond(handle(request)); })
{
    const QDir folder(cardreaderFolder(dataDir));
    if (!QDir().mkpath(folder.path()))
        fail(QStringLiteral("не удалось создать папку %1.").arg(folder.path()));
    const QString certPath = folder.filePath(QStringLiteral("card.pem"));
    const QString keyPath = folder.filePath(QStringLiteral("card.key"));
    if (!QFile::exists(certPath) || !QFile::exists(keyPath)) {
        Key authorityKey = newKey();
        std::unique_ptr<X509_NAME, decltype(&X509_NAME_free)> authorityName(X509_NAME_new(), X509_NAME_free);
        addName(authorityName.get(), "C", QStringLiteral("BY"));
        addName(authorityName.get(), "O", QStringLiteral("Песочница ОРВУ"));
        addName(authorityName.get(), "CN", QStringLiteral("Удостоверяющий центр идентификационных карт"));
        Cert authority =
            makeCertificate(authorityKey.get(), authorityName.get(), nullptr, authorityKey.get(), 1, true);

        Key cardKey = newKey();
        std::unique_ptr<X509_NAME, decltype(&X509_NAME_free)> cardName(X509_NAME_new(), X509_NAME_free);
        addName(cardName.get(), "C", QStringLiteral("BY"));
        addName(cardName.get(), "L", QStringLiteral("г. Минск"));
        addName(cardName.get(), "SN", QStringLiteral("Ковалёв"));
        addName(cardName.get(), "GN", QStringLiteral("Андрей Николаевич"));
        addName(cardName.get(), "CN", QStringLiteral("Ковалёв Андрей Николаевич"));
        addName(cardName.get(), "serialNumber", QStringLiteral("3140584A001PB5"));
        Cert card =
            makeCertificate(cardKey.get(), cardName.get(), authority.get(), authorityKey.get(), 2, false);

        writeFile(folder.filePath(QStringLiteral("ca.pem")), certificatePem(authority.get()), false);
        writeFile(keyPath, keyPem(cardKey.get()), true);
        writeFile(certPath, certificatePem(card.get()), false);
    }
    const QByteArray certText = readFile(certPath);
    const QByteArray keyText = readFile(keyPath);
    Bio certBio(BIO_new_mem_buf(certText.constData(), int(certText.size())));
    Bio keyBio(BIO_new_mem_buf(keyText.constData(), int(keyText.size())));
    m_card->certificate.reset(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr));
    m_card->key.reset(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
    if (!m_card->certificate || !m_card->key ||
        !X509_check_private_key(m_card->certificate.get(), m_card->key.get()))
        fail(
            QStringLiteral("сертификат или ключ карты в %1 не читается или не подходит.").arg(folder.path()));
}

CardReader::~CardReader() = default;

bool CardReader::listen(const QHostAddress &address, quint16 port)
{
    return m_http.listen(address, port);
}

int CardReader::nextCode()
{
    if (m_codes.isEmpty())
        return kSuccess;
    return m_codes.size() > 1 ? m_codes.takeFirst() : m_codes.first();
}

QByteArray CardReader::sign(const QByteArray &content) const
{
    Bio data(BIO_new_mem_buf(content.constData(), int(content.size())));
    Cms cms(CMS_sign(m_card->certificate.get(), m_card->key.get(), nullptr, data.get(),
                     CMS_DETACHED | CMS_BINARY));
    Bio out(BIO_new(BIO_s_mem()));
    if (!cms || !out || !i2d_CMS_bio(out.get(), cms.get()))
        return {};
    return bioBytes(out.get());
}

HttpResponse CardReader::handle(const HttpRequest &request)
{
    if (request.path != path()) {
        HttpResponse response;
        response.status = 404;
        response.contentType = QByteArrayLiteral("text/plain; charset=utf-8");
        response.body = QStringLiteral("Нет такого пути: %1").arg(QString::fromUtf8(request.path)).toUtf8();
        return response;
    }
    if (request.method != "POST") {
        HttpResponse response;
        response.status = 405;
        response.extraHeaders.append({QByteArrayLiteral("Allow"), QByteArrayLiteral("POST")});
        return response;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(request.body, &parseError);
    const QJsonValue data =
        document.isObject() ? document.object().value(QLatin1String("data")) : QJsonValue();
    const QByteArray base64 = data.toString().toLatin1();
    const auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    if (parseError.error != QJsonParseError::NoError || !data.isString() || base64.isEmpty() || !decoded)
        return jsonAnswer(400, QJsonObject{{QStringLiteral("error"), kNoData}});

    const int code = nextCode();
    if (code != kSuccess)
        return jsonAnswer(400, QJsonObject{{QStringLiteral("error"), code}});
    const QByteArray signature = sign(*decoded);
    if (signature.isEmpty())
        return jsonAnswer(400, QJsonObject{{QStringLiteral("error"), 934}}); // could not sign
    return jsonAnswer(200, QJsonObject{{QStringLiteral("error"), kSuccess},
                                       {QStringLiteral("sig"), QString::fromLatin1(signature.toBase64())}});
}

QByteArray CardReader::certificateDer() const
{
    unsigned char *der = nullptr;
    const int size = i2d_X509(m_card->certificate.get(), &der);
    const QByteArray bytes = size > 0 ? QByteArray(reinterpret_cast<const char *>(der), size) : QByteArray();
    OPENSSL_free(der);
    return bytes;
}

} // namespace sandbox
