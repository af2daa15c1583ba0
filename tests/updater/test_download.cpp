// The download of the installer and its signature: progress, redirects, failures and their
// way back to idle, abort and a new start, the read time-out and the proxy.

#include "localhttpserver.h"
#include "screenshot.h"
#include "updaterfixture.h"

#include "updater/fmmain.h"

#include <QNetworkProxy>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QStatusBar>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace fixture;
using updater::TfmMain;

namespace {

constexpr int kBound = 60000; // ms: what a step may take at most on a slow machine

QByteArray okHead(qint64 length)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
           QByteArray::number(length) + "\r\n\r\n";
}

HttpReply redirect(const QByteArray &location)
{
    return HttpReply::answer(302, "Found", {}, {{"Location", location}});
}

const QStringList kInstalledLog{"Начато получение обновления", "Получение обновления завершено",
                                "Начата установка обновления", "Установка обновления завершена"};

} // namespace

class TestDownload : public QObject {
    Q_OBJECT
private:
    Site m_site;
    QByteArray m_installer;
    QByteArray m_signature;

    template <typename T> static T *control(TfmMain &window, const char *name)
    {
        return window.findChild<T *>(QLatin1String(name));
    }

    // The installer and its signature where the server keeps them; anything else is missing.
    HttpReply files(const HttpRequest &request, bool withLength = true) const
    {
        const QByteArray path = QUrl(QString::fromLatin1(request.target)).path().toLatin1();
        if (path == "/vaskrel.run") {
            if (!withLength)
                return HttpReply::rawThenClose(
                    "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n" +
                    m_installer);
            return HttpReply::answer(200, "OK", m_installer, {}, "application/octet-stream");
        }
        if (path == "/vaskrel.run.p7s")
            return HttpReply::answer(200, "OK", m_signature, {}, "application/pkcs7-signature");
        return HttpReply::answer(404, "Not Found", "no such file", {}, "text/plain");
    }

    // The end of a run that installed: what the installer got, the client started again, the
    // folder as it must be left.
    void checkInstalled(TfmMain &window, const BoxHand &hand, const QStringList &logAtBox,
                        const QString &statusAtBox)
    {
        QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), kBound);
        QCOMPARE(hand.boxes.size(), 1);
        QCOMPARE(hand.boxes[0].title, QStringLiteral("Обновление ПМ vaskrel"));
        QCOMPARE(hand.boxes[0].text, QStringLiteral("Установка обновления завершена"));
        QCOMPARE(hand.boxes[0].icon, QMessageBox::Information);
        QCOMPARE(hand.boxes[0].button, QStringLiteral("ОК"));
        QCOMPARE(logAtBox, kInstalledLog);
        QCOMPARE(statusAtBox, QStringLiteral("Установка обновления завершена..."));

        QCOMPARE(readFile(m_site.record()), m_site.installerRun());
        QVERIFY(window.RestartedPid() > 0);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_site.marker()), kBound);
        QVERIFY(!QFile::exists(m_site.installer()));
        QVERIFY(!QFile::exists(m_site.installer() + QStringLiteral(".p7s")));
        QVERIFY(!QFile::exists(m_site.log()));
        // Nothing else of the program's folder goes: the shipped updater stays.
        QCOMPARE(readFile(m_site.folder() + QStringLiteral("zentrup")), QByteArray("the shipped updater"));
        QVERIFY(QFile::exists(m_site.folder() + QStringLiteral("publisher.pem")));
    }

    // The end of a failed download: the message, and idle again.
    void checkDownloadError(TfmMain &window, const BoxHand &hand, qint64 partialSize, int bound = kBound)
    {
        QTRY_COMPARE_WITH_TIMEOUT(hand.boxes.size(), 1, bound);
        QTRY_VERIFY_WITH_TIMEOUT(control<QPushButton>(window, "btUpdate")->isEnabled(), kBound);
        QCOMPARE(hand.boxes[0].title, QStringLiteral("Обновление ПМ vaskrel"));
        QCOMPARE(hand.boxes[0].text, QStringLiteral("При получении обновления возникла ошибка"));
        QCOMPARE(hand.boxes[0].icon, QMessageBox::Critical);
        QVERIFY(window.isVisible());
        QVERIFY(!window.Downloading());
        QCOMPARE(control<QPushButton>(window, "btExit")->text(), QStringLiteral("Выход"));
        QCOMPARE(control<QStatusBar>(window, "stbState")->currentMessage(), QString());
        QVERIFY(!control<QProgressBar>(window, "prbDownload")->isVisible());
        QCOMPARE(logTexts(m_site.log()),
                 QStringList({"Начато получение обновления", "Ошибка при получении обновления"}));
        // The partial installer stays for the next attempt to replace; it was not run.
        QVERIFY(QFile::exists(m_site.installer()));
        QCOMPARE(QFileInfo(m_site.installer()).size(), partialSize);
        QVERIFY(!QFile::exists(m_site.record()));
        QCOMPARE(window.RestartedPid(), qint64(0));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_site.prepare());
        m_installer = m_site.installerBytes();
        // Large enough to come in many pieces.
        for (int i = 0; m_installer.size() < 256 * 1024; ++i)
            m_installer += "# padding " + QByteArray::number(i) + '\n';
        m_signature = sign(m_installer, {m_site.publisher});
    }

    void init() { m_site.clean(); }

    void downloadAndInstall_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<bool>("withLength");
        QTest::addColumn<QStringList>("paths");

        QTest::newRow("with Content-Length")
            << "/vaskrel.run" << true << QStringList{"/vaskrel.run", "/vaskrel.run.p7s"};
        QTest::newRow("without Content-Length: bar maximum 0")
            << "/vaskrel.run" << false << QStringList{"/vaskrel.run", "/vaskrel.run.p7s"};
        QTest::newRow("redirect on the same server")
            << "/latest" << true << QStringList{"/latest", "/vaskrel.run", "/latest.p7s", "/vaskrel.run.p7s"};
        QTest::newRow("redirect to another server")
            << "other" << true << QStringList{"/vaskrel.run", "/vaskrel.run.p7s"};
    }

    void downloadAndInstall()
    {
        QFETCH(QString, route);
        QFETCH(bool, withLength);
        QFETCH(QStringList, paths);

        LocalHttpServer server([&](const HttpRequest &request) {
            if (request.target == "/latest")
                return redirect("/vaskrel.run");
            if (request.target == "/latest.p7s")
                return redirect("/vaskrel.run.p7s");
            return files(request, withLength);
        });
        LocalHttpServer other([&](const HttpRequest &request) {
            return redirect(server.url(QString::fromLatin1(request.target)).toEncoded());
        });
        const QString url = route == QLatin1String("other")
                                ? other.url(QStringLiteral("/vaskrel.run")).toString()
                                : server.url(route).toString();

        TfmMain window(arguments(m_site.folder(), url, updater::ru));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        BoxHand hand;
        QStringList logAtBox;
        QString statusAtBox;
        hand.beforeAnswer = [&](const SeenBox &) {
            logAtBox = logTexts(m_site.log());
            statusAtBox = control<QStatusBar>(window, "stbState")->currentMessage();
        };
        control<QPushButton>(window, "btUpdate")->click();
        QVERIFY(window.Downloading());
        QCOMPARE(control<QPushButton>(window, "btExit")->text(), QStringLiteral("Прервать"));
        QCOMPARE(control<QStatusBar>(window, "stbState")->currentMessage(),
                 QStringLiteral("Идёт получение обновления..."));
        QVERIFY(control<QProgressBar>(window, "prbDownload")->isVisible());

        checkInstalled(window, hand, logAtBox, statusAtBox);
        QStringList asked;
        for (const HttpRequest &request : server.requests())
            asked << QString::fromLatin1(request.target);
        // A client may ask again on a fresh connection when a kept-alive one went stale.
        asked.removeDuplicates();
        QCOMPARE(asked, paths);
        const QProgressBar *bar = control<QProgressBar>(window, "prbDownload");
        QCOMPARE(bar->maximum(), withLength ? int(m_installer.size()) : 0);
        if (withLength)
            QCOMPARE(bar->value(), int(m_installer.size()));
    }

    void downloadErrors_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qint64>("partialSize");
        QTest::newRow("404") << "404" << qint64(0);
        QTest::newRow("connection refused") << "refused" << qint64(0);
        QTest::newRow("connection never made: connect time-out") << "unconnectable" << qint64(0);
        QTest::newRow("connection closed midway") << "midway" << qint64(400);
        QTest::newRow("server silent: read time-out") << "silent" << qint64(0);
        QTest::newRow("silent after part of the file") << "silent-midway" << qint64(400);
        QTest::newRow("redirect from https down to http") << "downgrade" << qint64(0);
    }

    void downloadErrors()
    {
        QFETCH(QString, kind);
        QFETCH(qint64, partialSize);

        LocalHttpServer server([&](const HttpRequest &request) {
            if (kind == QLatin1String("404"))
                return HttpReply::answer(404, "Not Found", "<html>no such file</html>", {}, "text/html");
            if (kind == QLatin1String("midway"))
                return HttpReply::rawThenClose(okHead(m_installer.size()) + m_installer.left(400));
            if (kind == QLatin1String("silent"))
                return HttpReply::hang();
            if (kind == QLatin1String("silent-midway"))
                return HttpReply{HttpReply::Action::Answer,
                                 okHead(m_installer.size()) + m_installer.left(400)};
            return files(request);
        });
        QString url = server.url(QStringLiteral("/vaskrel.run")).toString();
        if (kind == QLatin1String("refused")) {
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
            url = QStringLiteral("http://127.0.0.1:%1/vaskrel.run").arg(closed.serverPort());
        }
        // A server that never takes connections, its queue full with one: the kernel drops
        // every further handshake, so the connection is never made.
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int queued = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const auto closeSockets = qScopeGuard([&] {
            ::close(queued);
            ::close(listener);
        });
        if (kind == QLatin1String("unconnectable")) {
            sockaddr_in address = {};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t length = sizeof address;
            QVERIFY(listener >= 0 && queued >= 0);
            QCOMPARE(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
            QCOMPARE(::listen(listener, 0), 0);
            QCOMPARE(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);
            QCOMPARE(::connect(queued, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
            url = QStringLiteral("http://127.0.0.1:%1/vaskrel.run").arg(ntohs(address.sin_port));
        }

        // https that sends the client down to plain http.
        const QByteArray plain = url.toLatin1();
        const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
        const auto restore = qScopeGuard([&] { QSslConfiguration::setDefaultConfiguration(before); });
        QSslServer tls;
        int tlsAnswered = 0;
        if (kind == QLatin1String("downgrade")) {
            if (!QSslSocket::supportsSsl())
                QSKIP("no TLS backend");
            const TestCertificate authority = makeTestAuthority(QStringLiteral("УЦ сервера обновлений"));
            const TestCertificate certificate =
                makeTestServerCertificate(authority, {QStringLiteral("localhost")});
            QSslConfiguration serverSide = QSslConfiguration::defaultConfiguration();
            serverSide.setPrivateKey(QSslKey(certificate.keyPem, QSsl::Ec));
            serverSide.setLocalCertificate(QSslCertificate(certificate.certificatePem));
            tls.setSslConfiguration(serverSide);
            QVERIFY(tls.listen(QHostAddress::LocalHost, 0));
            connect(&tls, &QSslServer::pendingConnectionAvailable, &tls, [&] {
                while (QTcpSocket *socket = tls.nextPendingConnection()) {
                    connect(socket, &QTcpSocket::readyRead, socket, [&, socket] {
                        if (!socket->readAll().contains("\r\n\r\n"))
                            return;
                        ++tlsAnswered;
                        socket->write("HTTP/1.1 302 Found\r\nContent-Length: 0\r\nLocation: " + plain +
                                      "\r\n\r\n");
                    });
                }
            });
            QSslConfiguration trusting = before;
            trusting.addCaCertificate(QSslCertificate(authority.certificatePem));
            QSslConfiguration::setDefaultConfiguration(trusting);
            url = QStringLiteral("https://localhost:%1/vaskrel.run").arg(tls.serverPort());
        }

        updater::TDownloadOptions options;
        if (kind.startsWith(QLatin1String("silent")))
            options.ReadTimeout = 300;
        if (kind == QLatin1String("unconnectable")) {
            // Only the connect time-out can end this within the row's bound (the system's own
            // handshake retries take a minute and more).
            options.ConnectTimeout = 300;
            options.ReadTimeout = 10 * 60 * 1000;
        }
        TfmMain window(arguments(m_site.folder(), url, updater::ru), options);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        BoxHand hand;
        control<QPushButton>(window, "btUpdate")->click();
        checkDownloadError(window, hand, partialSize,
                           kind == QLatin1String("unconnectable") ? kBound / 3 : kBound);
        if (kind == QLatin1String("downgrade")) {
            QCOMPARE(tlsAnswered, 1);
            QCOMPARE(server.requests().size(), 0);
        }

        // Idle again: the next attempt starts afresh and installs.
        if (kind == QLatin1String("404")) {
            kind = QStringLiteral("files");
            control<QPushButton>(window, "btUpdate")->click();
            QStringList logAtBox;
            QString statusAtBox;
            hand.beforeAnswer = [&](const SeenBox &) {
                logAtBox = logTexts(m_site.log());
                statusAtBox = control<QStatusBar>(window, "stbState")->currentMessage();
            };
            hand.boxes.clear();
            checkInstalled(window, hand, logAtBox, statusAtBox);
        }
    }

    // "Прервать" while the file comes: idle again without a log line; "Обновить" again starts
    // a fresh log and a fresh file.
    void abortThenStartAgain_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("abortCaption");
        QTest::addColumn<QString>("downloadingStatus");
        QTest::addColumn<QString>("abortedStatus");
        QTest::addColumn<QString>("exitCaption");
        QTest::addColumn<QStringList>("startedLog");
        QTest::addColumn<QStringList>("installedLog");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("ru") << int(updater::ru) << "Прервать"
                            << "Идёт получение обновления..."
                            << "Установка обновления прервана..."
                            << "Выход" << QStringList{"Начато получение обновления"} << kInstalledLog
                            << "zentrup-ru-";
        QTest::newRow("en") << int(updater::en) << "Abort"
                            << "Downloading update..."
                            << "Update installation interrupted..."
                            << "Exit" << QStringList{"Downloading update started"}
                            << QStringList{"Downloading update started", "Update download completed",
                                           "Update installation started", "Update installation completed"}
                            << "zentrup-en-";
    }

    void abortThenStartAgain()
    {
        QFETCH(int, language);
        QFETCH(QString, abortCaption);
        QFETCH(QString, downloadingStatus);
        QFETCH(QString, abortedStatus);
        QFETCH(QString, exitCaption);
        QFETCH(QStringList, startedLog);
        QFETCH(QStringList, installedLog);
        QFETCH(QString, prefix);

        // Part of the file, then silence until the abort.
        const int part = int(m_installer.size() * 2 / 5);
        int installerRequests = 0;
        LocalHttpServer server([&](const HttpRequest &request) {
            if (request.target == "/vaskrel.run" && ++installerRequests == 1)
                return HttpReply{HttpReply::Action::Answer,
                                 okHead(m_installer.size()) + m_installer.left(part)};
            return files(request);
        });
        TfmMain window(arguments(m_site.folder(), server.url(QStringLiteral("/vaskrel.run")).toString(),
                                 updater::TLanguage(language)));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        BoxHand hand;
        auto *btUpdate = control<QPushButton>(window, "btUpdate");
        auto *btExit = control<QPushButton>(window, "btExit");
        auto *bar = control<QProgressBar>(window, "prbDownload");
        auto *status = control<QStatusBar>(window, "stbState");

        btUpdate->click();
        QTRY_COMPARE_WITH_TIMEOUT(bar->value(), part, kBound);
        QCOMPARE(bar->maximum(), int(m_installer.size()));
        QVERIFY(!btUpdate->isEnabled());
        QCOMPARE(btExit->text(), abortCaption);
        QCOMPARE(status->currentMessage(), downloadingStatus);
        QVERIFY(saveScreenshot(window, prefix + QStringLiteral("downloading")));

        btExit->click();
        QVERIFY(window.isVisible());
        QVERIFY(!window.Downloading());
        QVERIFY(btUpdate->isEnabled());
        QVERIFY(!bar->isVisible());
        QCOMPARE(btExit->text(), exitCaption);
        QCOMPARE(status->currentMessage(), abortedStatus);
        QCOMPARE(logTexts(m_site.log()), startedLog);
        QCOMPARE(hand.boxes.size(), 0);
        QCOMPARE(QFileInfo(m_site.installer()).size(), qint64(part));

        QStringList logAtBox;
        hand.beforeAnswer = [&](const SeenBox &) {
            logAtBox = logTexts(m_site.log());
            QVERIFY(saveScreenshot(window, prefix + QStringLiteral("done")));
        };
        btUpdate->click();
        QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), kBound);
        QCOMPARE(logAtBox, installedLog);
        QCOMPARE(installerRequests, 2);
        QCOMPARE(readFile(m_site.record()), m_site.installerRun());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_site.marker()), kBound);
    }

    // Closed through its system menu while the file comes: the download stops as with
    // "Прервать", and the window goes.
    void closeWhileDownloading()
    {
        LocalHttpServer server([&](const HttpRequest &) {
            return HttpReply{HttpReply::Action::Answer, okHead(m_installer.size()) + m_installer.left(1000)};
        });
        TfmMain window(
            arguments(m_site.folder(), server.url(QStringLiteral("/vaskrel.run")).toString(), updater::ru));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        BoxHand hand;
        control<QPushButton>(window, "btUpdate")->click();
        QTRY_COMPARE_WITH_TIMEOUT(control<QProgressBar>(window, "prbDownload")->value(), 1000, kBound);

        QVERIFY(window.close());
        QVERIFY(!window.isVisible());
        QVERIFY(!window.Downloading());
        QCOMPARE(logTexts(m_site.log()), QStringList{"Начато получение обновления"});
        QCOMPARE(hand.boxes.size(), 0);
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(QFileInfo(m_site.installer()).size(), qint64(1000));
        QVERIFY(!QFile::exists(m_site.record()));
    }

    // Through the proxy of the command line with Basic authentication; without one, straight to
    // the server whatever proxy the application has.
    void proxy_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("installs");
        QTest::newRow("right credentials") << "proxy"
                                           << "ivanov"
                                           << "пароль 1" << true;
        QTest::newRow("wrong password") << "proxy"
                                        << "ivanov"
                                        << "wrong" << false;
        QTest::newRow("no proxy: direct connection") << ""
                                                     << ""
                                                     << "" << true;
    }

    void proxy()
    {
        QFETCH(QString, server);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, installs);

        const QByteArray expected = "Basic " + QByteArray("ivanov:пароль 1").toBase64();
        LocalHttpServer proxy([&](const HttpRequest &request) {
            if (request.header("Proxy-Authorization") != expected)
                return HttpReply::answer(407, "Proxy Authentication Required", {},
                                         {{"Proxy-Authenticate", "Basic realm=\"corp\""}}, "text/plain");
            return files(request);
        });
        LocalHttpServer direct([&](const HttpRequest &request) { return files(request); });

        updater::TArguments args;
        if (server.isEmpty()) {
            args = arguments(m_site.folder(), direct.url(QStringLiteral("/vaskrel.run")).toString(),
                             updater::ru);
            // A proxy the application would use is none of the updater's.
            QNetworkProxy::setApplicationProxy(
                QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.port()));
        } else {
            args = arguments(m_site.folder(), QStringLiteral("http://updates.orvu.invalid/vaskrel.run"),
                             updater::ru);
            args.ProxyServer = QStringLiteral("127.0.0.1");
            args.ProxyPort = proxy.port();
            args.ProxyUser = user;
            args.ProxyPass = password;
        }
        const auto restore = qScopeGuard([] { QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy); });

        TfmMain window(args);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        BoxHand hand;
        QStringList logAtBox;
        QString statusAtBox;
        hand.beforeAnswer = [&](const SeenBox &) {
            logAtBox = logTexts(m_site.log());
            statusAtBox = control<QStatusBar>(window, "stbState")->currentMessage();
        };
        control<QPushButton>(window, "btUpdate")->click();
        if (!installs) {
            checkDownloadError(window, hand, 0);
            QVERIFY(!proxy.requests().isEmpty());
            for (const HttpRequest &request : proxy.requests())
                QCOMPARE(request.target, QByteArray("http://updates.orvu.invalid/vaskrel.run"));
            return;
        }
        checkInstalled(window, hand, logAtBox, statusAtBox);
        // A client may ask again on a fresh connection when a kept-alive one went stale.
        const auto targets = [](const LocalHttpServer &one) {
            QStringList asked;
            for (const HttpRequest &request : one.requests())
                asked << QString::fromLatin1(request.target);
            asked.removeDuplicates();
            return asked;
        };
        if (server.isEmpty()) {
            QCOMPARE(proxy.requests().size(), 0);
            QCOMPARE(targets(direct), QStringList({"/vaskrel.run", "/vaskrel.run.p7s"}));
            return;
        }
        QCOMPARE(targets(proxy), QStringList({"http://updates.orvu.invalid/vaskrel.run",
                                              "http://updates.orvu.invalid/vaskrel.run.p7s"}));
        for (const HttpRequest &request : proxy.requests())
            QCOMPARE(request.header("Proxy-Authorization"), expected);
    }
};

QTEST_MAIN(TestDownload)
#include "test_download.moc"
