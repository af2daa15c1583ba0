/*
 * Turns a Qt certificate error into a short Russian phrase that can be placed inside a longer
 * message.
 */
#include "tlserrortext.h"

namespace soap {

QString tlsProblemText(const QSslError &error)
{
    // Errors that mean the same to the user share one phrase, so a single bad certificate can
    // yield the same text several times; the caller in httpexchange.cpp drops the repeats.
    switch (error.error()) {
    // In each of these cases the chain does not lead to an authority known on this computer, a
    // self-signed certificate included.
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
    case QSslError::SelfSignedCertificate:
    case QSslError::SelfSignedCertificateInChain:
    case QSslError::CertificateUntrusted:
        return QStringLiteral("сертификат сервера выдан неизвестным удостоверяющим центром");
    case QSslError::HostNameMismatch:
        return QStringLiteral("сертификат сервера выдан для другого имени сервера");
    case QSslError::CertificateExpired:
        return QStringLiteral("срок действия сертификата сервера истёк");
    case QSslError::CertificateNotYetValid:
        return QStringLiteral("срок действия сертификата сервера ещё не начался");
    case QSslError::CertificateRevoked:
        return QStringLiteral("сертификат сервера отозван");
    case QSslError::CertificateSignatureFailed:
    case QSslError::UnableToDecryptCertificateSignature:
    case QSslError::UnableToDecodeIssuerPublicKey:
        return QStringLiteral("подпись сертификата сервера неверна");
    case QSslError::InvalidCaCertificate:
    case QSslError::PathLengthExceeded:
    case QSslError::InvalidPurpose:
    case QSslError::CertificateRejected:
        return QStringLiteral("сертификат сервера не предназначен для этого соединения");
    case QSslError::NoPeerCertificate:
        return QStringLiteral("сервер не предъявил сертификат");
    // The numeric code keeps different unlisted errors apart, so they are not merged as repeats.
    default:
        return QStringLiteral("сертификат сервера не прошёл проверку (код %1)").arg(int(error.error()));
    }
}

} // namespace soap
