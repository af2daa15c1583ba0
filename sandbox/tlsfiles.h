#pragma once

#include <QSslConfiguration>
#include <QString>

namespace sandbox {

// The server side of TLS from PEM files: the server's certificate (any further certificates in
// the same file, then those of chainFile, are sent as its chain) and its private key (RSA, EC
// or DSA, not protected by a password). Throws SandboxError, in the user's words, when a file
// cannot be read, holds no certificate or key, or the key is not the certificate's.
QSslConfiguration loadTlsConfiguration(const QString &certificateFile, const QString &keyFile,
                                       const QString &chainFile = {});

} // namespace sandbox
