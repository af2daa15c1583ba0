#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace sandbox {

// The keys of the sandbox's crypto service: a small certificate authority and the traders'
// signing certificates, each in a PKCS#12 file of DIR/cryptoservice/ whose password is a row of
// the settings table ("cryptoservice_password_<name>"). Made with OpenSSL on the first start.
class CryptoKeyStore {
public:
    // The files of a data folder: DIR/cryptoservice/<name>.p12 and the authority's ca.crt.
    static QString keyFolder(const QString &dataDir);
    // Names of the signers' files (without ".p12"), in the order the service lists them.
    static QStringList signerNames();

    // Creates what is missing (passwords first, then the authority, then each signer) and
    // loads the certificates. Throws SandboxError.
    explicit CryptoKeyStore(const QString &dataDir);
    ~CryptoKeyStore();
    CryptoKeyStore(const CryptoKeyStore &) = delete;
    CryptoKeyStore &operator=(const CryptoKeyStore &) = delete;

    struct Signed {
        QByteArray cms;         // DER, detached, with the signing-time attribute
        QByteArray certificate; // the signer's certificate element (XML)
    };
    struct Verified {
        QByteArray certificate; // the signer's certificate element (XML)
        bool certificateValid = false;
        QString certificateDescription;
        bool signatureValid = false;
        QString signatureDescription;
        QString signingTime; // yyyy-MM-ddTHH:mm:ssZ, empty when the signature carries none
    };
    // A refusal (an unknown identifier, a wrong password, ...) with its text, which the service
    // answers as an error report.
    class Refusal {
    public:
        explicit Refusal(QString text) : m_text(std::move(text)) {}
        const QString &text() const { return m_text; }

    private:
        QString m_text;
    };

    // The certificate elements of the signers whose key usage meets the mask (1 = digital
    // signature ... as the first byte of the key-usage bits), valid now.
    QList<QByteArray> certificateElements(unsigned keyUsageMask) const;
    // The signers' certificates (DER), in the order of signerNames().
    QList<QByteArray> signerCertificates() const;
    // Throws Refusal.
    Signed sign(const QString &certificateId, const QString &password, const QDateTime &signingTimeUtc,
                const QByteArray &content) const;
    // Throws Refusal when the signature cannot be read at all.
    Verified verify(const QByteArray &content, const QByteArray &signatureDer) const;

private:
    struct Signer;
    QList<std::shared_ptr<Signer>> m_signers;
    QByteArray m_authorityPem;
};

} // namespace sandbox
