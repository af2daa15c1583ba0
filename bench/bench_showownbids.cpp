// «Показать (обновить) мои заявки» on 50 000 bids of one session: the data module's own-bids
// dataset fetched from the sandbox until the rows are in the grid's model, against posting the
// very same SOAP request with a plain HTTP client (Qt's network access alone) and reading the
// answer whole, in the same run against the same sandbox. Target: at most 1.5 times.
//
// The request is the client's own: its first fetch goes through a relay on loopback that keeps
// the bytes it passes on.

#include "sandboxprocess.h"

#include "grid/gridmodel.h"
#include "tradingservice/dmoduleinit.h"
#include "workspace/ownbids/ownbidstab.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdio>
#include <limits>
#include <memory>

using namespace tradingservice;

namespace {

constexpr int kBids = 50000;
// Each fetch of 50 000 bids takes seconds: few runs, the client's and the plain ones alternating
// so that both meet the same load of a shared machine.
constexpr int kRepetitions = 2;
// The demo trader, his firm and the current session of the sandbox's data.
constexpr int kTrader = 2001;
constexpr int kFirm = 1001;
constexpr int kSession = 5101;
const char *const kSessionDate = "22.12.2026";

template <typename Work> double seconds(Work work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e9;
}

[[noreturn]] void fail(const QString &what)
{
    std::fprintf(stderr, "bench_showownbids: %s\n", qPrintable(what));
    std::exit(1);
}

// Copies one own bid of the trader in the session until the session holds kBids of his.
int fillOwnBids(const QString &databasePath)
{
    int count = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
        db.setDatabaseName(databasePath);
        if (!db.open())
            fail(db.lastError().text());
        QSqlQuery q(db);
        const auto exec = [&q](const QString &sql) {
            if (!q.exec(sql))
                fail(sql + QStringLiteral(": ") + q.lastError().text());
        };
        QStringList columns;
        exec(QStringLiteral("PRAGMA table_info(bids)"));
        while (q.next()) {
            if (q.value(1).toString() != QLatin1String("id_good"))
                columns.append(q.value(1).toString());
        }
        const QString own =
            QStringLiteral("id_session = %1 AND id_saler = %2 AND is_off = 0").arg(kSession).arg(kFirm);
        exec(QStringLiteral(
                 "SELECT id_good, (SELECT COUNT(*) FROM bids WHERE %1), (SELECT MAX(id_good) FROM bids) "
                 "FROM bids WHERE %1 ORDER BY id_good LIMIT 1")
                 .arg(own));
        if (!q.next())
            fail(QStringLiteral("no own bid of the demo trader in session %1").arg(kSession));
        const qint64 model = q.value(0).toLongLong();
        const int missing = kBids - q.value(1).toInt();
        const qint64 firstId = q.value(2).toLongLong() + 1;
        exec(QStringLiteral("BEGIN"));
        exec(QStringLiteral(
                 "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < %1) "
                 "INSERT INTO bids (id_good, %2) SELECT %3 + n.i, %2 FROM n, bids WHERE bids.id_good = %4")
                 .arg(missing)
                 .arg(columns.join(QStringLiteral(", ")))
                 .arg(firstId)
                 .arg(model));
        exec(QStringLiteral("COMMIT"));
        exec(QStringLiteral("SELECT COUNT(*) FROM bids WHERE %1").arg(own));
        q.next();
        count = q.value(0).toInt();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench"));
    return count;
}

// Passes connections on to the sandbox and keeps what the clients sent.
class Relay {
public:
    explicit Relay(quint16 upstreamPort) : m_upstreamPort(upstreamPort)
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] { accept(); });
        m_server.listen(QHostAddress::LocalHost);
    }
    quint16 port() const { return m_server.serverPort(); }
    const QByteArray &sent() const { return m_sent; }

private:
    void accept()
    {
        while (QTcpSocket *client = m_server.nextPendingConnection()) {
            auto *upstream = new QTcpSocket(client);
            QObject::connect(client, &QTcpSocket::readyRead, [this, client, upstream] {
                const QByteArray bytes = client->readAll();
                m_sent += bytes;
                upstream->write(bytes);
            });
            QObject::connect(upstream, &QTcpSocket::readyRead,
                             [client, upstream] { client->write(upstream->readAll()); });
            QObject::connect(upstream, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
            QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
            upstream->connectToHost(QHostAddress::LocalHost, m_upstreamPort);
            upstream->waitForConnected(10000);
        }
    }

    quint16 m_upstreamPort;
    QTcpServer m_server;
    QByteArray m_sent;
};

struct Request {
    QByteArray soapAction;
    QByteArray contentType;
    QByteArray body;
};

// The first request of the bytes a client sent: its SOAPAction, Content-Type and body.
Request firstRequest(const QByteArray &sent)
{
    const qsizetype end = sent.indexOf("\r\n\r\n");
    if (end < 0)
        fail(QStringLiteral("the relay saw no request"));
    Request r;
    qsizetype length = -1;
    for (const QByteArray &line : sent.left(end).split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "soapaction")
            r.soapAction = value;
        else if (name == "content-type")
            r.contentType = value;
        else if (name == "content-length")
            length = value.toLongLong();
    }
    if (length < 0 || sent.size() < end + 4 + length)
        fail(QStringLiteral("the relay saw no whole request"));
    r.body = sent.mid(end + 4, length);
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    SandboxProcess sandbox;
    if (!sandbox.isRunning())
        fail(sandbox.errorText());
    const int bids = fillOwnBids(sandbox.databasePath());
    if (bids != kBids)
        fail(QStringLiteral("the session holds %1 own bids, not %2").arg(bids).arg(kBids));

    // The owner data of «Показать»: the trader, no good or subgroup chosen, the session and its date.
    TDModuleInitF dm;
    dm.id_trader = QString::number(kTrader);
    dm.wsIdgood = QStringLiteral("0");
    dm.wsIdSubGroup = QStringLiteral("0");
    dm.id_session = QString::number(kSession);
    dm.date1 = QString::fromLatin1(kSessionDate);
    ClientDataSet *ownBids = dm.ClientDataSetOLDZAJAV;
    grid::GridModel model(ownBids);
    model.setColumns(workspace::ownBidColumns());
    model.setTickColumn(QStringLiteral("is_active"), 0, 1);

    const auto show = [&] {
        ownBids->close();
        ownBids->open();
        if (model.rowCount() != kBids)
            fail(QStringLiteral("the grid shows %1 rows, not %2").arg(model.rowCount()).arg(kBids));
    };

    // Once through the relay, to have the request's bytes.
    Relay relay(sandbox.port());
    QUrl viaRelay = sandbox.baseUrl();
    viaRelay.setPort(relay.port());
    dm.setBasePath(viaRelay);
    show();
    const Request request = firstRequest(relay.sent());
    dm.setBasePath(sandbox.baseUrl());

    // The same request with Qt's network access alone.
    QNetworkAccessManager network;
    QUrl url = sandbox.baseUrl();
    const QByteArray sentLine = relay.sent().left(relay.sent().indexOf("\r\n"));
    url.setPath(QString::fromLatin1(sentLine.split(' ').value(1)));
    qint64 answerBytes = 0;
    const auto plain = [&] {
        QNetworkRequest post(url);
        post.setHeader(QNetworkRequest::ContentTypeHeader, request.contentType);
        post.setRawHeader("SOAPAction", request.soapAction);
        std::unique_ptr<QNetworkReply> reply(network.post(post, request.body));
        QEventLoop loop;
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        const QByteArray answer = reply->readAll();
        if (reply->error() != QNetworkReply::NoError)
            fail(reply->errorString());
        answerBytes = answer.size();
    };
    double clientSeconds = std::numeric_limits<double>::max();
    double referenceSeconds = std::numeric_limits<double>::max();
    for (int i = 0; i < kRepetitions; ++i) {
        clientSeconds = std::min(clientSeconds, seconds(show));
        referenceSeconds = std::min(referenceSeconds, seconds(plain));
    }

    std::printf("own bids: %d of one session; request %lld bytes, answer %.1f MB\n", kBids,
                qlonglong(request.body.size()), answerBytes / 1e6);
    std::printf("«Показать» until the rows are in the grid's model: %.1f ms\n", clientSeconds * 1e3);
    std::printf("the same request with QNetworkAccessManager alone: %.1f ms\n", referenceSeconds * 1e3);
    std::printf("client / plain HTTP (target: at most 1.5)\n");
    std::printf("ratio: %.2f\n", clientSeconds / referenceSeconds);
    return 0;
}
