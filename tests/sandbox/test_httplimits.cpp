// The sandbox's HTTP server against careless or hostile peers, over raw sockets on loopback:
// strict framing, idle and half-sent connections, the bound on connections, running out of
// descriptors, and a peer that sends far ahead of its answers; with TLS, handshakes that never
// start or never finish.

#include "sandboxdatabase.h"
#include "sandboxprocess.h"
#include "testcertificates.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kGenerousMs = 60000;

struct Answer {
    QByteArray statusLine; // empty: nothing came
    QByteArray head;
    QByteArray body;
    bool closed = false; // the server closed the connection after it
};

// Reads one answer (head and Content-Length body), then whether the server closes the
// connection: it must close within the bound when the answer says "Connection: close".
Answer readAnswer(QTcpSocket &socket)
{
    Answer a;
    QByteArray data;
    QDeadlineTimer deadline(kGenerousMs);
    qsizetype headEnd = -1;
    qint64 length = 0;
    while (!deadline.hasExpired()) {
        data += socket.readAll();
        if (headEnd < 0 && (headEnd = data.indexOf("\r\n\r\n")) >= 0) {
            a.head = data.left(headEnd);
            a.statusLine = a.head.left(a.head.indexOf("\r\n"));
            static const QRegularExpression lengthField(QStringLiteral("(?i)\r\ncontent-length: *(\\d+)"));
            const auto m = lengthField.match(QString::fromLatin1(a.head));
            length = m.hasMatch() ? m.captured(1).toLongLong() : 0;
        }
        if (headEnd >= 0 && data.size() >= headEnd + 4 + length)
            break;
        if (socket.state() != QAbstractSocket::ConnectedState) {
            a.closed = true;
            break;
        }
        socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
    }
    if (headEnd >= 0)
        a.body = data.mid(headEnd + 4, length);
    if (!a.closed && a.head.toLower().contains("\r\nconnection: close"))
        a.closed =
            socket.state() == QAbstractSocket::UnconnectedState || socket.waitForDisconnected(kGenerousMs);
    return a;
}

QByteArray statusOf(const Answer &a)
{
    return a.statusLine.mid(9, 3);
}

// "N" seconds, or a fraction, as the sandbox's --idle-timeout takes it.
QStringList idleTimeout(const char *seconds)
{
    return {QStringLiteral("--idle-timeout"), QString::fromLatin1(seconds)};
}

// The sandbox started with a lower limit of open files than the test's own, announcing its
// port as SandboxProcess does; its error output is kept for the test to read.
class LimitedSandbox {
public:
    LimitedSandbox(rlim_t openFiles, const QStringList &extraArgs)
    {
        const QString program = qEnvironmentVariable("VASKREL_SANDBOX_PROGRAM");
        m_process.setProgram(program.isEmpty() ? binDir() + QStringLiteral("/orvu-sandbox") : program);
        m_process.setArguments(QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                                           QStringLiteral("--data"), m_dir.path()} +
                               extraArgs);
        m_process.setChildProcessModifier([openFiles] {
            rlimit limit = {};
            ::getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = openFiles;
            ::setrlimit(RLIMIT_NOFILE, &limit);
        });
        m_process.start();
        static const QRegularExpression announce(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
        QDeadlineTimer deadline(120000);
        while (m_port == 0 && !deadline.hasExpired() && m_process.state() != QProcess::NotRunning) {
            if (m_process.canReadLine() || m_process.waitForReadyRead(1000)) {
                const auto m = announce.match(QString::fromUtf8(m_process.readLine()));
                if (m.hasMatch())
                    m_port = m.captured(1).toUShort();
            }
        }
    }
    ~LimitedSandbox()
    {
        m_process.kill();
        m_process.waitForFinished(10000);
    }

    quint16 port() const { return m_port; }
    qint64 pid() const { return m_process.processId(); }
    // Everything the sandbox has written to its error output so far.
    QString errors()
    {
        m_errors += QString::fromUtf8(m_process.readAllStandardError());
        return m_errors;
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_errors;
};

// A blocking loopback connection on a descriptor of the test's own (no Qt socket reads it
// behind the test's back); -1 when it cannot connect.
int rawConnection(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// Takes what the peer has sent, without waiting: the bytes, and whether the peer's end (or a
// reset) came after them.
struct Received {
    QByteArray bytes;
    bool closed = false;
};
Received takeReceived(int fd)
{
    Received r;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            r.bytes.append(buffer, n);
            continue;
        }
        r.closed = n == 0 || errno == ECONNRESET;
        return r;
    }
}

// CPU time the process has used, in clock ticks (user and system).
qint64 cpuTicks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // Fields after the command's closing parenthesis: state is field 3, utime 14, stime 15.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.value(11).toLongLong() + fields.value(12).toLongLong();
}

} // namespace

class TestHttpLimits : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<SandboxProcess> m_sandbox;

    std::unique_ptr<QTcpSocket> connectTo(quint16 port)
    {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, port);
        if (!socket->waitForConnected(kGenerousMs))
            qWarning("cannot connect: %s", qPrintable(socket->errorString()));
        return socket;
    }

private slots:
    void initTestCase()
    {
        m_sandbox = std::make_unique<SandboxProcess>();
        QVERIFY2(m_sandbox->isRunning(), qPrintable(m_sandbox->errorText()));
    }

    void cleanupTestCase() { m_sandbox.reset(); }

    // Each request on a connection of its own; an error of framing is answered and closes the
    // connection. Bare LF line ends are refused (400) rather than read leniently.
    void framing_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<bool>("closes");

        const QByteArray post = "POST /nowhere HTTP/1.1\r\nHost: x\r\n";
        QTest::newRow("two lengths that disagree")
            << post + "Content-Length: 3\r\nContent-Length: 4\r\n\r\nabcd" << QByteArray("400") << true;
        QTest::newRow("a list of lengths that disagree")
            << post + "Content-Length: 3, 4\r\n\r\nabcd" << QByteArray("400") << true;
        QTest::newRow("a signed length")
            << post + "Content-Length: +3\r\n\r\nabc" << QByteArray("400") << true;
        QTest::newRow("a length in hexadecimal")
            << post + "Content-Length: 0x3\r\n\r\nabc" << QByteArray("400") << true;
        QTest::newRow("a length and chunks")
            << post + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\nabc" << QByteArray("400")
            << true;
        QTest::newRow("chunks") << post + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"
                                << QByteArray("501") << true;
        QTest::newRow("a POST without a length")
            << QByteArray("POST /soap HTTP/1.1\r\nHost: x\r\n\r\n") << QByteArray("411") << true;
        QTest::newRow("bare LF throughout")
            << QByteArray("GET /soap HTTP/1.1\nHost: x\n\n") << QByteArray("400") << true;
        QTest::newRow("bare LF at the end of the head")
            << QByteArray("GET /soap HTTP/1.1\r\nHost: x\n\r\n") << QByteArray("400") << true;
        QTest::newRow("bare CR") << QByteArray("GET /soap HTTP/1.1\rHost: x\r\n\r\n") << QByteArray("400")
                                 << true;
        QTest::newRow("a folded field") << QByteArray("GET /soap HTTP/1.1\r\nHost: x\r\n X-Folded: y\r\n\r\n")
                                        << QByteArray("400") << true;
        QTest::newRow("a blank before the colon")
            << QByteArray("GET /soap HTTP/1.1\r\nHost : x\r\n\r\n") << QByteArray("400") << true;
        QTest::newRow("a head above 64 KiB")
            << "GET /soap HTTP/1.1\r\nHost: x\r\nX-Big: " + QByteArray(70000, 'a') + "\r\n\r\n"
            << QByteArray("431") << true;
        QTest::newRow("HTTP/2 on the request line")
            << QByteArray("GET /soap HTTP/2.0\r\nHost: x\r\n\r\n") << QByteArray("400") << true;
        // What the framing allows goes on to the services, and the connection stays open.
        QTest::newRow("the same length twice")
            << post + "Content-Length: 3\r\nContent-Length: 3\r\n\r\nabc" << QByteArray("404") << false;
        QTest::newRow("a GET needs no length")
            << QByteArray("GET /soap HTTP/1.1\r\nHost: x\r\n\r\n") << QByteArray("405") << false;
    }

    void framing()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, status);
        QFETCH(bool, closes);
        const auto socket = connectTo(m_sandbox->port());
        socket->write(request);
        const Answer a = readAnswer(*socket);
        QCOMPARE(statusOf(a), status);
        QCOMPARE(a.closed, closes);
        if (status != "404" && status != "405")
            QVERIFY2(QString::fromUtf8(a.body).contains(QRegularExpression(QStringLiteral("[а-яА-Я]"))),
                     a.body.constData());
    }

    // With a short idle time-out: a connection that sends nothing, one that stops half-way
    // through a request and one that sends nothing after its answer are all closed; the
    // half-sent request is answered 408 first.
    void idleConnectionsAreClosed()
    {
        SandboxProcess sandbox(QString(), idleTimeout("0.5"));
        QVERIFY2(sandbox.isRunning(), qPrintable(sandbox.errorText()));

        const auto silent = connectTo(sandbox.port());
        const auto halfHead = connectTo(sandbox.port());
        halfHead->write("POST /soap HTTP/1.1\r\nHost: x\r\n");
        QVERIFY(halfHead->waitForBytesWritten(kGenerousMs));
        const auto halfBody = connectTo(sandbox.port());
        halfBody->write("POST /soap HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n<?xml");
        QVERIFY(halfBody->waitForBytesWritten(kGenerousMs));
        const auto answered = connectTo(sandbox.port());
        answered->write("GET /nowhere HTTP/1.1\r\nHost: x\r\n\r\n");
        const Answer first = readAnswer(*answered);
        QCOMPARE(statusOf(first), QByteArray("404"));
        QVERIFY(!first.closed);

        QVERIFY(silent->state() == QAbstractSocket::UnconnectedState ||
                silent->waitForDisconnected(kGenerousMs));
        QVERIFY(silent->readAll().isEmpty());
        for (QTcpSocket *half : {halfHead.get(), halfBody.get()}) {
            const Answer a = readAnswer(*half);
            QCOMPARE(statusOf(a), QByteArray("408"));
            QVERIFY(a.closed);
        }
        QVERIFY(answered->state() == QAbstractSocket::UnconnectedState ||
                answered->waitForDisconnected(kGenerousMs));
    }

    // At the bound a new connection waits, unanswered, until one of the others closes.
    void connectionsBeyondTheBoundWait()
    {
        SandboxProcess sandbox(QString(), {QStringLiteral("--max-connections"), QStringLiteral("3")});
        QVERIFY2(sandbox.isRunning(), qPrintable(sandbox.errorText()));
        const QByteArray request = "GET /nowhere HTTP/1.1\r\nHost: x\r\n\r\n";
        std::vector<std::unique_ptr<QTcpSocket>> open;
        for (int i = 0; i < 3; ++i) {
            open.push_back(connectTo(sandbox.port()));
            open.back()->write(request);
            QCOMPARE(statusOf(readAnswer(*open.back())), QByteArray("404"));
        }
        const auto waiting = connectTo(sandbox.port()); // the kernel's queue takes it
        waiting->write(request);
        QVERIFY(waiting->waitForBytesWritten(kGenerousMs));
        // The others are still served meanwhile, each after the waiting one has sent.
        for (auto &socket : open) {
            socket->write(request);
            QCOMPARE(statusOf(readAnswer(*socket)), QByteArray("404"));
        }
        QVERIFY(!waiting->waitForReadyRead(0));
        QCOMPARE(waiting->bytesAvailable(), 0);

        open.front()->disconnectFromHost();
        const Answer a = readAnswer(*waiting);
        QCOMPARE(statusOf(a), QByteArray("404"));
    }

    // With TLS a connection counts against the bound from the moment it is accepted, handshake
    // or not: a peer that never starts its handshake, or stops half-way through it, holds the
    // only place until the idle time-out closes it; a failed handshake closes it at once (the
    // idle time-out of a day does not come into it). Then the next client is served over TLS.
    void tlsHandshakesEnd_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QString>("idleSeconds");
        QTest::newRow("handshake never started") << QByteArray() << "0.5";
        // A handshake record's header and the first bytes of a ClientHello.
        QTest::newRow("handshake stopped half-way")
            << QByteArray::fromHex("16030100c8010000c40303") + QByteArray(16, '\x5a') << "0.5";
        QTest::newRow("a plain request instead of a handshake")
            << QByteArray("GET /nowhere HTTP/1.1\r\nHost: x\r\n\r\n") << "86400";
    }

    void tlsHandshakesEnd()
    {
        QFETCH(QByteArray, sent);
        QFETCH(QString, idleSeconds);
        if (!QSslSocket::supportsSsl())
            QSKIP("no TLS backend");
        const TestCertificate authority = makeTestAuthority(QStringLiteral("Тестовый УЦ"));
        SandboxProcess sandbox(SandboxTls(makeTestServerCertificate(
                                   authority, {QStringLiteral("localhost"), QStringLiteral("127.0.0.1")})),
                               QStringList{QStringLiteral("--idle-timeout"), idleSeconds,
                                           QStringLiteral("--max-connections"), QStringLiteral("1")});
        QVERIFY2(sandbox.isRunning(), qPrintable(sandbox.errorText()));

        const int stalled = rawConnection(sandbox.port());
        QVERIFY(stalled >= 0);
        const auto closeStalled = qScopeGuard([stalled] { ::close(stalled); });
        QCOMPARE(::send(stalled, sent.constData(), size_t(sent.size()), MSG_NOSIGNAL), ssize_t(sent.size()));
        QSslSocket client;
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificate(QSslCertificate(authority.certificatePem));
        client.setSslConfiguration(tls);
        client.connectToHostEncrypted(QStringLiteral("localhost"), sandbox.port());
        QVERIFY2(client.waitForEncrypted(kGenerousMs), qPrintable(client.errorString()));
        // The sandbox closed the stalled connection before it took the client's, without an
        // answer in plain text.
        const Received received = takeReceived(stalled);
        QVERIFY(received.closed);
        QVERIFY2(!received.bytes.contains("HTTP/"), received.bytes.constData());

        client.write("GET /nowhere HTTP/1.1\r\nHost: x\r\n\r\n");
        QCOMPARE(statusOf(readAnswer(client)), QByteArray("404"));
    }

    // Out of descriptors the sandbox stops accepting, says so once, uses no CPU meanwhile, and
    // serves the waiting connections once some close.
    void runningOutOfDescriptors()
    {
#ifdef __SANITIZE_ADDRESS__
        // The sanitizers' runtime checks memory through a pipe of its own: in a process out of
        // descriptors it reports every virtual call as one on a bad object.
        QSKIP("a sanitizer build cannot run out of descriptors");
#endif
        LimitedSandbox sandbox(96, {QStringLiteral("--max-connections"), QStringLiteral("1000")});
        QVERIFY(sandbox.port() != 0);
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        for (int i = 0; i < 150; ++i)
            sockets.push_back(connectTo(sandbox.port()));
        const QString paused = QStringLiteral("прием соединений приостановлен");
        QTRY_VERIFY2_WITH_TIMEOUT(sandbox.errors().contains(paused), qPrintable(sandbox.errors()),
                                  kGenerousMs);

        // Idle while paused: nothing to do but wait for a connection to close.
        const qint64 ticksBefore = cpuTicks(sandbox.pid());
        QElapsedTimer wall;
        wall.start();
        QTest::qWait(1000);
        const double cpuSeconds =
            double(cpuTicks(sandbox.pid()) - ticksBefore) / double(::sysconf(_SC_CLK_TCK));
        const double wallSeconds = double(wall.elapsed()) / 1000.0;
        QVERIFY2(cpuSeconds < 0.5 * wallSeconds,
                 qPrintable(QStringLiteral("%1 s of CPU in %2 s").arg(cpuSeconds).arg(wallSeconds)));
        QCOMPARE(sandbox.errors().count(paused), 1);

        QTcpSocket &last = *sockets.back();
        last.write("GET /nowhere HTTP/1.1\r\nHost: x\r\n\r\n");
        QVERIFY(last.waitForBytesWritten(kGenerousMs));
        for (int i = 0; i < 100; ++i)
            sockets[size_t(i)]->abort();
        const Answer a = readAnswer(last);
        QVERIFY2(a.statusLine.startsWith("HTTP/1.1 "), qPrintable(sandbox.errors()));
        QTRY_VERIFY_WITH_TIMEOUT(sandbox.errors().contains(QStringLiteral("прием соединений возобновлен")),
                                 kGenerousMs);
    }

    // While a request is being answered nothing more is read from its connection: a peer that
    // keeps sending is held back by TCP after the socket buffers fill, instead of the sandbox
    // taking it all into memory.
    void aPeerSendingAheadIsHeldBack()
    {
        SandboxProcess sandbox(QString(), {QStringLiteral("--hold"), QStringLiteral("/soap/IORVUInfo")});
        QVERIFY2(sandbox.isRunning(), qPrintable(sandbox.errorText()));
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(sandbox.port());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        const QByteArray envelope =
            "<?xml version=\"1.0\"?><SOAP-ENV:Envelope "
            "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>"
            "<NS1:GetInfo xmlns:NS1=\"urn:ORVUInfoIntf-IORVUInfo\"/></SOAP-ENV:Body></SOAP-ENV:Envelope>";
        const QByteArray held = "POST /soap/IORVUInfo HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                                QByteArray::number(envelope.size()) + "\r\n\r\n" + envelope;
        QCOMPARE(::send(fd, held.constData(), size_t(held.size()), 0), ssize_t(held.size()));
        const auto heldCalls = [&] {
            return journalledCalls(sandbox.databasePath(), QStringLiteral("GetInfo")).size();
        };
        QTRY_COMPARE_WITH_TIMEOUT(heldCalls(), 1, kGenerousMs);

        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        const QByteArray ahead = QByteArray("GET /nowhere HTTP/1.1\r\nHost: x\r\n\r\n").repeated(2000);
        constexpr qint64 kGiveUp = 512LL * 1024 * 1024;
        qint64 sent = 0;
        bool stalled = false;
        while (sent < kGiveUp) {
            const ssize_t n = ::send(fd, ahead.constData(), size_t(ahead.size()), MSG_NOSIGNAL);
            if (n > 0) {
                sent += n;
                continue;
            }
            QVERIFY2(errno == EAGAIN || errno == EWOULDBLOCK, strerror(errno));
            pollfd writable = {fd, POLLOUT, 0};
            // Nothing taken for a few seconds: the sandbox reads no more.
            if (::poll(&writable, 1, 3000) == 0) {
                stalled = true;
                break;
            }
        }
        ::close(fd);
        QVERIFY2(stalled, qPrintable(QStringLiteral("%1 MB taken without a stall").arg(sent >> 20)));
        QVERIFY2(sent < 64LL * 1024 * 1024, qPrintable(QStringLiteral("%1 MB taken").arg(sent >> 20)));
    }

    // The same over TLS: what the socket decrypts is bounded like what it reads.
    void aPeerSendingAheadOverTlsIsHeldBack()
    {
        if (!QSslSocket::supportsSsl())
            QSKIP("no TLS backend");
        const TestCertificate authority = makeTestAuthority(QStringLiteral("Тестовый УЦ"));
        SandboxProcess sandbox(SandboxTls(makeTestServerCertificate(
                                   authority, {QStringLiteral("localhost"), QStringLiteral("127.0.0.1")})),
                               {QStringLiteral("--hold"), QStringLiteral("/soap/IORVUInfo")});
        QVERIFY2(sandbox.isRunning(), qPrintable(sandbox.errorText()));
        QSslSocket client;
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificate(QSslCertificate(authority.certificatePem));
        client.setSslConfiguration(tls);
        client.connectToHostEncrypted(QStringLiteral("localhost"), sandbox.port());
        QVERIFY2(client.waitForEncrypted(kGenerousMs), qPrintable(client.errorString()));
        const QByteArray envelope =
            "<?xml version=\"1.0\"?><SOAP-ENV:Envelope "
            "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>"
            "<NS1:GetInfo xmlns:NS1=\"urn:ORVUInfoIntf-IORVUInfo\"/></SOAP-ENV:Body></SOAP-ENV:Envelope>";
        client.write("POST /soap/IORVUInfo HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                     QByteArray::number(envelope.size()) + "\r\n\r\n" + envelope);
        const auto heldCalls = [&] {
            return journalledCalls(sandbox.databasePath(), QStringLiteral("GetInfo")).size();
        };
        QTRY_COMPARE_WITH_TIMEOUT(heldCalls(), 1, kGenerousMs);

        const QByteArray ahead = QByteArray("GET /nowhere HTTP/1.1\r\nHost: x\r\n\r\n").repeated(2000);
        constexpr qint64 kGiveUp = 512LL * 1024 * 1024;
        constexpr qint64 kQueued = 4LL * 1024 * 1024; // kept waiting in the client, no more
        qint64 written = 0;
        bool stalled = false;
        while (written - client.bytesToWrite() < kGiveUp) {
            if (client.bytesToWrite() < kQueued) {
                written += client.write(ahead);
                continue;
            }
            // Nothing taken for a few seconds: the sandbox reads no more.
            if (!client.waitForBytesWritten(3000)) {
                QCOMPARE(client.state(), QAbstractSocket::ConnectedState);
                stalled = true;
                break;
            }
        }
        const qint64 taken = written - client.bytesToWrite();
        QVERIFY2(stalled, qPrintable(QStringLiteral("%1 MB taken without a stall").arg(taken >> 20)));
        QVERIFY2(taken < 64LL * 1024 * 1024, qPrintable(QStringLiteral("%1 MB taken").arg(taken >> 20)));
    }
};

QTEST_GUILESS_MAIN(TestHttpLimits)
#include "test_httplimits.moc"
