/*
 * Decides whether a downloaded installer may be run, and gives one reason when it may not.
 * CheckInstaller reads the pinned certificate and the detached signature, has the signature
 * verified over the installer, and only then looks for the version in the installer's first bytes.
 * Both public signature checks wrap their content in a BIO and share one routine, which compares
 * the signer's key with the publisher's before it digests the content. The first failing check
 * ends the run, so a verdict names a single cause.
 */
#include "installercheck.h"

#include <QFile>
#include <QRegularExpression>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

namespace updater {

namespace {

template <typename T, void (*Free)(T *)> struct Deleter {
    void operator()(T *p) const { Free(p); }
};
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using Certificate = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Cms = std::unique_ptr<CMS_ContentInfo, Deleter<CMS_ContentInfo, CMS_ContentInfo_free>>;
// sk_X509_pop_free takes two arguments while Deleter needs a function of one, hence this wrapper.
// It drops one reference on each certificate as well as freeing the stack.
void freeCertificates(STACK_OF(X509) * stack)
{
    sk_X509_pop_free(stack, X509_free);
}
using Certificates = std::unique_ptr<STACK_OF(X509), Deleter<STACK_OF(X509), freeCertificates>>;

// Signatures and certificates larger than this are no signatures of ours.
constexpr qint64 kMaxSmallFile = 1024 * 1024;
constexpr qint64 kVersionHead = 4096;

// OpenSSL keeps its errors per thread; a refusal leaves none behind for the next caller.
struct ClearErrors {
    ~ClearErrors() { ERR_clear_error(); }
};

// Blocks of other kinds ahead of the certificate are skipped by the PEM reader. The BIO reads
// pem's bytes in place without copying them, so it must not outlive pem.
Certificate certificateFromPem(const QByteArray &pem)
{
    Bio bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    if (!bio)
        return nullptr;
    return Certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

std::optional<QByteArray> readSmallFile(const QString &path)
{
    QFile file(path);
    // A file of exactly 1048576 bytes still passes; one byte more is refused. An empty file comes
    // back as an empty array and fails later, when it is parsed.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxSmallFile)
        return std::nullopt;
    return file.read(kMaxSmallFile);
}

// Reads content through to its end, so a BIO serves for one call; the caller keeps ownership. A
// file that was altered and also signed with another key yields OtherPublisher, because the keys
// are compared first.
TInstallerCheck verify(const QByteArray &signatureDer, BIO *content, const QByteArray &publisherPem)
{
    // Declared first, so it is destroyed last and also clears errors raised while the other
    // objects are freed.
    const ClearErrors clearErrors;
    const Certificate publisher = certificateFromPem(publisherPem);
    EVP_PKEY *publisherKey = publisher ? X509_get0_pubkey(publisher.get()) : nullptr;
    if (!publisherKey)
        return TInstallerCheck::NoPublisherCertificate;

    // d2i_CMS_ContentInfo moves p past what it parsed. If p then differs from end, bytes follow
    // the structure and the signature is refused.
    const auto *p = reinterpret_cast<const unsigned char *>(signatureDer.constData());
    const auto *end = p + signatureDer.size();
    Cms cms(d2i_CMS_ContentInfo(nullptr, &p, long(signatureDer.size())));
    if (!cms || p != end || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed ||
        CMS_is_detached(cms.get()) != 1)
        return TInstallerCheck::SignatureUnreadable;
    STACK_OF(CMS_SignerInfo) *signers = CMS_get0_SignerInfos(cms.get());
    if (!signers || sk_CMS_SignerInfo_num(signers) != 1)
        return TInstallerCheck::SignatureNotOneSigner;

    // The signer's certificate: the publisher's own when it names it, else the one the
    // signature carries. Either way its key must be the publisher's.
    Certificates candidates(sk_X509_new_null());
    // The stack's deleter releases its certificates, so the stack needs a reference of its own
    // beside the one publisher holds. If the push fails, that extra reference has to be given back
    // by hand.
    if (!candidates || !X509_up_ref(publisher.get()))
        return TInstallerCheck::SignatureUnreadable;
    if (!sk_X509_push(candidates.get(), publisher.get())) {
        X509_free(publisher.get());
        return TInstallerCheck::SignatureUnreadable;
    }
    // With flags 0 the certificates inside the signature are searched too. A publisher certificate
    // reissued for the same key is therefore accepted although it differs from the pinned one.
    CMS_set1_signers_certs(cms.get(), candidates.get(), 0);
    X509 *signer = nullptr;
    // signer is borrowed from cms and must not be freed. It stays null when no certificate matches
    // the signer, which ends as OtherPublisher.
    CMS_SignerInfo_get0_algs(sk_CMS_SignerInfo_value(signers, 0), nullptr, &signer, nullptr, nullptr);
    EVP_PKEY *signerKey = signer ? X509_get0_pubkey(signer) : nullptr;
    // EVP_PKEY_eq returns negative values for keys it cannot compare, so only 1 counts as equal.
    if (!signerKey || EVP_PKEY_eq(signerKey, publisherKey) != 1)
        return TInstallerCheck::OtherPublisher;

    // The content goes through the digest in pieces; no chain, no store, no dates.
    if (CMS_verify(cms.get(), nullptr, nullptr, content, nullptr, CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) !=
        1)
        return TInstallerCheck::SignatureMismatch;
    return TInstallerCheck::Accepted;
}

} // namespace

std::optional<QByteArray> ReadPublisherCertificate(const QByteArray &pem)
{
    const ClearErrors clearErrors;
    const Certificate certificate = certificateFromPem(pem);
    if (!certificate)
        return std::nullopt;
    unsigned char *out = nullptr;
    // With out null, i2d_X509 allocates the buffer itself; it is copied into der and must be
    // released with OPENSSL_free.
    const int size = i2d_X509(certificate.get(), &out);
    if (size <= 0)
        return std::nullopt;
    QByteArray der(reinterpret_cast<const char *>(out), size);
    OPENSSL_free(out);
    return der;
}

TInstallerCheck VerifySignature(const QByteArray &signatureDer, const QByteArray &content,
                                const QByteArray &publisherPem)
{
    // CMS_verify of OpenSSL 3.0 copies a memory BIO into one of its own and loses that copy
    // when the signature names a digest it does not know; a buffer in front of the memory
    // keeps it from making the copy.
    Bio memory(BIO_new_mem_buf(content.constData(), int(content.size())));
    Bio buffered(BIO_new(BIO_f_buffer()));
    if (!memory || !buffered)
        return TInstallerCheck::SignatureMismatch;
    // release() hands the memory BIO to the chain, and BIO_free_all on buffered then frees both.
    BIO_push(buffered.get(), memory.release());
    return verify(signatureDer, buffered.get(), publisherPem);
}

TInstallerCheck VerifySignatureOfFile(const QByteArray &signatureDer, const QString &contentPath,
                                      const QByteArray &publisherPem)
{
    Bio bio(BIO_new_file(QFile::encodeName(contentPath).constData(), "rb"));
    if (!bio) {
        // verify() is not reached on this path, so its error clearing has to be done here.
        ERR_clear_error();
        return TInstallerCheck::SignatureMismatch;
    }
    return verify(signatureDer, bio.get(), publisherPem);
}

std::optional<QVersionNumber> ReadPackageVersion(const QString &installerPath)
{
    QFile file(installerPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // In a longer file a version line starting at byte 4090 is dropped rather than read as a
    // shorter version. If the head has no newline, lastIndexOf gives -1 and the head becomes
    // empty.
    QByteArray head = file.read(kVersionHead);
    // A line cut off by the end of the head is not whole.
    if (!file.atEnd())
        head.truncate(head.lastIndexOf('\n') + 1);
    // "1.2.0" matches, while "1." and "1.2-beta" do not. The first matching line wins.
    static const QRegularExpression line(QStringLiteral("^VASKREL_PACKAGE_VERSION=([0-9]+(?:\\.[0-9]+)*)$"));
    for (const QByteArray &text : head.split('\n')) {
        // Latin-1 maps every byte to one character, so binary data in the head cannot break the
        // decoding.
        const QRegularExpressionMatch match = line.match(QString::fromLatin1(text));
        if (match.hasMatch())
            return QVersionNumber::fromString(match.captured(1));
    }
    return std::nullopt;
}

TInstallerVerdict CheckInstaller(const TInstallerFiles &files)
{
    TInstallerVerdict verdict;
    const std::optional<QByteArray> publisher = readSmallFile(files.Publisher);
    // The DER result serves only as a test here; verification gets the PEM text.
    if (!publisher || !ReadPublisherCertificate(*publisher)) {
        verdict.Check = TInstallerCheck::NoPublisherCertificate;
        return verdict;
    }
    // Tested apart from reading so that an absent signature and an unreadable one give different
    // reasons.
    if (!QFile::exists(files.Signature)) {
        verdict.Check = TInstallerCheck::SignatureMissing;
        return verdict;
    }
    const std::optional<QByteArray> signature = readSmallFile(files.Signature);
    if (!signature) {
        verdict.Check = TInstallerCheck::SignatureUnreadable;
        return verdict;
    }
    verdict.Check = VerifySignatureOfFile(*signature, files.Installer, *publisher);
    if (verdict.Check != TInstallerCheck::Accepted)
        return verdict;

    const std::optional<QVersionNumber> version = ReadPackageVersion(files.Installer);
    if (!version) {
        verdict.Check = TInstallerCheck::VersionMissing;
        return verdict;
    }
    // Set before the comparison, so a VersionOlder verdict still carries the version for its
    // message.
    verdict.PackageVersion = version->toString();
    // Trailing zeros say nothing: 1.2 and 1.2.0.0 are one version.
    const QVersionNumber running = QVersionNumber::fromString(files.RunningVersion).normalized();
    if (QVersionNumber::compare(version->normalized(), running) < 0)
        verdict.Check = TInstallerCheck::VersionOlder;
    return verdict;
}

} // namespace updater
