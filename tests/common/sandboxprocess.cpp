#include "sandboxprocess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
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
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    // A sanitizer run of the client's tests may use a sandbox built without the sanitizer.
    const QString program = qEnvironmentVariable("VASKREL_SANDBOX_PROGRAM");
    m_process.setProgram(program.isEmpty() ? binDir() + QStringLiteral("/orvu-sandbox") : program);
    m_process.setArguments(QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                                       QStringLiteral("--data"), m_dataDir} +
                           extraArgs);
    // Tests never take the crypto service's own port 49018 (a test's extra arguments may still choose).
    m_process.setArguments(QStringList{QStringLiteral("--crypto-port"), QStringLiteral("0")} +
                           m_process.arguments());
    m_process.start();
    if (!m_process.waitForStarted(30000)) {
        m_error = QStringLiteral("cannot start %1: %2").arg(m_process.program(), m_process.errorString());
        return;
    }
    static const QRegularExpression announce(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
    QByteArray seen;
    QDeadlineTimer deadline(120000);
    while (!deadline.hasExpired()) {
        if (m_process.canReadLine() || m_process.waitForReadyRead(1000)) {
            while (m_process.canReadLine()) {
                const QString line = QString::fromUtf8(m_process.readLine());
                seen += line.toUtf8();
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
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

QString SandboxProcess::databasePath() const
{
    return QDir(m_dataDir).filePath(QStringLiteral("orvu-sandbox.sqlite"));
}
