// The locator worker against the sandbox speaking TLS: the client's certificate checks on its
// own calls, and the scheme of the paths the locator hands out.

#include "locator/pathloader.h"
#include "locator/pathloaderthread.h"

#include "platform/serviceworker.h"
#include "sandboxprocess.h"
#include "testcertificates.h"

#include <QScopeGuard>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTest>

using namespace locator;

namespace {

const QString kLocatorPath = QStringLiteral("/scripts/PathLoaderSrv.dll");
const QStringList kLoopbackNames{QStringLiteral("localhost"), QStringLiteral("127.0.0.1")};

struct Located {
    QString paths;
    QString error; // empty: the locator answered
    int code = 0;
};

// One series of attempts of the locator worker, on this thread, at the sandbox's locator.
Located locate(const QUrl &base, const QString &menuId = {})
{
    const PathLoaderInputs inputs{base.toString() + kLocatorPath, {}, kSoftwareID, menuId};
    Located located;
    try {
        located.paths = TPathLoaderThread::Run(inputs, located.code).Paths;
    } catch (const std::exception &e) {
        located.error = platform::errorText(e);
    }
    return located;
}

// The client's authorities with the test's own added (none when empty), as an installed one
// would be, until the guard goes.
auto trustAuthority(const QByteArray &certificatePem)
{
    const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
    if (!certificatePem.isEmpty()) {
        QSslConfiguration withAuthority = before;
        withAuthority.addCaCertificate(QSslCertificate(certificatePem));
        QSslConfiguration::setDefaultConfiguration(withAuthority);
    }
    return qScopeGuard([before] { QSslConfiguration::setDefaultConfiguration(before); });
}

QString repeated(const QString &path)
{
    return QStringList(4, path).join(u'\t');
}

} // namespace

class TestPathLoaderTls : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!QSslSocket::supportsSsl())
            QSKIP("no TLS backend");
    }

    // The client's own call to the sandbox over HTTPS: accepted when the sandbox's authority is
    // trusted, refused with the reason otherwise. The refusal is the last endpoint's failure,
    // so its text reaches the window as it is, with code 0.
    void certificateChecks_data()
    {
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("fromDays");
        QTest::addColumn<int>("toDays");
        QTest::addColumn<QString>("reason"); // empty: accepted
        QTest::newRow("trusted authority") << true << kLoopbackNames << -1 << 365 << QString();
        QTest::newRow("unknown authority") << false << kLoopbackNames << -1 << 365
                                           << "сертификат сервера выдан неизвестным удостоверяющим центром";
        QTest::newRow("another host's certificate")
            << true << QStringList{QStringLiteral("trading.example.test")} << -1 << 365
            << "сертификат сервера выдан для другого имени сервера";
        QTest::newRow("expired") << true << kLoopbackNames << -30 << -1
                                 << "срок действия сертификата сервера истёк";
    }

    void certificateChecks()
    {
        QFETCH(bool, trusted);
        QFETCH(QStringList, names);
        QFETCH(int, fromDays);
        QFETCH(int, toDays);
        QFETCH(QString, reason);
        const TestCertificate authority = makeTestAuthority(QStringLiteral("Тестовый УЦ песочницы"));
        SandboxProcess sandbox(SandboxTls(makeTestServerCertificate(authority, names, fromDays, toDays)));
        QVERIFY2(sandbox.isRunning(), qPrintable(sandbox.errorText()));
        const QUrl base = sandbox.baseUrl();
        QCOMPARE(base.scheme(), QStringLiteral("https"));

        const auto trust = trustAuthority(trusted ? authority.certificatePem : QByteArray());
        const Located located = locate(base);
        if (reason.isEmpty()) {
            QVERIFY2(located.error.isEmpty(), qPrintable(located.error));
            QCOMPARE(located.paths, repeated(QStringLiteral("https://127.0.0.1:%1").arg(sandbox.port())));
            return;
        }
        QCOMPARE(located.paths, QString());
        QCOMPARE(located.error, QStringLiteral("Ошибка защищённого соединения с сервером 127.0.0.1:%1: %2")
                                    .arg(sandbox.port())
                                    .arg(reason));
        QCOMPARE(located.code, 0);
    }

    // A server certificate signed by an intermediate authority: the client, trusting only the
    // root, accepts it when the sandbox sends the intermediate one along (--tls-chain).
    void intermediateAuthority_data()
    {
        QTest::addColumn<bool>("chainSent");
        QTest::newRow("chain sent") << true;
        QTest::newRow("chain not sent") << false;
    }

    void intermediateAuthority()
    {
        QFETCH(bool, chainSent);
        const TestCertificate root = makeTestAuthority(QStringLiteral("Корневой УЦ"));
        const TestCertificate intermediate =
            makeTestIntermediateAuthority(root, QStringLiteral("Выпускающий УЦ"));
        SandboxProcess sandbox(SandboxTls(makeTestServerCertificate(intermediate, kLoopbackNames),
                                          chainSent ? intermediate.certificatePem : QByteArray()));
        QVERIFY2(sandbox.isRunning(), qPrintable(sandbox.errorText()));
        const auto trust = trustAuthority(root.certificatePem);
        const Located located = locate(sandbox.baseUrl());
        if (chainSent) {
            QVERIFY2(located.error.isEmpty(), qPrintable(located.error));
            QCOMPARE(located.paths, repeated(QStringLiteral("https://127.0.0.1:%1").arg(sandbox.port())));
        } else {
            QCOMPARE(
                located.error,
                QStringLiteral("Ошибка защищённого соединения с сервером 127.0.0.1:%1: сертификат сервера "
                               "выдан неизвестным удостоверяющим центром")
                    .arg(sandbox.port()));
        }
    }

    // The paths point back at the sandbox with the scheme it speaks ({base}); paths written
    // with http stay http, and a plain sandbox is plain http throughout.
    void schemeOfThePaths_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::addColumn<QString>("menuId");
        QTest::addColumn<QString>("paths"); // {port}: the sandbox's port
        QTest::newRow("plain sandbox") << false << QString() << repeated("http://127.0.0.1:{port}");
        QTest::newRow("TLS sandbox") << true << QString() << repeated("https://127.0.0.1:{port}");
        QTest::newRow("TLS sandbox, paths written with http")
            << true << QStringLiteral("SEVERAL")
            << repeated("https://127.0.0.1:{port}") + '\n' + repeated("http://localhost:{port}") + '\n' +
                   repeated("http://127.0.0.1:{port}");
        QTest::newRow("plain sandbox, several")
            << false << QStringLiteral("SEVERAL")
            << repeated("http://127.0.0.1:{port}") + '\n' + repeated("http://localhost:{port}") + '\n' +
                   repeated("http://127.0.0.1:{port}");
    }

    void schemeOfThePaths()
    {
        QFETCH(bool, tls);
        QFETCH(QString, menuId);
        QFETCH(QString, paths);
        const TestCertificate authority = makeTestAuthority(QStringLiteral("Тестовый УЦ песочницы"));
        const auto sandbox = tls ? std::make_unique<SandboxProcess>(
                                       SandboxTls(makeTestServerCertificate(authority, kLoopbackNames)))
                                 : std::make_unique<SandboxProcess>();
        QVERIFY2(sandbox->isRunning(), qPrintable(sandbox->errorText()));
        const auto trust = trustAuthority(authority.certificatePem);
        const Located located = locate(sandbox->baseUrl(), menuId);
        QVERIFY2(located.error.isEmpty(), qPrintable(located.error));
        QCOMPARE(located.paths, paths.replace(QLatin1String("{port}"), QString::number(sandbox->port())));
    }

    // The client speaking plain http to the TLS sandbox (a path written with http for a server
    // that has since moved to https) is turned away at once, not left waiting.
    void plainHttpToTheTlsSandbox()
    {
        const TestCertificate authority = makeTestAuthority(QStringLiteral("Тестовый УЦ песочницы"));
        SandboxProcess sandbox(SandboxTls(makeTestServerCertificate(authority, kLoopbackNames)));
        QVERIFY2(sandbox.isRunning(), qPrintable(sandbox.errorText()));
        const Located located = locate(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(sandbox.port())));
        QCOMPARE(located.error, QStringLiteral("Соединение с сервером было сброшено"));
        QCOMPARE(located.code, 0);
    }
};

QTEST_MAIN(TestPathLoaderTls)
#include "test_pathloadertls.moc"
