#include "forwardingproxy.h"
#include "localhttpserver.h"
#include "testcertificates.h"

#include "platform/proxyenv.h"
#include "soap/httpexchange.h"
#include "soap/transport.h"

#include <QScopeGuard>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTest>

#include <atomic>
#include <thread>

using soap::HttpAnswer;
using soap::Transport;
using soap::TransportError;
using soap::TransportSettings;

namespace {

const QByteArray kOkBody = "<answer/>";

TransportSettings quickSettings(int timeoutMs = 300)
{
    TransportSettings s;
    s.connectTimeoutMs = s.sendTimeoutMs = s.receiveTimeoutMs = timeoutMs;
    return s;
}

// Runs f and returns the TransportError it throws; fails the test when it throws nothing.
template <typename F> std::optional<TransportError> transportErrorOf(F &&f)
{
    try {
        f();
    } catch (const TransportError &e) {
        return e;
    }
    return std::nullopt;
}

quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// A self-signed certificate for 127.0.0.1 that nothing trusts.
const QByteArray kSelfSignedKey = "-----BEGIN PRIVATE KEY-----\n"
                                  "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgimH7Okl5MOg/7JOw\n"
                                  "XueZRaeZGbStxufZxVM8+a+C1T+hRANCAAQn26CzoiS2rXqof75KSAP4TZMLg94T\n"
                                  "52VUn8Mqk+N2BLUYPfHeYgDScqwhn6GIHaCG27UGEzMZVcnPYu3WVZhy\n"
                                  "-----END PRIVATE KEY-----\n";
const QByteArray kSelfSignedCertificate = "-----BEGIN CERTIFICATE-----\n"
                                          "MIIBjzCCATagAwIBAgIUE5u9S/6PiWfGaEDFPgg4OH1ooBEwCgYIKoZIzj0EAwIw\n"
                                          "FDESMBAGA1UEAwwJMTI3LjAuMC4xMCAXDTI2MTIxNzE5MTE1NVoYDzIxMjYxMTIz\n"
                                          "MTkxMTU1WjAUMRIwEAYDVQQDDAkxMjcuMC4wLjEwWTATBgcqhkjOPQIBBggqhkjO\n"
                                          "PQMBBwNCAAQn26CzoiS2rXqof75KSAP4TZMLg94T52VUn8Mqk+N2BLUYPfHeYgDS\n"
                                          "cqwhn6GIHaCG27UGEzMZVcnPYu3WVZhyo2QwYjAdBgNVHQ4EFgQUbstGxPkwlH9x\n"
                                          "L/klflMzygbH6nwwHwYDVR0jBBgwFoAUbstGxPkwlH9xL/klflMzygbH6nwwDwYD\n"
                                          "VR0TAQH/BAUwAwEB/zAPBgNVHREECDAGhwR/AAABMAoGCCqGSM49BAMCA0cAMEQC\n"
                                          "IG2Vv2O3OGoFhqN+w+CCR3vdTGpD4LesdJAaOyfjCgthAiALst3v1WU++T4+L+0W\n"
                                          "NKKvs6m8si/okrDGWup1UqCPoA==\n"
                                          "-----END CERTIFICATE-----\n";

struct HookCounts {
    int begin = 0;
    int end = 0;
};

} // namespace

class TestTransport : public QObject {
    Q_OBJECT

private:
    HookCounts m_hooks;

private slots:
    void init()
    {
        m_hooks = {};
        soap::setBlockingCallHooks({[this] { ++m_hooks.begin; }, [this] { ++m_hooks.end; }});
    }
    void cleanup() { soap::setBlockingCallHooks({}); }

    void postsSoapRequest()
    {
        LocalHttpServer server([](const HttpRequest &) { return HttpReply::answer(200, "OK", kOkBody); });
        const QByteArray body = "<x>Заявка</x>";
        const HttpAnswer answer = Transport(quickSettings(60000))
                                      .post(server.url("/soap/ILOADER_OFFERTS"),
                                            "urn:LOADER_OFFERTSIntf-ILOADER_OFFERTS#Zajav", body);

        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.reason, QByteArray("OK"));
        QCOMPARE(answer.body, kOkBody);
        QCOMPARE(answer.contentType, QByteArray("text/xml; charset=\"utf-8\""));
        QCOMPARE(server.requests().size(), 1);
        const HttpRequest &seen = server.requests().first();
        QCOMPARE(seen.method, QByteArray("POST"));
        QCOMPARE(seen.target, QByteArray("/soap/ILOADER_OFFERTS"));
        QCOMPARE(seen.header("Content-Type"), QByteArray("text/xml; charset=\"utf-8\""));
        QCOMPARE(seen.header("SOAPAction"), QByteArray("\"urn:LOADER_OFFERTSIntf-ILOADER_OFFERTS#Zajav\""));
        QCOMPARE(seen.body, body);
        QCOMPARE(m_hooks.begin, 1);
        QCOMPARE(m_hooks.end, 1);
    }

    void returnsHttpErrorStatuses()
    {
        LocalHttpServer server([](const HttpRequest &) {
            return HttpReply::answer(503, "Service Unavailable", "busy", {}, "text/plain");
        });
        const HttpAnswer answer = Transport(quickSettings(60000)).post(server.url("/soap"), "a#b", "x");
        QCOMPARE(answer.status, 503);
        QCOMPARE(answer.reason, QByteArray("Service Unavailable"));
        QCOMPARE(answer.body, QByteArray("busy"));
    }

    void callReadsAnswerOrThrows_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome"); // "ok", "fault", "http NNN" or "decode"

        const QString ns = QStringLiteral("urn:T-IT");
        const QByteArray ok = soap::writeResponse(ns, "Op", {{"return", soap::Value::string("готово")}});
        const QByteArray fault = soap::writeFault("SOAP-ENV:Server", "Заявка отклонена");
        QTest::newRow("200 answer") << 200 << ok << "ok";
        QTest::newRow("500 with fault") << 500 << fault << "fault";
        QTest::newRow("200 with fault") << 200 << fault << "fault";
        QTest::newRow("500 plain") << 500 << QByteArray("Internal error") << "http 500";
        QTest::newRow("500 with an answer, not a fault") << 500 << ok << "http 500";
        QTest::newRow("404 page") << 404 << QByteArray("<html><body>Not here</body></html>") << "http 404";
        QTest::newRow("200 not an envelope") << 200 << QByteArray("<html/>") << "decode";
        QTest::newRow("200 empty") << 200 << QByteArray() << "decode";
    }

    void callReadsAnswerOrThrows()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);
        const QByteArray reason = status == 200   ? "OK"
                                  : status == 404 ? "Not Found"
                                                  : "Internal Server Error";
        // The status in our own words: the server's reason phrase is English.
        const QString meaning =
            status == 404 ? QStringLiteral("Ресурс не найден") : QStringLiteral("Внутренняя ошибка сервера");
        LocalHttpServer server([&](const HttpRequest &) { return HttpReply::answer(status, reason, body); });
        const soap::Endpoint endpoint{server.url("/soap/IT"), QStringLiteral("urn:T-IT")};
        const QList<soap::Parameter> params{{"id", soap::Value::integer(7)}};

        QString got;
        try {
            got = soap::call(Transport(quickSettings(60000)), endpoint, "Op", params).result().toString() ==
                          QStringLiteral("готово")
                      ? "ok"
                      : "wrong result";
        } catch (const soap::Fault &f) {
            got = "fault";
            QCOMPARE(f.faultString(), QStringLiteral("Заявка отклонена"));
        } catch (const TransportError &e) {
            got = QStringLiteral("http %1").arg(e.httpStatus());
            QCOMPARE(e.message(),
                     QStringLiteral("Сервер ответил ошибкой HTTP %1: %2").arg(status).arg(meaning));
        } catch (const soap::DecodeError &) {
            got = "decode";
        }
        QCOMPARE(got, outcome);
        const HttpRequest &seen = server.requests().first();
        QCOMPARE(seen.header("SOAPAction"), QByteArray("\"urn:T-IT#Op\""));
        const soap::Message request = soap::readRequest(seen.body);
        QCOMPARE(request.operation, QStringLiteral("Op"));
        QCOMPARE(request.part("id").toInt(), 7);
    }

    void explicitSoapAction()
    {
        LocalHttpServer server([](const HttpRequest &) {
            return HttpReply::answer(200, "OK", soap::writeResponse("urn:x", "Op", {}));
        });
        soap::call(Transport(quickSettings(60000)), {server.url("/soap"), "urn:x", "urn:x-Other"}, "Op", {});
        QCOMPARE(server.requests().first().header("SOAPAction"), QByteArray("\"urn:x-Other\""));
    }

    void failuresBelowHttp_data()
    {
        QTest::addColumn<int>("behaviour");
        QTest::addColumn<QStringList>("expectedFragments");
        // Russian only, in the wording HTTPErrorText recognises.
        QTest::newRow("refused port")
            << -1
            << QStringList{QStringLiteral("Невозможно установить соединение с сервером "
                                          "127.0.0.1:%PORT%")};
        QTest::newRow("closed at once")
            << int(HttpReply::Action::Close)
            << QStringList{QStringLiteral("Соединение с сервером 127.0.0.1:%PORT% "
                                          "было сброшено")};
        QTest::newRow("reset") << int(HttpReply::Action::Reset)
                               << QStringList{
                                      QStringLiteral("Соединение с сервером 127.0.0.1:%PORT% было сброшено")};
        QTest::newRow("never answers") << int(HttpReply::Action::Hang)
                                       << QStringList{QStringLiteral("Соединение с сервером 127.0.0.1:%PORT% "
                                                                     "прервано по таймауту")};
    }

    void failuresBelowHttp()
    {
        QFETCH(int, behaviour);
        QFETCH(QStringList, expectedFragments);
        LocalHttpServer server([behaviour](const HttpRequest &) {
            return HttpReply{HttpReply::Action(behaviour), {}};
        });
        const QUrl url = behaviour < 0 ? QUrl(QStringLiteral("http://127.0.0.1:%1/soap").arg(closedPort()))
                                       : server.url("/soap");

        // Only the silent server needs a short time-out; the others fail by themselves.
        const bool silent = behaviour == int(HttpReply::Action::Hang);
        const auto error = transportErrorOf(
            [&] { Transport(quickSettings(silent ? 300 : 60000)).post(url, "a#b", "<x/>"); });
        QVERIFY2(error, "no TransportError");
        QCOMPARE(error->httpStatus(), 0);
        QStringList expected = expectedFragments;
        expected.replaceInStrings(QStringLiteral("%PORT%"), QString::number(url.port()));
        QCOMPARE(QStringList{error->message()}, expected);
        QCOMPARE(m_hooks.begin, 1);
        QCOMPARE(m_hooks.end, 1);
        // A request whose connection broke is not sent again: the server may have acted on it.
        QCOMPARE(server.requests().size(), behaviour < 0 ? 0 : 1);
    }

    // The program's time-outs: read as each call starts by a transport that names none of its
    // own, one made before the change included. (A transport's own time-outs are those of
    // failuresBelowHttp, under the program's default of 180 s.)
    void programTimeouts()
    {
        LocalHttpServer server([](const HttpRequest &) { return HttpReply::hang(); });
        const soap::Timeouts defaults = soap::programTimeouts();
        QCOMPARE(defaults, (soap::Timeouts{180000, 180000, 180000}));
        const Transport following;
        soap::setProgramTimeouts({60000, 60000, 300});
        const auto restore = qScopeGuard([&] { soap::setProgramTimeouts(defaults); });
        const auto error = transportErrorOf([&] { following.post(server.url("/soap"), "a#b", "<x/>"); });
        QVERIFY2(error, "no TransportError");
        QCOMPARE(error->message(), QStringLiteral("Соединение с сервером 127.0.0.1:%1 прервано по таймауту")
                                       .arg(server.url("/").port()));
    }

    // The forms an answer may take on the wire, and the broken ones.
    void answerForms_data()
    {
        QTest::addColumn<QByteArray>("wire"); // written as it is, then the connection ends
        QTest::addColumn<int>("status");      // 0: a TransportError whose message has `expected`
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("chunked, with extension and trailer")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                          "4;name=x\r\n<ans\r\n5\r\nwer/>\r\n0\r\nX-Check: 1\r\n\r\n")
            << 200 << QByteArray("<answer/>");
        QTest::newRow("body up to the end of the connection")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n<answer/>") << 200
            << QByteArray("<answer/>");
        QTest::newRow("interim answer first")
            << QByteArray(
                   "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 202 Accepted\r\nContent-Length: 3\r\n\r\nyes")
            << 202 << QByteArray("yes");
        QTest::newRow("HTTP/1.0, no content")
            << QByteArray("HTTP/1.0 204 No Content\r\n\r\n") << 204 << QByteArray();
        QTest::newRow("not HTTP") << QByteArray("SSH-2.0-OpenSSH_9.2\r\n\r\n") << 0
                                  << QByteArray("неверный ответ");
        QTest::newRow("broken length")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 12x\r\n\r\n<answer/>") << 0
            << QByteArray("неверный ответ");
        QTest::newRow("body cut short")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n<answer/>") << 0
            << QByteArray("было сброшено");
        QTest::newRow("chunk cut short")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9\r\n<ans") << 0
            << QByteArray("было сброшено");
        QTest::newRow("oversized chunk")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n100000\r\nxx") << 0
            << QByteArray("слишком велик");
    }

    void answerForms()
    {
        QFETCH(QByteArray, wire);
        QFETCH(int, status);
        QFETCH(QByteArray, expected);
        LocalHttpServer server([&](const HttpRequest &) { return HttpReply::rawThenClose(wire); });
        TransportSettings settings = quickSettings(60000);
        settings.maxResponseBytes = 1024;
        if (status == 0) {
            const auto error =
                transportErrorOf([&] { Transport(settings).post(server.url("/soap"), "a#b", "<x/>"); });
            QVERIFY2(error, "no TransportError");
            QCOMPARE(error->httpStatus(), 0);
            QVERIFY2(error->message().contains(QString::fromUtf8(expected)), qPrintable(error->message()));
        } else {
            const HttpAnswer answer = Transport(settings).post(server.url("/soap"), "a#b", "<x/>");
            QCOMPARE(answer.status, status);
            QCOMPARE(answer.body, expected);
        }
        QCOMPARE(server.requests().size(), 1);
    }

    // However the answer is cut into pieces, it reads the same.
    void answerInPieces_data()
    {
        QTest::addColumn<QByteArray>("wire");
        QTest::newRow("length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n<answer/>");
        QTest::newRow("chunked") << QByteArray("HTTP/1.1 200 OK\r\ntransfer-encoding: Chunked\r\n\r\n"
                                               "2\r\n<a\r\n7 \r\nnswer/>\r\n0\r\n\r\n");
    }

    void answerInPieces()
    {
        QFETCH(QByteArray, wire);
        soap::http::ResponseReader reader(1024);
        for (const char c : std::as_const(wire)) {
            QVERIFY(!reader.isDone());
            reader.feed(QByteArray(1, c));
        }
        QVERIFY(reader.isDone());
        QCOMPARE(reader.status(), 200);
        QCOMPARE(reader.reason(), QByteArray("OK"));
        QCOMPARE(reader.body(), QByteArray("<answer/>"));
    }

    // A TLS server on loopback with a certificate of the test's own authority: the client
    // accepts it once the authority is trusted and names the reason when it refuses.
    void certificateChecks_data()
    {
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("fromDays");
        QTest::addColumn<int>("toDays");
        QTest::addColumn<QString>("reason"); // empty: accepted
        const QStringList loopback{QStringLiteral("localhost"), QStringLiteral("127.0.0.1")};
        QTest::newRow("trusted authority") << true << loopback << -1 << 365 << QString();
        QTest::newRow("unknown authority") << false << loopback << -1 << 365
                                           << "сертификат сервера выдан неизвестным удостоверяющим центром";
        QTest::newRow("another host's certificate")
            << true << QStringList{QStringLiteral("trading.example.test")} << -1 << 365
            << "сертификат сервера выдан для другого имени сервера";
        QTest::newRow("expired") << true << loopback << -30 << -1
                                 << "срок действия сертификата сервера истёк";
        QTest::newRow("not yet valid")
            << true << loopback << 2 << 365 << "срок действия сертификата сервера ещё не начался";
    }

    void certificateChecks()
    {
        QFETCH(bool, trusted);
        QFETCH(QStringList, names);
        QFETCH(int, fromDays);
        QFETCH(int, toDays);
        QFETCH(QString, reason);
        if (!QSslSocket::supportsSsl())
            QSKIP("no TLS backend");
        const TestCertificate authority = makeTestAuthority(QStringLiteral("Тестовый УЦ биржи"));
        const TestCertificate serverCertificate =
            makeTestServerCertificate(authority, names, fromDays, toDays);

        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setPrivateKey(QSslKey(serverCertificate.keyPem, QSsl::Ec));
        tls.setLocalCertificate(QSslCertificate(serverCertificate.certificatePem));
        QSslServer server;
        server.setSslConfiguration(tls);
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        QList<QTcpSocket *> clients;
        connect(&server, &QSslServer::pendingConnectionAvailable, &server, [&] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                clients << socket;
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    if (socket->readAll().endsWith("<x/>"))
                        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n<answer/>");
                });
            }
        });

        // The client trusts the system's authorities, and here the test's own as well.
        const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
        const auto restore = qScopeGuard([&] { QSslConfiguration::setDefaultConfiguration(before); });
        if (trusted) {
            QSslConfiguration withAuthority = before;
            withAuthority.addCaCertificate(QSslCertificate(authority.certificatePem));
            QSslConfiguration::setDefaultConfiguration(withAuthority);
        }

        const QUrl url(QStringLiteral("https://localhost:%1/soap").arg(server.serverPort()));
        QByteArray answer;
        const auto error =
            transportErrorOf([&] { answer = Transport(quickSettings(60000)).post(url, "a#b", "<x/>").body; });
        if (reason.isEmpty()) {
            QVERIFY2(!error, error ? qPrintable(error->message()) : "");
            QCOMPARE(answer, QByteArray("<answer/>"));
            return;
        }
        QVERIFY(error);
        QCOMPARE(error->httpStatus(), 0);
        QCOMPARE(error->message(), QStringLiteral("Ошибка защищённого соединения с сервером localhost:%1: %2")
                                       .arg(server.serverPort())
                                       .arg(reason));
    }

    void refusesOversizedAnswer()
    {
        LocalHttpServer server(
            [](const HttpRequest &) { return HttpReply::answer(200, "OK", QByteArray(4096, 'x')); });
        TransportSettings settings = quickSettings(60000);
        settings.maxResponseBytes = 1024;
        const auto error =
            transportErrorOf([&] { Transport(settings).post(server.url("/soap"), "a#b", "<x/>"); });
        QVERIFY(error);
        QCOMPARE(error->httpStatus(), 0);
        QVERIFY2(error->message().contains(QStringLiteral("слишком велик")), qPrintable(error->message()));
    }

    void rejectsUnusableAddresses_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QString>("proxy");
        QTest::newRow("ftp url") << QUrl("ftp://127.0.0.1/soap") << QString();
        QTest::newRow("no host") << QUrl("http:///soap") << QString();
        QTest::newRow("bad proxy port")
            << QUrl("http://trading.invalid/soap") << QStringLiteral("proxy:99999");
    }

    void rejectsUnusableAddresses()
    {
        QFETCH(QUrl, url);
        QFETCH(QString, proxy);
        TransportSettings settings = quickSettings();
        settings.proxy.proxy = proxy;
        const auto error = transportErrorOf([&] { Transport(settings).post(url, "a#b", "<x/>"); });
        QVERIFY(error);
        QCOMPARE(error->httpStatus(), 0);
        QVERIFY(error->message().startsWith(QStringLiteral("Неверн")));
    }

    void proxyWithBasicAuthentication_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("expectedStatus"); // 200: answered; 407: TransportError
        QTest::newRow("accepted") << QStringLiteral("s3cret:1") << 200;
        QTest::newRow("refused") << QStringLiteral("wrong") << 407;
        QTest::newRow("no credentials") << QString() << 407;
    }

    void proxyWithBasicAuthentication()
    {
        QFETCH(QString, password);
        QFETCH(int, expectedStatus);
        const QByteArray good = "Basic " + QByteArray("trader:s3cret:1").toBase64();
        int demands = 0;
        LocalHttpServer proxy([&](const HttpRequest &r) {
            if (r.header("Proxy-Authorization") == good)
                return HttpReply::answer(200, "OK", kOkBody);
            ++demands;
            return HttpReply::answer(407, "Proxy Authentication Required", "",
                                     {{"Proxy-Authenticate", "Basic realm=\"corp\""}}, "text/plain");
        });
        TransportSettings settings = quickSettings(60000);
        settings.proxy = {QStringLiteral("127.0.0.1:%1").arg(proxy.port()),
                          password.isEmpty() ? QString() : QStringLiteral("trader"), password};
        const QUrl target("http://trading.invalid:8080/soap/ILOADER_OFFERTS");

        if (expectedStatus == 200) {
            const HttpAnswer answer = Transport(settings).post(target, "a#b", "<x/>");
            QCOMPARE(answer.status, 200);
            QCOMPARE(answer.body, kOkBody);
            QCOMPARE(demands, 1);
            QCOMPARE(proxy.requests().last().target,
                     QByteArray("http://trading.invalid:8080/soap/ILOADER_OFFERTS"));
            QCOMPARE(proxy.requests().last().header("SOAPAction"), QByteArray("\"a#b\""));
        } else {
            const auto error = transportErrorOf([&] { Transport(settings).post(target, "a#b", "<x/>"); });
            QVERIFY(error);
            QCOMPARE(error->httpStatus(), 407);
            QVERIFY(demands >= 1);
            for (const HttpRequest &r : proxy.requests())
                QVERIFY(r.header("Proxy-Authorization") != good);
        }
    }

    // https through an HTTP proxy: a tunnel asked for with Basic credentials, then TLS with the
    // server itself, whose certificate is checked under the name in the address.
    void httpsThroughProxyTunnel_data()
    {
        QTest::addColumn<QString>("password");
        QTest::newRow("credentials accepted") << QStringLiteral("s3cret");
        QTest::newRow("credentials refused") << QStringLiteral("wrong");
    }

    void httpsThroughProxyTunnel()
    {
        QFETCH(QString, password);
        if (!QSslSocket::supportsSsl())
            QSKIP("no TLS backend");
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setPrivateKey(QSslKey(kSelfSignedKey, QSsl::Ec));
        tls.setLocalCertificate(QSslCertificate(kSelfSignedCertificate));
        QSslServer server;
        server.setSslConfiguration(tls);
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        int handshakes = 0;
        connect(&server, &QSslServer::startedEncryptionHandshake, &server, [&] { ++handshakes; });
        ForwardingProxy proxy(server.serverPort(), "trader:s3cret");

        TransportSettings settings = quickSettings(60000);
        settings.proxy = {QStringLiteral("127.0.0.1:%1").arg(proxy.port()), QStringLiteral("trader"),
                          password};
        const QUrl url(QStringLiteral("https://secure.invalid:%1/soap").arg(server.serverPort()));
        const auto error = transportErrorOf([&] { Transport(settings).post(url, "a#b", "<x/>"); });
        QVERIFY(error);

        const QByteArray connect = "secure.invalid:" + QByteArray::number(server.serverPort());
        QCOMPARE(proxy.requests().size(), 2);
        QCOMPARE(proxy.requests()[0].method, QByteArray("CONNECT"));
        QCOMPARE(proxy.requests()[0].target, connect);
        QVERIFY(proxy.requests()[0].authorization.isEmpty());
        QCOMPARE(proxy.requests()[1].target, connect);
        QCOMPARE(proxy.requests()[1].authorization, "Basic " + ("trader:" + password.toUtf8()).toBase64());
        if (password == QLatin1String("s3cret")) {
            QCOMPARE(error->httpStatus(), 0);
            QVERIFY2(error->message().contains(QStringLiteral("выдан неизвестным удостоверяющим центром")),
                     qPrintable(error->message()));
            QCOMPARE(handshakes, 1);
        } else {
            QCOMPARE(error->httpStatus(), 407);
            QCOMPARE(handshakes, 0);
        }
    }

    // An empty proxy means the system's proxy as discovered, with the credentials the
    // system keeps: the request reaches a server that only the proxy can reach.
    void systemProxyCarriesTheRequest()
    {
        LocalHttpServer server([](const HttpRequest &) { return HttpReply::answer(200, "OK", kOkBody); });
        ForwardingProxy proxy(server.port(), "deskuser:desk:pass");
        TransportSettings settings = quickSettings(60000);
        settings.proxy.system = soap::SystemProxy{QStringLiteral("127.0.0.1:%1").arg(proxy.port()),
                                                  QStringLiteral("deskuser"), QStringLiteral("desk:pass")};
        const QUrl target(QStringLiteral("http://orvu.invalid:%1/soap/ILoginSRV").arg(server.port()));

        QCOMPARE(Transport(settings).post(target, "a#b", "<x/>").body, kOkBody);
        QCOMPARE(proxy.forwardedTargets(), QList<QByteArray>{target.toEncoded()});
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests()[0].header("Host"), "orvu.invalid:" + QByteArray::number(server.port()));

        // A proxy that asked once gets the credentials from the start on later calls.
        QCOMPARE(Transport(settings).post(target, "a#b", "<y/>").body, kOkBody);
        QCOMPARE(proxy.requests().size(), 3);
        QVERIFY(!proxy.requests()[2].refused);
        QCOMPARE(server.requests().size(), 2);
    }

    // Which proxy a request goes through: the typed one, else the system's as discovered,
    // else (nothing discovered) the environment's; typed credentials before the system's.
    void resolvesProxy_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QStringList>("typed");  // proxy, user, password
        QTest::addColumn<QStringList>("system"); // server, user, password; empty: not looked up
        QTest::addColumn<QString>("expected");   // "kind host port user password", or empty: direct

        const QString http = QStringLiteral("http://trading.example.by/soap");
        const QStringList none{"", "", ""};
        const QStringList desk{"desk.proxy:8080", "deskuser", "deskpass"};
        QTest::newRow("typed proxy") << http << QStringList{"own.proxy:3128", "ivan", "pw"} << desk
                                     << "http own.proxy 3128 ivan pw";
        QTest::newRow("typed proxy without user")
            << http << QStringList{"own.proxy:3128", "", ""} << desk << "http own.proxy 3128 - -";
        QTest::newRow("system proxy with its credentials")
            << http << none << desk << "http desk.proxy 8080 deskuser deskpass";
        QTest::newRow("system proxy, typed credentials")
            << http << QStringList{"", "ivan", "pw"} << desk << "http desk.proxy 8080 ivan pw";
        QTest::newRow("system proxy for https")
            << "https://trading.example.by/soap" << none << desk << "http desk.proxy 8080 deskuser deskpass";
        QTest::newRow("system socks proxy") << http << none << QStringList{"socks5://desk.socks:1080", "", ""}
                                            << "socks5 desk.socks 1080 - -";
        QTest::newRow("system has none: direct, whatever the environment")
            << http << none << QStringList{"", "", ""} << QString();
        QTest::newRow("nothing looked up: the environment")
            << http << none << QStringList() << "http env.proxy 3128 - -";
        QTest::newRow("loopback stays direct")
            << "http://127.0.0.1:8080/soap" << QStringList{"own.proxy:3128", "", ""} << desk << QString();
    }

    void resolvesProxy()
    {
        QFETCH(QString, url);
        QFETCH(QStringList, typed);
        QFETCH(QStringList, system);
        QFETCH(QString, expected);
        soap::ProxySettings settings{typed[0], typed[1], typed[2]};
        if (!system.isEmpty())
            settings.system = soap::SystemProxy{system[0], system[1], system[2]};
        QProcessEnvironment env;
        env.insert(QStringLiteral("http_proxy"), QStringLiteral("env.proxy:3128"));
        env.insert(QStringLiteral("https_proxy"), QStringLiteral("env.proxy:3128"));

        const auto proxy = soap::resolveProxy(QUrl(url), settings, env);
        QString got;
        if (proxy) {
            const auto orDash = [](const QString &s) { return s.isEmpty() ? QStringLiteral("-") : s; };
            got = QStringLiteral("%1 %2 %3 %4 %5")
                      .arg(proxy->kind == platform::ProxyAddress::Kind::Http ? "http" : "socks5", proxy->host)
                      .arg(proxy->port)
                      .arg(orDash(proxy->user), orDash(proxy->password));
        }
        QCOMPARE(got, expected);
    }

    void loopbackBypassesProxy()
    {
        LocalHttpServer server([](const HttpRequest &) { return HttpReply::answer(200, "OK", kOkBody); });
        TransportSettings settings = quickSettings(60000);
        settings.proxy.proxy = QStringLiteral("127.0.0.1:%1").arg(closedPort());
        QCOMPARE(Transport(settings).post(server.url("/soap"), "a#b", "<x/>").body, kOkBody);
        QCOMPARE(server.requests().first().target, QByteArray("/soap"));
    }

    void blocksWorkerThreadToo()
    {
        LocalHttpServer server([](const HttpRequest &r) { return HttpReply::answer(200, "OK", r.body); });
        const QUrl url = server.url("/soap");
        QList<QByteArray> bodies;
        QString failure;
        // A plain thread: joining it is what makes its results ours, for the reader and for
        // ThreadSanitizer alike.
        std::atomic<bool> done{false};
        std::thread worker([&] {
            try {
                const Transport transport(quickSettings(60000));
                bodies << transport.post(url, "a#b", "one").body;
                bodies << transport.post(url, "a#b", "two").body;
            } catch (const soap::Error &e) {
                failure = e.message();
            }
            done = true;
        });
        const auto joinWorker = qScopeGuard([&] { worker.join(); });
        // The server lives on this thread: keep its events flowing while the worker waits.
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 120000);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(bodies, (QList<QByteArray>{"one", "two"}));
        QCOMPARE(m_hooks.begin, 0); // the busy cursor belongs to the GUI thread only
    }

    void proxyFromEnvironment_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QStringList>("env");
        QTest::addColumn<QString>("expected"); // "kind host port user password", or empty: direct

        const QString http = QStringLiteral("http://trading.example.by/soap");
        const QString https = QStringLiteral("https://trading.example.by/soap");
        QTest::newRow("nothing set") << http << QStringList{} << QString();
        QTest::newRow("http_proxy") << http << QStringList{"http_proxy=http://proxy.corp:3128"}
                                    << "http proxy.corp 3128 - -";
        QTest::newRow("upper case") << http << QStringList{"HTTP_PROXY=proxy.corp:8080"}
                                    << "http proxy.corp 8080 - -";
        QTest::newRow("lower case first")
            << http << QStringList{"HTTP_PROXY=upper:1", "http_proxy=lower:2"} << "http lower 2 - -";
        QTest::newRow("https uses https_proxy")
            << https << QStringList{"http_proxy=plain:1", "https_proxy=secure:2"} << "http secure 2 - -";
        QTest::newRow("https without https_proxy") << https << QStringList{"http_proxy=plain:1"} << QString();
        QTest::newRow("credentials decoded")
            << http << QStringList{"http_proxy=http://ivan:p%40ss@proxy:8080/"}
            << "http proxy 8080 ivan p@ss";
        QTest::newRow("default port")
            << http << QStringList{"http_proxy=proxy.corp"} << "http proxy.corp 1080 - -";
        QTest::newRow("socks5") << http << QStringList{"http_proxy=socks5h://s:1081"} << "socks5 s 1081 - -";
        QTest::newRow("unsupported scheme")
            << http << QStringList{"http_proxy=https://proxy:443"} << QString();
        QTest::newRow("garbage") << http << QStringList{"http_proxy=http://proxy:port"} << QString();
        QTest::newRow("ipv6 proxy") << http << QStringList{"http_proxy=[fd00::1]:3128"}
                                    << "http fd00::1 3128 - -";

        const QStringList proxy{"http_proxy=proxy:3128"};
        QTest::newRow("no_proxy exact")
            << http << proxy + QStringList{"no_proxy=trading.example.by"} << QString();
        QTest::newRow("no_proxy domain")
            << http << proxy + QStringList{"no_proxy=localdomain, .example.by"} << QString();
        QTest::newRow("no_proxy bare domain")
            << http << proxy + QStringList{"no_proxy=example.by"} << QString();
        QTest::newRow("no_proxy wildcard domain")
            << http << proxy + QStringList{"no_proxy=*.example.by"} << QString();
        QTest::newRow("no_proxy is no substring")
            << http << proxy + QStringList{"no_proxy=ample.by"} << "http proxy 3128 - -";
        QTest::newRow("no_proxy star") << http << proxy + QStringList{"no_proxy=*"} << QString();
        QTest::newRow("NO_PROXY") << http << proxy + QStringList{"NO_PROXY=trading.example.by"} << QString();
        QTest::newRow("no_proxy other port")
            << http << proxy + QStringList{"no_proxy=trading.example.by:8080"} << "http proxy 3128 - -";
        QTest::newRow("no_proxy same port")
            << "http://trading.example.by:8080/soap"
            << proxy + QStringList{"no_proxy=trading.example.by:8080"} << QString();
        QTest::newRow("no_proxy cidr")
            << "http://10.20.30.40/soap" << proxy + QStringList{"no_proxy=10.0.0.0/8"} << QString();
        QTest::newRow("no_proxy cidr outside")
            << "http://11.20.30.40/soap" << proxy + QStringList{"no_proxy=10.0.0.0/8"}
            << "http proxy 3128 - -";
        QTest::newRow("no_proxy ipv6")
            << "http://[fd00::5]/soap" << proxy + QStringList{"no_proxy=fd00::/16"} << QString();
        QTest::newRow("loopback v4") << "http://127.1.2.3:8080/soap" << proxy << QString();
        QTest::newRow("loopback v6") << "http://[::1]/soap" << proxy << QString();
        QTest::newRow("localhost") << "http://LocalHost./soap" << proxy << QString();
    }

    void proxyFromEnvironment()
    {
        QFETCH(QString, url);
        QFETCH(QStringList, env);
        QFETCH(QString, expected);
        QProcessEnvironment environment(QProcessEnvironment::InheritFromParent);
        environment.clear();
        for (const QString &pair : env)
            environment.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));

        const auto proxy = platform::proxyFromEnvironment(QUrl(url), environment);
        QString got;
        if (proxy) {
            const auto orDash = [](const QString &s) { return s.isEmpty() ? QStringLiteral("-") : s; };
            got = QStringLiteral("%1 %2 %3 %4 %5")
                      .arg(proxy->kind == platform::ProxyAddress::Kind::Http ? "http" : "socks5", proxy->host)
                      .arg(proxy->port)
                      .arg(orDash(proxy->user), orDash(proxy->password));
        }
        QCOMPARE(got, expected);
    }
};

QTEST_MAIN(TestTransport)
#include "test_transport.moc"
