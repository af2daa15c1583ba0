#pragma once

#include "certinfo.h"
#include "containerinfo.h"
#include "cryptoservice.h"

#include <QBuffer>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <openssl/types.h>

class QLibrary;

#include <functional>
#include <memory>
#include <vector>

namespace signature {

enum TChainEngine { ceCurrentUser, ceLocalMachine };
enum TSiteCRL { scStore, scFile };
enum TSignContainerList { coListWithCert, coListWithoutCert, coListAll, coListOnlyContainerCert };

using ArrayofProvidersType = QList<quint32>;

// An encoded attribute value (DER), such as the signing time.
struct TCryptoAttrBlob {
    QByteArray Value;
};

// One line of a container list: its text and its description, which the list's holder owns.
struct TContainerListItem {
    QString Text;
    std::unique_ptr<TContainerInfo> Object;
};
using TContainerList = std::vector<TContainerListItem>;

inline constexpr quint32 kCryptoServiceProviderType = 99999;
inline const QString kCryptoServiceProviderName = QStringLiteral("Contact");
inline constexpr quint32 kIdCardProviderType = 424;
inline constexpr quint32 kAvestBelProProviderType = 423;
inline constexpr quint32 kAvestProviderType = 422;
inline const QString kAvestProviderName = QStringLiteral("AVEST CSP");

// Verification, batch signing and the crypto service's operations: the result of a verification.
struct TEDInfo {
    bool Valid = false;     // SignValid and CertValid
    bool SignValid = false; // the signature matches the content
    bool CertValid = false; // the signer's certificate is trusted
    QString CertTrustStatusErrorDescription;
    QString CertTrustStatusInfoDescription;
    QString SignatureValue; // Base64 of the signature value (AVEST path only)
};

// The engine that lists the user's signing keys and signs with them. Byte streams are QBuffer
// (the content and a position); a buffer that is not open is opened for reading and writing.
// Failures are exceptions whose what() is a Russian text (UTF-8): ECryptoError for the
// cryptographic layer, std::runtime_error for the rest.
class TSimpleSignVerify : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString About READ About WRITE setAbout STORED false)
    Q_PROPERTY(QString DirectoryCRL READ DirectoryCRL WRITE setDirectoryCRL STORED false)
    Q_PROPERTY(QString CryptoServer READ CryptoServer WRITE setCryptoServer)
    Q_PROPERTY(qint32 CryptoPort READ CryptoPort WRITE setCryptoPort)
    Q_PROPERTY(qint32 CryptoSendTimeOut READ CryptoSendTimeOut WRITE setCryptoSendTimeOut)
    Q_PROPERTY(qint32 CryptoReciveTimeOut READ CryptoReciveTimeOut WRITE setCryptoReciveTimeOut)
    Q_PROPERTY(QString IdCardReaderURL READ IdCardReaderURL WRITE setIdCardReaderURL)
    Q_PROPERTY(QString KeyStoreFolder READ KeyStoreFolder WRITE setKeyStoreFolder)
    Q_PROPERTY(QString Pkcs11Modules READ Pkcs11Modules WRITE setPkcs11Modules)

public:
    static inline const QString kAboutLabel = QStringLiteral("TSimpleSignVerify 1.0 (OpenSSL)");

    explicit TSimpleSignVerify(QObject *parent = nullptr);
    ~TSimpleSignVerify() override;

    const QString &About() const { return FAbout; }
    void setAbout(const QString &) { FAbout = kAboutLabel; }
    TChainEngine ChainEngine() const { return FChainEngine; }
    void setChainEngine(TChainEngine value) { FChainEngine = value; }
    TSiteCRL SiteCRL() const { return FSiteCRL; }
    void setSiteCRL(TSiteCRL value) { FSiteCRL = value; }
    const QString &DirectoryCRL() const { return FDirectoryCRL; }
    void setDirectoryCRL(const QString &value) { FDirectoryCRL = value; }
    const QString &CryptoServer() const { return FCryptoServer; }
    void setCryptoServer(const QString &value) { FCryptoServer = value; }
    qint32 CryptoPort() const { return FCryptoPort; }
    void setCryptoPort(qint32 value) { FCryptoPort = value; }
    qint32 CryptoSendTimeOut() const { return FCryptoSendTimeOut; }
    void setCryptoSendTimeOut(qint32 value) { FCryptoSendTimeOut = value; }
    qint32 CryptoReciveTimeOut() const { return FCryptoReciveTimeOut; }
    void setCryptoReciveTimeOut(qint32 value) { FCryptoReciveTimeOut = value; }
    const QString &IdCardReaderURL() const { return fIdCardReaderURL; }
    void setIdCardReaderURL(const QString &value) { fIdCardReaderURL = value; }
    // The folder of the PKCS#12 key store and of the store "MY" (DefaultKeyStoreFolder()).
    const QString &KeyStoreFolder() const { return FKeyStoreFolder; }
    void setKeyStoreFolder(const QString &value) { FKeyStoreFolder = value; }
    // The PKCS#11 modules whose tokens hold key containers (pkcs11token.h: empty for those
    // registered with p11-kit, paths separated by ':', or kNoPkcs11Modules);
    // DefaultPkcs11Modules() unless set.
    const QString &Pkcs11Modules() const { return FPkcs11Modules; }
    void setPkcs11Modules(const QString &value) { FPkcs11Modules = value; }

    // The installed provider types greater than 24, one per provider.
    ArrayofProvidersType GetCryptoProvidersType();
    // Replaces the list's entries by the usable containers of the given kind. Never fails:
    // whatever cannot be read is left out.
    void GetContainerList(TContainerList &slContainerList, TSignContainerList signCont);
    // Describes one container; a container that cannot be opened raises ECryptoError.
    void GetContainerInfo(const QString &sContainerNameUnique, TContainerInfo &ContainerInfo,
                          quint32 iProviderType);

    // Signs the whole content of ATextStream with the container; the detached signature (CMS)
    // replaces ASignatureStream's content. ACertificateInfo (may be null) receives the signer's
    // description; a null ASigningTime means now.
    void SignByCont(const TContainerInfo *AContainerInfo, const QString &APassword, QBuffer &ATextStream,
                    QBuffer &ASignatureStream, TCertInfo *ACertificateInfo, const QDateTime &ASigningTime);
    // Signs with the national ID card (through the card-reader service).
    void SignByIDCard(QBuffer &ATextStream, QString &AEncodedSignature, qint32 &AProviderType,
                      const QDateTime &ASigningTime);

    static bool EncodeMIME(QBuffer &InStream, QString &Str64);
    static bool DecodeMIME(const QString &Str64, QBuffer &OutStream);
    static void AnsiStringToMemoryStream(const QByteArray &InStr, QBuffer &OutStream);
    static void LoadMemoryStreamFromFile(QBuffer &PMStream, const QString &FileName);
    static void GetCertificateInfoFromStream(QBuffer &msCertificate, TCertInfo &CertificateInfo);
    static void GetCertificateInfoFromFile(const QString &sCertFileName, TCertInfo &CertificateInfo);
    // The subjects of the store "MY", as simple names (the values, separated by ", ").
    void GetCertificateList(QStringList &slCertificateList);

    // Verification, batch signing and the crypto service's operations.
    // Verifies the detached signature of msText: provider type 421 and the crypto service at
    // 127.0.0.1:49018 (300 s, 600 s), whatever the properties say.
    void Verify(QBuffer &msText, QBuffer &msSignature, TEDInfo &EDInfo, TCertInfo *CertificateInfo,
                const QDateTime &RevocationCheckingTime);
    // The same with the component's crypto-service settings.
    void Verify(QBuffer &msText, QBuffer &msSignature, TEDInfo &EDInfo, TCertInfo *CertificateInfo,
                qint32 iProviderType, const QDateTime &RevocationCheckingTime);
    void Verify(QBuffer &msText, QBuffer &msSignature, TEDInfo &EDInfo, TCertInfo *CertificateInfo,
                qint32 iProviderType, const QByteArray &ipAddressCS, qint32 portCS, qint32 sendTimeoutCS,
                qint32 reciveTimeoutCS, const QDateTime &RevocationCheckingTime);
    // Signs every item of a batch list; AEncodedSignaturesList receives the list of SignedKeyText.
    void SignStringArrayByCont(const TContainerInfo *AContainerInfo, const QString &APassword,
                               const QString &AEncodedFilesList, QString &AEncodedSignaturesList,
                               TCertInfo *ACertificateInfo, const QDateTime &ASigningTime,
                               bool ISStringInBASE64);
    void SignStringArrayByIDCRD(const QString &aEncodedFilesList, QString &aEncodedSignaturesList,
                                bool ISStringInBASE64);
    // Signs with the crypto service's first certificate whose subject contains the given text.
    void SignByCert(const QString &sSignerNameAsCertId, const QString &sPassword, QBuffer &msText,
                    QBuffer &msSignature, TCertInfo *CertificateInfo);
    void GenerateContactKeys(QBuffer &ASubscriberInfo, QBuffer &ACertificateRequest,
                             QByteArray &ASignPublicKey, QByteArray &ACrptPublicKey);
    void CheckIsCryptoServiceLive(bool &AIsCryptoSErviceLive, QString &ACheckMessage);

private:
    // The containers of one provider type, in the provider's order (their FQCN).
    QStringList EnumContainers(quint32 providerType) const;
    void SignWithPkcs12Container(const TContainerInfo &container, const QString &password,
                                 const QByteArray &content, QBuffer &signatureStream,
                                 TCertInfo *certificateInfo, const QDateTime &signingTime);
    void SignWithTokenContainer(const TContainerInfo &container, const QString &password,
                                const QByteArray &content, QBuffer &signatureStream,
                                TCertInfo *certificateInfo, const QDateTime &signingTime);
    QString SignWithCardReader(const QString &contentBase64);

    // Verification, batch signing and the crypto service's operations.
    CryptoServiceSettings cryptoServiceSettings() const;
    // Appends the crypto service's certificates to a container list; nothing when it does not answer.
    void AppendCryptoServiceContainers(TContainerList &slContainerList) const;
    void SignWithCryptoService(const TContainerInfo &container, const QString &password,
                               const QByteArray &content, QBuffer &signatureStream,
                               TCertInfo *certificateInfo, const QDateTime &signingTime);
    void VerifyWithOpenSsl(const QByteArray &content, const QByteArray &signature, TEDInfo &EDInfo,
                           TCertInfo *CertificateInfo);
    void CheckDirectoryCRL(X509 *signer, TEDInfo &EDInfo) const;

    // The AVEST library path (simplesignverify_avest.cpp).
public:
    // The provider type the AVEST library stands for once it is loaded: 420 to 424 (421 unless
    // set; 423 is the Bel Pro provider). Other values are ignored.
    quint32 AvestProviderType() const { return FAvestProviderType; }
    void setAvestProviderType(quint32 value);
    bool IsAvestLoaded() const { return FAvestDLLHandle != nullptr; }
    static bool IsAvestProviderType(quint32 type) { return type >= 420 && type <= 424; }
    // Signs each content with the AVEST library in one session (the container's certificate and
    // the user's attribute certificates described into ACertificateInfo, may be null); the
    // signed messages, in the contents' order. The library must be loaded.
    QList<QByteArray> SignContentsWithAvest(const TContainerInfo &AContainerInfo,
                                            const QList<QByteArray> &AContents, TCertInfo *ACertificateInfo);
    // Verifies a signature with the AVEST library (which must be loaded): sets the two flags and
    // the signature value, describes the signer into CertificateInfo (may be null); a valid
    // RevocationCheckingTime asks for the revocation check and becomes the SigningTime.
    void VerifyWithAvest(const QByteArray &AContent, const QByteArray &ASignature, bool &ASignValid,
                         bool &ACertValid, QString &ASignatureValue, TCertInfo *CertificateInfo,
                         const QDateTime &RevocationCheckingTime);
    void ImportAvestAttrCertifite(QBuffer *ACertificate);

private:
    void LoadAvestLibrary();
    void ReleaseAvestLibrary();
    void SignWithAvest(const TContainerInfo &container, const QByteArray &content, QBuffer &signatureStream,
                       TCertInfo *certificateInfo);
    quint32 FAvestProviderType = 421;

    QString FAbout = kAboutLabel;
    TChainEngine FChainEngine = ceCurrentUser;
    TSiteCRL FSiteCRL = scStore;
    QString FDirectoryCRL;
    QString FCryptoServer = QStringLiteral("127.0.0.1");
    qint32 FCryptoPort = 49018;
    qint32 FCryptoSendTimeOut = 300;
    qint32 FCryptoReciveTimeOut = 600;
    bool FIsAvestChecked = false;
    bool FIsAvestExists = false;
    bool FIsAvestBelProExists = false;
    QLibrary *FAvestDLLHandle = nullptr; // owned; null while the AVEST library is not loaded
    QString fIdCardReaderURL;
    QString FKeyStoreFolder;
    QString FPkcs11Modules;
};

// A detached CMS signature of `content` by `key` and `certificate`, hashed with the hash of the
// certificate's own signature algorithm, carrying the certificate and one attribute of ours,
// the signing time.
QByteArray SignDetached(const QByteArray &content, X509 *certificate, EVP_PKEY *key,
                        const QDateTime &signingTime);

// The same, the signature value made by `sign` (given the DER of the signed attributes and the
// hash, it returns the signature as CMS carries it for the certificate's key), for a key that
// never leaves its token. A signature that the certificate's key does not verify raises
// ECryptoError (NTE_BAD_PUBLIC_KEY).
using ExternalSigner = std::function<QByteArray(const QByteArray &signedAttributes, const EVP_MD *digest)>;
QByteArray SignDetachedWith(const QByteArray &content, X509 *certificate, const ExternalSigner &sign,
                            const QDateTime &signingTime);

// The signing-time attribute's value: the file time of the date-time as a DER Time (UTCTime
// for 1950 to 2049, else GeneralizedTime). Raises ECryptoError (CRYPT_E_BAD_ENCODE).
TCryptoAttrBlob MakeSigningTimeAttribute(const QDateTime &dateTime);
// 100-nanosecond units since 1601-01-01 of the date-time's calendar fields taken as they are
// (no time-zone conversion); a null date-time gives the current local time.
quint64 DateTimeToFileTime(const QDateTime &dateTime);
// The date-time (its calendar fields in UTC) of a file time.
QDateTime FileTimeToDateTime(quint64 fileTime);

// The signer's certificate and signing time of a CMS signature: the first signer's certificate
// carried in the message is described into `info`, and its signing-time attribute becomes
// info.SigningTime (null without one). Raises ECryptoError (CRYPT_E_BAD_MSG, or
// CRYPT_E_SIGNER_NOT_FOUND when the message carries no signer's certificate).
void ReadSignerInfo(const QByteArray &signature, TCertInfo &info);

// Describes a crypto-service certificate (and, when given, the verification's signing time).
void FillCertInfoFromService(const TCertificateInfo &certificate, TCertInfo &info,
                             const TVerifyInfo *verifyInfo = nullptr);

} // namespace signature
