#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

// What the sign-in service reads from a signed temporary key: a detached CMS signature over
// the key's bytes, made with a certificate the signature carries.
namespace sandbox {

struct SignerCertificate {
    QByteArray der;
    QString sha1;         // upper-case hexadecimal of the DER bytes' SHA-1
    QString serialNumber; // upper-case hexadecimal, most significant byte first
    QString publicKey;    // upper-case hexadecimal of the subject public key's bits
    QDateTime validFrom;  // UTC
    QDateTime validTo;
    QList<QPair<QString, QString>> subject; // (numeric OID, value) in the name's order
    QList<QPair<QString, QString>> issuer;
};

struct SignedKeyCheck {
    QString error; // empty: the signature holds
    SignerCertificate signer;
    QDateTime signingTime; // from the signing-time attribute, its fields as written; invalid: none
};

// Verifies `signature` (DER) as a detached signature over `content`, by the one signer whose
// certificate the signature carries. The certificate's chain is not checked: the service
// trusts the certificates it has registered, not authorities.
SignedKeyCheck checkSignedKey(const QByteArray &signature, const QByteArray &content);

// The description of a DER certificate; throws nothing, an unreadable one gives an empty sha1.
SignerCertificate describeCertificate(const QByteArray &der);

} // namespace sandbox
