#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QTcpServer>

#include <memory>

namespace sandbox {

class CryptoKeyStore;

// The trader's local crypto service, on loopback: packages of a type byte, the length of the
// XML that follows (32-bit little-endian) and the XML; one request per connection, answered
// with a package of the request's type, or of type 96 carrying an error report, after which
// the connection is closed. It lists its signing certificates (97), signs detached CMS with a
// signing-time attribute (98) and verifies such signatures (99); enveloping (100) and IAP
// requests (101) are answered with an error report.
//
// Bounds: a package whose length is 0 or above kMaxRequestBytes is not read, its connection is
// closed; a connection that brings no whole package within the idle time-out is closed; at
// kMaxConnections open connections accepting pauses.
class CryptoService {
public:
    static constexpr quint16 kDefaultPort = 49018;
    static constexpr quint32 kMaxRequestBytes = 16u * 1024 * 1024;
    static constexpr int kDefaultIdleTimeoutMs = 30000;
    static constexpr int kMaxConnections = 32;

    explicit CryptoService(QString dataDir);
    ~CryptoService();
    CryptoService(const CryptoService &) = delete;
    CryptoService &operator=(const CryptoService &) = delete;

    void setIdleTimeout(int msecs) { m_idleTimeoutMs = msecs; }
    // Listens and, once it does, makes or loads the keys of the data folder (throws SandboxError
    // when they cannot be made or read). False when the address cannot be had.
    bool listen(const QHostAddress &address, quint16 port);
    // The keys, once listening (else null).
    const CryptoKeyStore *keys() const { return m_keys.get(); }
    quint16 port() const { return m_server.serverPort(); }
    QString errorString() const { return m_server.errorString(); }

    // The answer package to one request package's type and document.
    static QByteArray answer(const CryptoKeyStore &keys, quint8 type, const QByteArray &document);

private:
    void accept();
    void connectionClosed();

    QString m_dataDir;
    QTcpServer m_server;
    std::unique_ptr<CryptoKeyStore> m_keys;
    int m_idleTimeoutMs = kDefaultIdleTimeoutMs;
    int m_open = 0;
};

} // namespace sandbox
