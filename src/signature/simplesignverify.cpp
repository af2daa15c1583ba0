/*
 * Finds the user's signing keys in PKCS#12 files and on PKCS#11 tokens and makes detached CMS
 * signatures with them, handing AVEST and crypto-service containers to methods of their own. A
 * listing goes from provider types to containers, pairs them with store certificates by name and
 * then filters; the resulting TContainerInfo is what SignByCont dispatches on. The PKCS#12 path
 * ends in SignDetached, where OpenSSL holds the key, and the token path in SignDetachedWith, where
 * a callback supplies the signature value. GetCryptoProvidersType sets the AVEST handle and flags
 * that listing and signing read, so it has to run before either. The remaining functions convert
 * buffers, Base64 and file times, and read the signer back out of a finished CMS message.
 */
#include "simplesignverify.h"

#include "cryptoerror.h"
#include "keystore.h"
#include "opensslutil.h"
#include "pkcs11token.h"

#include <QFile>
#include <QFileInfo>

#include <openssl/crypto.h>
#include <openssl/objects.h>

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace signature {

namespace {

const char *const kEmptyContent = "Нельзя подписывать пустые файлы";

// 100-nanosecond units between 1601-01-01 and 1970-01-01, in milliseconds.
constexpr qint64 kFileTimeEpochMsecs = 11644473600000LL;

// toStdString gives UTF-8, which is the encoding callers expect from what().
[[noreturn]] void fail(const QString &text)
{
    throw std::runtime_error(text.toStdString());
}

// QBuffer can only seek and write while open. A buffer that is already open keeps its mode and
// position.
void ensureOpen(QBuffer &stream)
{
    if (!stream.isOpen())
        stream.open(QIODevice::ReadWrite);
}

// Swaps the whole content at once, so nothing of a longer earlier content stays behind, and leaves
// the position at the start for the next reader.
void replaceContent(QBuffer &stream, const QByteArray &content)
{
    ensureOpen(stream);
    stream.buffer() = content;
    stream.seek(0);
}

// A password in memory no longer than it is used.
class Secret {
public:
    explicit Secret(const QString &text) : m_bytes(text.toUtf8()) {}
    // OPENSSL_cleanse is used because a compiler may drop an ordinary memset on memory that is
    // about to be freed.
    ~Secret() { OPENSSL_cleanse(m_bytes.data(), size_t(m_bytes.size())); }
    // Not copyable, so one object answers for wiping the bytes it holds.
    Secret(const Secret &) = delete;
    Secret &operator=(const Secret &) = delete;
    const QByteArray &bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

// The providers of this platform: the PKCS#12 key store, and the tokens unless no PKCS#11
// module is to be used.
struct Provider {
    QString name;
    quint32 type;
};
QList<Provider> installedProviders(const QString &pkcs11Modules)
{
    QList<Provider> providers{{kPkcs12ProviderName, kPkcs12ProviderType}};
    // Only the exact text of kNoPkcs11Modules turns the tokens off; an empty string still gives
    // them, as it stands for the modules registered with p11-kit.
    if (pkcs11Modules != kNoPkcs11Modules)
        providers << Provider{kPkcs11ProviderName, kPkcs11ProviderType};
    return providers;
}

// A key store of ours, whose containers the store "MY" gives certificates to.
bool isKeyStoreType(quint32 type)
{
    return type == kPkcs12ProviderType || type == kPkcs11ProviderType;
}

// Describes a token's key as a container.
void describeTokenKey(const TokenKey &key, TContainerInfo &info)
{
    info.setFQCN(key.uri);
    info.setProviderType(kPkcs11ProviderType);
    info.setContainerName(key.name);
    info.setProviderName(kPkcs11ProviderName);
    info.setIsPasswordSet(key.pinNeeded);
    // 2 marks a container that can sign and 1 one that cannot, the same convention
    // GetContainerInfo uses for a PKCS#12 file with and without a key.
    info.setKeySpecification(key.canSign ? 2 : 1);
    if (key.certificate.isEmpty())
        return;
    // FillCertInfo comes first on purpose: if it throws on an unreadable certificate, nothing of
    // that certificate has been put into info yet, and the key is still listed.
    try {
        TCertInfo description;
        FillCertInfo(key.certificate, description);
        info.LoadCertAsCertCont(key.certificate);
        info.setCertContName(description.CertName());
    } catch (const std::exception &) {
        // the container stays without certificate
    }
}

// Empties OpenSSL's per-thread error queue before throwing, so that a later, unrelated call does
// not find these errors there.
[[noreturn]] void signingFailure()
{
    ERR_clear_error();
    throw ECryptoError(crypterr::CRYPT_E_MSG_ERROR);
}

} // namespace

TSimpleSignVerify::TSimpleSignVerify(QObject *parent)
    : QObject(parent), FKeyStoreFolder(DefaultKeyStoreFolder()), FPkcs11Modules(DefaultPkcs11Modules())
{
}

TSimpleSignVerify::~TSimpleSignVerify()
{
    ReleaseAvestLibrary();
}

// Probes the providers anew on each call. While the AVEST library is not loaded every call tries
// it again, so a library that turns up later is still found. FIsAvestExists and
// FIsAvestBelProExists are only ever raised here, not lowered.
ArrayofProvidersType TSimpleSignVerify::GetCryptoProvidersType()
{
    ArrayofProvidersType types;
    // On this platform the AVEST provider is its library: installed once it loads and initialises.
    if (!FAvestDLLHandle)
        LoadAvestLibrary();
    QList<Provider> providers = installedProviders(FPkcs11Modules);
    if (FAvestDLLHandle)
        providers << Provider{kAvestProviderName, FAvestProviderType};
    for (const Provider &provider : providers) {
        // Types up to 24 are left out of the result; callers see only the types above that.
        if (provider.type <= 24)
            continue;
        if (!FIsAvestExists && provider.name.toUpper().contains(QLatin1String("AVEST CSP")))
            FIsAvestExists = true;
        if (provider.type == kAvestBelProProviderType)
            FIsAvestBelProExists = true;
        types << provider.type;
    }
    // Tells SignByCont that the probe has been made and need not be repeated before signing.
    FIsAvestChecked = true;
    return types;
}

// Only the PKCS#12 store is enumerated by file. Token keys are handled by GetContainerList itself,
// and any other type gives an empty list rather than an error.
QStringList TSimpleSignVerify::EnumContainers(quint32 providerType) const
{
    if (providerType == kPkcs12ProviderType)
        return Pkcs12Files(FKeyStoreFolder);
    return {};
}

// Works in four steps whose order matters: collect the containers, attach store certificates,
// filter by signCont, append the crypto service's entries. Filtering before the store is read
// would drop keys whose only certificate lies there.
void TSimpleSignVerify::GetContainerList(TContainerList &slContainerList, TSignContainerList signCont)
{
    slContainerList.clear();

    // The probe runs once, before the first pass of the loop, so FIsAvestBelProExists is already
    // settled when the body tests it.
    for (const quint32 type : GetCryptoProvidersType()) {
        if (type == kAvestProviderType && FIsAvestBelProExists)
            continue;
        // The tokens are read in one pass, each described as it is found.
        if (type == kPkcs11ProviderType) {
            for (const TokenKey &key : ListTokenKeys(FPkcs11Modules)) {
                auto info = std::make_unique<TContainerInfo>();
                describeTokenKey(key, *info);
                // A braced list is evaluated left to right, so the name is read before info is
                // moved from.
                slContainerList.push_back({info->ContainerName(), std::move(info)});
            }
            continue;
        }
        // A file that cannot be described is left out; the files after it are still listed.
        for (const QString &name : EnumContainers(type)) {
            auto info = std::make_unique<TContainerInfo>();
            try {
                GetContainerInfo(name, *info, type);
            } catch (const std::exception &) {
                // The half-filled info is dropped with the entry, as it is not yet in the list.
                continue;
            }
            slContainerList.push_back({info->ContainerName(), std::move(info)});
        }
    }

    // For coListOnlyContainerCert the store is not read at all, so a certificate found by the
    // filter below can only be one that came with the container.
    if (signCont != coListOnlyContainerCert && !slContainerList.empty()) {
        for (const StoreCertificate &certificate : StoreCertificates(FKeyStoreFolder)) {
            // Matches by displayed name, ignoring case, and takes the first hit: of two containers
            // with one name, only the earlier gets the store's certificate.
            const auto match =
                std::find_if(slContainerList.begin(), slContainerList.end(), [&](const auto &item) {
                    return item.Text.compare(certificate.containerName, Qt::CaseInsensitive) == 0 &&
                           isKeyStoreType(item.Object->ProviderType());
                });
            if (match == slContainerList.end())
                continue;
            try {
                TCertInfo description;
                FillCertInfo(certificate.der, description);
                match->Object->LoadCertAsCertStor(certificate.der);
                match->Object->setCertStorName(description.CertName());
            } catch (const std::exception &) {
                continue;
            }
        }
    }

    // Runs from the end because erase shifts the entries behind the erased one. With three
    // entries, erasing index 1 moves the last to index 1, which was already checked, and the loop
    // goes on with 0. The index is signed so that it can reach -1, also for an empty list.
    for (auto i = qsizetype(slContainerList.size()) - 1; i >= 0; --i) {
        const TContainerInfo &info = *slContainerList[size_t(i)].Object;
        bool remove = false;
        switch (signCont) {
        case coListWithCert:
        case coListOnlyContainerCert:
            remove = !info.CertData().IsAvailable;
            break;
        case coListWithoutCert:
            remove = info.IsCertInCont();
            break;
        case coListAll:
            break;
        }
        if (remove)
            slContainerList.erase(slContainerList.begin() + i);
    }

    // Comes after the filter, so neither signCont nor the store matching touches the crypto
    // service's entries.
    AppendCryptoServiceContainers(slContainerList);
}

// Fills in the name and type first, then what the key's source tells. A missing token key arrives
// as an exception from FindTokenKey. An unreadable certificate is not an error here: the container
// is described without it.
void TSimpleSignVerify::GetContainerInfo(const QString &sContainerNameUnique, TContainerInfo &ContainerInfo,
                                         quint32 iProviderType)
{
    ContainerInfo.setFQCN(sContainerNameUnique);
    ContainerInfo.setProviderType(iProviderType);
    if (iProviderType == kPkcs11ProviderType) {
        describeTokenKey(FindTokenKey(FPkcs11Modules, sContainerNameUnique), ContainerInfo);
        return;
    }
    if (iProviderType != kPkcs12ProviderType)
        throw ECryptoError(0x80090017); // NTE_PROV_TYPE_NOT_DEF
    const Pkcs12Outline outline = ReadPkcs12Outline(sContainerNameUnique);

    ContainerInfo.setContainerName(!outline.friendlyName.isEmpty()
                                       ? outline.friendlyName
                                       : QFileInfo(sContainerNameUnique).completeBaseName());
    ContainerInfo.setProviderName(kPkcs12ProviderName);
    ContainerInfo.setIsPasswordSet(true);
    // A file without a key is still described, but as unable to sign, and any certificate in it is
    // not looked at.
    if (!outline.hasKey) {
        ContainerInfo.setKeySpecification(1);
        return;
    }
    ContainerInfo.setKeySpecification(2);
    if (outline.certificate.isEmpty())
        return;
    try {
        TCertInfo description;
        FillCertInfo(outline.certificate, description);
        ContainerInfo.LoadCertAsCertCont(outline.certificate);
        ContainerInfo.setCertContName(description.CertName());
    } catch (const std::exception &) {
        // the container stays without certificate
    }
}

// Chooses the signing path. The crypto service is recognised by provider type, AVEST by provider
// name and only while its library is loaded, tokens by type. Whatever is left goes to
// SignWithPkcs12Container, which rejects any type but its own with NTE_PROV_TYPE_NOT_DEF.
void TSimpleSignVerify::SignByCont(const TContainerInfo *AContainerInfo, const QString &APassword,
                                   QBuffer &ATextStream, QBuffer &ASignatureStream,
                                   TCertInfo *ACertificateInfo, const QDateTime &ASigningTime)
{
    if (!AContainerInfo)
        throw std::invalid_argument("SignByCont: no container given");
    // data() gives the whole buffer whatever its read position, so the caller need not rewind.
    const QByteArray content = ATextStream.data();
    if (content.isEmpty())
        fail(QString::fromUtf8(kEmptyContent));
    // The probe may load the AVEST library, and the FAvestDLLHandle test below depends on it.
    // Without it, a first signing with no listing before it would miss the AVEST path.
    if (!FIsAvestChecked)
        GetCryptoProvidersType();

    if (AContainerInfo->ProviderType() == kCryptoServiceProviderType) {
        SignWithCryptoService(*AContainerInfo, APassword, content, ASignatureStream, ACertificateInfo,
                              ASigningTime);
        return;
    }
    if (FAvestDLLHandle && AContainerInfo->ProviderName().toUpper().contains(QLatin1String("AVEST CSP"))) {
        SignWithAvest(*AContainerInfo, content, ASignatureStream, ACertificateInfo);
        return;
    }
    if (AContainerInfo->ProviderType() == kPkcs11ProviderType) {
        SignWithTokenContainer(*AContainerInfo, APassword, content, ASignatureStream, ACertificateInfo,
                               ASigningTime);
        return;
    }
    SignWithPkcs12Container(*AContainerInfo, APassword, content, ASignatureStream, ACertificateInfo,
                            ASigningTime);
}

// Settles the certificate before logging in, so a missing or unreadable one fails without the PIN
// being sent to the token. An exception while signing still logs out, through the session's
// destructor.
void TSimpleSignVerify::SignWithTokenContainer(const TContainerInfo &container, const QString &password,
                                               const QByteArray &content, QBuffer &signatureStream,
                                               TCertInfo *certificateInfo, const QDateTime &signingTime)
{
    if (certificateInfo)
        certificateInfo->setProviderType(container.ProviderType());
    const TCertEncodedData data = container.CertData();
    if (!data.IsAvailable)
        throw ECryptoError(crypterr::CRYPT_E_NOT_FOUND);
    const ossl::Certificate certificate = ossl::certificateFromDer(data.CertEncodedData);
    if (!certificate) {
        ERR_clear_error();
        throw ECryptoError(crypterr::CRYPT_E_BAD_ENCODE);
    }
    // Optional, so that the session can be built inside the block that wipes the PIN and yet
    // outlive it for the signing.
    std::optional<TokenSigningSession> session;
    {
        const Secret pin(password);
        session.emplace(FPkcs11Modules, container.FQCN(), pin.bytes());
    }
    // The signature is complete before replaceContent runs, so a failed signing leaves
    // signatureStream as it was.
    replaceContent(signatureStream, SignDetachedWith(
                                        content, certificate.get(),
                                        [&](const QByteArray &attributes, const EVP_MD *digest) {
                                            return session->sign(attributes, digest);
                                        },
                                        signingTime));
    // Logs out as soon as the signature exists, and gives up the process-wide token lock before
    // the certificate is described.
    session.reset();
    if (certificateInfo)
        FillCertInfo(ossl::derOf(certificate.get()), *certificateInfo);
}

// Opens the file with the password, picks a certificate, makes sure it fits the key and signs.
// Here the private key is in this process, unlike on the token path.
void TSimpleSignVerify::SignWithPkcs12Container(const TContainerInfo &container, const QString &password,
                                                const QByteArray &content, QBuffer &signatureStream,
                                                TCertInfo *certificateInfo, const QDateTime &signingTime)
{
    if (certificateInfo)
        certificateInfo->setProviderType(container.ProviderType());
    if (container.ProviderType() != kPkcs12ProviderType)
        throw ECryptoError(0x80090017); // NTE_PROV_TYPE_NOT_DEF
    OpenedContainer opened;
    {
        // The block ends the password's life right after the file is opened; signing needs only
        // the key.
        const Secret secret(password);
        opened = OpenPkcs12(container.FQCN(), secret.bytes());
    }

    // The certificate the container is described with; without one, the key's own in the file.
    ossl::Certificate certificate;
    const TCertEncodedData data = container.CertData();
    if (data.IsAvailable) {
        certificate = ossl::certificateFromDer(data.CertEncodedData);
        if (!certificate) {
            ERR_clear_error();
            throw ECryptoError(crypterr::CRYPT_E_BAD_ENCODE);
        }
    } else if (opened.certificate) {
        certificate = std::move(opened.certificate);
    } else {
        throw ECryptoError(crypterr::CRYPT_E_NOT_FOUND);
    }
    // The container's certificate may have come from the store, where it was matched by name
    // alone. This check stops a signature that its own certificate could not verify.
    if (X509_check_private_key(certificate.get(), opened.key.get()) != 1) {
        ERR_clear_error();
        throw ECryptoError(crypterr::NTE_BAD_PUBLIC_KEY);
    }

    replaceContent(signatureStream, SignDetached(content, certificate.get(), opened.key.get(), signingTime));
    if (certificateInfo)
        FillCertInfo(ossl::derOf(certificate.get()), *certificateInfo);
}

// Encodes the whole buffer, not just what lies behind the position, and leaves it rewound. The
// result has no line breaks.
bool TSimpleSignVerify::EncodeMIME(QBuffer &InStream, QString &Str64)
{
    ensureOpen(InStream);
    InStream.seek(0);
    Str64 = QString::fromLatin1(InStream.data().toBase64());
    InStream.seek(0);
    return true;
}

// Returns false, with OutStream untouched, when the text is not strict Base64. For example
// "QUJD\r\nREVG" is joined to "QUJDREVG" and gives "ABCDEF", while a blank or any other foreign
// character is refused.
bool TSimpleSignVerify::DecodeMIME(const QString &Str64, QBuffer &OutStream)
{
    // Refuses non-ASCII text before toLatin1, which would turn characters it cannot represent into
    // something else.
    for (const QChar c : Str64) {
        if (c.unicode() > 0x7f)
            return false;
    }
    // Line breaks, as MIME writers put them every 76 characters, are no part of the value.
    QByteArray text = Str64.toLatin1();
    text.replace("\r", "").replace("\n", "");
    // By default Qt skips characters that are not Base64; this option makes them an error instead.
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return false;
    ensureOpen(OutStream);
    if (OutStream.write(decoded.decoded) != decoded.decoded.size())
        return false;
    OutStream.seek(0);
    return true;
}

// Unlike replaceContent, this writes from the buffer's current position and does not drop what is
// already there.
void TSimpleSignVerify::AnsiStringToMemoryStream(const QByteArray &InStr, QBuffer &OutStream)
{
    ensureOpen(OutStream);
    OutStream.write(InStr);
    OutStream.seek(0);
}

void TSimpleSignVerify::LoadMemoryStreamFromFile(QBuffer &PMStream, const QString &FileName)
{
    // Files are opened shared for reading and writing here, so one more attempt is all the
    // second way of opening comes to.
    for (int attempt = 0; attempt < 2; ++attempt) {
        QFile file(FileName);
        if (file.open(QIODevice::ReadOnly)) {
            replaceContent(PMStream, file.readAll());
            return;
        }
    }
    fail(QStringLiteral("Не удается открыть файл %1").arg(FileName));
}

void TSimpleSignVerify::GetCertificateInfoFromStream(QBuffer &msCertificate, TCertInfo &CertificateInfo)
{
    FillCertInfo(msCertificate.data(), CertificateInfo);
}

// Only the reading is inside the try block, so this text stands for a file that could not be
// opened; a file that is no certificate reports FillCertInfo's own error.
void TSimpleSignVerify::GetCertificateInfoFromFile(const QString &sCertFileName, TCertInfo &CertificateInfo)
{
    QBuffer stream;
    try {
        LoadMemoryStreamFromFile(stream, sCertFileName);
    } catch (const std::runtime_error &) {
        fail(QStringLiteral("Выполнение операции невозможно, т.к. файл %1 используется другим процессом.")
                 .arg(sCertFileName));
    }
    GetCertificateInfoFromStream(stream, CertificateInfo);
}

void TSimpleSignVerify::GetCertificateList(QStringList &slCertificateList)
{
    slCertificateList.clear();
    for (const StoreCertificate &certificate : StoreCertificates(FKeyStoreFolder)) {
        TCertInfo description;
        try {
            FillCertInfo(certificate.der, description);
        } catch (const std::exception &) {
            continue;
        }
        QStringList values;
        // Keeps what follows the first '=' of each line: "CN=Test\nO=Firm" becomes "Test, Firm".
        // For a line without '=', indexOf gives -1, so mid(0) keeps the line whole.
        for (const QString &line : description.SubjectX500String().split(u'\n'))
            values << line.mid(line.indexOf(u'=') + 1);
        slCertificateList << values.join(QStringLiteral(", "));
    }
}

namespace {

// The hash of the certificate's own signature algorithm.
const EVP_MD *signingDigest(X509 *certificate)
{
    int digestNid = NID_undef;
    if (!OBJ_find_sigid_algs(X509_get_signature_nid(certificate), &digestNid, nullptr) ||
        digestNid == NID_undef)
        throw ECryptoError(crypterr::CRYPT_E_UNKNOWN_ALGO);
    const EVP_MD *digest = EVP_get_digestbynid(digestNid);
    if (!digest)
        throw ECryptoError(crypterr::CRYPT_E_UNKNOWN_ALGO);
    return digest;
}

// Turns the DER value back into an ASN1_TIME, whose type and content the attribute calls need. A
// null result is left for the caller to check. The pointer is a local copy because d2i functions
// advance it.
ossl::Time signingTimeValue(const QDateTime &signingTime)
{
    const TCryptoAttrBlob time = MakeSigningTimeAttribute(signingTime);
    const unsigned char *p = ossl::bytes(time.Value);
    return ossl::Time(d2i_ASN1_TIME(nullptr, &p, long(time.Value.size())));
}

QByteArray encodedCms(CMS_ContentInfo *cms)
{
    unsigned char *der = nullptr;
    // With der null OpenSSL allocates the output itself, so it is copied and then released with
    // OPENSSL_free.
    const int size = i2d_CMS_ContentInfo(cms, &der);
    if (size <= 0)
        signingFailure();
    QByteArray signature(reinterpret_cast<const char *>(der), size);
    OPENSSL_free(der);
    return signature;
}

void freeAttributeList(STACK_OF(X509_ATTRIBUTE) * stack)
{
    sk_X509_ATTRIBUTE_free(stack); // the attributes belong to the signer
}
using AttributeList =
    std::unique_ptr<STACK_OF(X509_ATTRIBUTE), ossl::Deleter<STACK_OF(X509_ATTRIBUTE), freeAttributeList>>;

} // namespace

// Builds the message in stages: CMS_PARTIAL holds back the signing so that the signing time can be
// added, and CMS_final then hashes the content and signs. CMS_BINARY keeps the content's bytes as
// they are, without the line-end conversion meant for text.
QByteArray SignDetached(const QByteArray &content, X509 *certificate, EVP_PKEY *key,
                        const QDateTime &signingTime)
{
    const EVP_MD *digest = signingDigest(certificate);
    const ossl::Time timeValue = signingTimeValue(signingTime);

    // The BIO reads content's memory in place, so content must live until CMS_final is done.
    ossl::Bio data(BIO_new_mem_buf(content.constData(), int(content.size())));
    ossl::Cms cms(CMS_sign(nullptr, nullptr, nullptr, nullptr, CMS_PARTIAL | CMS_DETACHED | CMS_BINARY));
    if (!timeValue || !data || !cms)
        signingFailure();
    CMS_SignerInfo *signer =
        CMS_add1_signer(cms.get(), certificate, key, digest, CMS_BINARY | CMS_NOSMIMECAP);
    if (!signer ||
        CMS_signed_add1_attr_by_NID(signer, NID_pkcs9_signingTime, timeValue->type, timeValue.get(), -1) !=
            1 ||
        CMS_final(cms.get(), data.get(), nullptr, CMS_DETACHED | CMS_BINARY) != 1)
        signingFailure();
    return encodedCms(cms.get());
}

// Does by hand what CMS_final does for SignDetached: hash the content, add the attributes, encode
// them, obtain the signature value and store it. CMS_final is never called here, as it would try
// to sign with a key that has only its public half.
QByteArray SignDetachedWith(const QByteArray &content, X509 *certificate, const ExternalSigner &sign,
                            const QDateTime &signingTime)
{
    const EVP_MD *digest = signingDigest(certificate);
    const ossl::Time timeValue = signingTimeValue(signingTime);

    // The signer is set up with the certificate's public key, which OpenSSL takes for the key
    // pair (it only compares the public halves); the attributes that CMS_final would add are
    // added here, and the signature value comes from `sign`.
    EVP_PKEY *publicKey = X509_get0_pubkey(certificate);
    ossl::Cms cms(CMS_sign(nullptr, nullptr, nullptr, nullptr, CMS_PARTIAL | CMS_DETACHED | CMS_BINARY));
    if (!timeValue || !publicKey || !cms)
        signingFailure();
    CMS_SignerInfo *signer =
        CMS_add1_signer(cms.get(), certificate, publicKey, digest, CMS_BINARY | CMS_NOSMIMECAP | CMS_PARTIAL);
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int hashLength = 0;
    if (!signer ||
        EVP_Digest(content.constData(), std::size_t(content.size()), hash, &hashLength, digest, nullptr) !=
            1 ||
        CMS_signed_add1_attr_by_NID(signer, NID_pkcs9_contentType, V_ASN1_OBJECT, OBJ_nid2obj(NID_pkcs7_data),
                                    -1) != 1 ||
        CMS_signed_add1_attr_by_NID(signer, NID_pkcs9_messageDigest, V_ASN1_OCTET_STRING, hash,
                                    int(hashLength)) != 1 ||
        CMS_signed_add1_attr_by_NID(signer, NID_pkcs9_signingTime, timeValue->type, timeValue.get(), -1) != 1)
        signingFailure();

    // The signed attributes as they are signed: a DER SET OF, sorted.
    AttributeList attributes(sk_X509_ATTRIBUTE_new_null());
    // This list only borrows the signer's attributes, which is why its deleter frees the stack and
    // not the elements.
    for (int i = 0; attributes && i < CMS_signed_get_attr_count(signer); ++i)
        sk_X509_ATTRIBUTE_push(attributes.get(), CMS_signed_get_attr(signer, i));
    unsigned char *encoded = nullptr;
    // Inside the message the attributes carry an implicit [0] tag, but CMS signs them under the
    // SET OF tag. PKCS7_ATTR_SIGN encodes that second form; signing the bytes as they appear in
    // the message would not verify.
    const int encodedSize = attributes ? ASN1_item_i2d(reinterpret_cast<ASN1_VALUE *>(attributes.get()),
                                                       &encoded, ASN1_ITEM_rptr(PKCS7_ATTR_SIGN))
                                       : 0;
    if (encodedSize <= 0)
        signingFailure();
    const QByteArray signedAttributes(reinterpret_cast<const char *>(encoded), encodedSize);
    OPENSSL_free(encoded);

    const QByteArray value = sign(signedAttributes, digest);
    // Checks the returned value with the certificate's key before it goes into the message. This
    // catches a token key that does not belong to the certificate, and a value in the wrong form,
    // such as a bare r and s pair where an EC key needs the DER sequence.
    std::unique_ptr<EVP_MD_CTX, ossl::Deleter<EVP_MD_CTX, EVP_MD_CTX_free>> verify(EVP_MD_CTX_new());
    if (!verify ||
        EVP_DigestVerifyInit_ex(verify.get(), nullptr, EVP_MD_get0_name(digest), nullptr, nullptr, publicKey,
                                nullptr) != 1 ||
        EVP_DigestVerify(verify.get(), ossl::bytes(value), std::size_t(value.size()),
                         ossl::bytes(signedAttributes), std::size_t(signedAttributes.size())) != 1) {
        ERR_clear_error();
        throw ECryptoError(crypterr::NTE_BAD_PUBLIC_KEY);
    }
    // get0 returns the signer's own signature field, so setting it completes the message in place;
    // the bytes are copied.
    if (ASN1_STRING_set(CMS_SignerInfo_get0_signature(signer), value.constData(), int(value.size())) != 1)
        signingFailure();
    return encodedCms(cms.get());
}

TCryptoAttrBlob MakeSigningTimeAttribute(const QDateTime &dateTime)
{
    const quint64 fileTime = DateTimeToFileTime(dateTime);
    // The cast to a signed type comes before the subtraction, so that a date before 1970 gives
    // negative seconds rather than wrapping round. 116444736000000000 / 10000000 - 11644473600 is
    // 0, the start of 1970.
    const auto seconds = time_t(qint64(fileTime / 10000000ULL) - kFileTimeEpochMsecs / 1000);
    const ossl::Time value(ASN1_TIME_set(nullptr, seconds));
    unsigned char *der = nullptr;
    const int size = value ? i2d_ASN1_TIME(value.get(), &der) : 0;
    if (size <= 0) {
        ERR_clear_error();
        throw ECryptoError(crypterr::CRYPT_E_BAD_ENCODE);
    }
    TCryptoAttrBlob blob{QByteArray(reinterpret_cast<const char *>(der), size)};
    OPENSSL_free(der);
    return blob;
}

quint64 DateTimeToFileTime(const QDateTime &dateTime)
{
    const QDateTime local = dateTime.isValid() ? dateTime : QDateTime::currentDateTime();
    // Relabels the calendar fields as UTC instead of converting them: 12:00 in a zone three hours
    // ahead stays 12:00, and the signing time is encoded as 12:00Z.
    const QDateTime fields(local.date(), local.time(), Qt::UTC);
    const qint64 msecs = fields.toMSecsSinceEpoch() + kFileTimeEpochMsecs;
    // A file time is unsigned, so a date before 1601 becomes 0. Otherwise a millisecond is 10000
    // units, and 1970-01-01 00:00 gives 11644473600000 * 10000 = 116444736000000000.
    return msecs < 0 ? 0 : quint64(msecs) * 10000ULL;
}

// The reverse of DateTimeToFileTime for valid dates from 1601 on. The division drops anything
// finer than a millisecond.
QDateTime FileTimeToDateTime(quint64 fileTime)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(fileTime / 10000ULL) - kFileTimeEpochMsecs, Qt::UTC);
}

// Only reads the message; the signature value is not checked here. Of several signers just the
// first is described.
void ReadSignerInfo(const QByteArray &signature, TCertInfo &info)
{
    const unsigned char *p = ossl::bytes(signature);
    const ossl::Cms cms(d2i_CMS_ContentInfo(nullptr, &p, long(signature.size())));
    if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed) {
        ERR_clear_error();
        throw ECryptoError(0x8009200D); // CRYPT_E_BAD_MSG
    }
    STACK_OF(CMS_SignerInfo) *signers = CMS_get0_SignerInfos(cms.get());
    if (!signers || sk_CMS_SignerInfo_num(signers) == 0)
        throw ECryptoError(0x8009200E); // CRYPT_E_NO_SIGNER
    CMS_SignerInfo *signer = sk_CMS_SignerInfo_value(signers, 0);
    // get1 returns references of our own, which the wrapper releases. The certificate found below
    // is borrowed from this list and must not be used beyond it.
    const ossl::Certificates certificates(CMS_get1_certs(cms.get()));
    X509 *found = nullptr;
    for (int i = 0; certificates && i < sk_X509_num(certificates.get()); ++i) {
        // Compares the signer's identifier in the message with the certificate; 0 means they
        // match.
        if (CMS_SignerInfo_cert_cmp(signer, sk_X509_value(certificates.get(), i)) == 0) {
            found = sk_X509_value(certificates.get(), i);
            break;
        }
    }
    ERR_clear_error();
    if (!found)
        throw ECryptoError(0x8009100E); // CRYPT_E_SIGNER_NOT_FOUND
    FillCertInfo(ossl::derOf(found), info);

    QDateTime signingTime;
    const int index = CMS_signed_get_attr_by_NID(signer, NID_pkcs9_signingTime, -1);
    if (index >= 0) {
        const ASN1_TYPE *value = X509_ATTRIBUTE_get0_type(CMS_signed_get_attr(signer, index), 0);
        // Both time types are the same ASN1_STRING structure behind a pointer in the union, so
        // utctime reads either. An attribute of another type leaves the signing time null.
        if (value && (value->type == V_ASN1_UTCTIME || value->type == V_ASN1_GENERALIZEDTIME))
            signingTime = ossl::dateTimeOf(value->value.utctime);
    }
    info.setSigningTime(signingTime);
}

} // namespace signature
