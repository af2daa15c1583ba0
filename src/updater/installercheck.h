#pragma once

// What the updater checks in a downloaded installer before it runs it: the publisher's detached
// signature over the file and the package version the file states.

#include <QByteArray>
#include <QString>
#include <QVersionNumber>

#include <optional>

namespace updater {

enum class TInstallerCheck {
    Accepted,
    NoPublisherCertificate, // no readable certificate in publisher.pem
    SignatureMissing,       // no signature file
    SignatureUnreadable,    // not a detached CMS signature in DER
    SignatureNotOneSigner,  // none or several signers
    SignatureMismatch,      // the signature does not verify over the file
    OtherPublisher,         // the signer's key is not the publisher's
    VersionMissing,         // no version line in the installer's head
    VersionOlder,           // the installer's version is older than the running one
};

// The first certificate of a PEM text; std::nullopt when there is none. In DER.
std::optional<QByteArray> ReadPublisherCertificate(const QByteArray &pem);

// The detached CMS signature `signatureDer` over `content` (a byte array, or a file that is read
// in pieces) by the holder of the publisher certificate's key (`publisherPem`). Trust goes by
// that key alone: no certificate store, no validity dates. Returns Accepted or the signature's
// reason for refusing.
TInstallerCheck VerifySignature(const QByteArray &signatureDer, const QByteArray &content,
                                const QByteArray &publisherPem);
TInstallerCheck VerifySignatureOfFile(const QByteArray &signatureDer, const QString &contentPath,
                                      const QByteArray &publisherPem);

// The version in the line "VASKREL_PACKAGE_VERSION=<digits and dots>" among the whole lines of
// the file's first 4096 bytes; std::nullopt when there is no such line.
std::optional<QVersionNumber> ReadPackageVersion(const QString &installerPath);

struct TInstallerFiles {
    QString Installer;
    QString Signature;      // the detached signature; may be missing
    QString Publisher;      // the pinned publisher certificate (PEM); may be missing
    QString RunningVersion; // the version of the program being replaced
};

struct TInstallerVerdict {
    TInstallerCheck Check = TInstallerCheck::SignatureMissing;
    QString PackageVersion; // as read from the installer, when it was
};

// All of it in order: publisher certificate, signature, version (equal is allowed).
TInstallerVerdict CheckInstaller(const TInstallerFiles &files);

} // namespace updater
