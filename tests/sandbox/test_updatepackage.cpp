// The sandbox offering an installer (--update-package FILE): the update service names the
// package's version as the client's latest and its download link, the link answers GET with the
// file and FILE.p7s beside it; without the option nothing changes.

#include "sandboxdatabase.h"
#include "sandboxprocess.h"

#include "sandbox/updatepackage.h"
#include "soap/transport.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QTest>

#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Starts the sandbox with an installer on offer and checks it from outside, over SOAP and over
// plain HTTP. initTestCase writes a made-up package and its signature, then starts one sandbox
// that several tests share; tests that need other options start their own. SOAP questions go
// through update() and downloadLink(). Downloads go through request(), fetch() and AnswerReader,
// which cuts the raw bytes of a connection into answers by their Content-Length. The files must be
// on disk before the sandbox starts, because it refuses to start without a readable package.
constexpr int kGenerousMs = 60000;
const QString kClient = QStringLiteral("{2763BAD9-9EBD-4A49-A28D-89419AAA8EE4}");

// A package as makepackage.sh lays it out: a script head with the version line, then bytes
// that are no text. Long enough to go out in many pieces.
QByteArray fakePackage(qsizetype payloadBytes)
{
    QByteArray bytes = "#!/bin/sh\n# Vaskrel installer\nVASKREL_PACKAGE_VERSION=1.0.1.0\nexit 0\n";
    bytes.reserve(bytes.size() + payloadBytes);
    // The term i / 4093 shifts the pattern by one at each 4093 bytes. Without it the bytes would
    // repeat every 251, and a piece sent twice or left out could go unnoticed. At 48 MB the
    // product i * 7919 comes to about 4e11, so the index has to be 64 bits wide.
    for (qsizetype i = 0; i < payloadBytes; ++i)
        bytes.append(char((i * 7919 + i / 4093) % 251));
    return bytes;
}

// A short write counts as failure. The file is flushed and closed when f goes out of scope, so a
// sandbox started after this call reads the finished file.
bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

struct Answer {
    // Stays 0 as well when the answer broke off inside its body; head may then be filled already,
    // so tests look at status first.
    int status = 0; // 0: nothing came
    QByteArray head;
    QByteArray body;
};

// Reads answers (head and Content-Length body) one after the other from the socket.
class AnswerReader {
public:
    // Keeps a reference: the socket must outlive the reader.
    explicit AnswerReader(QTcpSocket &socket) : m_socket(socket) {}

    // Gathers bytes until one whole answer is there, then takes exactly that answer out of m_data.
    // On a time-out or a closed connection it returns an Answer whose status is 0.
    Answer next()
    {
        Answer a;
        // One deadline for the whole answer, not a fresh one for each piece that arrives.
        QDeadlineTimer deadline(kGenerousMs);
        qsizetype headEnd = -1;
        qint64 length = 0;
        while (!deadline.hasExpired()) {
            m_data += m_socket.readAll();
            // The end of the head is looked for until it is found once; later rounds only wait for
            // the body. Its position stays valid because m_data only grows at its end until the
            // answer is complete.
            if (headEnd < 0 && (headEnd = m_data.indexOf("\r\n\r\n")) >= 0) {
                a.head = m_data.left(headEnd);
                static const QRegularExpression lengthField(
                    QStringLiteral("(?i)\r\ncontent-length: *(\\d+)"));
                const auto m = lengthField.match(QString::fromLatin1(a.head));
                // An answer without the field counts as having no body, so it ends with its head.
                length = m.hasMatch() ? m.captured(1).toLongLong() : 0;
            }
            // The 4 is the blank line's \r\n\r\n, which belongs to neither head nor body.
            if (headEnd >= 0 && m_data.size() >= headEnd + 4 + length) {
                // In "HTTP/1.1 200 OK" the three digits start at index 9, after the eight
                // characters of the protocol and a space.
                a.status = a.head.mid(9, 3).toInt();
                a.body = m_data.mid(headEnd + 4, length);
                // Bytes past this answer stay for the following call; with requests sent ahead
                // they are the start of the next answer.
                m_data.remove(0, headEnd + 4 + length);
                return a;
            }
            // A closed connection ends the wait only once its last bytes have been fetched; while
            // some are left, another round reads them.
            if (m_socket.state() != QAbstractSocket::ConnectedState && m_socket.bytesAvailable() == 0)
                break;
            // No event loop runs here, so this wait is also what sends the written request and
            // receives the data. The lower bound of 1 covers a deadline that runs out between the
            // loop's test and this line.
            m_socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
        }
        return a;
    }

private:
    QTcpSocket &m_socket;
    // Received but not yet handed out; it outlives a call of next().
    QByteArray m_data;
};

// The name is compared without regard to case, and the first matching line wins. A missing field
// and an empty one both give an empty result. For Content-Type the value is cut from index 13, the
// name's 12 characters and the colon, and then trimmed.
QByteArray headerOf(const Answer &a, const QByteArray &name)
{
    for (const QByteArray &line : a.head.split('\n')) {
        const QByteArray l = line.trimmed();
        if (l.toLower().startsWith(name.toLower() + ':'))
            return l.mid(name.size() + 1).trimmed();
    }
    return {};
}

// HTTP/1.1 without a Connection field leaves the connection open, which the test with several
// requests on one socket needs. Methods other than GET state a zero length, so the server does not
// have to wait for a body. The path goes out as given and must already be percent-encoded.
QByteArray request(const QByteArray &method, const QByteArray &path, quint16 port)
{
    return method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
           (method == "GET" ? QByteArray() : QByteArray("\r\nContent-Length: 0")) + "\r\n\r\n";
}

// One request on a connection of its own.
Answer fetch(quint16 port, const QByteArray &path, const QByteArray &method = "GET")
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // No connection gives the same empty Answer as no reply: status 0.
    if (!socket.waitForConnected(kGenerousMs))
        return {};
    socket.write(request(method, path, port));
    AnswerReader reader(socket);
    return reader.next();
}

} // namespace

class TestUpdatePackage : public QObject {
    Q_OBJECT

    QTemporaryDir m_files;
    QString m_package; // with its signature beside it
    QByteArray m_bytes;
    QByteArray m_signature;
    // Shared by the tests that need no special options; they must leave it answering as they found
    // it.
    std::unique_ptr<SandboxProcess> m_sandbox;
    const soap::Transport m_transport;

    // Appends the two parts that carry the service's verdict, strErrMsg and iErrCode, after the
    // operation's own parameters. The answer returns them under the same names, next to its
    // result.
    soap::Message update(const SandboxProcess &sandbox, const QString &operation,
                         QList<soap::Parameter> params)
    {
        params << soap::Parameter{QStringLiteral("strErrMsg"), soap::Value::string({})}
               << soap::Parameter{QStringLiteral("iErrCode"), soap::Value::integer(0)};
        return soap::call(m_transport,
                          {sandbox.baseUrl().resolved(QUrl(QStringLiteral("/soap/IUpdateSrv"))),
                           QStringLiteral("urn:UpdateSrvIntf-IUpdateSrv")},
                          operation, params);
    }

    // On a refusal it returns "code N" in place of the link, so that a failed comparison shows the
    // error code.
    QString downloadLink(const SandboxProcess &sandbox)
    {
        const soap::Message answer =
            update(sandbox, QStringLiteral("GetDownloadLinkNew"),
                   {{QStringLiteral("strSoftwareID"), soap::Value::string(kClient)}});
        if (answer.part(QStringLiteral("iErrCode")).toInt() != 0)
            return QStringLiteral("code %1").arg(answer.part(QStringLiteral("iErrCode")).toInt());
        return answer.result().toString();
    }

private slots:
    void initTestCase()
    {
        // A failed check in this slot keeps the test slots from running at all, so they can rely
        // on the files and the sandbox.
        QVERIFY(m_files.isValid());
        m_package = m_files.filePath(QStringLiteral("vaskrel-1.0.1.0.run"));
        // With its head the file has 6303870 bytes. That is no multiple of 4096 (126 bytes
        // remain), so the last piece of the download is a partial one.
        m_bytes = fakePackage(6 * 1024 * 1024 + 12345);
        // The space after \x82 is needed: without it the hex escape would take in the letters "de"
        // that follow. The 5022 bytes are not valid UTF-8, so they must pass through the sandbox
        // as bytes and not as text.
        m_signature = QByteArray("\x30\x82 detached signature ") + QByteArray(5000, '\x5a');
        QVERIFY(writeAll(m_package, m_bytes));
        QVERIFY(writeAll(m_package + ".p7s", m_signature));
        m_sandbox = std::make_unique<SandboxProcess>(QString(), QStringList{"--update-package", m_package});
        QVERIFY2(m_sandbox->isRunning(), qPrintable(m_sandbox->errorText()));
    }

    // The sandbox goes first, while m_files still holds the package it was started with.
    void cleanupTestCase() { m_sandbox.reset(); }

    // The version line: within the first 4096 bytes, digits and dots, ending its line.
    void packageVersion_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("version"); // empty: none
        QTest::newRow("after the first line")
            << QByteArray("#!/bin/sh\nVASKREL_PACKAGE_VERSION=2.3.40.5\n\x01\x02") << "2.3.40.5";
        QTest::newRow("first line") << QByteArray("VASKREL_PACKAGE_VERSION=7\nrest") << "7";
        // 4063 signs, a line end and the 32 bytes of the version line make 4096, so its own line
        // end is the last byte that counts.
        QTest::newRow("ends the head exactly")
            << QByteArray(QByteArray(4096 - 33, '#') + "\nVASKREL_PACKAGE_VERSION=1.0.9.0\n") << "1.0.9.0";
        // Here the version line begins only at offset 4097, past the part that is searched.
        QTest::newRow("beyond 4096 bytes")
            << QByteArray(QByteArray(4096, '#') + "\nVASKREL_PACKAGE_VERSION=1.0.9.0\n") << "";
        QTest::newRow("not digits and dots") << QByteArray("#\nVASKREL_PACKAGE_VERSION=1.0 beta\n") << "";
        QTest::newRow("inside a line") << QByteArray("# VASKREL_PACKAGE_VERSION=1.0.1.0\n") << "";
        // Without its line end the number could be cut short, so it is not taken.
        QTest::newRow("no line end") << QByteArray("#\nVASKREL_PACKAGE_VERSION=1.0.1.0") << "";
        QTest::newRow("empty") << QByteArray() << "";
    }

    void packageVersion()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, version);
        // No version becomes a null QString, which compares equal to the empty text in the table.
        QCOMPARE(sandbox::packageVersion(bytes).value_or(QString()), version);
    }

    // The package's version is the latest; versions with a verdict of their own keep it.
    void offeredVersion_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        // Code 2 carries the latest version as its message, here the one read from the package's
        // head.
        QTest::newRow("this build: outdated") << "1.0.0.0" << 2 << "1.0.1.0";
        QTest::newRow("the package's own") << "1.0.1.0" << 0 << "";
        QTest::newRow("newer") << "1.1.0.0" << 0 << "";
        QTest::newRow("refused by its own row")
            << "0.5.0.0" << 1
            << "Версия 0.5.0.0 программы больше не поддерживается. Установите новую версию с сайта ОРВУ.";
    }

    void offeredVersion()
    {
        QFETCH(QString, version);
        QFETCH(int, code);
        QFETCH(QString, message);
        const soap::Message answer = update(*m_sandbox, QStringLiteral("CheckVersionNew"),
                                            {{QStringLiteral("strSoftwareID"), soap::Value::string(kClient)},
                                             {QStringLiteral("strVersion"), soap::Value::string(version)}});
        QCOMPARE(answer.part(QStringLiteral("iErrCode")).toInt(), code);
        QCOMPARE(answer.part(QStringLiteral("strErrMsg")).toString(), message);
    }

    // The link GETs the file, and its signature beside it; each only by GET.
    void download()
    {
        const QString link = downloadLink(*m_sandbox);
        QCOMPARE(link,
                 QStringLiteral("http://127.0.0.1:%1/download/vaskrel-1.0.1.0.run").arg(m_sandbox->port()));

        const Answer package = fetch(m_sandbox->port(), "/download/vaskrel-1.0.1.0.run");
        QCOMPARE(package.status, 200);
        QCOMPARE(headerOf(package, "Content-Type"), QByteArray("application/octet-stream"));
        // AnswerReader cuts the body by this field, so a wrong length would also show up as a
        // wrong body below.
        QCOMPARE(headerOf(package, "Content-Length"), QByteArray::number(m_bytes.size()));
        QVERIFY(package.body == m_bytes);

        const Answer signature = fetch(m_sandbox->port(), "/download/vaskrel-1.0.1.0.run.p7s");
        QCOMPARE(signature.status, 200);
        QCOMPARE(headerOf(signature, "Content-Type"), QByteArray("application/octet-stream"));
        QCOMPARE(signature.body, m_signature);

        const Answer posted = fetch(m_sandbox->port(), "/download/vaskrel-1.0.1.0.run", "POST");
        QCOMPARE(posted.status, 405);
        QCOMPARE(headerOf(posted, "Allow"), QByteArray("GET"));
    }

    // Requests sent ahead on one connection: each long answer goes out whole before the next
    // one begins.
    void downloadsOnOneConnection()
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_sandbox->port());
        QVERIFY(socket.waitForConnected(kGenerousMs));
        // All three requests go out before anything is read. The short signature stands between
        // two long answers, so bytes of one answer slipping into another would spoil a body.
        socket.write(request("GET", "/download/vaskrel-1.0.1.0.run", m_sandbox->port()) +
                     request("GET", "/download/vaskrel-1.0.1.0.run.p7s", m_sandbox->port()) +
                     request("GET", "/download/vaskrel-1.0.1.0.run", m_sandbox->port()));
        // One reader for the three answers: a new one each time would lose the bytes already read
        // beyond the previous answer.
        AnswerReader reader(socket);
        const Answer first = reader.next();
        const Answer second = reader.next();
        const Answer third = reader.next();
        QCOMPARE(first.status, 200);
        QVERIFY(first.body == m_bytes);
        QCOMPARE(second.status, 200);
        QCOMPARE(second.body, m_signature);
        QCOMPARE(third.status, 200);
        QVERIFY(third.body == m_bytes);
    }

    // The sandbox's fault rules reach the download too.
    void faultRule()
    {
        // The rule is written into the database of the running sandbox and takes effect without a
        // restart. It applies to one request, so the second fetch succeeds and the shared sandbox
        // is left serving the package.
        QVERIFY(changeSandbox(m_sandbox->databasePath(),
                              {QStringLiteral("INSERT OR REPLACE INTO http_faults VALUES "
                                              "('/download/vaskrel-1.0.1.0.run', 503, 1)")}));
        QCOMPARE(fetch(m_sandbox->port(), "/download/vaskrel-1.0.1.0.run").status, 503);
        const Answer again = fetch(m_sandbox->port(), "/download/vaskrel-1.0.1.0.run");
        QCOMPARE(again.status, 200);
        QVERIFY(again.body == m_bytes);
    }

    // A peer that takes nothing of a long answer is cut off after the idle time-out; the
    // sandbox serves others meanwhile and afterwards.
    void stalledDownload()
    {
        QTemporaryDir files;
        const QString large = files.filePath(QStringLiteral("large.run"));
        // 48 MB is meant to exceed what the socket buffers of both ends can hold, so the sandbox's
        // sending comes to a standstill.
        const QByteArray bytes = fakePackage(48 * 1024 * 1024);
        QVERIFY(writeAll(large, bytes));
        QVERIFY(writeAll(large + QStringLiteral(".p7s"), "signature of the large package"));
        // A sandbox of its own: with the short idle time-out the shared one could cut off the
        // other tests' downloads.
        SandboxProcess sandbox(QString(), {"--update-package", large, "--idle-timeout", "0.5"});
        QVERIFY2(sandbox.isRunning(), qPrintable(sandbox.errorText()));

        // A bare socket, because QTcpSocket would read incoming data into its own buffer while
        // waiting, and the peer would not be stalled.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(fd >= 0);
        // The checks below leave the function when they fail; the guard closes the descriptor on
        // those paths too.
        const auto closeFd = qScopeGuard([fd] { ::close(fd); });
        // Set before connecting, since the receive window's scaling is agreed on in the handshake.
        const int small = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(sandbox.port());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        const QByteArray get = request("GET", "/download/large.run", sandbox.port());
        QCOMPARE(::send(fd, get.constData(), size_t(get.size()), 0), ssize_t(get.size()));

        // Nothing is read until the sandbox gives up on the connection.
        pollfd p = {fd, POLLRDHUP, 0};
        // POLLIN is not asked for, so arriving data does not end the wait. A result of 0 would
        // mean the sandbox held the connection for the whole minute.
        QCOMPARE(::poll(&p, 1, kGenerousMs), 1);
        // POLLHUP and POLLERR are reported without being asked for; which of them comes depends on
        // how the connection was ended.
        QVERIFY(p.revents & (POLLRDHUP | POLLHUP | POLLERR));
        // Counts what the system had buffered before the cut. Both an orderly end (0) and a reset
        // (-1) finish the loop.
        qint64 received = 0;
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            received += n;
        }
        // The count includes the answer's head, so a complete download would come to more than the
        // file's size.
        QVERIFY2(received < bytes.size(), qPrintable(QString::number(received)));

        // The sandbox goes on serving others (a small answer: with an idle time-out this short, a
        // whole 48 MB download on a loaded machine could itself be cut off).
        const Answer signature = fetch(sandbox.port(), "/download/large.run.p7s");
        QCOMPARE(signature.status, 200);
        QCOMPARE(signature.body, QByteArray("signature of the large package"));
    }

    // Without a signature file the signature's link is not found; the package is served.
    void withoutSignature()
    {
        QTemporaryDir files;
        // The space in the name checks the encoding: the link must carry %20, and a request for
        // that encoded path must find the file.
        const QString package = files.filePath(QStringLiteral("Vaskrel Setup.run"));
        QVERIFY(writeAll(package, m_bytes));
        SandboxProcess sandbox(QString(), {"--update-package", package});
        QVERIFY2(sandbox.isRunning(), qPrintable(sandbox.errorText()));
        QCOMPARE(downloadLink(sandbox),
                 QStringLiteral("http://127.0.0.1:%1/download/Vaskrel%20Setup.run").arg(sandbox.port()));
        QCOMPARE(fetch(sandbox.port(), "/download/Vaskrel%20Setup.run").status, 200);
        const Answer signature = fetch(sandbox.port(), "/download/Vaskrel%20Setup.run.p7s");
        QCOMPARE(signature.status, 404);
        // The message repeats the path as it was requested, with %20 not decoded.
        QCOMPARE(signature.body,
                 QStringLiteral("Файл /download/Vaskrel%20Setup.run.p7s не найден.").toUtf8());
    }

    // Without the option: the demo data's version and link, and nothing at the link.
    void withoutPackage()
    {
        SandboxProcess sandbox;
        QVERIFY2(sandbox.isRunning(), qPrintable(sandbox.errorText()));
        const soap::Message answer =
            update(sandbox, QStringLiteral("CheckVersionNew"),
                   {{QStringLiteral("strSoftwareID"), soap::Value::string(kClient)},
                    {QStringLiteral("strVersion"), soap::Value::string(QStringLiteral("1.0.0.0"))}});
        // The same version is outdated (code 2) when the package is offered, so the difference
        // comes from the option alone.
        QCOMPARE(answer.part(QStringLiteral("iErrCode")).toInt(), 0);
        QCOMPARE(downloadLink(sandbox),
                 QStringLiteral("http://127.0.0.1:%1/download/VaskrelSetup.exe").arg(sandbox.port()));
        QCOMPARE(fetch(sandbox.port(), "/download/VaskrelSetup.exe").status, 404);
        QCOMPARE(fetch(sandbox.port(), "/download/vaskrel-1.0.1.0.run").status, 404);
    }

    // A file that is no package, or none at all: the sandbox does not start.
    void refusedPackage_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: no file
        QTest::addColumn<QString>("reason");
        QTest::newRow("no version line") << QByteArray("#!/bin/sh\nexit 0\n")
                                         << "не является пакетом обновления: в его начале нет строки "
                                            "VASKREL_PACKAGE_VERSION=ВЕРСИЯ.";
        // An empty content column means that no file is written, so an existing but empty file
        // cannot be expressed in this table.
        QTest::newRow("no file") << QByteArray() << "Не удаётся прочитать пакет обновления";
    }

    void refusedPackage()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString package = dir.filePath(QStringLiteral("package.run"));
        if (!content.isEmpty())
            QVERIFY(writeAll(package, content));
        // Started directly, because the test needs the exit code and the error output of a process
        // that ends by itself.
        QProcess sandbox;
        // Port 0 lets the system choose a free port, and the data goes into the temporary
        // directory, so a run disturbs no other sandbox.
        sandbox.start(binDir() + QStringLiteral("/orvu-sandbox"),
                      {"--listen", "127.0.0.1:0", "--data", dir.filePath(QStringLiteral("data")),
                       "--crypto-port", "off", "--card-reader-port", "0", "--update-package", package});
        // A sandbox that accepted the file would keep running, and this wait would fail after a
        // minute.
        QVERIFY(sandbox.waitForFinished(kGenerousMs));
        QCOMPARE(sandbox.exitCode(), 1);
        const QString errors = QString::fromUtf8(sandbox.readAllStandardError());
        QVERIFY2(errors.contains(reason), qPrintable(errors));
        // The refusal must come before the sandbox announces its address.
        QVERIFY(!sandbox.readAllStandardOutput().contains("listening on"));
    }
};

QTEST_GUILESS_MAIN(TestUpdatePackage)
#include "test_updatepackage.moc"
