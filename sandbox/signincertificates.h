#pragma once

// Certificates with which the demo traders sign in by electronic signature, registered in
// signin_certificates at start, and the demo key container that `./run demo` puts into the
// user's key store.

#include <QByteArray>
#include <QString>

namespace sandbox {

// Who holds which of the sandbox's own signing certificates.
inline constexpr int kCryptoSignerTraders[] = {2001, 2002, 2003}; // ivanov, petrova, kuznetsov
inline constexpr int kIdCardTrader = 2003;
inline constexpr int kDemoKeyTrader = 2001;

// The demo key container: file name (its base name is the container's name) and password (as the README gives
// them).
inline const QString kDemoKeyFileName = QStringLiteral("Иванов Сергей Петрович (демо-ключ).p12");
inline constexpr const char *kDemoKeyPassword = "demokey123";

// Registers a signer's certificate (DER) for a trader unless it is registered already
// (INSERT OR IGNORE by its SHA-1). Throws SandboxError.
void registerSigninCertificate(const QString &dataDir, const QByteArray &der, int idTrader,
                               const QString &note);

// Writes the demo key container into `folder` unless it is there: a PKCS#12 file whose key is
// protected by kDemoKeyPassword and whose certificate is readable without it, so that the
// program lists it. Returns the container's certificate (DER), new or read from the file.
// Throws SandboxError.
QByteArray ensureDemoKeyStore(const QString &folder);

} // namespace sandbox
