// orvu-sandbox: the exchange operator's servers on loopback, over an SQLite database.
//   orvu-sandbox --listen 127.0.0.1:PORT --data DIR [--fail-status PATH=CODE]... [--drop PATH]...
//                [--drop-after-call PATH]... [--lenient] [--hold PATH]...
//                [--idle-timeout SECONDS] [--max-connections N] [--crypto-port PORT|off]
//                [--card-reader-port PORT] [--card-reader-code CODE]... [--demo-key-store DIR]
//                [--tls-cert FILE --tls-key FILE [--tls-chain FILE]] [--update-package FILE]
// Exit codes: 1 for a wrong argument or a database that cannot be used, 2 for a certificate or
// key that cannot be used (both before listening).

#include "sandbox/cardreader.h"
#include "sandbox/cryptoservice.h"
#include "sandbox/cryptoservicekeys.h"
#include "sandbox/database.h"
#include "sandbox/server.h"
#include "sandbox/signincertificates.h"
#include "sandbox/tlsfiles.h"
#include "sandbox/updatepackage.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// How long a stop waits for the calls in progress before the program ends without them.
constexpr int kStopWaitMs = 5000;

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

// A certificate or key that cannot be used.
constexpr int kTlsFailure = 2;

[[noreturn]] void die(const QString &message, int exitCode = 1)
{
    std::fprintf(stderr, "orvu-sandbox: %s\n", message.toLocal8Bit().constData());
    std::exit(exitCode);
}

// "127.0.0.1:8080", "[::1]:8080" or "localhost:8080"; only loopback addresses are served.
std::pair<QHostAddress, quint16> parseListen(const QString &text)
{
    const qsizetype colon = text.lastIndexOf(u':');
    if (colon <= 0)
        die(QStringLiteral("Неверный адрес --listen «%1»: ожидается АДРЕС:ПОРТ.").arg(text));
    QString host = text.left(colon);
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    bool ok = false;
    const uint port = text.mid(colon + 1).toUInt(&ok);
    if (!ok || port > 65535)
        die(QStringLiteral("Неверный порт в --listen «%1».").arg(text));
    const QHostAddress address =
        host == u"localhost" ? QHostAddress(QHostAddress::LocalHost) : QHostAddress(host);
    if (address.isNull())
        die(QStringLiteral("Неверный адрес в --listen «%1».").arg(text));
    if (!address.isLoopback())
        die(QStringLiteral(
                "Адрес %1 не является локальным (loopback): песочница слушает только 127.0.0.1 или ::1.")
                .arg(address.toString()));
    return {address, quint16(port)};
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvu-sandbox"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Заменитель серверов ОРВУ на локальном адресе."));
    parser.addHelpOption();
    const QCommandLineOption listenOption(
        QStringLiteral("listen"), QStringLiteral("Адрес и порт (127.0.0.1:ПОРТ; 0 — любой свободный)."),
        QStringLiteral("address:port"));
    const QCommandLineOption dataOption(QStringLiteral("data"), QStringLiteral("Папка базы данных."),
                                        QStringLiteral("dir"));
    const QCommandLineOption failOption(
        QStringLiteral("fail-status"),
        QStringLiteral("Отвечать на запросы к пути PATH ошибкой HTTP CODE (можно повторять), например "
                       "/scripts/PathLoaderSrv.dll/soap/IPathLoaderSrv=503."),
        QStringLiteral("PATH=CODE"));
    const QCommandLineOption dropOption(
        QStringLiteral("drop"),
        QStringLiteral("Закрывать соединение без ответа на запросы к пути PATH (можно повторять). "
                       "Те же правила во время работы: таблица http_faults(path, status, remaining) базы, "
                       "status 0 — закрыть соединение, remaining — сколько раз (NULL — всегда)."),
        QStringLiteral("PATH"));
    const QCommandLineOption lenientOption(
        QStringLiteral("lenient"),
        QStringLiteral("Принимать данные владельца наборов и параметры операций торговой системы в любом "
                       "читаемом виде. Без этого ключа вызов, отличающийся по форме от того, что посылает "
                       "клиент, получает ошибку SOAP с описанием отличия."));
    const QCommandLineOption holdOption(
        QStringLiteral("hold"),
        QStringLiteral("Для проверок: записывать вызовы к пути PATH в журнал и не отвечать на них, пока "
                       "песочница работает (можно повторять)."),
        QStringLiteral("PATH"));
    parser.addOption(listenOption);
    parser.addOption(lenientOption);
    parser.addOption(dataOption);
    parser.addOption(failOption);
    const QCommandLineOption dropAfterCallOption(
        QStringLiteral("drop-after-call"),
        QStringLiteral("Читать запрос к пути PATH целиком, записывать вызов в журнал и закрывать соединение "
                       "без ответа (можно повторять; в таблице http_faults — status -1)."),
        QStringLiteral("PATH"));
    const QCommandLineOption idleOption(
        QStringLiteral("idle-timeout"),
        QStringLiteral("Закрывать соединение, не приславшее полного запроса за SECONDS секунд после "
                       "открытия или последнего ответа (по умолчанию %1; можно дробное число).")
            .arg(sandbox::HttpServer::kDefaultIdleTimeoutMs / 1000),
        QStringLiteral("SECONDS"));
    const QCommandLineOption maxConnectionsOption(
        QStringLiteral("max-connections"),
        QStringLiteral("Не более N открытых соединений; остальные ждут в очереди (по умолчанию — по "
                       "пределу открытых файлов процесса: сейчас %1).")
            .arg(sandbox::HttpServer::defaultMaxConnections()),
        QStringLiteral("N"));
    const QCommandLineOption tlsCertOption(
        QStringLiteral("tls-cert"),
        QStringLiteral(
            "Отвечать по HTTPS с сертификатом сервера из файла FILE (PEM; сертификаты после первого — "
            "его цепочка). Нужен вместе с --tls-key."),
        QStringLiteral("FILE"));
    const QCommandLineOption tlsKeyOption(
        QStringLiteral("tls-key"),
        QStringLiteral("Закрытый ключ сертификата сервера (PEM, RSA, EC или DSA, без пароля)."),
        QStringLiteral("FILE"));
    const QCommandLineOption tlsChainOption(
        QStringLiteral("tls-chain"),
        QStringLiteral("Промежуточные сертификаты, которые сервер посылает вслед за своим (PEM)."),
        QStringLiteral("FILE"));
    parser.addOption(dropOption);
    parser.addOption(dropAfterCallOption);
    parser.addOption(holdOption);
    parser.addOption(idleOption);
    parser.addOption(maxConnectionsOption);
    // The ID card's local card reader, on the address of --listen.
    const QCommandLineOption cardReaderPortOption(
        QStringLiteral("card-reader-port"),
        QStringLiteral("Порт считывателя идентификационных карт (путь /sign_kta_cms; по умолчанию %1, если "
                       "он свободен; 0 — любой свободный).")
            .arg(sandbox::CardReader::kDefaultPort),
        QStringLiteral("PORT"));
    const QCommandLineOption cardReaderCodeOption(
        QStringLiteral("card-reader-code"),
        QStringLiteral(
            "Код результата, которым считыватель отвечает на подписание (можно повторять: коды по "
            "очереди, последний — на все дальнейшие вызовы; %1 — подписать; без ключа — подписывать "
            "всегда).")
            .arg(sandbox::CardReader::kSuccess),
        QStringLiteral("CODE"));
    parser.addOption(cardReaderPortOption);
    parser.addOption(cardReaderCodeOption);
    parser.addOption(tlsCertOption);
    parser.addOption(tlsKeyOption);
    parser.addOption(tlsChainOption);
    // The crypto service (its own block: see sandbox/cryptoservice.h).
    const QCommandLineOption cryptoPortOption(
        QStringLiteral("crypto-port"),
        QStringLiteral(
            "Порт службы криптографии на 127.0.0.1 (по умолчанию %1; 0 — любой свободный; off — не "
            "запускать). Ключи — в папке ДАННЫЕ/cryptoservice, пароли — в таблице settings.")
            .arg(sandbox::CryptoService::kDefaultPort),
        QStringLiteral("port"));
    parser.addOption(cryptoPortOption);
    const QCommandLineOption demoKeyStoreOption(
        QStringLiteral("demo-key-store"),
        QStringLiteral(
            "Папка ключей пользователя: положить в неё демо-контейнер PKCS#12 трейдера %1, если его "
            "там нет (пароль %2), и зарегистрировать его сертификат для входа по ЭЦП.")
            .arg(sandbox::kDemoKeyTrader)
            .arg(QString::fromLatin1(sandbox::kDemoKeyPassword)),
        QStringLiteral("DIR"));
    parser.addOption(demoKeyStoreOption);
    const QCommandLineOption updatePackageOption(
        QStringLiteral("update-package"),
        QStringLiteral("Пакет установки клиента (packaging/makepackage.sh): служба обновлений предлагает "
                       "его версию как последнюю, а ссылка для загрузки отдаёт этот файл (и FILE.p7s рядом "
                       "с ним, если он есть). Файл читается один раз при запуске."),
        QStringLiteral("FILE"));
    parser.addOption(updatePackageOption);
    parser.process(app);
    if (!parser.isSet(listenOption) || !parser.isSet(dataOption))
        die(QStringLiteral("Укажите --listen 127.0.0.1:ПОРТ и --data ПАПКА."));
    const auto [address, port] = parseListen(parser.value(listenOption));
    const QString dataDir = parser.value(dataOption);

    QList<std::pair<QString, int>> faults;
    for (const QString &rule : parser.values(failOption)) {
        const qsizetype eq = rule.lastIndexOf(u'=');
        bool ok = false;
        const int status = eq > 0 ? rule.mid(eq + 1).toInt(&ok) : 0;
        if (!ok || status < 100 || status > 599 || !rule.startsWith(u'/'))
            die(QStringLiteral("Неверное правило --fail-status «%1»: ожидается /ПУТЬ=КОД (100–599).")
                    .arg(rule));
        faults.append({rule.left(eq), status});
    }
    for (const QString &path : parser.values(dropOption)) {
        if (!path.startsWith(u'/'))
            die(QStringLiteral("Неверный путь --drop «%1»: ожидается /ПУТЬ.").arg(path));
        faults.append({path, 0});
    }
    for (const QString &path : parser.values(dropAfterCallOption)) {
        if (!path.startsWith(u'/'))
            die(QStringLiteral("Неверный путь --drop-after-call «%1»: ожидается /ПУТЬ.").arg(path));
        faults.append({path, sandbox::Server::kDropAfterCall});
    }
    int idleTimeoutMs = sandbox::HttpServer::kDefaultIdleTimeoutMs;
    if (parser.isSet(idleOption)) {
        bool ok = false;
        const double seconds = parser.value(idleOption).toDouble(&ok);
        if (!ok || seconds < 0.01 || seconds > 86400)
            die(QStringLiteral(
                    "Неверное значение --idle-timeout «%1»: ожидается число секунд от 0,01 до 86400.")
                    .arg(parser.value(idleOption)));
        idleTimeoutMs = int(seconds * 1000);
    }
    int maxConnections = 0;
    if (parser.isSet(maxConnectionsOption)) {
        bool ok = false;
        maxConnections = parser.value(maxConnectionsOption).toInt(&ok);
        if (!ok || maxConnections < 1)
            die(QStringLiteral("Неверное значение --max-connections «%1»: ожидается целое число больше нуля.")
                    .arg(parser.value(maxConnectionsOption)));
    }
    // Certificate and key are read before anything else is prepared, so that a wrong file
    // leaves nothing behind.
    std::optional<QSslConfiguration> tls;
    if (parser.isSet(tlsCertOption) || parser.isSet(tlsKeyOption) || parser.isSet(tlsChainOption)) {
        if (!parser.isSet(tlsCertOption) || !parser.isSet(tlsKeyOption))
            die(QStringLiteral("Для HTTPS укажите и --tls-cert ФАЙЛ, и --tls-key ФАЙЛ."), kTlsFailure);
        try {
            tls = sandbox::loadTlsConfiguration(parser.value(tlsCertOption), parser.value(tlsKeyOption),
                                                parser.value(tlsChainOption));
        } catch (const sandbox::SandboxError &e) {
            die(e.message(), kTlsFailure);
        }
    }
    // The crypto service: none for "off"; a default port that is taken is no reason to stop.
    bool cryptoEnabled = true;
    quint16 cryptoPort = sandbox::CryptoService::kDefaultPort;
    if (parser.isSet(cryptoPortOption)) {
        bool ok = false;
        const QString text = parser.value(cryptoPortOption);
        const uint value = text.toUInt(&ok);
        if (text == u"off")
            cryptoEnabled = false;
        else if (!ok || value > 65535)
            die(QStringLiteral("Неверное значение --crypto-port «%1»: ожидается порт 0–65535 или off.")
                    .arg(text));
        else
            cryptoPort = quint16(value);
    }
    std::optional<sandbox::UpdatePackage> updatePackage;
    if (parser.isSet(updatePackageOption)) {
        try {
            updatePackage = sandbox::readUpdatePackage(parser.value(updatePackageOption));
        } catch (const sandbox::SandboxError &e) {
            die(e.message());
        }
    }
    const QStringList holds = parser.values(holdOption);
    for (const QString &path : holds) {
        if (!path.startsWith(u'/'))
            die(QStringLiteral("Неверный путь --hold «%1»: ожидается /ПУТЬ.").arg(path));
    }

    quint16 cardReaderPort = sandbox::CardReader::kDefaultPort;
    if (parser.isSet(cardReaderPortOption)) {
        bool ok = false;
        const uint value = parser.value(cardReaderPortOption).toUInt(&ok);
        if (!ok || value > 65535)
            die(QStringLiteral("Неверный порт --card-reader-port «%1».")
                    .arg(parser.value(cardReaderPortOption)));
        cardReaderPort = quint16(value);
    }
    QList<int> cardReaderCodes;
    for (const QString &text : parser.values(cardReaderCodeOption)) {
        bool ok = false;
        cardReaderCodes.append(text.toInt(&ok));
        if (!ok)
            die(QStringLiteral("Неверный код --card-reader-code «%1»: ожидается целое число.").arg(text));
    }

    try {
        sandbox::prepareDatabase(dataDir);
        sandbox::prepareServerTables(dataDir);
        if (parser.isSet(demoKeyStoreOption))
            sandbox::registerSigninCertificate(
                dataDir, sandbox::ensureDemoKeyStore(parser.value(demoKeyStoreOption)),
                sandbox::kDemoKeyTrader, QStringLiteral("демо-контейнер PKCS#12"));
    } catch (const sandbox::SandboxError &e) {
        die(e.message());
    }

    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        die(QStringLiteral("Не удалось подготовить обработку сигналов."));
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    int result = 0;
    {
        sandbox::Server server(dataDir);
        for (const auto &[path, status] : faults)
            server.addFault(path, status);
        server.setStrict(!parser.isSet(lenientOption));
        server.setIdleTimeout(idleTimeoutMs);
        server.setMaxConnections(maxConnections);
        for (const QString &path : holds)
            server.addHold(path);
        if (updatePackage)
            server.setUpdatePackage(sandbox::kClientSoftwareId, *updatePackage);
        if (tls)
            server.setTlsConfiguration(*tls);
        if (!server.listen(address, port))
            die(QStringLiteral("Не удалось слушать %1:%2: %3")
                    .arg(address.toString())
                    .arg(port)
                    .arg(server.errorString()));
        const QString shown = address.protocol() == QAbstractSocket::IPv6Protocol
                                  ? QStringLiteral("[%1]").arg(address.toString())
                                  : address.toString();
        // The card reader is announced before the servers' line, which tells that all are ready.
        // Its default port may be taken (another sandbox): the sandbox then runs without it.
        std::unique_ptr<sandbox::CardReader> cardReader;
        try {
            cardReader = std::make_unique<sandbox::CardReader>(dataDir);
        } catch (const sandbox::SandboxError &e) {
            die(e.message());
        }
        try {
            sandbox::registerSigninCertificate(dataDir, cardReader->certificateDer(), sandbox::kIdCardTrader,
                                               QStringLiteral("идентификационная карта считывателя"));
        } catch (const sandbox::SandboxError &e) {
            die(e.message());
        }
        cardReader->setResultCodes(cardReaderCodes);
        cardReader->setIdleTimeout(idleTimeoutMs);
        cardReader->setMaxConnections(maxConnections);
        if (cardReader->listen(address, cardReaderPort)) {
            std::printf("orvu-sandbox card reader on %s:%u\n", shown.toUtf8().constData(),
                        unsigned(cardReader->port()));
        } else if (parser.isSet(cardReaderPortOption)) {
            die(QStringLiteral("Не удалось слушать %1:%2 (считыватель карт): %3")
                    .arg(address.toString())
                    .arg(cardReaderPort)
                    .arg(cardReader->errorString()));
        } else {
            std::fprintf(
                stderr, "orvu-sandbox: %s\n",
                QStringLiteral("порт %1 занят: считыватель карт не запущен (см. --card-reader-port).")
                    .arg(cardReaderPort)
                    .toLocal8Bit()
                    .constData());
            cardReader.reset();
        }
        std::printf("orvu-sandbox listening on %s:%u%s\n", shown.toUtf8().constData(),
                    unsigned(server.port()), tls ? " (https)" : "");
        std::fflush(stdout);
        std::unique_ptr<sandbox::CryptoService> crypto;
        if (cryptoEnabled) {
            crypto = std::make_unique<sandbox::CryptoService>(dataDir);
            try {
                if (crypto->listen(QHostAddress(QHostAddress::LocalHost), cryptoPort)) {
                    const QList<QByteArray> signers = crypto->keys()->signerCertificates();
                    const QStringList names = sandbox::CryptoKeyStore::signerNames();
                    for (qsizetype i = 0;
                         i < signers.size() && i < qsizetype(std::size(sandbox::kCryptoSignerTraders)); ++i)
                        sandbox::registerSigninCertificate(
                            dataDir, signers[i], sandbox::kCryptoSignerTraders[i],
                            QStringLiteral("служба криптографии: ") + names.value(i));
                    std::printf("orvu-sandbox crypto service on 127.0.0.1:%u\n", unsigned(crypto->port()));
                    std::fflush(stdout);
                } else if (parser.isSet(cryptoPortOption)) {
                    die(QStringLiteral("Служба криптографии не может слушать 127.0.0.1:%1: %2")
                            .arg(cryptoPort)
                            .arg(crypto->errorString()));
                } else {
                    std::fprintf(stderr, "orvu-sandbox: %s\n",
                                 QStringLiteral("служба криптографии не запущена: порт %1 занят (%2).")
                                     .arg(cryptoPort)
                                     .arg(crypto->errorString())
                                     .toLocal8Bit()
                                     .constData());
                    crypto.reset();
                }
            } catch (const sandbox::SandboxError &e) {
                die(e.message());
            }
        }
        result = app.exec();
        crypto.reset();
        // A call that does not end must not keep the program from ending: after a while the
        // program ends without it (the database stays consistent; the call is not answered).
        if (!server.stop(kStopWaitMs)) {
            std::fprintf(stderr, "orvu-sandbox: %s\n",
                         QStringLiteral("вызовы, не завершившиеся за %1 с, прерваны при остановке.")
                             .arg(kStopWaitMs / 1000)
                             .toLocal8Bit()
                             .constData());
            std::fflush(stdout);
            std::_Exit(result);
        }
    }
    return result;
}
