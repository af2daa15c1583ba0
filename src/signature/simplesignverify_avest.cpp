// The engine's AVEST library path: loading, signing, verification, attribute-certificate import.

#include "avest.h"
#include "simplesignverify.h"

#include <QLibrary>

#include <functional>
#include <stdexcept>

namespace signature {

namespace {

// Carries the text as UTF-8 in a std::runtime_error. Misuse by the caller, such as a library that
// is not loaded, is reported in the methods below with std::logic_error or std::invalid_argument
// instead.
[[noreturn]] void fail(const QString &text)
{
    throw std::runtime_error(text.toStdString());
}

// Login and open modes go in pairs: signing logs in with kLoginSign and opens its messages with
// kOpenForSigning, verification uses kLoginVerify and kOpenForVerifying. The attribute-certificate
// import opens no message and logs in with kLoginVerify.
constexpr std::uint32_t kLoginSign = 1;
constexpr std::uint32_t kLoginVerify = 4;
constexpr std::uint32_t kOpenForSigning = 256;
constexpr std::uint32_t kOpenForVerifying = 512;
constexpr std::uint32_t kSignFlags = 0x2100000;
constexpr std::uint32_t kGetMsgFlags = 0x2000;
constexpr std::uint32_t kVerifyRevocation = 0x8000000;
constexpr std::uint32_t kSignatureValue = 0x12;
constexpr std::uint32_t kEncodedCertificate = 0x2D;
constexpr std::uint32_t kImportAttributeCertificate = 9;

// Calls `each` for every attribute certificate the owner (a session or a message) holds, with
// the certificate's handle, which is closed afterwards. The enumeration is closed too.
void forEachAttributeCertificate(AvCmHandle owner, AvCmHandle session,
                                 const std::function<void(AvCmHandle)> &each)
{
    // The library takes the filter by address, so the constant is copied into a local that lives
    // through the call.
    const std::uint32_t filter = kAvestAttributeCertificate;
    AvestHandle enumeration;
    const AvCmResult opened = AvestFunctions.AvCmOpenCertEnum(owner, 1, &filter, enumeration.out(), 0x8000);
    // An owner without attribute certificates is a normal case. It has to be sorted out before
    // CheckAvestResult, and `each` is then not called at all.
    if (opened == kAvestNotFound)
        return;
    CheckAvestResult(QStringLiteral("AvCmOpenCertEnumAttr"), opened, session);
    // The step expression switches the flag instead of counting: the first request passes 128, the
    // later ones 64. The loop has no bound of its own and ends on kAvestNoMoreItems or on an
    // exception.
    for (std::uint32_t flags = 128;; flags = 64) {
        // Declared inside the loop, so that the handle is closed at the end of each pass, also
        // when `each` throws. The callback must not keep it.
        AvestHandle certificate;
        const AvCmResult got = AvestFunctions.AvCmEnumGet(enumeration.get(), certificate.out(), flags);
        if (got == kAvestNoMoreItems)
            break;
        CheckAvestResult(QStringLiteral("AvCmEnumGetAttr"), got, session);
        each(certificate.get());
    }
}

// Data read in two calls (size, then bytes).
QByteArray readTwice(const QString &name, AvCmHandle session,
                     const std::function<AvCmResult(void *, std::uint32_t *)> &read)
{
    std::uint32_t size = 0;
    // The null buffer asks for the size alone. The digit added to the name tells the two calls
    // apart in a failure, for example AvCmGetMsg1 and AvCmGetMsg2.
    CheckAvestResult(name + u'1', read(nullptr, &size), session);
    QByteArray buffer(qsizetype(size), '\0');
    CheckAvestResult(name + u'2', read(buffer.data(), &size), session);
    // The second call may report another size than the first. If 100 bytes were announced and 90
    // written, the buffer is cut to 90; if more than 100 are reported, qMin holds the length at
    // the 100 allocated.
    buffer.truncate(qMin(qsizetype(size), buffer.size()));
    return buffer;
}

} // namespace

void TSimpleSignVerify::setAvestProviderType(quint32 value)
{
    // An unsupported value is dropped without an error and the previous type stays in force.
    if (IsAvestProviderType(value))
        FAvestProviderType = value;
}

void TSimpleSignVerify::LoadAvestLibrary()
{
    // Signing, verification and import refuse to run while this handle is null, so the library has
    // to be loaded before them.
    FAvestDLLHandle = AvestAcquire();
}

void TSimpleSignVerify::ReleaseAvestLibrary()
{
    AvestRelease(FAvestDLLHandle);
    // Nulled so that a later call ends in the exception for a library that is not loaded, rather
    // than calling into one already released.
    FAvestDLLHandle = nullptr;
}

void TSimpleSignVerify::SignWithAvest(const TContainerInfo &container, const QByteArray &content,
                                      QBuffer &signatureStream, TCertInfo *certificateInfo)
{
    // One content is signed as a batch of one, so that single and batch signing share the session
    // and attribute-certificate handling.
    const QList<QByteArray> signatures = SignContentsWithAvest(container, {content}, certificateInfo);
    if (!signatureStream.isOpen())
        signatureStream.open(QIODevice::ReadWrite);
    // Assigning through buffer() replaces the old bytes whole, whereas write() could leave the
    // tail of a longer earlier signature. The rewind lets the caller read from the start.
    signatureStream.buffer() = signatures.value(0);
    signatureStream.seek(0);
}

// Signs the contents in order within one login and returns the signatures at the same indexes. The
// first failure throws, so the signatures made up to then are lost to the caller.
QList<QByteArray> TSimpleSignVerify::SignContentsWithAvest(const TContainerInfo &AContainerInfo,
                                                           const QList<QByteArray> &AContents,
                                                           TCertInfo *ACertificateInfo)
{
    if (!FAvestDLLHandle)
        throw std::logic_error("SignContentsWithAvest: the AVEST library is not loaded");
    // The description starts from the certificate stored in the container, and attribute
    // certificates are merged into it further down. The provider type is set after FillCertInfo,
    // so the container's value is the one that stays.
    TCertInfo description;
    FillCertInfo(AContainerInfo.CertData().CertEncodedData, description);
    description.setProviderType(AContainerInfo.ProviderType());

    // No password goes to the library: it asks for the key's password itself.
    AvestSession session;
    // No session exists until this call succeeds, so the check gets nullptr where the later ones
    // get the session.
    CheckAvestResult(QStringLiteral("AvCmLogin"),
                     AvestFunctions.AvCmLogin(nullptr, nullptr, session.out(), kLoginSign), nullptr);
    QList<QByteArray> signatures;
    for (const QByteArray &content : AContents) {
        AvestHandle message;
        CheckAvestResult(QStringLiteral("AvCmOpenMsg"),
                         AvestFunctions.AvCmOpenMsg(session.get(), content.constData(),
                                                    std::uint32_t(content.size()), message.out(),
                                                    kOpenForSigning),
                         session.get());
        // The list is empty during the first pass alone, so this block runs once per batch: with
        // three contents it works on the first message, and the description gets each attribute
        // certificate merged once. The attributes are set before the message is signed.
        if (signatures.isEmpty()) {
            forEachAttributeCertificate(session.get(), session.get(), [&](AvCmHandle certificate) {
                CheckAvestResult(QStringLiteral("AvCmMsgSetAttribute"),
                                 AvestFunctions.AvCmMsgSetAttribute(message.get(), kAvestAttributeCertificate,
                                                                    certificate, 0, 0, 0),
                                 session.get());
                MergeAttributeCertificate(session.get(), certificate, description);
            });
        }
        CheckAvestResult(QStringLiteral("AvCmMsgSign"),
                         AvestFunctions.AvCmMsgSign(message.get(), kSignFlags, session.get()), session.get());
        signatures << readTwice(
            QStringLiteral("AvCmGetMsg"), session.get(), [&](void *buffer, std::uint32_t *size) {
                return AvestFunctions.AvCmGetMsg(message.get(), buffer, size, kGetMsgFlags, session.get());
            });
    }
    // Copied out after the last content is signed, so a failure midway leaves the caller's object
    // as it was.
    if (ACertificateInfo)
        *ACertificateInfo = description;
    return signatures;
}

void TSimpleSignVerify::VerifyWithAvest(const QByteArray &AContent, const QByteArray &ASignature,
                                        bool &ASignValid, bool &ACertValid, QString &ASignatureValue,
                                        TCertInfo *CertificateInfo, const QDateTime &RevocationCheckingTime)
{
    if (!FAvestDLLHandle)
        throw std::logic_error("VerifyWithAvest: the AVEST library is not loaded");
    AvestSession session;
    CheckAvestResult(QStringLiteral("AvCmLogin"),
                     AvestFunctions.AvCmLogin(nullptr, nullptr, session.out(), kLoginVerify), nullptr);
    AvestHandle message;
    CheckAvestResult(QStringLiteral("AvCmOpenMsg"),
                     AvestFunctions.AvCmOpenMsg(session.get(), ASignature.constData(),
                                                std::uint32_t(ASignature.size()), message.out(),
                                                kOpenForVerifying),
                     session.get());
    // The message was opened from the signature bytes, and the signed content comes separately. It
    // has to be handed over before AvCmMsgVerifySign can check one against the other.
    CheckAvestResult(
        QStringLiteral("AvCmSetMsgContent"),
        AvestFunctions.AvCmSetMsgContent(message.get(), AContent.constData(), std::uint32_t(AContent.size())),
        session.get());

    AvestHandle signature;
    CheckAvestResult(QStringLiteral("AvCmGetMsgSign"),
                     AvestFunctions.AvCmGetMsgSign(message.get(), 0, signature.out(), 0, session.get()),
                     session.get());
    AvestHandle certificate;
    CheckAvestResult(QStringLiteral("AvCmFindCertBySign"),
                     AvestFunctions.AvCmFindCertBySign(signature.get(), certificate.out()), session.get());
    ACertValid = true;

    // A valid time has two effects: it adds the revocation flag to the verification, and it
    // becomes the signing time in the description.
    const bool revocation = RevocationCheckingTime.isValid();
    CheckAvestResult(QStringLiteral("AvCmMsgVerifySign"),
                     AvestFunctions.AvCmMsgVerifySign(message.get(), certificate.get(),
                                                      revocation ? kVerifyRevocation : 0),
                     session.get());
    // Reached when the check above did not throw. Nothing in this method writes false, so the
    // caller sets the starting value.
    ASignValid = true;
    ACertValid = true;

    const QByteArray value =
        readTwice(QStringLiteral("AvCmGetSignAttr"), session.get(), [&](void *buffer, std::uint32_t *size) {
            return AvestFunctions.AvCmGetSignAttr(signature.get(), kSignatureValue, buffer, size);
        });
    ASignatureValue = QString::fromLatin1(value.toBase64());

    // Signing describes the certificate stored in the container; here the certificate found
    // through the signature is read from the library, and the same FillCertInfo parses it.
    const QByteArray der =
        readTwice(QStringLiteral("AvCmGetCertAttr"), session.get(), [&](void *buffer, std::uint32_t *size) {
            return AvestFunctions.AvCmGetCertAttr(certificate.get(), kEncodedCertificate, 0, buffer, size);
        });
    TCertInfo scratch;
    // The scratch object spares the code below any null tests. A caller's object is filled in
    // place, so an exception in the attribute-certificate loop can leave it without the later
    // merges.
    TCertInfo &description = CertificateInfo ? *CertificateInfo : scratch;
    FillCertInfo(der, description);
    if (revocation)
        description.setSigningTime(RevocationCheckingTime);

    if (FIsAvestBelProExists) {
        // The owner is the message, not the session as in signing, so the certificates looked at
        // are those that came with the signature.
        forEachAttributeCertificate(message.get(), session.get(), [&](AvCmHandle attributeCertificate) {
            std::uint32_t status = 0;
            CheckAvestResult(QStringLiteral("AvCmVerifyCertStatus"),
                             AvestFunctions.AvCmVerifyCertStatus(attributeCertificate, 1025, 1026, &status),
                             session.get());
            // A certificate whose status is 0 is passed over without an error, and the loop goes
            // on to the next one.
            if (status != 0)
                MergeAttributeCertificate(session.get(), attributeCertificate, description);
        });
    }
}

void TSimpleSignVerify::ImportAvestAttrCertifite(QBuffer *ACertificate)
{
    if (!ACertificate)
        throw std::invalid_argument("ImportAvestAttrCertifite: no certificate given");
    // The flags tested next are relied on after the provider check has run, so the import starts
    // it if nothing has done so yet.
    if (!FIsAvestChecked)
        GetCryptoProvidersType();
    if (!FIsAvestExists || !FAvestDLLHandle)
        fail(QStringLiteral("Для импорта атрибутного сертификата необходимо установить криптопровайдер "
                            "Avest CSP соответствующей версии."));
    // data() gives the whole content whatever the buffer's read position. The local copy keeps
    // constData() valid during the import.
    const QByteArray bytes = ACertificate->data();
    AvestSession session;
    CheckAvestResult(QStringLiteral("AvCmLogin"),
                     AvestFunctions.AvCmLogin(nullptr, nullptr, session.out(), kLoginVerify), nullptr);
    CheckAvestResult(QStringLiteral("AvCmImport"),
                     AvestFunctions.AvCmImport(session.get(), kImportAttributeCertificate, bytes.constData(),
                                               std::uint32_t(bytes.size()), 0, 0, 0),
                     session.get());
}

} // namespace signature
