// The sandbox's fault rules over the wire: a rule for a path, an operation or a data provider,
// and each kind of spoilt answer against the answer the same call gets without a rule.

#include "sandboxdatabase.h"
#include "sandboxprocess.h"

#include "sandbox/faultrules.h"

#include "soap/envelope.h"
#include "soap/errors.h"
#include "soap/transport.h"
#include "tradingservice/datapacket.h"

#include <QTest>

#include <memory>

namespace {

const QString kTradingPath = QStringLiteral("/soap/ILOADER_OFFERTS");
const QString kTradingNs = QStringLiteral("urn:LOADER_OFFERTSIntf-ILOADER_OFFERTS");
const QString kDatasetPath = QStringLiteral("/soap");
const QString kTypesNs = QStringLiteral("http://www.borland.com/namespaces/Types");

soap::Parameter text(const char *name, const QString &value)
{
    return {QString::fromLatin1(name), soap::Value::string(value)};
}

// SAS_GetRecords of a provider without owner data, as the client writes it.
QByteArray getRecords(const QString &provider)
{
    return soap::writeRequest(kTypesNs, QStringLiteral("SAS_GetRecords"),
                              {text("ProviderName", provider),
                               {QStringLiteral("Count"), soap::Value::integer(-1)},
                               {QStringLiteral("Options"), soap::Value::integer(1)},
                               text("CommandText", QString()),
                               {QStringLiteral("Params"), soap::Value::nil()},
                               {QStringLiteral("OwnerData"), soap::Value::nil()}});
}

QByteArray limit()
{
    return soap::writeRequest(kTradingNs, QStringLiteral("Limit"), {});
}

QByteArray echo(const QString &value)
{
    return soap::writeRequest(kTradingNs, QStringLiteral("echoStr"), {text("value", value)});
}

} // namespace

class TestFaultRules : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<SandboxProcess> m_sandbox;
    soap::Transport m_transport;

    soap::HttpAnswer post(const QString &path, const QByteArray &body) const
    {
        QUrl url = m_sandbox->baseUrl();
        url.setPath(path);
        return m_transport.post(url, "urn:test", body);
    }

    // A rule for one call, or (remaining "NULL") for ever.
    void rule(const QString &key, int status, const QString &remaining = QStringLiteral("1"))
    {
        QVERIFY(changeSandbox(m_sandbox->databasePath(),
                              {QStringLiteral("INSERT OR REPLACE INTO http_faults VALUES ('%1', %2, %3)")
                                   .arg(key)
                                   .arg(status)
                                   .arg(remaining)}));
    }

    qint64 callsOf(const QString &operation) const
    {
        return journalledCalls(m_sandbox->databasePath(), operation).size();
    }

    static QByteArray packetOf(const soap::HttpAnswer &answer)
    {
        return soap::readResponse(answer.body).result().toBytes();
    }

private slots:
    void initTestCase()
    {
        m_sandbox = std::make_unique<SandboxProcess>();
        QVERIFY2(m_sandbox->isRunning(), qPrintable(m_sandbox->errorText()));
    }
    void cleanupTestCase() { m_sandbox.reset(); }
    void cleanup()
    {
        QVERIFY(changeSandbox(m_sandbox->databasePath(), {QStringLiteral("DELETE FROM http_faults")}));
    }

    // The most particular key wins: an operation's rule leaves the path's other operations
    // alone, a provider's rule the other providers; a counted rule is used up.
    void keysNameAnOperationOrAProvider()
    {
        rule(kTradingPath + QStringLiteral("#Limit"), 503);
        QCOMPARE(post(kTradingPath, echo(QStringLiteral("эхо"))).status, 200);
        QCOMPARE(post(kTradingPath, limit()).status, 503);
        QCOMPARE(post(kTradingPath, limit()).status, 200);

        rule(kDatasetPath + QStringLiteral("#DtStPrIdNaprav"), 404);
        rule(kDatasetPath, 502);
        QCOMPARE(post(kDatasetPath, getRecords(QStringLiteral("DataSetProviderSesTobe2"))).status, 502);
        QCOMPARE(post(kDatasetPath, getRecords(QStringLiteral("DtStPrIdNaprav"))).status, 404);
        QCOMPARE(post(kDatasetPath, getRecords(QStringLiteral("DtStPrIdNaprav"))).status, 200);

        // A rule for ever stays.
        rule(kTradingPath + QStringLiteral("#echoStr"), 400, QStringLiteral("NULL"));
        QCOMPARE(post(kTradingPath, echo(QStringLiteral("1"))).status, 400);
        QCOMPARE(post(kTradingPath, echo(QStringLiteral("2"))).status, 400);
    }

    // Silence: the call is journalled and never answered; the client's time-out ends it, and
    // the sandbox goes on answering others.
    void silence()
    {
        rule(kTradingPath + QStringLiteral("#echoStr"), sandbox::fault::kSilence);
        soap::TransportSettings quick;
        quick.receiveTimeoutMs = 400;
        const soap::Transport impatient(quick);
        QUrl url = m_sandbox->baseUrl();
        url.setPath(kTradingPath);
        const qint64 before = callsOf(QStringLiteral("echoStr"));
        try {
            impatient.post(url, "urn:test", echo(QStringLiteral("тишина")));
            QFAIL("the silent call was answered");
        } catch (const soap::TransportError &e) {
            QCOMPARE(e.httpStatus(), 0);
            QVERIFY2(e.message().contains(QStringLiteral("прервано по таймауту")), qPrintable(e.message()));
        }
        QCOMPARE(callsOf(QStringLiteral("echoStr")), before + 1);
        QCOMPARE(post(kTradingPath, echo(QStringLiteral("снова"))).status, 200);
    }

    // A SOAP fault of the rule: journalled, refused with the rule's text.
    void soapFault()
    {
        rule(kTradingPath + QStringLiteral("#Limit"), sandbox::fault::kSoapFault);
        const qint64 before = callsOf(QStringLiteral("Limit"));
        const soap::HttpAnswer answer = post(kTradingPath, limit());
        QCOMPARE(answer.status, 500);
        try {
            soap::readResponse(answer.body);
            QFAIL("no fault");
        } catch (const soap::Fault &f) {
            QCOMPARE(f.faultString(),
                     QStringLiteral("Сервер не смог выполнить запрос: отказ по правилу песочницы."));
            QCOMPARE(f.faultCode(), QStringLiteral("SOAP-ENV:Server"));
        }
        QCOMPARE(callsOf(QStringLiteral("Limit")), before + 1);
    }

    // Not well-formed: the answer the call gets without the rule, with its last end tag
    // misspelt, so that an XML reader refuses it.
    void malformedXml()
    {
        const QByteArray good = post(kTradingPath, limit()).body;
        rule(kTradingPath + QStringLiteral("#Limit"), sandbox::fault::kMalformedXml);
        const soap::HttpAnswer spoilt = post(kTradingPath, limit());
        QCOMPARE(spoilt.status, 200);
        QCOMPARE(spoilt.body.size(), good.size());
        QVERIFY(good.endsWith("</SOAP-ENV:Envelope>"));
        QCOMPARE(spoilt.body.chopped(18), good.chopped(18));
        QCOMPARE(spoilt.body.right(18), QByteArray("XOAP-ENV:Envelope>"));
        QVERIFY_THROWS_EXCEPTION(soap::DecodeError, soap::readResponse(spoilt.body));
    }

    // The packet rules: half of the packet, or its field descriptions inverted behind an
    // intact header; either is refused by the packet reader.
    void packets()
    {
        const QString provider = QStringLiteral("DataSetProviderSesTobe");
        const QByteArray good = packetOf(post(kDatasetPath, getRecords(provider)));
        QVERIFY(good.size() > 200);
        QVERIFY(tradingservice::readPacket(good).rowCount() > 3);

        rule(kDatasetPath + u'#' + provider, sandbox::fault::kTruncatedPacket);
        const QByteArray half = packetOf(post(kDatasetPath, getRecords(provider)));
        QCOMPARE(half, good.left(good.size() / 2));
        QVERIFY_THROWS_EXCEPTION(tradingservice::PacketError, tradingservice::readPacket(half));

        rule(kDatasetPath + u'#' + provider, sandbox::fault::kCorruptPacket);
        const QByteArray corrupt = packetOf(post(kDatasetPath, getRecords(provider)));
        QCOMPARE(corrupt.size(), good.size());
        QCOMPARE(corrupt.left(24), good.left(24));
        QCOMPARE(corrupt.mid(88), good.mid(88));
        for (int i = 24; i < 88; ++i)
            QCOMPARE(uchar(corrupt[i]), uchar(~uchar(good[i])));
        QVERIFY_THROWS_EXCEPTION(tradingservice::PacketError, tradingservice::readPacket(corrupt));

        // An answer without a packet is left as it is.
        const QByteArray limitAnswer = post(kTradingPath, limit()).body;
        rule(kTradingPath + QStringLiteral("#Limit"), sandbox::fault::kTruncatedPacket);
        QCOMPARE(post(kTradingPath, limit()).body, limitAnswer);
    }

    // Wrong types: a text becomes a record, a number a text that is none, a packet a text.
    void wrongTypes()
    {
        rule(kTradingPath + QStringLiteral("#Limit"), sandbox::fault::kWrongTypes);
        const soap::Value limitResult = soap::readResponse(post(kTradingPath, limit()).body).result();
        QCOMPARE(limitResult.kind(), soap::Value::Kind::Struct);
        QCOMPARE(limitResult.field(QStringLiteral("value")).toString(), QStringLiteral("1"));

        rule(kDatasetPath + QStringLiteral("#DtStPrIdNaprav"), sandbox::fault::kWrongTypes);
        const soap::Message records =
            soap::readResponse(post(kDatasetPath, getRecords(QStringLiteral("DtStPrIdNaprav"))).body);
        QCOMPARE(records.result().kind(), soap::Value::Kind::Scalar);
        QCOMPARE(records.result().toString(), QStringLiteral("значение не того типа"));
        QCOMPARE(records.part(QStringLiteral("RecsOut")).toString(), QStringLiteral("значение не того типа"));
        QCOMPARE(records.part(QStringLiteral("RecsOut")).type(), soap::xsdType(QStringLiteral("string")));
    }

    // Drops before and after the call, by operation.
    void drops()
    {
        const qint64 before = callsOf(QStringLiteral("Limit"));
        rule(kTradingPath + QStringLiteral("#Limit"), sandbox::fault::kDrop);
        QVERIFY_THROWS_EXCEPTION(soap::TransportError, post(kTradingPath, limit()));
        QCOMPARE(callsOf(QStringLiteral("Limit")), before);
        rule(kTradingPath + QStringLiteral("#Limit"), sandbox::fault::kDropAfterCall);
        QVERIFY_THROWS_EXCEPTION(soap::TransportError, post(kTradingPath, limit()));
        QCOMPARE(callsOf(QStringLiteral("Limit")), before + 1);
    }
};

QTEST_GUILESS_MAIN(TestFaultRules)
#include "test_faultrules.moc"
