#pragma once

// The key store of this program: PKCS#12 files (*.p12, *.pfx), one key container each, in one
// folder per user; the user's certificate store "MY" is the certificate files (*.cer, *.crt,
// *.pem; DER or PEM) in the same folder.
//
// A container is listed without its password: its name is the key's PKCS#12 friendly name (else
// the certificate's, else the file's base name), and its certificate is shown when the file
// keeps it unencrypted or encrypted with the empty password (as "openssl pkcs12 -export
// -certpbe NONE" writes it). A certificate encrypted with the key's password stays unseen
// until signing; a matching store certificate then stands for it.
//
// A store certificate belongs to the container whose name equals the certificate file's base
// name ("Иванов.cer" to the container "Иванов"), compared without regard to case.

#include "opensslutil.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace signature {

// The provider type of the PKCS#12 key store (above the CryptoAPI's own types, clear of the
// AVEST types 420 to 424 and of the crypto service's 99999).
inline constexpr quint32 kPkcs12ProviderType = 1200;
inline const QString kPkcs12ProviderName = QStringLiteral("OpenSSL PKCS#12");

// The user's key store: the generic data folder + "/ORVU/keys".
QString DefaultKeyStoreFolder();

// The container files of a folder, in file-name order; none when the folder does not exist.
QStringList Pkcs12Files(const QString &folder);

// What a container file tells without its password.
struct Pkcs12Outline {
    QString friendlyName;
    bool hasKey = false;
    QByteArray certificate; // DER; empty when none can be read without the password
};
// Throws ECryptoError (NTE_BAD_KEYSET) when the file cannot be read or is no PKCS#12 file.
Pkcs12Outline ReadPkcs12Outline(const QString &path);

struct StoreCertificate {
    QString containerName; // the file's base name
    QByteArray der;
};
// The certificates of the store "MY" in file-name order (a PEM file may hold several); files
// that hold no certificate are passed over.
QList<StoreCertificate> StoreCertificates(const QString &folder);

struct OpenedContainer {
    ossl::Key key;
    ossl::Certificate certificate; // the key's own certificate in the file, if any
};
// Opens a container with its password (UTF-8; empty: the file has none). Throws ECryptoError:
// NTE_BAD_KEYSET (no readable PKCS#12 file), SCARD_E_INVALID_CHV (wrong password), NTE_NO_KEY
// (no private key in it).
OpenedContainer OpenPkcs12(const QString &path, const QByteArray &password);

} // namespace signature
