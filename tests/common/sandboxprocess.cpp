#include "sandboxprocess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

QString binDir()
{
    const QByteArray fromEnv = qgetenv("VASKREL_BIN_DIR");
    if (!fromEnv.isEmpty())
        return QString::fromLocal8Bit(fromEnv);
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../bin");
}

SandboxProcess::SandboxProcess(const QString &dataDir, const QStringList &extraArgs)
{
    if (dataDir.isEmpty()) {
        m_tmp = std::make_unique<QTemporaryDir>();
        m_dataDir = m_tmp->path();
    } else {
        m_dataDir = dataDir;
    }
    start(extraArgs);
}

SandboxProcess::SandboxProcess(const SandboxTls &tls, const QStringList &extraArgs)
    : m_tmp(std::make_unique<QTemporaryDir>()), m_tlsDir(std::make_unique<QTemporaryDir>()),
      m_dataDir(m_tmp->path())
{
    const auto write = [this](const QString &name, const QByteArray &pem) {
        const QString path = m_tlsDir->filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(pem) != pem.size()) {
            m_error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
            return QString();
        }
        return path;
    };
    QStringList args{
        QStringLiteral("--tls-cert"), write(QStringLiteral("server.pem"), tls.certificate.certificatePem),
        QStringLiteral("--tls-key"), write(QStringLiteral("server-key.pem"), tls.certificate.keyPem)};
    if (!tls.chainPem.isEmpty())
        args << QStringLiteral("--tls-chain") << write(QStringLiteral("chain.pem"), tls.chainPem);
    if (m_error.isEmpty())
        start(args + extraArgs);
}

void SandboxProcess::start(const QStringList &extraArgs)
{
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    // A sanitizer run of the client's tests may use a sandbox built without the sanitizer.
    const QString program = qEnvironmentVariable("VASKREL_SANDBOX_PROGRAM");
    m_process.setProgram(program.isEmpty() ? binDir() + QStringLiteral("/orvu-sandbox") : program);
    QStringList arguments{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--data"),
                          m_dataDir};
    // Tests run many sandboxes at once: none takes the card reader's fixed port.
    if (!extraArgs.contains(QStringLiteral("--card-reader-port")))
        arguments << QStringLiteral("--card-reader-port") << QStringLiteral("0");
    // Nor the crypto service's own port 49018.
    if (!extraArgs.contains(QStringLiteral("--crypto-port")))
        arguments << QStringLiteral("--crypto-port") << QStringLiteral("0");
    m_process.setArguments(arguments + extraArgs);
    m_process.start();
    if (!m_process.waitForStarted(30000)) {
        m_error = QStringLiteral("cannot start %1: %2").arg(m_process.program(), m_process.errorString());
        return;
    }
    static const QRegularExpression announce(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
    static const QRegularExpression cardReader(QStringLiteral("card reader on 127\\.0\\.0\\.1:(\\d+)"));
    QByteArray seen;
    QDeadlineTimer deadline(120000);
    while (!deadline.hasExpired()) {
        if (m_process.canReadLine() || m_process.waitForReadyRead(1000)) {
            while (m_process.canReadLine()) {
                const QString line = QString::fromUtf8(m_process.readLine());
                seen += line.toUtf8();
                if (const auto reader = cardReader.match(line); reader.hasMatch())
                    m_cardReaderPort = reader.captured(1).toUShort();
                const auto match = announce.match(line);
                if (match.hasMatch()) {
                    m_port = match.captured(1).toUShort();
                    return;
                }
            }
        }
        if (m_process.state() == QProcess::NotRunning)
            break;
    }
    m_error = QStringLiteral("sandbox did not announce its port; output: %1; errors: %2")
                  .arg(QString::fromUtf8(seen), QString::fromUtf8(m_process.readAllStandardError()));
    stop();
}

QUrl SandboxProcess::cardReaderUrl() const
{
    if (m_cardReaderPort == 0)
        return {};
    return QUrl(QStringLiteral("http://127.0.0.1:%1/sign_kta_cms").arg(m_cardReaderPort));
}

quint16 SandboxProcess::cryptoServicePort()
{
    // The service announces itself after the line of the HTTP port, once its keys are made.
    static const QRegularExpression announce(QStringLiteral("crypto service on 127\\.0\\.0\\.1:(\\d+)"));
    const QDeadlineTimer deadline(120000);
    while (m_cryptoServicePort == 0 && m_process.state() == QProcess::Running && !deadline.hasExpired()) {
        if (!m_process.canReadLine() && !m_process.waitForReadyRead(1000))
            continue;
        while (m_process.canReadLine()) {
            if (const auto match = announce.match(QString::fromUtf8(m_process.readLine())); match.hasMatch())
                m_cryptoServicePort = match.captured(1).toUShort();
        }
    }
    return m_cryptoServicePort;
}

SandboxProcess::~SandboxProcess()
{
    stop();
}

void SandboxProcess::stop()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    m_port = 0;
}

bool SandboxProcess::endsOnTerminate(int msecs)
{
    if (m_process.state() == QProcess::NotRunning)
        return false;
    m_process.terminate();
    if (!m_process.waitForFinished(msecs))
        return false;
    m_port = 0;
    return m_process.exitStatus() == QProcess::NormalExit;
}

QUrl SandboxProcess::baseUrl() const
{
    return QUrl(QStringLiteral("%1://127.0.0.1:%2").arg(usesTls() ? "https" : "http").arg(m_port));
}

QString SandboxProcess::databasePath() const
{
    return QDir(m_dataDir).filePath(QStringLiteral("orvu-sandbox.sqlite"));
}
