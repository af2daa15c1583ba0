#pragma once

#include "testcertificates.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>
#include <utility>

// What a sandbox speaking TLS is started with: the server's certificate and key (and, when given,
// further certificates sent as its chain), written as PEM files to a temporary folder of the
// starter's own.
struct SandboxTls {
    explicit SandboxTls(TestCertificate serverCertificate, QByteArray chain = {})
        : certificate(std::move(serverCertificate)), chainPem(std::move(chain))
    {
    }
    TestCertificate certificate;
    QByteArray chainPem;
};

// Starts build/bin/orvu-sandbox on a free loopback port with a fresh data folder (or a
// given one) and stops it when destroyed. The sandbox announces itself with one line
// "orvu-sandbox listening on 127.0.0.1:PORT" once it accepts connections.
class SandboxProcess {
public:
    explicit SandboxProcess(const QString &dataDir = {}, const QStringList &extraArgs = {});
    // The sandbox speaking TLS (see SandboxTls), with a fresh data folder.
    explicit SandboxProcess(const SandboxTls &tls, const QStringList &extraArgs = {});
    ~SandboxProcess();
    SandboxProcess(const SandboxProcess &) = delete;
    SandboxProcess &operator=(const SandboxProcess &) = delete;

    bool isRunning() const { return m_port != 0; }
    QString errorText() const { return m_error; }
    quint16 port() const { return m_port; }
    QString dataDir() const { return m_dataDir; }
    // "http://127.0.0.1:PORT" ("https://…" with TLS): the base path of the trading service.
    QUrl baseUrl() const;
    bool usesTls() const { return m_tlsDir != nullptr; }
    // Path of the sandbox's SQLite database, for tests that read the journal.
    QString databasePath() const;
    // The card reader (on a free port unless extraArgs name --card-reader-port):
    // "http://127.0.0.1:PORT/sign_kta_cms"; 0 / empty when it did not start.
    quint16 cardReaderPort() const { return m_cardReaderPort; }
    QUrl cardReaderUrl() const;
    // The crypto service's port (on a free port unless extraArgs name --crypto-port), read from
    // the line the sandbox prints once the service accepts connections; 0 when it says none.
    quint16 cryptoServicePort();

    void stop();
    // Sends SIGTERM and waits up to msecs: true when the program has ended by itself, with a
    // normal exit, in that time (stop() or the destructor kill it otherwise).
    bool endsOnTerminate(int msecs);

private:
    void start(const QStringList &extraArgs);

    std::unique_ptr<QTemporaryDir> m_tmp;
    std::unique_ptr<QTemporaryDir> m_tlsDir; // the certificate and key files
    QString m_dataDir;
    QProcess m_process;
    quint16 m_port = 0;
    quint16 m_cardReaderPort = 0;
    quint16 m_cryptoServicePort = 0;
    QString m_error;
};

// Folder of the built programs (build/bin), given to the tests by CTest.
QString binDir();
