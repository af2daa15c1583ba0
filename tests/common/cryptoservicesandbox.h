// Starts build/bin/orvu-sandbox with its crypto service on a free loopback port (and the HTTP
// services on another) and stops it when destroyed. The sandbox announces the crypto service
// with "orvu-sandbox crypto service on 127.0.0.1:PORT" once it accepts connections.
#pragma once

#include "sandboxprocess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

// The constructor blocks until the port is announced or the start has failed, so callers check the
// result straight after construction: port() stays 0 on failure and errorText() holds the reason.
class CryptoServiceSandbox {
public:
    CryptoServiceSandbox()
    {
        // Errors are kept apart so that only standard output is searched for the announcement.
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        const QString program = qEnvironmentVariable("VASKREL_SANDBOX_PROGRAM");
        m_process.setProgram(program.isEmpty() ? binDir() + QStringLiteral("/orvu-sandbox") : program);
        // Port 0 lets the system choose, so the real port is known only from the announced line.
        m_process.setArguments({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                                QStringLiteral("--data"), m_dir.path(), QStringLiteral("--crypto-port"),
                                QStringLiteral("0")});
        m_process.start();
        if (!m_process.waitForStarted(30000)) {
            m_error = m_process.errorString();
            return;
        }
        static const QRegularExpression announce(QStringLiteral("crypto service on 127\\.0\\.0\\.1:(\\d+)"));
        QByteArray seen;
        QDeadlineTimer deadline(120000);
        while (!deadline.hasExpired() && m_process.state() != QProcess::NotRunning) {
            // Buffered lines are tested first, since waitForReadyRead waits for new data. The
            // one-second slices let the loop notice an exited process long before the two-minute
            // deadline.
            if (!m_process.canReadLine() && !m_process.waitForReadyRead(1000))
                continue;
            while (m_process.canReadLine()) {
                const QByteArray line = m_process.readLine();
                seen += line;
                const auto match = announce.match(QString::fromUtf8(line));
                if (match.hasMatch()) {
                    m_port = match.captured(1).toUShort();
                    return;
                }
            }
        }
        // Reached when the deadline passes or the process ends without announcing.
        m_error = QStringLiteral("no crypto service announced; output: %1; errors: %2")
                      .arg(QString::fromUtf8(seen), QString::fromUtf8(m_process.readAllStandardError()));
    }
    ~CryptoServiceSandbox()
    {
        if (m_process.state() != QProcess::NotRunning) {
            // A polite stop comes first; kill follows only after ten seconds without an exit.
            m_process.terminate();
            if (!m_process.waitForFinished(10000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }
    CryptoServiceSandbox(const CryptoServiceSandbox &) = delete;
    CryptoServiceSandbox &operator=(const CryptoServiceSandbox &) = delete;

    quint16 port() const { return m_port; }
    QString errorText() const { return m_error; }
    QString keyFolder() const { return QDir(m_dir.path()).filePath(QStringLiteral("cryptoservice")); }

private:
    // Declared before m_process, so it is destroyed after it and the folder outlives the process
    // object.
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
};
