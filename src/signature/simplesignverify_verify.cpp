// Verification of detached signatures: through the crypto service, or with OpenSSL (the
// signature, the signer's chain up to the key store's certificates, and the revocation lists
// of a folder).

#include "cryptoerror.h"
#include "keystore.h"
#include "opensslutil.h"
#include "simplesignverify.h"
#include "verifytexts.h"

#include <QDirIterator>
#include <QFile>

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace signature {

namespace {

[[noreturn]] void fail(const QString &text)
{
    throw std::runtime_error(text.toStdString());
}

const QString kPreferredIssuer =
    QStringLiteral("Сертификат или цепочка сертификатов имеет предпочитаемого издателя");

constexpr quint32 kCryptBadMessage = 0x8009200D; // CRYPT_E_BAD_MSG

using Store = std::unique_ptr<X509_STORE, ossl::Deleter<X509_STORE, X509_STORE_free>>;
using StoreContext = std::unique_ptr<X509_STORE_CTX, ossl::Deleter<X509_STORE_CTX, X509_STORE_CTX_free>>;
using Crl = std::unique_ptr<X509_CRL, ossl::Deleter<X509_CRL, X509_CRL_free>>;

// The chain's error-status bit an OpenSSL verification error stands for. Errors without a
// counterpart give kUnmappedError, which no text names.
constexpr quint32 kUnmappedError = 0x80000000;
quint32 chainErrorBit(int error)
{
    switch (error) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
        return 0x1; // not time-valid
    case X509_V_ERR_CERT_REVOKED:
        return 0x4;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
    case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY:
        return 0x8;
    case X509_V_ERR_INVALID_PURPOSE:
        return 0x10;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
        return 0x20; // no trusted root
    case X509_V_ERR_UNABLE_TO_GET_CRL:
    case X509_V_ERR_UNABLE_TO_GET_CRL_ISSUER:
    case X509_V_ERR_CRL_HAS_EXPIRED:
    case X509_V_ERR_CRL_NOT_YET_VALID:
        return 0x40 | 0x1000000; // revocation unknown, offline
    case X509_V_ERR_INVALID_EXTENSION:
        return 0x100;
    case X509_V_ERR_INVALID_POLICY_EXTENSION:
        return 0x200;
    case X509_V_ERR_INVALID_CA:
    case X509_V_ERR_PATH_LENGTH_EXCEEDED:
        return 0x400;
    case X509_V_ERR_SUBTREE_MINMAX:
    case X509_V_ERR_UNSUPPORTED_CONSTRAINT_TYPE:
    case X509_V_ERR_UNSUPPORTED_CONSTRAINT_SYNTAX:
    case X509_V_ERR_UNSUPPORTED_NAME_SYNTAX:
        return 0x1000;
    case X509_V_ERR_PERMITTED_VIOLATION:
        return 0x4000;
    case X509_V_ERR_EXCLUDED_VIOLATION:
        return 0x8000;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        return 0x10000; // partial chain
    case X509_V_ERR_NO_EXPLICIT_POLICY:
        return 0x2000000;
    case X509_V_ERR_CERT_REJECTED:
        return 0x4000000;
    case X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION:
        return 0x8000000;
    default:
        return kUnmappedError;
    }
}

// The OpenSSL verification goes on past every error; the errors are gathered as status bits.
int gatherErrors(int ok, X509_STORE_CTX *context)
{
    if (!ok) {
        auto *status = static_cast<quint32 *>(X509_STORE_CTX_get_app_data(context));
        *status |= chainErrorBit(X509_STORE_CTX_get_error(context));
    }
    return 1;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A revocation list file, DER or PEM; null when it is none.
Crl readCrl(const QString &path)
{
    const QByteArray data = readFile(path);
    const unsigned char *p = ossl::bytes(data);
    Crl crl(d2i_X509_CRL(nullptr, &p, long(data.size())));
    if (!crl) {
        ossl::Bio bio(BIO_new_mem_buf(data.constData(), int(data.size())));
        crl.reset(bio ? PEM_read_bio_X509_CRL(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    }
    ERR_clear_error();
    return crl;
}

// The *.crl files of a folder and of the folders in it.
QStringList crlFiles(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, {QStringLiteral("*.crl")}, QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

QString utcText(const QDateTime &moment)
{
    return moment.toUTC().toString(QStringLiteral("dd.MM.yyyy H:mm:ss"));
}

} // namespace

void TSimpleSignVerify::Verify(QBuffer &msText, QBuffer &msSignature, TEDInfo &EDInfo,
                               TCertInfo *CertificateInfo, const QDateTime &RevocationCheckingTime)
{
    Verify(msText, msSignature, EDInfo, CertificateInfo, 421, QByteArrayLiteral("127.0.0.1"), 49018, 300, 600,
           RevocationCheckingTime);
}

void TSimpleSignVerify::Verify(QBuffer &msText, QBuffer &msSignature, TEDInfo &EDInfo,
                               TCertInfo *CertificateInfo, qint32 iProviderType,
                               const QDateTime &RevocationCheckingTime)
{
    Verify(msText, msSignature, EDInfo, CertificateInfo, iProviderType, FCryptoServer.toLatin1(), FCryptoPort,
           FCryptoSendTimeOut, FCryptoReciveTimeOut, RevocationCheckingTime);
}

void TSimpleSignVerify::Verify(QBuffer &msText, QBuffer &msSignature, TEDInfo &EDInfo,
                               TCertInfo *CertificateInfo, qint32 iProviderType,
                               const QByteArray &ipAddressCS, qint32 portCS, qint32 sendTimeoutCS,
                               qint32 reciveTimeoutCS, const QDateTime &RevocationCheckingTime)
{
    EDInfo.Valid = false;
    EDInfo.SignValid = false;
    EDInfo.CertValid = false;
    EDInfo.CertTrustStatusErrorDescription.clear();
    EDInfo.CertTrustStatusInfoDescription.clear();
    if (CertificateInfo)
        CertificateInfo->setProviderType(quint32(iProviderType));
    if (!FIsAvestChecked)
        GetCryptoProvidersType();
    const QByteArray content = msText.data();
    const QByteArray signature = msSignature.data();

    if (quint32(iProviderType) == kCryptoServiceProviderType) {
        CryptoServiceSettings settings;
        settings.CryptoServer = QString::fromLatin1(ipAddressCS);
        settings.CryptoPort = portCS;
        settings.CryptoSendTimeOut = sendTimeoutCS;
        settings.CryptoReciveTimeOut = reciveTimeoutCS;
        QByteArray contentCopy = content;
        QBuffer in(&contentCopy);
        in.open(QIODevice::ReadOnly);
        // The service reads signatures as Base64 text, as it writes them.
        QByteArray signatureText = signature.toBase64();
        QBuffer sig(&signatureText);
        sig.open(QIODevice::ReadOnly);
        TVerifyInfo result;
        TCertificateInfo signer;
        QString error;
        const bool ok = CryptoServiceVerifySignature(settings, in, sig, result, signer, error);
        if (ok && CertificateInfo)
            FillCertInfoFromService(signer, *CertificateInfo, &result);
        if (!error.isEmpty())
            fail(error);
        EDInfo.SignValid = result.SignatureValid;
        EDInfo.CertValid = result.CertificateValid;
        if (!result.SignatureValid)
            EDInfo.CertTrustStatusErrorDescription = result.SignatureValidDescription;
        if (!result.CertificateValid)
            EDInfo.CertTrustStatusErrorDescription = result.CertificateValidDescription;
        EDInfo.Valid = EDInfo.SignValid && EDInfo.CertValid;
        if (EDInfo.Valid)
            EDInfo.CertTrustStatusInfoDescription = kPreferredIssuer;
        return;
    }

    if (IsAvestProviderType(quint32(iProviderType)) && IsAvestLoaded()) {
        VerifyWithAvest(content, signature, EDInfo.SignValid, EDInfo.CertValid, EDInfo.SignatureValue,
                        CertificateInfo, RevocationCheckingTime);
        EDInfo.Valid = EDInfo.SignValid && EDInfo.CertValid;
        if (EDInfo.Valid)
            EDInfo.CertTrustStatusInfoDescription = kPreferredIssuer;
        return;
    }
    VerifyWithOpenSsl(content, signature, EDInfo, CertificateInfo);
}

void TSimpleSignVerify::VerifyWithOpenSsl(const QByteArray &content, const QByteArray &signature,
                                          TEDInfo &EDInfo, TCertInfo *CertificateInfo)
{
    if (FSiteCRL == scFile && FDirectoryCRL.isEmpty())
        fail(objectName() + QStringLiteral(": Не задано свойство DirectoryCRL "));

    const unsigned char *p = ossl::bytes(signature);
    const ossl::Cms cms(d2i_CMS_ContentInfo(nullptr, &p, long(signature.size())));
    if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed) {
        ERR_clear_error();
        throw ECryptoError(kCryptBadMessage);
    }
    STACK_OF(CMS_SignerInfo) *signers = CMS_get0_SignerInfos(cms.get());
    if (!signers || sk_CMS_SignerInfo_num(signers) == 0)
        fail(QStringLiteral("Нет ни одного подписчика"));

    // The signer's certificate and the signing time (null without the attribute).
    TCertInfo signerInfo;
    ReadSignerInfo(signature, signerInfo);
    const QDateTime signingTime = signerInfo.SigningTime();

    ossl::Bio data(BIO_new_mem_buf(content.constData(), int(content.size())));
    if (!data || CMS_verify(cms.get(), nullptr, nullptr, data.get(), nullptr,
                            CMS_DETACHED | CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) != 1) {
        ERR_clear_error();
        throw ECryptoError(crypterr::NTE_BAD_SIGNATURE);
    }
    EDInfo.SignValid = true;
    if (CertificateInfo) {
        FillCertInfo(signerInfo.CertRawData(), *CertificateInfo);
        CertificateInfo->setSigningTime(signingTime);
    }

    const ossl::Certificate signer = ossl::certificateFromDer(signerInfo.CertRawData());
    const ossl::Certificates carried(CMS_get1_certs(cms.get()));
    Store store(X509_STORE_new());
    for (const StoreCertificate &anchor : StoreCertificates(FKeyStoreFolder)) {
        const ossl::Certificate certificate = ossl::certificateFromDer(anchor.der);
        if (certificate)
            X509_STORE_add_cert(store.get(), certificate.get());
    }
    ERR_clear_error();
    StoreContext context(X509_STORE_CTX_new());
    if (!signer || !store || !context ||
        X509_STORE_CTX_init(context.get(), store.get(), signer.get(), carried.get()) != 1) {
        ERR_clear_error();
        throw ECryptoError(crypterr::CRYPT_E_MSG_ERROR);
    }
    // The key store's certificates are the trust anchors, whether they are roots or not.
    X509_STORE_CTX_set_flags(context.get(), X509_V_FLAG_PARTIAL_CHAIN);
    const QDateTime at = signingTime.isValid() ? signingTime : QDateTime::currentDateTimeUtc();
    X509_STORE_CTX_set_time(context.get(), 0, time_t(at.toSecsSinceEpoch()));
    quint32 errorStatus = 0;
    X509_STORE_CTX_set_app_data(context.get(), &errorStatus);
    X509_STORE_CTX_set_verify_cb(context.get(), gatherErrors);
    if (X509_verify_cert(context.get()) != 1 && errorStatus == 0)
        errorStatus = kUnmappedError;
    ERR_clear_error();

    if (errorStatus != 0) {
        EDInfo.CertValid = false;
        EDInfo.CertTrustStatusErrorDescription = ChainErrorStatusText(errorStatus);
    } else {
        EDInfo.CertValid = true;
        // A chain that holds up to a trusted certificate has a preferred issuer; a signer's
        // own certificate among the anchors is also self-signed when it says so.
        quint32 infoStatus = 0x100;
        if (X509_check_issued(signer.get(), signer.get()) == X509_V_OK)
            infoStatus |= 0x8;
        EDInfo.CertTrustStatusInfoDescription += QStringLiteral("\r\n") + ChainInfoStatusText(infoStatus);
        if (FSiteCRL == scFile)
            CheckDirectoryCRL(signer.get(), EDInfo);
    }
    EDInfo.Valid = EDInfo.SignValid && EDInfo.CertValid;
}

void TSimpleSignVerify::CheckDirectoryCRL(X509 *signer, TEDInfo &EDInfo) const
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const QString &path : crlFiles(FDirectoryCRL)) {
        const Crl crl = readCrl(path);
        if (!crl)
            continue;
        const QDateTime thisUpdate = ossl::dateTimeOf(X509_CRL_get0_lastUpdate(crl.get()));
        const ASN1_TIME *next = X509_CRL_get0_nextUpdate(crl.get());
        const QDateTime nextUpdate = ossl::dateTimeOf(next);
        if (!thisUpdate.isValid() || now < thisUpdate ||
            (next && (!nextUpdate.isValid() || now > nextUpdate)))
            continue;
        if (X509_NAME_cmp(X509_CRL_get_issuer(crl.get()), X509_get_issuer_name(signer)) != 0)
            continue;
        X509_REVOKED *entry = nullptr;
        if (X509_CRL_get0_by_serial(crl.get(), &entry, X509_get_serialNumber(signer)) <= 0 || !entry)
            continue;
        const QDateTime revoked = ossl::dateTimeOf(X509_REVOKED_get0_revocationDate(entry));
        if (!revoked.isValid() || revoked > now)
            continue;
        int reason = 0;
        int critical = 0;
        ASN1_ENUMERATED *code = static_cast<ASN1_ENUMERATED *>(
            X509_REVOKED_get_ext_d2i(entry, NID_crl_reason, &critical, nullptr));
        if (code) {
            reason = int(ASN1_ENUMERATED_get(code));
            ASN1_ENUMERATED_free(code);
        }
        ERR_clear_error();
        EDInfo.CertValid = false;
        EDInfo.CertTrustStatusInfoDescription += QStringLiteral("\r\n") + CRLReasonText(reason) +
                                                 QStringLiteral("\r\nВремя : ") + utcText(revoked) +
                                                 QStringLiteral(" (UTC)");
    }
}

} // namespace signature
