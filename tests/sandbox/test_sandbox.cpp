// orvu-sandbox as a program: started on a free loopback port, spoken to with hand-written
// envelopes over HTTP, its database read directly.

#include "sandboxprocess.h"

#include "sandbox/journal.h"

#include "soap/envelope.h"
#include "soap/errors.h"
#include "tradingservice/datapacket.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <memory>
#include <optional>

using tradingservice::DataPacket;
using tradingservice::FieldKind;

namespace {

// The namespace that callEnvelope() is given for calls the service should know, and that
// packetFormats() expects on the result's attribute. getRecordsEnvelope() and
// sharedChainEnvelope() spell the same URI out inside their literals, so a change here has to be
// made there as well.
const QString kTypesNs = QStringLiteral("http://www.borland.com/namespaces/Types");

// What post() copies out of a reply before destroying it. A status of 0 means that no HTTP status
// line arrived, so a failed connection never looks like one of the codes the tests compare with.
struct HttpResult {
    int status = 0;
    QByteArray contentType;
    QByteArray body;
};

// Makes text fit for element content: "& <теги>" becomes "&amp; &lt;теги&gt;". Without it the
// journal test's marker would break the envelope before it reached the provider.
QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

// SAS_GetRecords as the client writes it; no owner data means an empty variant.
QByteArray getRecordsEnvelope(const QString &provider, const std::optional<QString> &ownerData,
                              int options = 1, int count = -1)
{
    // Nil and an empty string are different requests: nullopt writes xsi:nil, while an empty
    // QString writes a string element with nothing in it. The table of providers sends both to
    // DataSetProviderUsl_post_finance.
    const QString owner =
        ownerData
            ? QStringLiteral("<OwnerData xsi:type=\"xsd:string\">%1</OwnerData>").arg(escaped(*ownerData))
            : QStringLiteral("<OwnerData xsi:nil=\"true\"/>");
    // Each chained arg() fills the lowest marker still in the text, also in text just inserted.
    // The owner element therefore goes in last, where no later arg() can scan it; the provider
    // goes in first, so its name must not contain a marker such as %2.
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
               "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
               "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
               "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
               "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\">"
               "<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
               "<NS1:SAS_GetRecords xmlns:NS1=\"http://www.borland.com/namespaces/Types\">"
               "<ProviderName xsi:type=\"xsd:string\">%1</ProviderName>"
               "<Count xsi:type=\"xsd:int\">%2</Count>"
               "<Options xsi:type=\"xsd:int\">%3</Options>"
               "<CommandText xsi:type=\"xsd:string\"></CommandText>"
               "<Params xsi:nil=\"true\"/>%4"
               "</NS1:SAS_GetRecords></SOAP-ENV:Body></SOAP-ENV:Envelope>")
        .arg(escaped(provider))
        .arg(count)
        .arg(options)
        .arg(owner)
        .toUtf8();
}

// Any operation with string parameters, in a namespace of choice.
QByteArray callEnvelope(const QString &ns, const QString &operation,
                        const QList<std::pair<QString, QString>> &params)
{
    // Only the values are escaped. Parameter names, the operation and the namespace go into the
    // markup as they are, so callers must pass text that is already valid there.
    QString parts;
    // The arg() taking several strings replaces all markers in one pass, so a value that contains
    // "%1" stays as it is. The parameters keep the order of the list.
    for (const auto &[name, value] : params)
        parts += QStringLiteral("<%1 xsi:type=\"xsd:string\">%2</%1>").arg(name, escaped(value));
    return QStringLiteral(
               "<?xml version=\"1.0\"?>"
               "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
               "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
               "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
               "<SOAP-ENV:Body><NS1:%1 xmlns:NS1=\"%2\">%3</NS1:%1></SOAP-ENV:Body></SOAP-ENV:Envelope>")
        .arg(operation, ns, parts)
        .toUtf8();
}

// Sends one POST and waits for it in a local event loop, so that tests read as straight-line code.
// When the 60 seconds run out it returns whatever has arrived, with status 0 if that is nothing;
// the caller's status check then fails instead of the whole run hanging.
HttpResult post(QNetworkAccessManager &nam, const QUrl &url, const QByteArray &body)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/xml; charset=\"utf-8\""));
    request.setRawHeader("SOAPAction", "\"http://www.borland.com/namespaces/Types-IAppServerSOAP\"");
    // Owned here, so that leaving the function closes a connection that is still open after a
    // timeout. Deleting the reply directly is possible because the loop has returned and no signal
    // of the reply is being handled.
    std::unique_ptr<QNetworkReply> reply(nam.post(request, body));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The loop is the timer's receiver: once this function returns and the loop is gone, the shot
    // no longer fires.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    // If the reply had already finished, its signal would be past and exec() would sit until the
    // timer fired.
    if (!reply->isFinished())
        loop.exec();
    HttpResult r;
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    r.body = reply->readAll();
    return r;
}

// SAS_GetRecords whose Params is a chain of records (or arrays), each referring twice to the
// next: a few kilobytes that, written out as a tree, have 2^levels leaves.
QByteArray sharedChainEnvelope(int levels, bool arrays)
{
    // With levels = 2 the chain is r0 pointing twice to r1, r1 pointing twice to r2, and r2
    // holding "end": three elements, but four leaves when followed as a tree. Each further level
    // adds one short element and doubles the leaves.
    QByteArray chain;
    for (int i = 0; i < levels; ++i) {
        const QByteArray id = QByteArray::number(i);
        const QByteArray next = QByteArray::number(i + 1);
        // Both shapes refer twice to the same id. The record form names its references a and b,
        // which sharedValuesInARequest() follows by name; the array form has two nameless items.
        chain +=
            arrays
                ? R"(<SOAP-ENC:Array id="r)" + id + R"(" SOAP-ENC:arrayType="xsd:anyType[2]">)" +
                      R"(<item href="#r)" + next + R"("/><item href="#r)" + next + R"("/></SOAP-ENC:Array>)"
                : R"(<r id="r)" + id + R"("><a href="#r)" + next + R"("/><b href="#r)" + next + R"("/></r>)";
    }
    // The last id must exist, or the references of the level above would lead nowhere. It is a
    // plain string, which ends the chain.
    chain += R"(<r id="r)" + QByteArray::number(levels) + R"(" xsi:type="xsd:string">end</r>)";
    // The chain is put after the call element, as its siblings in the Body, and Params holds only
    // a reference to r0. The reader thus has to resolve references to elements that come later in
    // the document.
    return R"(<?xml version="1.0"?><SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/")"
           R"( xmlns:xsd="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance")"
           R"( xmlns:SOAP-ENC="http://schemas.xmlsoap.org/soap/encoding/"><SOAP-ENV:Body>)"
           R"(<NS1:SAS_GetRecords xmlns:NS1="http://www.borland.com/namespaces/Types">)"
           R"(<ProviderName xsi:type="xsd:string">DtStPrIdNaprav</ProviderName>)"
           R"(<Count xsi:type="xsd:int">-1</Count><Options xsi:type="xsd:int">1</Options>)"
           R"(<CommandText xsi:type="xsd:string"></CommandText><Params href="#r0"/><OwnerData xsi:nil="true"/>)"
           R"(</NS1:SAS_GetRecords>)" +
           chain + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// Sorted distinct texts of one field over all rows.
QStringList columnTexts(const DataPacket &packet, const QString &field)
{
    // A missing column gives a one-line list naming it instead of an empty list. Otherwise the
    // rows of the table that expect no values would pass although the field is not there at all.
    const int index = packet.fieldIndex(field);
    if (index < 0)
        return {QStringLiteral("<нет поля %1>").arg(field)};
    // Repeated values collapse, so a comparison with this list says nothing about how many rows
    // carry a value. Sorting is by text, not by number: "10" comes before "2".
    QSet<QString> seen;
    for (int row = 0; row < packet.rowCount(); ++row)
        seen.insert(packet.value(row, index).toString());
    QStringList list(seen.begin(), seen.end());
    list.sort();
    return list;
}

// Takes its own copy, so literals and constants can be passed. Expected lists go through the same
// text order as columnTexts(), which lets the tables list their values in any order.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// Opens the sandbox's own file next to the running process, hence the wait of up to 15 seconds on
// a lock. A failure is only logged and shows up in the caller's first query. The name must be
// free; callers drop every query and handle of the connection before removeDatabase(name), as Qt
// reports a connection still in use otherwise.
QSqlDatabase openDirect(const QString &path, const QString &name)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=15000"));
    if (!db.open())
        qWarning() << db.lastError().text();
    return db;
}

} // namespace

// Qt Test runs the private slots one after another in the order they are declared, and a slot
// named like another plus _data supplies its rows. Most tests share one sandbox: an envelope goes
// through postTo(), the answer through soap::readResponse() and readPacket(). Tests that read the
// newest journal rows count on no other call coming in between. Tests that restart the program,
// hold its workers or need other options start an instance of their own.
class TestSandbox : public QObject {
    Q_OBJECT

private:
    // Started by initTestCase() without extra options; url(), and so postTo() and fetch(),
    // dereference it and work only after that.
    std::unique_ptr<SandboxProcess> m_sandbox;
    std::unique_ptr<SandboxProcess> m_lenient; // started by the first test that needs it
    // Shared by the tests that send one request at a time. concurrentClients() cannot use it,
    // since one manager runs only a limited number of requests to a host in parallel.
    QNetworkAccessManager m_nam;

    // The address is asked of the process each time because the port is picked at its start. The
    // path has to begin with a slash.
    QUrl url(const QString &path) const
    {
        QUrl u = m_sandbox->baseUrl();
        u.setPath(path);
        return u;
    }

    HttpResult postTo(const QString &path, const QByteArray &body) { return post(m_nam, url(path), body); }

    // The packet of a provider; fails the test on anything but a good answer.
    DataPacket fetch(const QString &provider, const std::optional<QString> &ownerData, int options = 1,
                     int *recsOut = nullptr)
    {
        // A bad status is only logged here, with the body, so that the reason is in the output.
        // What stops the test is readResponse(), which throws on a fault, or readPacket() on a
        // result it cannot read.
        const HttpResult r =
            postTo(QStringLiteral("/soap"), getRecordsEnvelope(provider, ownerData, options));
        if (r.status != 200)
            qWarning() << provider << r.status << QString::fromUtf8(r.body);
        const soap::Message m = soap::readResponse(r.body);
        if (recsOut)
            *recsOut = int(m.part(QStringLiteral("RecsOut")).toInt());
        return tradingservice::readPacket(m.result().toBytes());
    }

    // Turns a reply into its fault text without letting an exception out. A good answer and a body
    // that is no SOAP at all come back as marker texts in angle brackets, so the caller's
    // comparison fails and prints which of the two it was.
    QString faultOf(const HttpResult &r)
    {
        try {
            soap::readResponse(r.body);
        } catch (const soap::Fault &f) {
            return f.faultString();
        } catch (const soap::Error &e) {
            return QStringLiteral("<не ошибка SOAP: %1>").arg(e.message());
        }
        return QStringLiteral("<нет ошибки>");
    }

private slots:
    // Qt Test runs no test function when this one fails, so a sandbox that does not start is
    // reported once, with its own error text, and not by every test.
    void initTestCase()
    {
        m_sandbox = std::make_unique<SandboxProcess>();
        QVERIFY2(m_sandbox->isRunning(), qPrintable(m_sandbox->errorText()));
    }

    // Runs after failed tests too. m_lenient is empty when no test asked for it, and resetting it
    // then does nothing.
    void cleanupTestCase()
    {
        m_lenient.reset();
        m_sandbox.reset();
    }

    // Each provider filters by its owner data: the distinct values of one field over the rows.
    void providers_data()
    {
        // Names and types have to match the QFETCH lines in providers() exactly. The optional is a
        // column of its own type so that a row can say "no owner data" apart from "empty owner
        // data".
        QTest::addColumn<QString>("provider");
        QTest::addColumn<std::optional<QString>>("ownerData");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QStringList>("expected");
        // Writes one table row from plain literals, read as UTF-8 because some hold Cyrillic text.
        // "5003|5111" becomes a list of two values. An empty expectation is handled apart:
        // splitting an empty string gives a list with one empty text, which never equals the empty
        // list that a result without rows produces.
        const auto row = [](const char *tag, const char *provider, const char *owner, const char *field,
                            const QString &expected) {
            // No owner data (nullptr) travels as nil, as the client sends it.
            QTest::newRow(tag) << QString::fromUtf8(provider)
                               << (owner ? std::optional<QString>(QString::fromUtf8(owner)) : std::nullopt)
                               << QString::fromUtf8(field)
                               << (expected.isEmpty() ? QStringList{} : expected.split(u'|'));
        };
        row("sessions: every stage", "DataSetProviderSesTobe", nullptr, "ID_SESSION_STAGE",
            "1|10|2|21|22|3|4|5|6|7|8|9");
        row("sessions: type and group", "DataSetProviderSesTobe1", "5;1", "ID_SESSION", "5004|5105|5112");
        // The first part of the owner data is the type, the second the group. Types 100 and 0
        // split group 1 between them: none of the sessions in this row appears in the next one.
        row("sessions: Арматура РБ in any case", "DataSetProviderSesTobe1", "100;1", "ID_SESSION",
            "5003|5111");
        row("sessions: ordinary without Арматура", "DataSetProviderSesTobe1", "0;1", "ID_SESSION",
            "5001|5002|5101|5102|5103|5110|5115");
        // This provider takes its parts the other way round, group first and type second. "1;100"
        // gives 5003, one of the two sessions that "100;1" gives above.
        row("held sessions: group, type", "DataSetProvidertSession", "1;0", "ID_SESSION", "5001|5002");
        row("held sessions: group, 100", "DataSetProvidertSession", "1;100", "ID_SESSION", "5003");
        row("subgroups of coke", "DataSetProviderSubGroup", "3", "ID_SUBGROUP", "217|71");
        row("goods of a subgroup", "DataSetProvGoods", "101;1", "ID_NM_GOOD", "10101|10102|10103");
        // The second part restricts the result even when the subgroup is named: 101 has three
        // goods in group 1 and none in group 3.
        row("goods: subgroup outside the group", "DataSetProvGoods", "101;3", "ID_NM_GOOD", "");
        // A zero in the first place drops the subgroup condition but keeps the group.
        row("goods: 0 is all of the group", "DataSetProvGoods", "0;10", "ID_NM_GOOD", "22201|31301");
        // The parts are good, direction and session. The purchase list has one size more than the
        // sale list for the same good and session, 63509, and the row without a direction shows
        // that size as well.
        row("sizes for a purchase", "DataSetProviderSize", "10101;1;5101", "ID_GEN_SIZE_1",
            "1001|1002|1003|1004|1005|3002|63509");
        row("sizes for a sale", "DataSetProviderSize", "10101;2;5101", "ID_GEN_SIZE_1",
            "1001|1002|1003|1004|1005|3002");
        row("sizes without direction", "DataSetProviderSize", "10102;;5101", "ID_GEN_SIZE_1",
            "1011|1012|3002|63509");
        // A session that does not exist is no fault but an empty list.
        row("sizes of an unknown session", "DataSetProviderSize", "10101;1;999", "ID_GEN_SIZE", "");
        row("grades", "DataSetProviderMarka", "10201", "NAME_MARKA", "-|А500С");
        row("standards", "DataSetProvider_stan", "10201", "ID_STANDART", "5005|5006|5114");
        row("customs codes", "DataSetProvider_tnved", "10301", "NAME_TNVED", "7208510000|7208520000");
        row("units", "DataSetProviderEdIzm", "10501", "CODE", "166|168");
        row("classifier", "DataSetProviderOKRB", "10202", "ID_OKRB", "14|4");
        row("classifier for procurement", "DataSetProviderOKRBGZ", "10202", "ID_OKRB", "4");
        row("countries of the group", "DataSetProviderCountries", "1", "ID_COUNTRY", "000|112|156|398|643");
        row("manufacturers of a country", "DataSetProviderMade", "112;1", "ID_FIRM_MADE", "0|1|2|3|4");
        row("manufacturers of no country", "DataSetProviderMade", "000;1", "NAME_FIRM_MADE", "-");
        // The set depends on the date: 933 and 156 are there for the first date only, 974 for the
        // second only.
        row("currencies at a date", "DataSetProviderCodeVal", "22.12.2026", "CODE_VAL",
            "156|643|840|933|978");
        row("currencies at an old date", "DataSetProviderCodeVal", "04.05.2010", "CODE_VAL",
            "643|840|974|978");
        // The three rows on clients differ in the trader alone, 2002, 2006 and 2001, while the
        // firm stays 1002. They give some clients, all three, and none.
        row("clients of a broker", "DataSetProviderClient", "2002;1002", "ID_client", "1101|1103");
        row("clients for a named trader", "DataSetProviderClient", "2006;1002", "ID_client",
            "1101|1102|1103");
        row("clients: trader of another firm", "DataSetProviderClient", "2001;1002", "ID_client", "");
        row("contracts", "DataSetProviderDog", "1102;1002", "ID_DOCUM_INVENTORY", "3003|3004");
        row("branches of the firm", "DataSetProviderBranch", "2001;1001;1001", "ID_FIRM_BRANCH", "4001|4002");
        row("branches of a client", "DataSetProviderBranch", "2002;1101;1002", "ID_FIRM_BRANCH", "4003");
        // Client 1101 has branch 4003 when trader 2002 of firm 1002 asks, as in the row above.
        // Asked by trader 2001 of firm 1001 the same client yields an empty list, not a fault.
        row("branches of a stranger", "DataSetProviderBranch", "2001;1101;1001", "ID_FIRM_BRANCH", "");
        // This provider accepts owner data in more than one shape: four parts, a single part as in
        // the row on financing, or none, as ownerDataEchoedAndAbsentOwnerData() sends it.
        row("conditions: resident, domestic", "DataSetProviderUsl_post", "1;1;1;0", "ID_USL_POST",
            "1|2|3|4|5|85");
        row("conditions: non-resident sale", "DataSetProviderUsl_post", "1;2;2;0", "ID_USL_POST", "3|4");
        row("conditions: export", "DataSetProviderUsl_post", "2;1;1;0", "ID_USL_POST", "6|7");
        // The same request as in the first row on conditions, looked at through another column.
        row("conditions: places asked", "DataSetProviderUsl_post", "1;1;1;0", "NEED_SALER", "0|1|2");
        row("conditions: by financing", "DataSetProviderUsl_post", "2", "ID_USL_POST", "3|4|85");
        row("conditions of a budget source", "DataSetProviderUsl_post_finance", "3", "ID_USL_POST", "3|85");
        // An empty text and nil are expected to give the same list here, though they travel
        // differently; the two rows keep both paths covered.
        row("conditions of no source yet", "DataSetProviderUsl_post_finance", "", "ID_USL_POST", "3|4|85");
        row("conditions of no source", "DataSetProviderUsl_post_finance", nullptr, "ID_USL_POST", "3|4|85");
        row("places of condition 85", "DtStProviderPlace", "85", "id_place", "1|10|11|12|2|3|4|5|6|7|8|9");
        row("no places: free text", "DtStProviderPlace", "3", "id_place", "");
        // Both location rows share 1 to 6 and differ in the last one: 7 for the first trader, 8
        // for the second. The second row also leaves its fifth part empty, which has to be
        // accepted: the semicolon before it still counts as a separator.
        row("locations of the demo firm", "DataSetProviderLocation", "2001;0;0;5101;22.12.2026",
            "ID_GOOD_LOCATION", "1|2|3|4|5|6|7");
        row("locations of another firm", "DataSetProviderLocation", "2005;10201;102;5101;",
            "ID_GOOD_LOCATION", "1|2|3|4|5|6|8");
        row("financing", "DataSetProviderFinance", nullptr, "pr_finance", "0|1");
        row("delivery terms of type 8", "dtstprvdrSroki1", "8", "CONDITION_GROUP", "1|2|3|4");
        row("directions", "DtStPrIdNaprav", nullptr, "NAME_NAPRAV", "покупка|продажа");
        row("archive subgroups", "DataSetSubgroupOff", "5001;1;2001", "ID_SUBGROUP", "101|102|103|104|105");
        row("archive goods of a subgroup", "DataSetGoodOff", "5001;2001;103", "ID_NM_GOOD", "10301|10302");
        row("own-bids goods", "DataSetGoodTobe", "5101;2001;101", "ID_NM_GOOD", "10101|10102");
        row("own-bids subgroups of a group", "DataSetSubgroupTobe", "5101;3;2001", "ID_SUBGROUP", "");
        // Session 5101 and group 1 are the same in this row and the next, but the registries
        // differ: 105 appears only among the purchases and 103 only among the sales.
        row("purchase registry subgroups", "DataSetSubgroupReestr1", "5101;1;1009", "ID_SUBGROUP",
            "101|102|104|105");
        row("sale registry subgroups", "DataSetSubgroupReestr2", "5101;1;1001", "ID_SUBGROUP",
            "101|102|103|104");
        row("purchase registry goods", "DtStPrGoodReestr1", "5101;1;101", "ID_NM_GOOD", "10101|10102");
        // Zero as the third part takes the goods of every subgroup, where 101 in the purchase row
        // keeps only that subgroup's goods.
        row("sale registry goods", "DtStPrGoodReestr2", "5101;1;0", "ID_NM_GOOD",
            "10101|10201|10202|10301|10401|10501");
        // Eight distinct statuses from ten bids: concurrentClients() counts the rows of this same
        // request.
        row("own bids: every status", "DataSetProviderOLDZAIAV", "2001;0;0;5101;22.12.2026", "PR",
            "-100|-501|0|1|10|500|700|777");
        row("own bids: price corridor", "DataSetProviderOLDZAIAV", "2001;0;0;5101;22.12.2026", "PRRRR",
            "0|1");
        row("own bids: both directions", "DataSetProviderOLDZAIAV", "2001;0;0;5101;22.12.2026", "ID_NAPRAV",
            "покупка|продажа");
        // In the second and third places zero means no filter. This row narrows by subgroup, the
        // next one by good, and all other parts stay the same.
        row("own bids of a subgroup", "DataSetProviderOLDZAIAV", "2001;0;102;5101;22.12.2026", "ID_GOOD",
            "700001|700009|700010");
        row("own bids of a good", "DataSetProviderOLDZAIAV", "2001;10101;0;5101;22.12.2026", "ID_GOOD",
            "700002|700006");
        row("own bids of a broker", "DataSetProviderOLDZAIAV", "2006;0;0;5101;22.12.2026", "NAME_CLIENT",
            "1101|1102");
        row("withdrawn bids", "DataSetProviderMiZajav_Doff", "2001;5101", "ID_GOOD", "700011|700012");
        row("withdrawn bids: unticked", "DataSetProviderMiZajav_Doff", "2001;5101", "IS_ACTIVE", "0");
        row("bids of a session", "DataSetProviderMiZajav", "2001;5102;23.12.2026", "ID_GOOD", "700013");
        row("purchase registry", "DataSetProviderNaprav1", "5101;1001;0;0", "ID_GOOD",
            "700201|700202|700203|700204|700205|700251");
        // Asked for firm 1009, good 10201 of subgroup 102 shows only 700251, one of the six bids
        // that firm 1001 sees in the row before.
        row("purchase registry without own bids", "DataSetProviderNaprav1", "5101;1009;102;10201", "ID_GOOD",
            "700251");
        row("registry sizes to answer", "DataSetProviderNaprav1", "5101;1001;101;0", "CODE_SIZE", "3002");
        row("sale registry", "DataSetProviderNaprav2", "5101;1001;0;0", "ID_GOOD",
            "700211|700212|700213|700214|700215|700216");
        row("sale registry of the final stage", "DataSetProviderNaprav2", "5110;1001;0;0", "ID_GOOD",
            "700231");
        row("archive bids", "DataSetProviderGoodsOff", "5001;1001;0;0;2001;22.12.2026", "PR",
            "-100|0|1|500|700|777");
        // Only the trader differs from the row before, and the answer is empty rather than a
        // fault.
        row("archive of a trader of another firm", "DataSetProviderGoodsOff", "5001;1001;0;0;2005;22.12.2026",
            "ID_GOOD", "");
        row("specification", "DataSetProviderSpec", "700010", "FILENAME", "Спецификация_700010.txt");
        row("no specification", "DataSetProviderSpec", "700001", "ID_GOOD", "");
    }

    // Checks one row of the table: the values of the column against the expectation, and the
    // RecsOut part of the answer against the rows that the packet really holds.
    void providers()
    {
        QFETCH(QString, provider);
        QFETCH(std::optional<QString>, ownerData);
        QFETCH(QString, field);
        QFETCH(QStringList, expected);
        // Starts at -1, which no row count can equal, so the last comparison cannot pass on a
        // value that was never filled in.
        int recsOut = -1;
        const DataPacket packet = fetch(provider, ownerData, 1, &recsOut);
        QCOMPARE(columnTexts(packet, field), sorted(expected));
        QCOMPARE(recsOut, packet.rowCount());
    }

    // The field sets the client relies on: the bid lists' shapes and ID_NAPRAV's two kinds.
    void bidListFields_data()
    {
        // The kind travels as an int, so that neither a metatype nor a printer for FieldKind is
        // needed in the table and in the comparison.
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("ownerData");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");
        QTest::addColumn<int>("idNapravKind");
        // Fields that all five lists must have. Each row adds its own to "present" and names in
        // "absent" those that must stay out of that list, so a field moved to the shared part of
        // the answers would be noticed.
        const QStringList common{QStringLiteral("ID_GOOD"),    QStringLiteral("CODE_SIZE"),
                                 QStringLiteral("USL_OPL"),    QStringLiteral("DELIVERY_PERIOD"),
                                 QStringLiteral("OKRB_VALUE"), QStringLiteral("R_CODE"),
                                 QStringLiteral("ACT"),        QStringLiteral("STNDS")};
        QTest::newRow("own") << QStringLiteral("DataSetProviderOLDZAIAV")
                             << QStringLiteral("2001;0;0;5101;22.12.2026")
                             << common + QStringList{QStringLiteral("D_ON"), QStringLiteral("VES"),
                                                     QStringLiteral("PRRRR"), QStringLiteral("id_naprav1")}
                             << QStringList{QStringLiteral("NUM"), QStringLiteral("NDS")}
                             << int(FieldKind::WideString);
        // Has nothing beyond the common fields to check for, but the longest list of absent ones:
        // D_ON, VES, PRRRR and id_naprav1, which the own bids must have, must not be here.
        QTest::newRow("session bids")
            << QStringLiteral("DataSetProviderMiZajav") << QStringLiteral("2001;5101;22.12.2026") << common
            << QStringList{QStringLiteral("D_ON"),       QStringLiteral("VES"),
                           QStringLiteral("PR_DOPUSK"),  QStringLiteral("PRRRR"),
                           QStringLiteral("name_short"), QStringLiteral("id_branch"),
                           QStringLiteral("id_naprav1")}
            << int(FieldKind::WideString);
        QTest::newRow("archive") << QStringLiteral("DataSetProviderGoodsOff")
                                 << QStringLiteral("5001;1001;0;0;2001;22.12.2026")
                                 << common + QStringList{QStringLiteral("PR"),
                                                         QStringLiteral("WAREHOUSE_NUM_REAL")}
                                 << QStringList{QStringLiteral("D_ON"), QStringLiteral("PRRRR")}
                                 << int(FieldKind::WideString);
        QTest::newRow("withdrawn") << QStringLiteral("DataSetProviderMiZajav_Doff")
                                   << QStringLiteral("2001;5101")
                                   << common + QStringList{QStringLiteral("SES"), QStringLiteral("DD"),
                                                           QStringLiteral("REASON_REJECTION")}
                                   << QStringList{} << int(FieldKind::WideString);
        // The only list here whose ID_NAPRAV is an integer; in the other four it is text, such as
        // "продажа" in the own bids.
        QTest::newRow("registry") << QStringLiteral("DataSetProviderNaprav2")
                                  << QStringLiteral("5101;1001;0;0")
                                  << common + QStringList{QStringLiteral("NUM"), QStringLiteral("NDS"),
                                                          QStringLiteral("LOCATION")}
                                  << QStringList{QStringLiteral("ID_SESSION"), QStringLiteral("ID_TRADER"),
                                                 QStringLiteral("NAME_FIRM"), QStringLiteral("PR")}
                                  << int(FieldKind::Int);
    }

    void bidListFields()
    {
        QFETCH(QString, provider);
        QFETCH(QString, ownerData);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        QFETCH(int, idNapravKind);
        const DataPacket packet = fetch(provider, ownerData);
        // An empty list would still have its fields, so this makes sure that the shape is checked
        // on an answer that carries bids.
        QVERIFY(packet.rowCount() > 0);
        for (const QString &name : present)
            QVERIFY2(packet.fieldIndex(name) >= 0, qPrintable(name));
        for (const QString &name : absent)
            QVERIFY2(packet.fieldIndex(name) < 0, qPrintable(name));
        // The index is verified before it is used, as a missing field gives a negative one.
        const int naprav = packet.fieldIndex(QStringLiteral("ID_NAPRAV"));
        QVERIFY(naprav >= 0);
        QCOMPARE(int(packet.fields()[naprav].kind), idNapravKind);
    }

    // A bid row carries the values the lists compute: VAT sums, wording, the VAT text.
    void bidRowValues()
    {
        // Reads one known bid, 700001, out of the list and compares single cells, where
        // providers() compares only sets of values.
        const DataPacket packet =
            fetch(QStringLiteral("DataSetProviderOLDZAIAV"), QStringLiteral("2001;0;0;5101;22.12.2026"));
        const int id = packet.fieldIndex(QStringLiteral("ID_GOOD"));
        // Stays -1 when the bid is not in the list, which the check after the loop turns into a
        // failure before any cell is read.
        int row = -1;
        for (int i = 0; i < packet.rowCount(); ++i) {
            if (packet.value(i, id).toLongLong() == 700001)
                row = i;
        }
        QVERIFY(row >= 0);
        const auto value = [&](const char *field) {
            return packet.value(row, packet.fieldIndex(QString::fromLatin1(field)));
        };
        // The sums follow from these numbers: 120 × 2150 = 258000, of which 20 percent is 51600
        // (STNONDS), and both together make 309600 (STNDS). Changing the lot, the price or the
        // rate of this bid in the demo data changes all of them.
        QCOMPARE(value("LOT_VALUE").toDouble(), 120.0);
        QCOMPARE(value("START_PRICE").toDouble(), 2150.0);
        QCOMPARE(value("STNONDS").toDouble(), 51600.0);
        QCOMPARE(value("STNDS").toDouble(), 309600.0);
        QCOMPARE(value("ACT").toString(), QStringLiteral("20"));
        QCOMPARE(value("ID_NAPRAV").toString(), QStringLiteral("продажа"));
        QCOMPARE(value("NAME_ENG").toString(), QStringLiteral("BYN"));
        QCOMPARE(value("DELIVERY_CONDITION").toString(),
                 QStringLiteral("Поставка по месту нахождения товара г. Жлобин"));
        QCOMPARE(value("D_ON").toDateTime(), QDateTime(QDate(2026, 12, 14), QTime(10, 15)));
        QCOMPARE(value("SPECIF1").toString(), QStringLiteral("нет"));
    }

    // Binary packets by default, XML on request (bit 4, or 8 for UTF-8), the same rows.
    void packetFormats()
    {
        // The request is sent three times with only Options differing, so any difference between
        // the packets comes from the format.
        const QString provider = QStringLiteral("DataSetProviderOLDZAIAV");
        const QString owner = QStringLiteral("2001;0;0;5101;22.12.2026");
        QByteArray raw[3];
        // 1 alone asks for the default, 5 is 1 + 4 and 9 is 1 + 8.
        const int options[3] = {1, 5, 9};
        for (int i = 0; i < 3; ++i) {
            const HttpResult r =
                postTo(QStringLiteral("/soap"), getRecordsEnvelope(provider, owner, options[i]));
            QCOMPARE(r.status, 200);
            QCOMPARE(r.contentType, QByteArrayLiteral("text/xml; charset=\"utf-8\""));
            const soap::Value result = soap::readResponse(r.body).result();
            QCOMPARE(result.kind(), soap::Value::Kind::Bytes);
            // Exactly one attribute is allowed on the result, so an additional one fails the test
            // just as a missing one does.
            QCOMPARE(result.attributes().size(), 1);
            QCOMPARE(result.attributes().first().ns, kTypesNs);
            QCOMPARE(result.attributes().first().name, QStringLiteral("VarArrayType"));
            QCOMPARE(result.attributes().first().value, QStringLiteral("8209"));
            raw[i] = result.toBytes();
        }
        QVERIFY(tradingservice::looksLikeBinaryPacket(raw[0]));
        QVERIFY(raw[1].startsWith("<?xml"));
        QVERIFY(raw[2].startsWith("<?xml"));
        // Only the UTF-8 variant is compared cell by cell with the binary packet; the one made
        // with bit 4 is checked by its opening alone.
        const DataPacket binary = tradingservice::readPacket(raw[0]);
        const DataPacket xml = tradingservice::readPacket(raw[2]);
        QCOMPARE(xml.rowCount(), binary.rowCount());
        QCOMPARE(xml.fields().size(), binary.fields().size());
        // The sizes were compared first, so one pair of indices fits both packets.
        for (int row = 0; row < binary.rowCount(); ++row) {
            for (int f = 0; f < binary.fields().size(); ++f)
                QCOMPARE(xml.value(row, f), binary.value(row, f));
        }
    }

    // Text properties are zero-terminated, the NUL counted in their length, as the framework
    // writes them: the specification BLOB's SUBTYPE is "Binary\0", 7 bytes.
    void packetTextPropertiesAsTheFrameworkWrites()
    {
        const HttpResult r =
            postTo(QStringLiteral("/soap"),
                   getRecordsEnvelope(QStringLiteral("DataSetProviderSpec"), QStringLiteral("700010")));
        QCOMPARE(r.status, 200);
        const QByteArray raw = soap::readResponse(r.body).result().toBytes();
        // The byte search that follows makes sense only in a binary packet. fromHex() skips the
        // spaces in the pattern. Its first 07 is the length of the name SUBTYPE and the last one
        // that of the value, six letters plus the NUL; 0100 and 4900 are 1 and 0x49 with the low
        // byte first.
        QVERIFY(tradingservice::looksLikeBinaryPacket(raw));
        // SUBTYPE, size 1, type 0x49 (varying 8-bit text), length 7, "Binary\0"
        QVERIFY2(raw.contains(QByteArray::fromHex("07 53554254595045 0100 4900 07 42696e61727900")),
                 raw.toHex(' ').constData());
    }

    // The same provider, asked without a limit, returns twelve different stages in providers(), so
    // two rows can only be the work of Count. RecsOut must report the rows sent, not the rows
    // available.
    void countLimitsRows()
    {
        const HttpResult r =
            postTo(QStringLiteral("/soap"),
                   getRecordsEnvelope(QStringLiteral("DataSetProviderSesTobe"), std::nullopt, 1, 2));
        const soap::Message m = soap::readResponse(r.body);
        QCOMPARE(m.part(QStringLiteral("RecsOut")).toInt(), 2);
        QCOMPARE(tradingservice::readPacket(m.result().toBytes()).rowCount(), 2);
    }

    // The answer has to give the owner data back in the form in which it came: nil stays nil, and
    // "85" comes back as "85". The eight rows are conditions 1 to 7 and 85, which the table of
    // providers reaches only in parts.
    void ownerDataEchoedAndAbsentOwnerData()
    {
        const HttpResult r =
            postTo(QStringLiteral("/soap"),
                   getRecordsEnvelope(QStringLiteral("DataSetProviderUsl_post"), std::nullopt));
        QCOMPARE(r.status, 200);
        const soap::Message m = soap::readResponse(r.body);
        QVERIFY(m.part(QStringLiteral("OwnerData")).isNil());
        QCOMPARE(tradingservice::readPacket(m.result().toBytes()).rowCount(), 8); // every condition

        const HttpResult r2 =
            postTo(QStringLiteral("/soap"),
                   getRecordsEnvelope(QStringLiteral("DtStProviderPlace"), QStringLiteral("85")));
        QCOMPARE(soap::readResponse(r2.body).part(QStringLiteral("OwnerData")).toString(),
                 QStringLiteral("85"));
    }

    // The names are compared as sorted lists, so their order is free, but a duplicate, a missing
    // or an extra name fails. A provider added to the sandbox has to be added here too.
    void providerNames()
    {
        const HttpResult r = postTo(QStringLiteral("/soap"),
                                    callEnvelope(kTypesNs, QStringLiteral("SAS_GetProviderNames"), {}));
        QCOMPARE(r.status, 200);
        const QStringList names = soap::readResponse(r.body).result().toStringList();
        // The pieces join into one text that is split at single spaces. Each piece but the last
        // therefore ends with a space; a missing one would glue two names together, and a double
        // one would add an empty name.
        const QStringList expected =
            QStringLiteral(
                "DataSetProviderSesTobe DataSetProviderSesTobe1 DataSetProviderSesTobe2 "
                "DataSetProviderSubGroup "
                "DataSetProvGoods DataSetProviderSize DataSetProviderMarka DataSetProvider_stan "
                "DataSetProvider_tnved "
                "DataSetProviderEdIzm DataSetProviderOKRB DataSetProviderOKRBGZ DataSetProviderCountries "
                "DataSetProviderMade DataSetProviderCodeVal DataSetProviderClient DataSetProviderDog "
                "DataSetProviderBranch DataSetProviderUsl_post DataSetProviderUsl_post_finance "
                "DtStProviderPlace "
                "DataSetProviderLocation DataSetProviderFinance dtstprvdrSroki1 DtStPrIdNaprav "
                "DataSetProvidertSession "
                "DataSetSubgroupOff DataSetGoodOff DataSetSubgroupTobe DataSetGoodTobe "
                "DataSetSubgroupReestr1 "
                "DataSetSubgroupReestr2 DtStPrGoodReestr1 DtStPrGoodReestr2 DataSetProviderOLDZAIAV "
                "DataSetProviderMiZajav_Doff DataSetProviderMiZajav DataSetProviderNaprav1 "
                "DataSetProviderNaprav2 "
                "DataSetProviderGoodsOff DataSetProviderSpec")
                .split(u' ');
        QCOMPARE(sorted(names), sorted(expected));
    }

    // Faults come with HTTP 500 and a Russian faultstring.
    void faults_data()
    {
        // Each row gives a path, a whole request body and a text that must occur somewhere in the
        // faultstring; faults() does not ask for the full wording.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("faultPart");
        QTest::newRow("unknown provider")
            << QStringLiteral("/soap")
            << getRecordsEnvelope(QStringLiteral("DataSetProviderNope"), QStringLiteral("1"))
            << QStringLiteral("Набор данных «DataSetProviderNope»: такого провайдера у клиента нет.");
        QTest::newRow("too few parts")
            << QStringLiteral("/soap")
            << getRecordsEnvelope(QStringLiteral("DataSetProvGoods"), QStringLiteral("101"))
            << QStringLiteral(
                   "«DataSetProvGoods»: неверные данные владельца: ожидается частей через «;»: 2 (вид "
                   "«id;id»), получено 1 в «101»");
        QTest::newRow("too many parts")
            << QStringLiteral("/soap")
            << getRecordsEnvelope(QStringLiteral("DataSetProviderSubGroup"), QStringLiteral("1;2"))
            << QStringLiteral("получено 2 в «1;2»");
        // Parts are counted from 1: 5101, 1001 and then "0 OR 1=1", which begins with a digit but
        // is not a number as a whole.
        QTest::newRow("not a number") << QStringLiteral("/soap")
                                      << getRecordsEnvelope(QStringLiteral("DataSetProviderNaprav1"),
                                                            QStringLiteral("5101;1001;0 OR 1=1;0"))
                                      << QStringLiteral("часть 3 «0 OR 1=1» должна быть числом");
        // A leading minus makes the part no number, so identifiers below zero are refused before
        // any lookup.
        QTest::newRow("negative number")
            << QStringLiteral("/soap")
            << getRecordsEnvelope(QStringLiteral("DataSetProviderSubGroup"), QStringLiteral("-1"))
            << QStringLiteral("часть 1 «-1» должна быть числом");
        // The text fits the pattern of a date, but February has no 31st day; the fault is the one
        // for a wrong format.
        QTest::newRow("bad date") << QStringLiteral("/soap")
                                  << getRecordsEnvelope(QStringLiteral("DataSetProviderCodeVal"),
                                                        QStringLiteral("31.02.2026"))
                                  << QStringLiteral("должна быть датой вида ДД.ММ.ГГГГ");
        QTest::newRow("bad country") << QStringLiteral("/soap")
                                     << getRecordsEnvelope(QStringLiteral("DataSetProviderMade"),
                                                           QStringLiteral("1';1"))
                                     << QStringLiteral("должна быть кодом страны из трех цифр");
        QTest::newRow("unknown operation")
            << QStringLiteral("/soap") << callEnvelope(kTypesNs, QStringLiteral("SAS_Whatever"), {})
            << QStringLiteral("Операция «SAS_Whatever» не поддерживается");
        QTest::newRow("updates refused")
            << QStringLiteral("/soap")
            << callEnvelope(kTypesNs, QStringLiteral("SAS_ApplyUpdates"),
                            {{QStringLiteral("ProviderName"), QStringLiteral("DataSetProviderOLDZAIAV")}})
            << QStringLiteral("не поддерживается");
        // The operation itself is one that providerNames() calls with success, so only the
        // namespace can be the reason for the refusal.
        QTest::newRow("foreign namespace")
            << QStringLiteral("/soap")
            << callEnvelope(QStringLiteral("urn:Other"), QStringLiteral("SAS_GetProviderNames"), {})
            << QStringLiteral("не относится к интерфейсу IAppServerSOAP");
        // Even a body that is not XML has to be answered with a proper SOAP fault, since faultOf()
        // reads the reply as an envelope.
        QTest::newRow("not an envelope") << QStringLiteral("/soap") << QByteArrayLiteral("<not really")
                                         << QStringLiteral("Неверный запрос");
    }

    // All refusals share the status and the content type; only the wording differs from row to
    // row.
    void faults()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(QString, faultPart);
        const HttpResult r = postTo(path, body);
        QCOMPARE(r.status, 500);
        QCOMPARE(r.contentType, QByteArrayLiteral("text/xml; charset=\"utf-8\""));
        const QString fault = faultOf(r);
        QVERIFY2(fault.contains(faultPart), qPrintable(fault));
    }

    // A fault quotes at most a short prefix of the value it refuses, however long the value:
    // the first 40 characters and "…" (or, for a text of the envelope reader, at most 1000
    // characters in all), never the megabyte that was sent.
    void faultsQuoteAShortPrefix_data()
    {
        // The lenient rows repeat some of the refusals on a second sandbox started with --lenient,
        // which has to cut its quotes in the same way.
        QTest::addColumn<bool>("lenient");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("quoted"); // the prefix quoted, "…" included

        // 1 << 20 is 1048576 characters. The letter takes two bytes in UTF-8, so each request is a
        // little over two megabytes long.
        const QString huge(1 << 20, u'я');
        const QString prefix = QString(40, u'я') + u'…';
        const auto records = [](const QString &provider, const QString &owner) {
            return getRecordsEnvelope(provider, owner);
        };
        QTest::newRow("owner data of the wrong count")
            << false << QStringLiteral("/soap") << records(QStringLiteral("DataSetProvGoods"), huge)
            << prefix;
        QTest::newRow("a part that is no number")
            << false << QStringLiteral("/soap")
            << records(QStringLiteral("DataSetProviderNaprav1"), QStringLiteral("5101;1001;%1;0").arg(huge))
            << prefix;
        QTest::newRow("a Count that is no number")
            << false << QStringLiteral("/soap")
            << callEnvelope(kTypesNs, QStringLiteral("SAS_GetRecords"),
                            {{QStringLiteral("ProviderName"), QStringLiteral("DtStPrIdNaprav")},
                             {QStringLiteral("Count"), huge}})
            << prefix;
        // The cut counts from the start of the namespace: four characters of "urn:" and 36 letters
        // make the 40, and "…" follows.
        QTest::newRow("an operation of another namespace")
            << false << QStringLiteral("/soap")
            << callEnvelope(QStringLiteral("urn:") + huge, QStringLiteral("SAS_GetProviderNames"), {})
            << QStringLiteral("urn:") + QString(36, u'я') + u'…';
        // Puts an element with a reference to an unknown id in front of the call. The expected
        // quote is left empty, so this row checks only the length of the fault and the run of
        // letters, not a fixed prefix.
        QTest::newRow("a reference to nowhere")
            << false << QStringLiteral("/soap")
            << callEnvelope(kTypesNs, QStringLiteral("SAS_GetProviderNames"), {})
                   .replace("<SOAP-ENV:Body>", "<SOAP-ENV:Body><x href=\"#" + huge.toUtf8() + "\"/>")
            << QString();
        QTest::newRow("lenient: owner data of the wrong count")
            << true << QStringLiteral("/soap") << records(QStringLiteral("DataSetProvGoods"), huge) << prefix;
        QTest::newRow("lenient: a part that is no number")
            << true << QStringLiteral("/soap")
            << records(QStringLiteral("DataSetProviderNaprav1"), QStringLiteral("5101;1001;%1;0").arg(huge))
            << prefix;
        // The braces make an empty QString here, not a missing value, because the helper takes a
        // plain string: the owner data are sent as an empty text.
        QTest::newRow("lenient: an unknown provider")
            << true << QStringLiteral("/soap") << records(huge, {}) << prefix;
    }

    void faultsQuoteAShortPrefix()
    {
        QFETCH(bool, lenient);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(QString, quoted);
        // Started once, for the first lenient row, and kept for the rows after it. A run that
        // selects only other tests never starts this second process.
        if (lenient && !m_lenient) {
            m_lenient = std::make_unique<SandboxProcess>(QString(), QStringList{QStringLiteral("--lenient")});
            QVERIFY2(m_lenient->isRunning(), qPrintable(m_lenient->errorText()));
        }
        QUrl target = (lenient ? m_lenient : m_sandbox)->baseUrl();
        target.setPath(path);
        const HttpResult r = post(m_nam, target, body);
        QCOMPARE(r.status, 500);
        const QString fault = faultOf(r);
        // 1001 is the 1000 characters allowed for a text of the envelope reader plus the "…". Only
        // the first 300 characters are printed on failure, so that a fault that does repeat the
        // input does not flood the log.
        QVERIFY2(fault.size() <= 1001, qPrintable(fault.left(300)));
        // 41 of the letters in a row would mean that more than the 40 permitted characters were
        // quoted. The letter can appear elsewhere in the Russian text, but not in such a run.
        QVERIFY2(!fault.contains(QString(41, u'я')), qPrintable(fault.left(300)));
        if (!quoted.isEmpty())
            QVERIFY2(fault.contains(quoted), qPrintable(fault));
    }

    // Answers in plain text quote a short prefix of the path too.
    void unknownLongPathIsQuotedShort()
    {
        // The slash counts as part of the quote: "/" and 39 letters are the 40 characters before
        // the "…", out of a path of 60001.
        const HttpResult r = postTo(QStringLiteral("/") + QString(60000, u'a'), "x");
        QCOMPARE(r.status, 404);
        QCOMPARE(QString::fromUtf8(r.body), QStringLiteral("Служба /%1… не найдена.").arg(QString(39, u'a')));
    }

    // A call far above the journal's budget is journalled cut, with the mark, as is an
    // upload the service refuses: the row stays within the budget, not the size of the call.
    void bigCallsAreJournalledCut()
    {
        // 50 million characters in a single parameter. The call is still a good one and is
        // answered with 200, so what is cut is the journal's copy, not the request.
        const QByteArray text(50 * 1000 * 1000, 'x');
        const QByteArray echo = "<?xml version=\"1.0\"?><SOAP-ENV:Envelope "
                                "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                                "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                                "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><SOAP-ENV:Body>"
                                "<NS1:echoStr xmlns:NS1=\"urn:LOADER_OFFERTSIntf-ILOADER_OFFERTS\">"
                                "<value xsi:type=\"xsd:string\">" +
                                text + "</value></NS1:echoStr></SOAP-ENV:Body></SOAP-ENV:Envelope>";
        QCOMPARE(postTo(QStringLiteral("/soap/ILOADER_OFFERTS"), echo).status, 200);
        const QByteArray upload = "<?xml version=\"1.0\"?><SOAP-ENV:Envelope "
                                  "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                                  "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                                  "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><SOAP-ENV:Body>"
                                  "<NS1:addspecif xmlns:NS1=\"urn:LOADER_OFFERTSIntf-ILOADER_OFFERTS\">"
                                  "<specif xsi:type=\"xsd:string\">" +
                                  QByteArray(41 * 1000 * 1000, 'A') +
                                  "</specif><id_good xsi:type=\"xsd:string\">700001</id_good>"
                                  "<fileName xsi:type=\"xsd:string\">spec.pdf</fileName>"
                                  "</NS1:addspecif></SOAP-ENV:Body></SOAP-ENV:Envelope>";
        // The refusal comes from the service and not from the limit on a request's size: it is a
        // SOAP fault about the file with status 500, and the call is journalled like any other.
        const HttpResult refused = postTo(QStringLiteral("/soap/ILOADER_OFFERTS"), upload);
        QCOMPARE(refused.status, 500);
        QCOMPARE(faultOf(refused), QStringLiteral("Файл спецификации больше 20 МБ"));

        QSqlDatabase db = openDirect(m_sandbox->databasePath(), QStringLiteral("big"));
        {
            // The query lives in a block of its own, so that it is destroyed before the connection
            // is closed and removed below.
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("SELECT operation, parameters FROM calls WHERE interface = "
                                          "'ILOADER_OFFERTS' ORDER BY id DESC LIMIT 2")));
            // Newest first, so the refused upload, sent last, is read before the echo.
            for (const QString &operation : {QStringLiteral("addspecif"), QStringLiteral("echoStr")}) {
                QVERIFY(q.next());
                QCOMPARE(q.value(0).toString(), operation);
                const QString row = q.value(1).toString();
                // The 100 characters on top leave room for what surrounds the cut value: the
                // names, the quotes and the mark.
                QVERIFY2(row.size() <= sandbox::kJournalBudget + 100,
                         QByteArray::number(row.size()).constData());
                // Ten letters right before the mark show that the long value was cut somewhere
                // inside and its beginning kept. Either letter will do, as the loop checks both
                // rows with the same line.
                QVERIFY(row.contains(QStringLiteral("xxxxxxxxxx[обрезано]")) ||
                        row.contains(QStringLiteral("AAAAAAAAAA[обрезано]")));
                // The cut must leave the quotes and braces closed, so that a shortened row can
                // still be read as JSON.
                QVERIFY(QJsonDocument::fromJson(row.toUtf8()).isObject());
            }
        }
        db.close();
        // Lets go of the last handle to the connection; removeDatabase() has to come after it.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("big"));
    }

    // An unknown path is a 404, a known path with the wrong method a 405. The GET is sent by hand
    // because post() can only POST.
    void httpErrors()
    {
        QCOMPARE(post(m_nam, url(QStringLiteral("/nowhere")), "x").status, 404);

        std::unique_ptr<QNetworkReply> reply(m_nam.get(QNetworkRequest(url(QStringLiteral("/soap")))));
        QEventLoop loop;
        connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (!reply->isFinished())
            loop.exec();
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 405);
    }

    // Raw HTTP: two pipelined requests on one connection are answered in order; a body
    // above the limit is refused without being read.
    void rawHttp()
    {
        // A plain socket is used so that the test decides which bytes go out and when, and sees
        // the answers in the order in which they arrive.
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_sandbox->port());
        QVERIFY(socket.waitForConnected(10000));
        const QByteArray first = getRecordsEnvelope(QStringLiteral("DtStPrIdNaprav"), std::nullopt);
        const QByteArray second = getRecordsEnvelope(QStringLiteral("DataSetProviderNope"), std::nullopt);
        const auto request = [](const QByteArray &body) {
            return "POST /soap HTTP/1.1\r\nHost: x\r\nContent-Type: text/xml\r\nContent-Length: " +
                   QByteArray::number(body.size()) + "\r\n\r\n" + body;
        };
        // Both requests go out in one write, so the second can already be waiting while the first
        // is being worked on.
        socket.write(request(first) + request(second));
        QByteArray received;
        // Reads until two envelopes have ended. If the server goes silent for 10 seconds the loop
        // stops as well, and the checks below fail on what is there.
        while (received.count("</SOAP-ENV:Envelope>") < 2 && socket.waitForReadyRead(10000))
            received += socket.readAll();
        // The order is read from positions: the stream opens with 200, the first answer's element
        // comes before the 500, and the unknown provider's name after it. The second request is
        // made to fail so that the two answers can be told apart.
        QVERIFY(received.startsWith("HTTP/1.1 200 OK\r\n"));
        const qsizetype secondStatus = received.indexOf("HTTP/1.1 500");
        QVERIFY(secondStatus > 0);
        QVERIFY(received.indexOf("SAS_GetRecordsResponse") < secondStatus);
        QVERIFY(received.indexOf("DataSetProviderNope", secondStatus) > 0);

        QTcpSocket huge;
        huge.connectToHost(QHostAddress::LocalHost, m_sandbox->port());
        QVERIFY(huge.waitForConnected(10000));
        // Only the header is sent, never a body. A server that waited for the body first would
        // stay silent, and the loop would end without the 413.
        huge.write("POST /soap HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999999\r\n\r\n");
        QByteArray answer;
        while (!answer.contains("\r\n\r\n") && huge.waitForReadyRead(10000))
            answer += huge.readAll();
        QVERIFY2(answer.startsWith("HTTP/1.1 413"), answer.constData());
    }

    // The journal holds what the client sent, for every service, before the answer.
    void journal()
    {
        // Holds the characters that need escaping in XML and Cyrillic text as well; it must come
        // out of the journal exactly as written here.
        const QString marker = QStringLiteral("журнал «проверка» & <теги>");
        QCOMPARE(
            postTo(QStringLiteral("/soap"), getRecordsEnvelope(QStringLiteral("DtStProviderPlace"), marker))
                .status,
            500); // not a number, but recorded all the same
        // The last of the three items is empty on purpose: the journal has to keep it as an empty
        // string and not shorten the array.
        const QByteArray zajav =
            QStringLiteral("<?xml version=\"1.0\"?>"
                           "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
                           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                           "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\">"
                           "<SOAP-ENV:Body><NS1:Zajav xmlns:NS1=\"urn:LOADER_OFFERTSIntf-ILOADER_OFFERTS\">"
                           "<send xsi:type=\"SOAP-ENC:Array\" SOAP-ENC:arrayType=\"xsd:string[3]\">"
                           "<item>журнал</item><item>12,5</item><item></item></send>"
                           "</NS1:Zajav></SOAP-ENV:Body></SOAP-ENV:Envelope>")
                .toUtf8();
        postTo(QStringLiteral("/soap/ILOADER_OFFERTS"), zajav); // the answer is the trading service's

        QSqlDatabase db = openDirect(m_sandbox->databasePath(), QStringLiteral("journal"));
        {
            QSqlQuery q(db);
            // Takes the two newest rows, so no request may be added between the two calls above
            // and this query. The order is reversed: Zajav first, then SAS_GetRecords.
            QVERIFY(q.exec(QStringLiteral(
                "SELECT interface, operation, parameters FROM calls ORDER BY id DESC LIMIT 2")));
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toString(), QStringLiteral("ILOADER_OFFERTS"));
            QCOMPARE(q.value(1).toString(), QStringLiteral("Zajav"));
            // Compared as parsed documents, so neither spacing nor the order of the keys matters,
            // but the order of the array's items does.
            QCOMPARE(QJsonDocument::fromJson(q.value(2).toString().toUtf8()),
                     QJsonDocument::fromJson(R"({"send": ["журнал", "12,5", ""]})"));
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toString(), QStringLiteral("IAppServerSOAP"));
            QCOMPARE(q.value(1).toString(), QStringLiteral("SAS_GetRecords"));
            // The types are part of the expectation: Count and Options are numbers, the nil Params
            // is null, and the empty CommandText is an empty string.
            QJsonObject expected{{QStringLiteral("ProviderName"), QStringLiteral("DtStProviderPlace")},
                                 {QStringLiteral("Count"), -1},
                                 {QStringLiteral("Options"), 1},
                                 {QStringLiteral("CommandText"), QString()},
                                 {QStringLiteral("Params"), QJsonValue::Null},
                                 {QStringLiteral("OwnerData"), marker}};
            QCOMPARE(QJsonDocument::fromJson(q.value(2).toString().toUtf8()), QJsonDocument(expected));
        }
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("journal"));
    }

    // A value that many references reach costs the sandbox no more than the request: the
    // journal keeps a bounded rendering, records are echoed once each, and an answer that
    // would exceed the limit is refused with a fault.
    void sharedValuesInARequest()
    {
        // 24 levels stand for 16777216 leaves and 28 levels for 268435456. The second figure
        // equals the byte limit named in the fault below, and each leaf holds at least the three
        // letters of "end", so the arrays written out in full cannot fit.
        const QByteArray records = sharedChainEnvelope(24, false);
        const QByteArray arrays = sharedChainEnvelope(28, true);
        // Guards the point of the test: both requests must stay tiny, so that any large cost could
        // come only from following the references.
        QVERIFY(records.size() < 4096 && arrays.size() < 4096);

        const HttpResult echoed = postTo(QStringLiteral("/soap"), records);
        QCOMPARE(echoed.status, 200);
        soap::Value level = soap::readResponse(echoed.body).part(QStringLiteral("Params"));
        // r0 to r23 are records and r24 is the text. 23 steps lead from r0 to r23, whose two
        // fields are then read as "end". Equal identities show that a and b are one shared value
        // and not two equal copies.
        for (int i = 0; i < 23; ++i) { // the records, each written once
            QCOMPARE(level.field(QStringLiteral("a")).identity(),
                     level.field(QStringLiteral("b")).identity());
            level = level.field(QStringLiteral("a"));
        }
        QCOMPARE(level.field(QStringLiteral("a")).toString(), QStringLiteral("end"));
        QCOMPARE(level.field(QStringLiteral("b")).toString(), QStringLiteral("end"));

        // The same idea with arrays cannot be answered within the limit. The sandbox has to say so
        // in a fault, and to go on serving afterwards.
        const HttpResult refused = postTo(QStringLiteral("/soap"), arrays);
        QCOMPARE(refused.status, 500);
        QCOMPARE(faultOf(refused), QStringLiteral("Ответ на «SAS_GetRecords» получился бы длиннее допустимых "
                                                  "268435456 байт и не отправлен."));

        QSqlDatabase db = openDirect(m_sandbox->databasePath(), QStringLiteral("shared"));
        {
            // The arrays' call last; each cut inside Params, OwnerData (sent after it) named with
            // the marker.
            const QString head = QStringLiteral(R"({"CommandText":"","Count":-1,"Options":1,)"
                                                R"("OwnerData":"[обрезано]","Params":)");
            // In the order of the query, newest first: the arrays, opened 28 levels deep before
            // the first leaf, then the records, entered through field a. The keys in head stand in
            // alphabetical order, which is why OwnerData is printed before Params although it is
            // sent after it.
            const QStringList starts{head + QString(28, u'['), head + QStringLiteral(R"({"a":{"a":{"a":)")};
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("SELECT parameters FROM calls ORDER BY id DESC LIMIT 2")));
            for (const QString &start : starts) {
                QVERIFY(q.next());
                const QString row = q.value(0).toString();
                QVERIFY2(row.startsWith(start), qPrintable(row.left(200)));
                QVERIFY(row.endsWith(QStringLiteral(R"(,"ProviderName":"DtStPrIdNaprav"})")));
                // One mark stands for OwnerData and one lies inside Params; a third would mean
                // that another value was lost too.
                QCOMPARE(row.count(sandbox::kJournalCut), 2);
                QVERIFY(row.size() < 2 * sandbox::kJournalBudget);
                QVERIFY(QJsonDocument::fromJson(row.toUtf8()).isObject());
            }
        }
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("shared"));
    }

    // Simultaneous clients are all answered, each with its own rows.
    void concurrentClients()
    {
        // One kind of request and the number of rows its answer must have. The numbers differ
        // between the kinds, so an answer that reached the wrong client would be noticed.
        struct Case {
            QString provider;
            QString owner;
            int rows;
        };
        const QList<Case> cases{
            {QStringLiteral("DataSetProviderOLDZAIAV"), QStringLiteral("2001;0;0;5101;22.12.2026"), 10},
            {QStringLiteral("DataSetProviderNaprav2"), QStringLiteral("5101;1001;0;0"), 6},
            {QStringLiteral("DtStProviderPlace"), QStringLiteral("85"), 12},
            {QStringLiteral("DataSetProviderSubGroup"), QStringLiteral("1"), 5}};
        QList<QNetworkAccessManager *> managers;
        QList<QNetworkReply *> replies;
        int pending = 0;
        QEventLoop loop;
        // 24 requests over four cases, six of each: request i uses case i % 4, and the check below
        // finds its expected rows by the same rule.
        for (int i = 0; i < 24; ++i) {
            // Separate managers: separate connections, so the requests really overlap.
            auto *nam = new QNetworkAccessManager(this);
            managers.append(nam);
            const Case &c = cases[i % cases.size()];
            QNetworkRequest request(url(QStringLiteral("/soap")));
            request.setHeader(QNetworkRequest::ContentTypeHeader,
                              QByteArrayLiteral("text/xml; charset=\"utf-8\""));
            QNetworkReply *reply = nam->post(request, getRecordsEnvelope(c.provider, c.owner));
            ++pending;
            // Runs in this thread, inside loop.exec(), so the counter needs no lock. The last
            // reply to finish ends the loop.
            connect(reply, &QNetworkReply::finished, &loop, [&] {
                if (--pending == 0)
                    loop.quit();
            });
            replies.append(reply);
        }
        // Bounds the whole batch and not each request. If it fires first, pending is still above
        // zero and the comparison after the loop fails.
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        loop.exec();
        QCOMPARE(pending, 0);
        for (int i = 0; i < replies.size(); ++i) {
            QNetworkReply *reply = replies[i];
            QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
            const DataPacket packet =
                tradingservice::readPacket(soap::readResponse(reply->readAll()).result().toBytes());
            QCOMPARE(packet.rowCount(), cases[i % cases.size()].rows);
        }
        // The replies are children of their managers and go with them.
        qDeleteAll(managers);
    }

    // Nothing is lost on restart, and the demo data are not written twice.
    void restartKeepsData()
    {
        // The directory belongs to the test and not to a sandbox, so it outlives the first process
        // and is handed to the second.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        auto first = std::make_unique<SandboxProcess>(dir.path());
        QVERIFY2(first->isRunning(), qPrintable(first->errorText()));
        const QString dbPath = first->databasePath();
        {
            QSqlDatabase db = openDirect(dbPath, QStringLiteral("restart"));
            QSqlQuery q(db);
            // Copies bid 700002 under a new id and a new name. All other columns listed keep their
            // values, so the new bid passes the same trader, session and good filters as the
            // original. The two column lists are matched by position: a column added to one has to
            // be added at the same place in the other.
            QVERIFY2(
                q.exec(QStringLiteral(
                    "INSERT INTO bids (id_good, id_session, id_naprav, id_saler, id_trader, id_firm_client, "
                    "d_on, "
                    "code_subgroup, code_good, code_size, code_marka, code_standart, code_ctnved, "
                    "code_firm_made, "
                    "code_countries, id_usl_post, name_good, code_tnved, marka, size_good, standart, "
                    "firm_made, "
                    "oksmt_made, lot_value, ed_izm, stat_koef_edizm, start_price, nds, code_val, "
                    "delivery_days, "
                    "delivery_day_from, delivery_period, prepay_percent, prepay_days, remain_days, usl_opl, "
                    "id_type_market) "
                    "SELECT 799999, id_session, id_naprav, id_saler, id_trader, id_firm_client, d_on, "
                    "code_subgroup, code_good, code_size, code_marka, code_standart, code_ctnved, "
                    "code_firm_made, "
                    "code_countries, id_usl_post, 'Труба после перезапуска', code_tnved, marka, size_good, "
                    "standart, firm_made, oksmt_made, lot_value, ed_izm, stat_koef_edizm, start_price, nds, "
                    "code_val, delivery_days, delivery_day_from, delivery_period, prepay_percent, "
                    "prepay_days, "
                    "remain_days, usl_opl, id_type_market FROM bids WHERE id_good = 700002")),
                qPrintable(q.lastError().text()));
        }
        // Comes after the block, when the handle and the query are gone, and before the first
        // sandbox is stopped.
        QSqlDatabase::removeDatabase(QStringLiteral("restart"));
        // The first process must be finished with the database before the second one opens the
        // same directory.
        first->stop();
        first.reset();

        SandboxProcess second(dir.path());
        QVERIFY2(second.isRunning(), qPrintable(second.errorText()));
        // The address is built from the second sandbox, as url() would lead to the shared one,
        // which does not know the added bid.
        const HttpResult r = post(m_nam, QUrl(second.baseUrl().toString() + QStringLiteral("/soap")),
                                  getRecordsEnvelope(QStringLiteral("DataSetProviderOLDZAIAV"),
                                                     QStringLiteral("2001;10101;0;5101;22.12.2026")));
        QCOMPARE(r.status, 200);
        const DataPacket packet = tradingservice::readPacket(soap::readResponse(r.body).result().toBytes());
        // 700002 and 700006 are what the table of providers expects for good 10101; 799999 is the
        // bid added before the restart.
        QCOMPARE(columnTexts(packet, QStringLiteral("ID_GOOD")),
                 sorted({QStringLiteral("700002"), QStringLiteral("700006"), QStringLiteral("799999")}));
        QVERIFY(columnTexts(packet, QStringLiteral("NAME_GOOD"))
                    .contains(QStringLiteral("Труба после перезапуска")));
        {
            QSqlDatabase db = openDirect(second.databasePath(), QStringLiteral("restart2"));
            QSqlQuery q(db);
            // Session 5101 is part of the demo data, so a count of one shows that the second start
            // found it and did not add it again.
            QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM sessions WHERE id_session = 5101")));
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toInt(), 1);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("restart2"));
    }

    // A stop does not wait for ever on calls that do not end: with every worker held, the
    // sandbox still ends on SIGTERM.
    void stopsWithEveryWorkerBusy()
    {
        // --hold names the path whose calls are to be kept without an answer. A separate instance
        // is used because afterwards its workers are no longer available to anyone.
        SandboxProcess held(QString(), {QStringLiteral("--hold"), QStringLiteral("/soap/IORVUInfo")});
        QVERIFY2(held.isRunning(), qPrintable(held.errorText()));
        // One call more than there are workers: each worker holds one, the last one waits.
        QList<QNetworkAccessManager *> managers;
        // Nine managers give nine connections, so that a limit within one manager cannot hold back
        // the calls. The replies are not kept; each belongs to its manager.
        for (int i = 0; i < 9; ++i) {
            auto *nam = new QNetworkAccessManager(this);
            managers.append(nam);
            QNetworkRequest request(QUrl(held.baseUrl().toString() + QStringLiteral("/soap/IORVUInfo")));
            request.setHeader(QNetworkRequest::ContentTypeHeader,
                              QByteArrayLiteral("text/xml; charset=\"utf-8\""));
            nam->post(request,
                      callEnvelope(QStringLiteral("urn:ORVUInfoIntf-IORVUInfo"), QStringLiteral("GetInfo"),
                                   {{QStringLiteral("n"), QString::number(i)}}));
        }
        {
            QSqlDatabase db = openDirect(held.databasePath(), QStringLiteral("held"));
            // Counts the calls that have reached the journal. A query that fails gives -1, which
            // matches nothing, so the loop below simply tries again.
            const auto heldCalls = [&db] {
                QSqlQuery q(db);
                return q.exec(QStringLiteral("SELECT count(*) FROM calls WHERE interface = 'IORVUInfo'")) &&
                               q.next()
                           ? q.value(0).toInt()
                           : -1;
            };
            // Waits until all eight workers have journalled their call and are held. The macro
            // also runs the event loop between attempts, without which the requests posted above
            // would not leave this process.
            QTRY_COMPARE_WITH_TIMEOUT(heldCalls(), 8, 60000);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("held"));
        // The managers are still alive here, so the calls are open on the client's side when the
        // signal arrives; they are deleted only afterwards.
        QVERIFY(held.endsOnTerminate(60000));
        qDeleteAll(managers);
    }

    // Listening on all interfaces must be refused at the start. The program has to end by itself
    // within 30 seconds with a non-zero code, print nothing on standard output and name the
    // loopback rule on standard error.
    void refusesOtherAddresses()
    {
        QTemporaryDir dir;
        QProcess process;
        process.start(
            binDir() + QStringLiteral("/orvu-sandbox"),
            {QStringLiteral("--listen"), QStringLiteral("0.0.0.0:0"), QStringLiteral("--data"), dir.path()});
        // Must come before exitCode(), which is meaningful only for a finished process. It also
        // returns false when the program could not be started or keeps running.
        QVERIFY(process.waitForFinished(30000));
        QVERIFY(process.exitCode() != 0);
        QVERIFY(process.readAllStandardOutput().isEmpty());
        QVERIFY(QString::fromLocal8Bit(process.readAllStandardError()).contains(QStringLiteral("loopback")));
    }
};

// Creates the application object that the network classes and their event loops need, then runs
// the slots. The .moc file is included below because the Q_OBJECT class is defined in this source
// file and not in a header.
QTEST_MAIN(TestSandbox)
#include "test_sandbox.moc"
