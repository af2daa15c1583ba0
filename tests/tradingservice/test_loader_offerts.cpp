/*
 * Tests the ILOADER_OFFERTS client proxy over real HTTP against a server in the same program. A
 * typical test fills FakeTradingServer with the answer to give, builds a proxy on the server's
 * address, makes a call, and then checks the request the server decoded or the values the caller
 * got back. The requestShape pair covers the form of the requests; the other slots cover var
 * parameters, configurable type names, the layouts of the deposit table, faults and answers that
 * cannot be decoded. The transport is shared by the whole class, while each test that needs a
 * server creates its own.
 */
#include "localhttpserver.h"

#include "soap/envelope.h"
#include "tradingservice/loader_offerts_intf.h"

#include <QTest>

using soap::Value;
using tradingservice::ILOADER_OFFERTS;

using Invoke = std::function<QString(const ILOADER_OFFERTS &)>;
// Lets a call be stored in a QVariant, which addColumn and QFETCH need. The macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(Invoke)

namespace {

const QString kNs = ILOADER_OFFERTS::kNamespace;
// Namespace of the array types. It differs from the namespace of the operations in kNs, and a
// request must use each in its own place.
const QString kTypesNs = QStringLiteral("urn:LOADER_OFFERTSIntf");

// Turns a boolean result into text, so that calls with different return types fit the one Invoke
// signature and compare as strings.
QString boolText(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

// A request part as "name|prefix:type|value"; arrays as items joined by ';', date-times in ISO form.
QString describe(const soap::Parameter &p)
{
    const soap::QName t = p.value.type();
    // A namespace other than the two known ones is written out in full, so a wrong one shows up in
    // the failed comparison.
    const QString prefix = t.ns == soap::kXsdNs ? QStringLiteral("xsd")
                           : t.ns == kTypesNs   ? QStringLiteral("tns")
                                                : t.ns;
    // Scalars keep this text. For the array {"0", "Лист г/к", ""} the join gives "0;Лист г/к;",
    // where the trailing semicolon stands for the empty last item. Date-times are moved to +03:00
    // first, so the result does not depend on the time zone of the machine.
    QString value = p.value.toString();
    if (p.value.kind() == Value::Kind::Array)
        value = p.value.toStringList().join(QLatin1Char(';'));
    else if (t.name == QLatin1String("dateTime"))
        value = p.value.toDateTime().toOffsetFromUtc(3 * 3600).toString(Qt::ISODate);
    return p.name + u'|' + prefix + u':' + t.name + u'|' + value;
}

// Answers every request with a canned envelope and keeps what it was sent.
struct FakeTradingServer {
    // Used while rawAnswer is empty. It is read again at each request, so a test can change the
    // answer between two calls on the same server.
    QList<soap::Parameter> answerParts;
    QByteArray rawAnswer; // when set, sent as is
    // A value other than 200 also changes the reason phrase to that of an internal error.
    int status = 200;
    // The last request that could be decoded; empty until there is one. A request that fails to
    // decode leaves the earlier one in place.
    std::optional<soap::Message> request;
    // Why a request could not be decoded, for the message of the failing check in the test.
    QString decodeFailure;
    // Declared last, so the members its handler uses are constructed before the server and
    // destroyed after it. The handler holds the address of this object, which therefore must not
    // be copied or moved.
    LocalHttpServer http{[this](const HttpRequest &r) { return handle(r); }};

    HttpReply handle(const HttpRequest &r)
    {
        // A request that cannot be decoded is still answered. The test then fails on the missing
        // request with the reason, instead of on an unrelated network error.
        try {
            request = soap::readRequest(r.body);
        } catch (const soap::Error &e) {
            decodeFailure = e.message();
        }
        // The response is named after the operation received; "x" only fills the place when no
        // request has been decoded.
        const QByteArray body =
            !rawAnswer.isEmpty() ? rawAnswer
                                 : soap::writeResponse(kNs, request ? request->operation : "x", answerParts);
        return HttpReply::answer(status, status == 200 ? "OK" : "Internal Server Error", body);
    }
};

// A Deposit answer as the server writes it: the var part inside the response element, any
// multi-reference values after it as children of Body.
QByteArray depositEnvelope(const QByteArray &depositPart, const QByteArray &referenced = {})
{
    // The result is fixed at 0, which the deposit tests check beside the table. The NS2 prefix is
    // declared on the envelope, so it is in scope both inside the response element and in the
    // referenced values after it.
    return "<?xml version=\"1.0\"?>\n"
           "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" "
           "xmlns:NS2=\"urn:LOADER_OFFERTSIntf\">"
           "<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
           "<NS1:DepositResponse xmlns:NS1=\"urn:LOADER_OFFERTSIntf-ILOADER_OFFERTS\">"
           "<return xsi:type=\"xsd:int\">0</return>" +
           depositPart + "</NS1:DepositResponse>" + referenced + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// Ten columns by two rows, as the deposit window reads them.
const QList<QStringList> kDepositTable{{"2", ""},          {"", ""},       {"", ""},
                                       {"933", "840"},     {"BYN", "USD"}, {"ОАО «Металл»", "ООО «Сталь»"},
                                       {"12", "34"},       {"10,00", "0"}, {"5,00", "1,5"},
                                       {"1 500,00", "200"}};

} // namespace

class TestLoaderOfferts : public QObject {
    Q_OBJECT

private:
    // The lambda is called on the spot, because the receive timeout has to be set before the
    // settings go to the constructor.
    soap::Transport m_transport{[] {
        soap::TransportSettings s;
        s.receiveTimeoutMs = 60000;
        return s;
    }()};

private slots:
    void endpoint()
    {
        // The service path is appended to the base address, whether that has no path at all or one
        // ending in a slash; the second case must not give a double slash.
        QCOMPARE(ILOADER_OFFERTS::urlFor(QUrl("https://trade.example.by:8443")),
                 QUrl("https://trade.example.by:8443/soap/ILOADER_OFFERTS"));
        QCOMPARE(ILOADER_OFFERTS::urlFor(QUrl("http://h/app/")), QUrl("http://h/app/soap/ILOADER_OFFERTS"));
        QCOMPARE(tradingservice::IID_ILOADER_OFFERTS, QUuid("{6E434209-AEB2-4576-8C78-2D98085264B5}"));
    }

    // Each row holds a call, the operation it must name, the parts it must send in order, the type
    // and text of the answer, and the result the caller must see.
    void requestShape_data()
    {
        QTest::addColumn<Invoke>("invoke");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QStringList>("params");
        QTest::addColumn<QString>("returnType");
        QTest::addColumn<QString>("returnText");
        QTest::addColumn<QString>("expected");

        // The empty last item checks that empty texts in an array are sent and not dropped.
        const QStringList rec{"0", "Лист г/к", ""};
        const QString recText = QStringLiteral("0;Лист г/к;");
        // The offset is given explicitly, so both moments are the same on any machine and match
        // the +03:00 form written by describe.
        const QDateTime from(QDate(2026, 12, 17), QTime(10, 30), Qt::OffsetFromUTC, 3 * 3600);
        const QDateTime to(QDate(2027, 1, 31), QTime(0, 0), Qt::OffsetFromUTC, 3 * 3600);
        // Shared by transfer_goodAll and inserIsOffAll, which take the same six parameters. The
        // empty CodeSubGroup must be sent as an empty part, not left out.
        const QStringList six{"idsessionnew|xsd:string|8", "idsession|xsd:string|7",
                              "idtrader|xsd:string|34",    "date1|xsd:string|17.12.2026",
                              "CodeSubGroup|xsd:string|",  "CodeGood|xsd:string|5"};
        // The operation name also serves as the name of the row, so a failure shows which
        // operation broke.
        auto row = [](const char *op, Invoke f, QStringList params, const char *type, const QString &ret,
                      const QString &expected) {
            QTest::newRow(op) << f << QString::fromLatin1(op) << params << QString::fromLatin1(type) << ret
                              << expected;
        };

        row(
            "echoStr", [](auto &p) { return p.echoStr("эхо"); }, {"value|xsd:string|эхо"}, "string", "эхо!",
            "эхо!");
        row(
            "GetMaxPrice",
            [rec](auto &p) {
                // A var parameter travels in the request too, here as an empty text after the
                // array. What comes back in it is checked in varParametersComeBack.
                QString m;
                return p.GetMaxPrice(rec, m);
            },
            {"send|tns:ArrayofWString|" + recText, "MaxPrice|xsd:string|"}, "string", "0", "0");
        row(
            "updateGood", [rec](auto &p) { return p.updateGood(rec); },
            {"send1|tns:ArrayofWString|" + recText}, "string", "Изменено", "Изменено");
        row(
            "CheckDopusk", [](auto &p) { return boolText(p.CheckDopusk("7")); }, {"value|xsd:string|7"},
            "boolean", "true", "true");
        // No parameters: the request must contain the operation element with no parts. The false
        // result also shows that the proxy does not simply report success.
        row(
            "Logout", [](auto &p) { return boolText(p.Logout()); }, {}, "boolean", "false", "false");
        row(
            "passwordmanual", [](auto &p) { return boolText(p.passwordmanual("пароль")); },
            {"password|xsd:string|пароль"}, "boolean", "true", "true");
        row(
            "transfer_manual_good", [](auto &p) { return p.transfer_manual_good("15"); },
            {"id_manual|xsd:string|15"}, "string", "ok", "ok");
        row(
            "ConnectToTS",
            [](auto &p) {
                // All three var parameters go out with their current values: Version as 1.0, Resp
                // and ErrorMes as empty texts.
                QString v = "1.0", r, e;
                return boolText(p.ConnectToTS("u", "p", "c", v, r, e));
            },
            {"User|xsd:string|u", "Password|xsd:string|p", "IdComp|xsd:string|c", "Version|xsd:string|1.0",
             "Resp|xsd:string|", "ErrorMes|xsd:string|"},
            "boolean", "true", "true");
        row(
            "Zajav", [rec](auto &p) { return p.Zajav(rec); }, {"send|tns:ArrayofWString|" + recText},
            "string", "Заявка принята", "Заявка принята");
        row(
            "goodsDoff", [](auto &p) { return p.goodsDoff("101"); }, {"idgood|xsd:string|101"}, "string",
            "Снята", "Снята");
        row(
            "goodsDoffN", [](auto &p) { return p.goodsDoffN("101"); }, {"idgood|xsd:string|101"}, "string",
            "Восстановлена", "Восстановлена");
        row(
            "transfer_good", [](auto &p) { return p.transfer_good("101", "7"); },
            {"id_good|xsd:string|101", "id_session|xsd:string|7"}, "string", "ok", "ok");
        row(
            "code_pref", [](auto &p) { return QString::number(p.code_pref(12)); }, {"id_firm|xsd:int|12"},
            "int", "1", "1");
        // A negative result is passed on as a plain number and does not raise an error.
        row(
            "NotInsertTrader", [](auto &p) { return QString::number(p.NotInsertTrader(5, 3)); },
            {"id_trader|xsd:int|5", "id_group|xsd:int|3"}, "int", "-2", "-2");
        row(
            "transfer_goodAll",
            [](auto &p) { return p.transfer_goodAll("8", "7", "34", "17.12.2026", "", "5"); }, six, "string",
            "Перенесено 3", "Перенесено 3");
        // The first argument goes out as an ordinary xsd:string with its text unchanged; the proxy
        // does not encode it.
        row(
            "addspecif", [](auto &p) { return p.addspecif("QUJD", "101", "спец.pdf"); },
            {"specif|xsd:string|QUJD", "id_good|xsd:string|101", "fileName|xsd:string|спец.pdf"}, "string",
            "ok", "ok");
        row(
            "Deletespecif", [](auto &p) { return p.Deletespecif("101"); }, {"id_good|xsd:string|101"},
            "string", "ok", "ok");
        row(
            "Limit", [](auto &p) { return p.Limit(); }, {}, "string", "1 000 000", "1 000 000");
        row(
            "inserIsOffAll", [](auto &p) { return p.inserIsOffAll("8", "7", "34", "17.12.2026", "", "5"); },
            six, "string", "Скопировано 3", "Скопировано 3");
        row(
            "ZajavManual", [rec](auto &p) { return p.ZajavManual(rec); },
            {"send|tns:ArrayofWString|" + recText}, "string", "ok", "ok");
        // Four integers followed by two xsd:dateTime parts. The dates are compared as moments in
        // +03:00, so the offset used on the wire may differ.
        row(
            "GetDeliveryPeriod", [from, to](auto &p) { return p.GetDeliveryPeriod(1, 10, 2, 3, from, to); },
            {"KindDelivery|xsd:int|1", "DeliveryDays|xsd:int|10", "DeliveryDayType|xsd:int|2",
             "DeliveryDayFrom|xsd:int|3", "DeliveryDateFrom|xsd:dateTime|2026-12-17T10:30:00+03:00",
             "DeliveryDateTo|xsd:dateTime|2027-01-31T00:00:00+03:00"},
            "string", "10 банковских дней", "10 банковских дней");
        row(
            "GetDayTypeName", [](auto &p) { return p.GetDayTypeName(2); }, {"DayType|xsd:int|2"}, "string",
            "банковских", "банковских");
        row(
            "goodsDoffALL", [](auto &p) { return p.goodsDoffALL("7", "34", 1); },
            {"idsession|xsd:string|7", "idtrader|xsd:string|34", "priznak|xsd:int|1"}, "string", "ok", "ok");
        row(
            "Reglament", [rec](auto &p) { return QString::number(p.Reglament(rec)); },
            {"send|tns:ArrayofWString|" + recText}, "int", "-100", "-100");
        row(
            "GetDayFromName", [](auto &p) { return p.GetDayFromName(3); }, {"DayFrom|xsd:int|3"}, "string",
            "с даты", "с даты");
        row(
            "RunArchiv", [](auto &p) { return p.RunArchiv("7", "12", "Лист", "2x1250", "ГОСТ", "Ст3"); },
            {"idsession|xsd:string|7", "idsaler|xsd:string|12", "name_good|xsd:string|Лист",
             "size_good|xsd:string|2x1250", "standart|xsd:string|ГОСТ", "marka|xsd:string|Ст3"},
            "string", "ok", "ok");
        row(
            "FirmDoc", [](auto &p) { return QString::number(p.FirmDoc(12, 34)); },
            {"id_firm|xsd:int|12", "id_trader|xsd:int|34"}, "int", "2", "2");
        // The second argument goes out as idsession and the last one as idsessionOff. Both are
        // session numbers in string form, so the compiler would not notice a swap; the values 8
        // and 7 tell them apart.
        row(
            "inserIsOff", [](auto &p) { return p.inserIsOff("101", "8", "34", "7"); },
            {"idgood|xsd:string|101", "idsession|xsd:string|8", "idtrader|xsd:string|34",
             "idsessionOff|xsd:string|7"},
            "string", "ok", "ok");
        row(
            "GetFirmRez",
            [](auto &p) {
                // An integer var parameter is sent with its current value, here 0.
                int t = 0;
                return boolText(p.GetFirmRez(12, t));
            },
            {"Idfirm|xsd:int|12", "TypeRez|xsd:int|0"}, "boolean", "true", "true");
        row(
            "Deposit",
            [](auto &p) {
                // An empty table is still sent as a part of its declared array type; describe
                // shows it with nothing after the last bar.
                QList<QStringList> d;
                return QString::number(p.Deposit(7, 12, 34, 1, d));
            },
            {"id_session|xsd:int|7", "id_firm|xsd:int|12", "id_trader|xsd:int|34", "DocFirm|xsd:int|1",
             "Deposit|tns:ArrayofDeposit|"},
            "int", "5", "5");
        row(
            "Deposit_type", [](auto &p) { return QString::number(p.Deposit_type(12)); },
            {"id_firm|xsd:int|12"}, "int", "1", "1");
    }

    void requestShape()
    {
        QFETCH(Invoke, invoke);
        QFETCH(QString, operation);
        QFETCH(QStringList, params);
        QFETCH(QString, returnType);
        QFETCH(QString, returnText);
        QFETCH(QString, expected);

        FakeTradingServer server;
        // The answer holds the result alone, in the type named by the row. Var parameters are
        // absent from it, which the proxy has to accept.
        server.answerParts = {{"return", Value::scalar(returnText, {soap::kXsdNs, returnType})}};
        const ILOADER_OFFERTS proxy(m_transport, ILOADER_OFFERTS::urlFor(server.http.url()));

        // The call returns after the answer has arrived, so the server has its copy of the request
        // by the time of the checks below.
        QCOMPARE(invoke(proxy), expected);

        QVERIFY2(server.request, qPrintable(server.decodeFailure));
        const HttpRequest &http = server.http.requests().last();
        QCOMPARE(http.target, QByteArray("/soap/ILOADER_OFFERTS"));
        // The header value includes the double quotes: "namespace#operation".
        QCOMPARE(http.header("SOAPAction"), ('"' + kNs + '#' + operation + '"').toUtf8());
        QCOMPARE(server.request->ns, kNs);
        QCOMPARE(server.request->operation, operation);
        QStringList seen;
        for (const soap::Parameter &p : server.request->parts)
            seen << describe(p);
        // Comparing whole lists makes a missing, extra, renamed or reordered part a failure, as
        // well as a wrong type or value.
        QCOMPARE(seen, params);
    }

    // One server and one proxy serve several calls in a row, with answerParts replaced before each
    // of them.
    void varParametersComeBack()
    {
        FakeTradingServer server;
        const ILOADER_OFFERTS proxy(m_transport, ILOADER_OFFERTS::urlFor(server.http.url()));

        server.answerParts = {{"return", Value::string("Цена выше справочной")},
                              {"MaxPrice", Value::string("1250,00")}};
        QString maxPrice;
        QCOMPARE(proxy.GetMaxPrice({"1"}, maxPrice), QStringLiteral("Цена выше справочной"));
        QCOMPARE(maxPrice, QStringLiteral("1250,00"));

        server.answerParts = {{"return", Value::boolean(true)},
                              {"Version", Value::string("2.5")},
                              {"Resp", Value::string("ok")},
                              {"ErrorMes", Value::string("нет")}};
        // The starting values differ from the answer, so an assignment that did not happen would
        // be seen. The old error text has to be overwritten too.
        QString version = "1", resp, errorMes = "old";
        QVERIFY(proxy.ConnectToTS("u", "p", "c", version, resp, errorMes));
        QCOMPARE((QStringList{version, resp, errorMes}), (QStringList{"2.5", "ok", "нет"}));

        server.answerParts = {{"return", Value::boolean(false)}, {"TypeRez", Value::integer(2)}};
        int typeRez = 0;
        // The result is false, yet the var parameter must still be stored.
        QVERIFY(!proxy.GetFirmRez(12, typeRez));
        QCOMPARE(typeRez, 2);

        // A var part missing from the answer leaves the variable alone, and is not taken for the result.
        server.answerParts = {{"MaxPrice", Value::string("9")}};
        // This answer has no return part: the result must be empty, while the 9 goes to MaxPrice,
        // whose part is present.
        maxPrice = "keep";
        QCOMPARE(proxy.GetMaxPrice({"1"}, maxPrice), QString());
        QCOMPARE(maxPrice, QStringLiteral("9"));
        server.answerParts = {{"return", Value::boolean(true)}};
        // The answer has the result alone, so the 7 must survive the call and not be reset to 0.
        typeRez = 7;
        QVERIFY(proxy.GetFirmRez(12, typeRez));
        QCOMPARE(typeRez, 7);
    }

    void typeNamesAreSettings()
    {
        FakeTradingServer server;
        server.answerParts = {{"return", Value::string("ok")}};
        // The third argument replaces the namespace of the array types, the type name of a string
        // array and the type name of the table, in that order.
        const ILOADER_OFFERTS proxy(m_transport, ILOADER_OFFERTS::urlFor(server.http.url()),
                                    {"urn:Other", "WStrings", "Table"});
        // The result is ignored; what matters is the type the server saw on the array part.
        proxy.Zajav({"a"});
        QVERIFY(server.request);
        QCOMPARE(server.request->part("send").type(), (soap::QName{"urn:Other", "WStrings"}));
        server.answerParts = {{"return", Value::integer(0)}};
        QList<QStringList> table;
        proxy.Deposit(1, 2, 3, 1, table);
        QCOMPARE(server.request->part("Deposit").type(), (soap::QName{"urn:Other", "Table"}));
    }

    // Three encodings of the same table, all of which must decode to kDepositTable: columns as
    // nested arrays reached by reference, nested arrays with items missing at the end, and one
    // flat two-dimensional array.
    void depositReadColumnWise_data()
    {
        QTest::addColumn<QByteArray>("envelope");

        // The outer array declares ten items without giving the length of the inner ones; each
        // column then states its own size of 2.
        QByteArray nested = "<NS2:ArrayofDeposit id=\"1\" xsi:type=\"NS2:ArrayofDeposit\" "
                            "SOAP-ENC:arrayType=\"xsd:string[][10]\">";
        for (const QStringList &column : kDepositTable) {
            nested += "<item xsi:type=\"SOAP-ENC:Array\" SOAP-ENC:arrayType=\"xsd:string[2]\">";
            for (const QString &cell : column)
                nested += "<item>" + cell.toUtf8() + "</item>";
            nested += "</item>";
        }
        nested += "</NS2:ArrayofDeposit>";
        // The response holds a mere reference to id 1. The table itself follows the response
        // element in the body.
        QTest::newRow("array of arrays, multi-reference")
            << depositEnvelope("<Deposit href=\"#1\"/>", nested);

        // Other writers leave out the empty texts at the end of a column; the declared size holds.
        QByteArray trimmed =
            "<Deposit xsi:type=\"NS2:ArrayofDeposit\" SOAP-ENC:arrayType=\"xsd:string[][10]\">";
        // Taken by value, because the loop below removes items and the table itself is constant.
        for (QStringList column : kDepositTable) {
            // The size is written before the column is trimmed, so it still says 2 when fewer
            // items follow.
            trimmed += "<item xsi:type=\"SOAP-ENC:Array\" SOAP-ENC:arrayType=\"xsd:string[" +
                       QByteArray::number(column.size()) + "]\">";
            // Only empty texts at the end go: {"2", ""} keeps one item and {"", ""} keeps none.
            // Decoding has to pad both back to two.
            while (!column.isEmpty() && column.last().isEmpty())
                column.removeLast();
            for (const QString &cell : column)
                trimmed += "<item>" + cell.toUtf8() + "</item>";
            trimmed += "</item>";
        }
        trimmed += "</Deposit>";
        QTest::newRow("empty texts at the ends of columns left out") << depositEnvelope(trimmed);

        // Twenty items in a flat list. The cell of a given column and row is item column * 2 +
        // row, so "840" in column 3, row 1 is item 7, counting from 0.
        QByteArray square = "<Deposit xsi:type=\"SOAP-ENC:Array\" SOAP-ENC:arrayType=\"xsd:string[10,2]\">";
        for (const QStringList &column : kDepositTable) // row-major: the last index runs fastest
            for (const QString &cell : column)
                square += "<item>" + cell.toUtf8() + "</item>";
        square += "</Deposit>";
        QTest::newRow("two-dimensional") << depositEnvelope(square);
    }

    void depositReadColumnWise()
    {
        QFETCH(QByteArray, envelope);
        FakeTradingServer server;
        server.rawAnswer = envelope;
        const ILOADER_OFFERTS proxy(m_transport, ILOADER_OFFERTS::urlFor(server.http.url()));
        // The old content must be replaced by the decoded table, not extended.
        QList<QStringList> table{{"stale"}};
        QCOMPARE(proxy.Deposit(7, 12, 34, 1, table), 0);
        QCOMPARE(table, kDepositTable);
        // The first index is the column and the second the row: column 9, row 0.
        QCOMPARE(table[9][0], QStringLiteral("1 500,00"));
    }

    // A column that every item of the table refers to is read once: the columns share its
    // texts rather than holding columns times rows of them.
    void depositColumnReferredToManyTimes()
    {
        // Copying the column for every reference would make 2000 * 2000, or four million, texts
        // out of an answer that holds 2000.
        const int n = 2000;
        QByteArray referenced = "<NS2:ArrayofDeposit id=\"t\" xsi:type=\"NS2:ArrayofDeposit\" "
                                "SOAP-ENC:arrayType=\"xsd:string[][" +
                                QByteArray::number(n) + "]\">";
        // All items of the table refer to the same id c, which is defined once after the table.
        for (int i = 0; i < n; ++i)
            referenced += "<item href=\"#c\"/>";
        referenced += "</NS2:ArrayofDeposit><SOAP-ENC:Array id=\"c\" SOAP-ENC:arrayType=\"xsd:string[" +
                      QByteArray::number(n) + "]\">";
        for (int i = 0; i < n; ++i)
            referenced += "<item>r" + QByteArray::number(i) + "</item>";
        referenced += "</SOAP-ENC:Array>";
        FakeTradingServer server;
        server.rawAnswer = depositEnvelope("<Deposit href=\"#t\"/>", referenced);
        const ILOADER_OFFERTS proxy(m_transport, ILOADER_OFFERTS::urlFor(server.http.url()));
        QList<QStringList> table;
        QCOMPARE(proxy.Deposit(7, 12, 34, 1, table), 0);
        QCOMPARE(table.size(), n);
        QCOMPARE(table.first().size(), n);
        QCOMPARE(table.first().at(1999), QStringLiteral("r1999"));
        QCOMPARE(table.last().at(7), QStringLiteral("r7"));
        // True while both lists point to the same data. The checks above read through at() and
        // size(), since a non-const operator[] on a column would detach it and end the sharing.
        QVERIFY(table.first().isSharedWith(table.last()));
    }

    void faultCarriesServerText()
    {
        FakeTradingServer server;
        // The fault arrives with status 500, so the proxy has to read the body of an error reply
        // instead of stopping at the status.
        server.status = 500;
        server.rawAnswer = soap::writeFault("SOAP-ENV:Server", "Сессия закрыта для подачи заявок");
        const ILOADER_OFFERTS proxy(m_transport, ILOADER_OFFERTS::urlFor(server.http.url()));
        try {
            proxy.Zajav({"1"});
            // Reached only if the call returned normally.
            QFAIL("no fault");
        } catch (const soap::Fault &f) {
            QCOMPARE(f.faultString(), QStringLiteral("Сессия закрыта для подачи заявок"));
            // The message of the exception is the server's text alone, with no prefix or fault
            // code, so it can be shown to the user as it is.
            QCOMPARE(f.message(), QStringLiteral("Сессия закрыта для подачи заявок"));
        }
    }

    // Each row pairs a call with an answer that arrives with status 200 but cannot be turned into
    // the result the call promises.
    void hostileAnswers_data()
    {
        QTest::addColumn<Invoke>("invoke");
        QTest::addColumn<QByteArray>("answer");
        const Invoke reglament = [](auto &p) { return QString::number(p.Reglament({})); };
        const Invoke deposit = [](auto &p) {
            QList<QStringList> d;
            return QString::number(p.Deposit(1, 2, 3, 1, d));
        };
        QTest::newRow("integer result not a number")
            << reglament << soap::writeResponse(kNs, "Reglament", {{"return", Value::string("abc")}});
        // 1LL << 40 is 1099511627776, while a 32-bit int ends at 2147483647. Its low 32 bits are
        // all zero, so cutting it down would give a plausible 0 instead of an error.
        QTest::newRow("integer beyond 32 bits")
            << reglament << soap::writeResponse(kNs, "Reglament", {{"return", Value::integer(1LL << 40)}});
        QTest::newRow("deposit not a table")
            << deposit
            << soap::writeResponse(kNs, "Deposit",
                                   {{"return", Value::integer(0)}, {"Deposit", Value::string("x")}});
        // Three levels of arrays where a table has two: columns and their cells.
        QTest::newRow("deposit too deep")
            << deposit
            << soap::writeResponse(
                   kNs, "Deposit",
                   {{"return", Value::integer(0)},
                    {"Deposit",
                     Value::array({}, {}, {Value::array({}, {}, {Value::stringArray({}, {"x"})})})}});
        // A page of HTML with status 200 must be reported as a decoding error as well.
        QTest::newRow("not an envelope") << reglament << QByteArray("<html>Сервер занят</html>");
    }

    void hostileAnswers()
    {
        QFETCH(Invoke, invoke);
        QFETCH(QByteArray, answer);
        FakeTradingServer server;
        server.rawAnswer = answer;
        const ILOADER_OFFERTS proxy(m_transport, ILOADER_OFFERTS::urlFor(server.http.url()));
        // A DecodeError is required: a normal return ends in QFAIL, and an exception of an
        // unrelated type is not caught here and fails the test.
        try {
            invoke(proxy);
            QFAIL("no DecodeError");
        } catch (const soap::DecodeError &e) {
            QVERIFY(!e.message().isEmpty());
        }
    }
};

// Supplies main() with an application object and runs the slots in the order of their declaration.
// The include after it brings in the generated code for the class declared above.
QTEST_MAIN(TestLoaderOfferts)
#include "test_loader_offerts.moc"
