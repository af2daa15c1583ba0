/*
 * Runs AppServerClient against local HTTP handlers that return canned SOAP answers, then decodes
 * the recorded requests to check what was sent. sample() supplies a two-row packet, which a test
 * writes as binary or XML and getRecordsAnswer() wraps as the return part of a SAS_GetRecords
 * response. resultForms_data() feeds resultForms() with answers that must end in two rows or in a
 * named exception. Tests that send requests start their own server and client and share only
 * m_transport, and a client call must finish before server.requests() is read.
 */
#include "datasettestutil.h"
#include "localhttpserver.h"

#include "soap/envelope.h"
#include "tradingservice/appserver.h"

#include <QTest>

using namespace tradingservice;
using namespace testutil;

namespace {

// Row 0, column 1 holds "Арматура", which fetchSendsGetRecords() reads back, so the Cyrillic text
// must survive the packet writer, the SOAP envelope and the reader.
DataPacket sample()
{
    return packet({field("ID_SUBGROUP", FieldKind::Int), field("NAME_SUBGROUP", FieldKind::WideString)},
                  {{1, "Арматура"}, {2, "Лист"}});
}

// RecsOut is 2 whatever the result holds, even for nil or garbage. A row count of 2 in a test
// therefore has to come from decoding the packet, and the error cases must fail despite RecsOut.
QByteArray getRecordsAnswer(const soap::Value &result)
{
    return soap::writeResponse(AppServerClient::kNamespace, QStringLiteral("SAS_GetRecords"),
                               {{QStringLiteral("return"), result},
                                {QStringLiteral("RecsOut"), soap::Value::integer(2)},
                                {QStringLiteral("Params"), soap::Value::nil()},
                                {QStringLiteral("OwnerData"), soap::Value::nil()}});
}

// Keeps the order of the parts in the message, so comparing the list with an expected one catches
// a missing, extra or misplaced parameter.
QStringList partNames(const soap::Message &m)
{
    QStringList names;
    for (const soap::Parameter &p : m.parts)
        names << p.name;
    return names;
}

} // namespace

// The dataset connection over a loopback HTTP server: what goes on the wire and how the
// variant that comes back is read.
class TestAppServer : public QObject {
    Q_OBJECT

    soap::Transport m_transport;

private slots:
    void fetchSendsGetRecords()
    {
        LocalHttpServer server([](const HttpRequest &) {
            return HttpReply::answer(
                200, "OK", getRecordsAnswer(AppServerClient::bytesVariant(writeBinaryPacket(sample()))));
        });
        QVERIFY(server.isListening());
        // The base path /ts/ becomes /ts/soap, the target checked below.
        AppServerClient client(m_transport, AppServerClient::urlFor(server.url(QStringLiteral("/ts/"))));

        const DataPacket p = client.fetch(QStringLiteral("DataSetProvGoods"), QStringLiteral("21;8"));
        QCOMPARE(p.rowCount(), 2);
        QCOMPARE(p.value(0, 1).toString(), QStringLiteral("Арматура"));

        // One fetch() must cost exactly one request. QCOMPARE leaves the test on a mismatch, so
        // first() below is not reached with an empty list.
        QCOMPARE(server.requests().size(), 1);
        const HttpRequest &req = server.requests().first();
        QCOMPARE(req.method, QByteArray("POST"));
        QCOMPARE(req.target, QByteArray("/ts/soap"));
        QCOMPARE(req.header("SOAPAction"),
                 QByteArray("\"http://www.borland.com/namespaces/Types-IAppServerSOAP\""));
        const soap::Message m = soap::readRequest(req.body);
        QCOMPARE(m.ns, QStringLiteral("http://www.borland.com/namespaces/Types"));
        QCOMPARE(m.operation, QStringLiteral("SAS_GetRecords"));
        QCOMPARE(partNames(m),
                 (QStringList{"ProviderName", "Count", "Options", "CommandText", "Params", "OwnerData"}));
        QCOMPARE(m.part(QStringLiteral("ProviderName")).toString(), QStringLiteral("DataSetProvGoods"));
        // The caller passes only a provider name and owner data; fetch() itself fills in Count -1,
        // Options 1, an empty CommandText and nil Params.
        QCOMPARE(m.part(QStringLiteral("Count")).toInt(), -1);
        QCOMPARE(m.part(QStringLiteral("Options")).toInt(), 1);
        // QString equality treats null and empty as the same, so this check does not tell the two
        // apart.
        QCOMPARE(m.part(QStringLiteral("CommandText")).toString(), QString());
        QVERIFY(m.part(QStringLiteral("Params")).isNil());
        QCOMPARE(m.part(QStringLiteral("OwnerData")).toString(), QStringLiteral("21;8"));
        // OwnerData travels as a variant, so its declared type is checked along with its text.
        QCOMPARE(m.part(QStringLiteral("OwnerData")).type(),
                 (soap::QName{soap::kXsdNs, QStringLiteral("string")}));
    }

    void xmlPacketsAndNoOwnerData()
    {
        LocalHttpServer server([](const HttpRequest &) {
            return HttpReply::answer(
                200, "OK",
                getRecordsAnswer(soap::Value::string(QString::fromUtf8(writeXmlPacket(sample())))));
        });
        // The XML packet arrives here as a string value, while the "xml bytes" row of
        // resultForms_data() sends it as bytes; fetch() must read both.
        AppServerClient client(m_transport, AppServerClient::urlFor(server.url()));
        client.setXmlPackets(true);
        QCOMPARE(client.fetch(QStringLiteral("DataSetProviderFinance"), std::nullopt).rowCount(), 2);
        const soap::Message m = soap::readRequest(server.requests().first().body);
        // setXmlPackets(true) adds 4 and 8 to the 1 sent by default, giving 13.
        QCOMPARE(m.part(QStringLiteral("Options")).toInt(), 1 | 4 | 8);
        // std::nullopt as owner data still produces a readable request, with OwnerData nil rather
        // than an empty string.
        QVERIFY(m.part(QStringLiteral("OwnerData")).isNil());
    }

    void resultForms_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error"); // empty: two rows expected

        QTest::newRow("binary bytes")
            << getRecordsAnswer(AppServerClient::bytesVariant(writeBinaryPacket(sample()))) << 200 << "";
        // resultForms() does not call setXmlPackets(), yet this row must give two rows: the packet
        // format is recognised from the answer, not from what the client asked for.
        QTest::newRow("xml bytes") << getRecordsAnswer(soap::Value::bytes(writeXmlPacket(sample()))) << 200
                                   << "";
        QTest::newRow("nil") << getRecordsAnswer(soap::Value::nil()) << 200 << "PacketError";
        QTest::newRow("empty string")
            << getRecordsAnswer(soap::Value::string(QString())) << 200 << "PacketError";
        QTest::newRow("record") << getRecordsAnswer(soap::Value::structure(
                                       {QStringLiteral("urn:x"), QStringLiteral("T")},
                                       {{QStringLiteral("a"), soap::Value::integer(1)}}))
                                << 200 << "PacketError";
        QTest::newRow("garbage bytes")
            << getRecordsAnswer(soap::Value::bytes("not a packet")) << 200 << "PacketError";
        // A SOAP fault sent with status 500 must surface as Fault with its own text, not as a
        // transport error. The next row has a failing status and no SOAP body, which gives
        // TransportError.
        QTest::newRow("fault") << soap::writeFault(QStringLiteral("SOAP-ENV:Server"),
                                                   QStringLiteral("Ошибка поставщика"))
                               << 500 << "Fault";
        QTest::newRow("http error") << QByteArray("<html/>") << 503 << "TransportError";
    }

    void resultForms()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, status);
        QFETCH(QString, error);
        // The handler captures answer and status by reference, so both must be declared before the
        // server and outlive it.
        LocalHttpServer server([&](const HttpRequest &) { return HttpReply::answer(status, "X", answer); });
        AppServerClient client(m_transport, AppServerClient::urlFor(server.url()));
        QString caught;
        try {
            QCOMPARE(client.fetch(QStringLiteral("DataSetProviderSubGroup"), QStringLiteral("8")).rowCount(),
                     2);
        } catch (const PacketError &e) {
            // The emptiness test comes first because at(0) needs at least one character. The
            // message must begin with a Cyrillic letter, meaning it is in the user's language.
            caught = QStringLiteral("PacketError");
            QVERIFY2(!e.message().isEmpty() && e.message().at(0).script() == QChar::Script_Cyrillic,
                     qPrintable(e.message()));
        } catch (const soap::Fault &e) {
            caught = QStringLiteral("Fault");
            QCOMPARE(e.message(), QStringLiteral("Ошибка поставщика"));
        } catch (const soap::TransportError &e) {
            caught = QStringLiteral("TransportError");
            QCOMPARE(e.httpStatus(), 503);
        }
        // After a successful fetch caught is still a null QString, which equals the empty error
        // column. An expected exception that is not thrown also fails, at the row count or here.
        QCOMPARE(caught, error);
    }

    // Every operation goes out under its name with its in and var parameters in order.
    void operationsWriteTheirParameters()
    {
        LocalHttpServer server([](const HttpRequest &req) {
            const soap::Message m = soap::readRequest(req.body);
            // The default result is 7. The provider-name branch replaces the whole list, so it
            // must run before the appends below or it would discard them.
            QList<soap::Parameter> parts{{QStringLiteral("return"), soap::Value::integer(7)}};
            if (m.operation == u"SAS_GetProviderNames")
                parts = {{QStringLiteral("return"),
                          soap::Value::stringArray({soap::kSoapEncNs, QStringLiteral("Array")},
                                                   {QStringLiteral("A"), QStringLiteral("B")})}};
            if (m.operation == u"SAS_ApplyUpdates")
                parts << soap::Parameter{QStringLiteral("ErrorCount"), soap::Value::integer(3)};
            // This part is added to all answers, including those of SAS_DataRequest and
            // SAS_GetProviderNames, whose results must still be read correctly beside it.
            parts << soap::Parameter{QStringLiteral("OwnerData"),
                                     soap::Value::string(QStringLiteral("back"))};
            return HttpReply::answer(200, "OK",
                                     soap::writeResponse(AppServerClient::kNamespace, m.operation, parts));
        });
        AppServerClient client(m_transport, AppServerClient::urlFor(server.url()));
        const soap::Value od = AppServerClient::ownerDataValue(QStringLiteral("od"));
        const soap::Value nil;

        // ErrorCount is 3 while the return part is 7, so mixing up the two would show.
        QCOMPARE(client.SAS_ApplyUpdates(QStringLiteral("P"), AppServerClient::bytesVariant("d"), 0, od)
                     .errorCount,
                 3);
        QCOMPARE(client.SAS_GetRecords(QStringLiteral("P"), 5, 1, QStringLiteral("c"), nil, od)
                     .ownerData.toString(),
                 QStringLiteral("back"));
        QCOMPARE(client.SAS_DataRequest(QStringLiteral("P"), nil).toInt(), 7);
        QCOMPARE(client.SAS_GetProviderNames(), (QStringList{"A", "B"}));
        QCOMPARE(client.SAS_GetParams(QStringLiteral("P"), od).result.toInt(), 7);
        QCOMPARE(client.SAS_RowRequest(QStringLiteral("P"), nil, 1, od).ownerData.toString(),
                 QStringLiteral("back"));
        QCOMPARE(client.SAS_Execute(QStringLiteral("P"), QStringLiteral("c"), nil, od).ownerData.toString(),
                 QStringLiteral("back"));

        // Rows are matched to requests by index, so they must follow the order of the calls above;
        // a new call needs its row at the same position. Params is listed although nil was passed,
        // since nil parameters are still written.
        const QList<std::pair<QString, QStringList>> expected{
            {"SAS_ApplyUpdates", {"ProviderName", "Delta", "MaxErrors", "OwnerData"}},
            {"SAS_GetRecords", {"ProviderName", "Count", "Options", "CommandText", "Params", "OwnerData"}},
            {"SAS_DataRequest", {"ProviderName", "Data"}},
            {"SAS_GetProviderNames", {}},
            {"SAS_GetParams", {"ProviderName", "OwnerData"}},
            {"SAS_RowRequest", {"ProviderName", "Row", "RequestType", "OwnerData"}},
            {"SAS_Execute", {"ProviderName", "CommandText", "Params", "OwnerData"}},
        };
        // Equal sizes make at(i) valid for both lists in the loop.
        QCOMPARE(server.requests().size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i) {
            const soap::Message m = soap::readRequest(server.requests().at(i).body);
            QCOMPARE(m.operation, expected.at(i).first);
            QCOMPARE(partNames(m), expected.at(i).second);
            QCOMPARE(server.requests().at(i).header("SOAPAction"),
                     QByteArray("\"http://www.borland.com/namespaces/Types-IAppServerSOAP\""));
        }
        // SAS_ApplyUpdates was called first, so the first request carries the Delta, whose bytes
        // must come back unchanged.
        const soap::Message apply = soap::readRequest(server.requests().first().body);
        QCOMPARE(apply.part(QStringLiteral("Delta")).toBytes(), QByteArray("d"));
    }

    // An empty path gives /soap with the port kept, and /app/ gives /app/soap without a doubled
    // slash.
    void urlForBasePaths()
    {
        QCOMPARE(AppServerClient::urlFor(QUrl(QStringLiteral("http://h:8080"))),
                 QUrl(QStringLiteral("http://h:8080/soap")));
        QCOMPARE(AppServerClient::urlFor(QUrl(QStringLiteral("https://h/app/"))),
                 QUrl(QStringLiteral("https://h/app/soap")));
    }
};

// Creates a QCoreApplication, so the tests run without a display. The moc include after it is
// needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestAppServer)
#include "test_appserver.moc"
