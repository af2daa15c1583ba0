// The sandbox as strict as the client is exact: owner data of every provider and parameters of
// the trading operations in the one form the client sends; anything else is a fault that names
// the provider or the operation and what is wrong. --lenient keeps the old tolerance.
#include "sandboxprocess.h"

#include "sandbox/providers.h"
#include "sandbox/wirerules.h"
#include "soap/envelope.h"
#include "soap/errors.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSet>
#include <QTest>
#include <QTimer>

#include <memory>
#include <optional>

using soap::Value;

namespace {

// Checks the sandbox's rules for the form of requests, first by calling them directly and then
// through running sandboxes. Two tables feed the direct checks: one pairs provider names with
// owner data, the other holds whole trading calls, and both give the expected fault or an empty
// text for acceptance. faultOf() turns the thrown soap::Fault into text that can be compared. The
// last test posts envelopes over HTTP to a strict and to a lenient sandbox, to show that the rules
// are applied there and that --lenient lifts them.
const QString kTypesNs = QStringLiteral("urn:LOADER_OFFERTSIntf");

// The fault text of a check, or nothing when it passes.
template <typename F> std::optional<QString> faultOf(F check)
{
    // Only soap::Fault is turned into a result; another exception passes through and fails the
    // test. A fault with an empty text still differs from no fault, because the latter is nullopt.
    try {
        check();
    } catch (const soap::Fault &f) {
        return f.faultString();
    }
    return std::nullopt;
}

// An array of equal elements. The tests vary its length, since the rules for «send» count
// elements: 50 for Zajav, 13 for GetMaxPrice.
Value strings(int size, const QString &fill = QStringLiteral("1"))
{
    return Value::stringArray({kTypesNs, QStringLiteral("ArrayofWString")}, QStringList(size, fill));
}

// Builds the message in memory and sends nothing; checkCallForm() takes it as it is.
soap::Message call(const QString &operation, QList<soap::Parameter> parts)
{
    return {QStringLiteral("urn:LOADER_OFFERTSIntf-ILOADER_OFFERTS"), operation, std::move(parts)};
}

struct HttpAnswer {
    // Stays 0 when no HTTP answer came, for instance after the time-out.
    int status = 0;
    QByteArray body;
};

// Sends one envelope and waits in a local event loop. The body is returned for error statuses too,
// because a SOAP fault arrives with status 500 and its text is what the tests look at.
HttpAnswer post(const QUrl &url, const QByteArray &envelope)
{
    QNetworkAccessManager nam;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/xml; charset=\"utf-8\""));
    // Declared after the manager, so it is destroyed before it; the manager would otherwise delete
    // the reply as its child and the pointer would delete it again.
    std::unique_ptr<QNetworkReply> reply(nam.post(request, envelope));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Ends the wait after a minute at the latest. The loop is the timer's receiver, so the timer
    // does nothing once the loop is gone.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    // A reply that has already finished would not emit its signal again, and the loop would then
    // run until the time-out.
    if (!reply->isFinished())
        loop.exec();
    return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
}

// No owner data (nullopt) travels as nil.
QByteArray getRecords(const QString &provider, const std::optional<QString> &ownerData)
{
    // An empty QString and nullopt lead to different envelopes, an empty string element and a nil
    // one. The rules tell them apart, so callers must choose the right one.
    return soap::writeRequest(
        QStringLiteral("http://www.borland.com/namespaces/Types"), QStringLiteral("SAS_GetRecords"),
        {{QStringLiteral("ProviderName"), Value::string(provider)},
         {QStringLiteral("Count"), Value::integer(-1)},
         {QStringLiteral("Options"), Value::integer(1)},
         {QStringLiteral("CommandText"), Value::string(QString())},
         {QStringLiteral("Params"), Value::nil()},
         {QStringLiteral("OwnerData"), ownerData ? Value::string(*ownerData) : Value::nil()}});
}

} // namespace

// Lets QtTest carry a whole soap::Message in a table column. The macro has to stand outside any
// namespace and before the first use of the type there.
Q_DECLARE_METATYPE(soap::Message)

class TestWireRules : public QObject {
    Q_OBJECT

private slots:
    void everyProviderHasRules();
    void ownerData_data();
    void ownerData();
    void tradingParameters_data();
    void tradingParameters();
    void strictAndLenientOnTheWire();
};

// Keeps the rules and the served providers in step: a provider added on one side alone makes the
// sets differ.
void TestWireRules::everyProviderHasRules()
{
    const QStringList served = sandbox::providerNames();
    const QStringList ruled = sandbox::providersWithRules();
    QCOMPARE(QSet<QString>(ruled.begin(), ruled.end()), QSet<QString>(served.begin(), served.end()));
    // The sets hide repeats, so the length is checked too: a name listed twice would leave the
    // sets equal but make the list 42 long. A new provider means changing this number as well.
    QCOMPARE(ruled.size(), 41);
    QCOMPARE(sandbox::operationsWithRules().size(), 31);
    // The first and last names pin the ends of the list, so its order matters here, unlike that of
    // the providers.
    QCOMPARE(sandbox::operationsWithRules().first(), QStringLiteral("echoStr"));
    QCOMPARE(sandbox::operationsWithRules().last(), QStringLiteral("Deposit_type"));
}

// Each helper below adds one row and builds its name from the provider and the data, so a failing
// row can be recognized from the test output.
void TestWireRules::ownerData_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<bool>("nil");
    QTest::addColumn<QString>("ownerData");
    QTest::addColumn<QString>("fault"); // empty: accepted; else a part of the fault text

    // Passes an empty text as a string that is present but empty, with nil set to false. For many
    // providers that is not the same as okNil.
    const auto ok = [](const char *provider, const char *ownerData) {
        QTest::addRow("%s %s", provider, ownerData)
            << QString::fromLatin1(provider) << false << QString::fromUtf8(ownerData) << QString();
    };
    const auto okNil = [](const char *provider) {
        QTest::addRow("%s nil", provider) << QString::fromLatin1(provider) << true << QString() << QString();
    };
    // The fault column needs only a telling part of the text; ownerData() checks its beginning for
    // every refused row.
    const auto bad = [](const char *provider, const char *ownerData, const char *fault) {
        QTest::addRow("%s «%s»", provider, ownerData)
            << QString::fromLatin1(provider) << false << QString::fromUtf8(ownerData)
            << QString::fromUtf8(fault);
    };
    const auto badNil = [](const char *provider, const char *fault) {
        QTest::addRow("%s nil refused", provider)
            << QString::fromLatin1(provider) << true << QString() << QString::fromUtf8(fault);
    };

    // What the client sends, provider by provider (owner data as the demo's sessions give it).
    okNil("DataSetProviderSesTobe");
    ok("DataSetProviderSesTobe1", "0;1");
    ok("DataSetProviderSesTobe1", "100;1");
    okNil("DataSetProviderSesTobe2");
    ok("DataSetProviderSubGroup", "1");
    ok("DataSetProvGoods", "102;1");
    // The middle part is a direction, 1 or 2, and may be left empty for this provider. The value 3
    // is refused further down.
    ok("DataSetProviderSize", "10201;2;5101");
    ok("DataSetProviderSize", "10201;;5101");
    for (const char *provider : {"DataSetProviderMarka", "DataSetProvider_stan", "DataSetProvider_tnved",
                                 "DataSetProviderEdIzm", "DataSetProviderOKRB", "DataSetProviderOKRBGZ"})
        ok(provider, "10201");
    // These two accept an empty text in place of the number; DataSetProviderMarka, which takes the
    // same form, does not.
    ok("DataSetProviderOKRB", "");
    ok("DataSetProviderOKRBGZ", "");
    ok("DataSetProviderCountries", "1");
    ok("DataSetProviderMade", "112;1");
    // A country code is three digits, not a number: 000 passes, while 12 is refused below for its
    // length.
    ok("DataSetProviderMade", "000;1");
    ok("DataSetProviderCodeVal", "22.12.2026");
    ok("DataSetProviderClient", "2002;1002");
    ok("DataSetProviderDog", "1102;1002");
    ok("DataSetProviderBranch", "2001;1001;1001");
    // This provider takes four parts, a single number, an empty text or nil. The rows below fix
    // what lies between these forms as refused.
    ok("DataSetProviderUsl_post", "1;2;1;0");
    // Three separators make four parts, all of them empty. That passes as a whole, although a
    // single empty direction among filled parts does not.
    ok("DataSetProviderUsl_post", ";;;");
    ok("DataSetProviderUsl_post", "2");
    okNil("DataSetProviderUsl_post");
    // The financing list on a budget source before any source was chosen: its empty number.
    ok("DataSetProviderUsl_post", "");
    ok("DataSetProviderUsl_post_finance", "2");
    ok("DataSetProviderUsl_post_finance", "");
    // The financing list moved to another source while the list stayed switched.
    okNil("DataSetProviderUsl_post_finance");
    ok("DtStProviderPlace", "85");
    ok("DataSetProviderLocation", "2001;10201;102;5101;22.12.2026");
    // Parts 2, 3 and 5 may be empty here. Part 4 may not, as the row with «2001;0;0;;22.12.2026»
    // shows.
    ok("DataSetProviderLocation", "2001;;;5101;");
    okNil("DataSetProviderFinance");
    ok("dtstprvdrSroki1", "8");
    okNil("DtStPrIdNaprav");
    ok("DataSetProvidertSession", "1;0");
    ok("DataSetProvidertSession", "1;100");
    // Eight providers with one common form, three numbers.
    for (const char *provider :
         {"DataSetSubgroupOff", "DataSetSubgroupTobe", "DataSetGoodOff", "DataSetGoodTobe",
          "DataSetSubgroupReestr1", "DataSetSubgroupReestr2", "DtStPrGoodReestr1", "DtStPrGoodReestr2"})
        ok(provider, "5101;1;2001");
    // Where nothing is chosen, parts 2 and 3 travel as 0; leaving part 2 empty is a fault.
    ok("DataSetProviderOLDZAIAV", "2001;0;0;5101;22.12.2026");
    ok("DataSetProviderMiZajav_Doff", "2001;5101");
    // The date at the end is required: the same text ending after the second separator is refused
    // below.
    ok("DataSetProviderMiZajav", "2001;5101;22.12.2026");
    ok("DataSetProviderNaprav1", "5101;1001;0;0");
    ok("DataSetProviderNaprav2", "5101;1001;102;10201");
    ok("DataSetProviderGoodsOff", "5001;1001;0;0;2001;24.11.2026");
    ok("DataSetProviderSpec", "700010");

    // Typical wrong forms: nil against "", separators, dates, extra or missing owner data.
    bad("DataSetProviderSesTobe", "",
        "«DataSetProviderSesTobe»: неверные данные владельца: данные владельца не "
        "передаются (nil), получена строка «»");
    // The fragment is just the provider's name, so this row checks that the text is refused but
    // not the reason given.
    bad("DataSetProviderFinance", "1", "«DataSetProviderFinance»");
    bad("DtStPrIdNaprav", "", "«DtStPrIdNaprav»");
    // The opposite mistake: a provider that expects a string gets nil, and the fault shows the
    // form it wants.
    badNil("DataSetProviderSubGroup",
           "«DataSetProviderSubGroup»: неверные данные владельца: ожидается строка "
           "вида «id», получен nil");
    // An empty text still counts as one part, so the number of parts is right and the fault is
    // about part 1 not being a number.
    bad("DataSetProviderMarka", "",
        "«DataSetProviderMarka»: неверные данные владельца: часть 1 «» должна быть числом");
    bad("DataSetProviderSubGroup", "",
        "«DataSetProviderSubGroup»: неверные данные владельца: часть 1 «» должна "
        "быть числом");
    // «102» has one part where two are expected. The fault gives both counts, the form and the
    // text received.
    bad("DataSetProvGoods", "102",
        "«DataSetProvGoods»: неверные данные владельца: ожидается частей через «;»: "
        "2 (вид «id;id»), получено 1 в «102»");
    // A trailing separator opens another, empty part: «102;1;» counts as three.
    bad("DataSetProvGoods", "102;1;", "получено 3 в «102;1;»");
    bad("DataSetProvGoods", ";1", "часть 1 «» должна быть числом");
    // A comma separates nothing, so «1,0» is a single part.
    bad("DataSetProviderSesTobe1", "1,0", "«DataSetProviderSesTobe1»");
    bad("DataSetProviderCodeVal", "2026-12-22",
        "«DataSetProviderCodeVal»: неверные данные владельца: часть 1 "
        "«2026-12-22» должна быть датой вида ДД.ММ.ГГГГ");
    // The time after the date is refused, although the date itself has the right form.
    bad("DataSetProviderCodeVal", "22.12.2026 0:00:00", "должна быть датой вида ДД.ММ.ГГГГ");
    // The shape is right but February has no 31st day, so the check goes by the calendar and not
    // just by the pattern.
    bad("DataSetProviderCodeVal", "31.02.2026", "должна быть датой вида ДД.ММ.ГГГГ");
    bad("DataSetProviderCodeVal", "", "«DataSetProviderCodeVal»");
    // The fault counts parts from 1, so the last of these five is part 5.
    bad("DataSetProviderOLDZAIAV", "2001;0;0;5101;2026-12-22",
        "«DataSetProviderOLDZAIAV»: неверные данные "
        "владельца: часть 5");
    bad("DataSetProviderOLDZAIAV", "2001;;0;5101;22.12.2026", "часть 2 «» должна быть числом");
    bad("DataSetProviderMiZajav", "2001;5101;",
        "«DataSetProviderMiZajav»: неверные данные владельца: часть 3");
    bad("DataSetProviderGoodsOff", "5001;1001;0;0;2001", "ожидается частей через «;»: 6");
    bad("DataSetProviderSize", "10201;3;5101", "часть 2 «3» должна быть направлением 1 или 2");
    // Spaces are not trimmed: «112 » has four characters and is no code of three digits.
    bad("DataSetProviderMade", "112 ;1", "часть 1 «112 » должна быть кодом страны из трех цифр");
    bad("DataSetProviderMade", "12;1", "часть 1 «12»");
    // Three parts fit neither the single number nor the four-part form.
    bad("DataSetProviderUsl_post", "1;2;1",
        "«DataSetProviderUsl_post»: неверные данные владельца: ожидается "
        "частей через «;»");
    // Once part 1 is filled, the direction can no longer be empty.
    bad("DataSetProviderUsl_post", "1;;1;0", "часть 2 «» должна быть направлением 1 или 2");
    // A space is not an empty text: it is taken as one part and fails as a number.
    bad("DataSetProviderUsl_post", " ", "часть 1 « » должна быть числом");
    // The separator rules out the single-number form, so the fault names the four-part one.
    bad("DataSetProviderUsl_post", "2;", "ожидается частей через «;»: 4");
    // The market parts never go to the finance provider.
    bad("DataSetProviderUsl_post_finance", "1;1;1;0",
        "«DataSetProviderUsl_post_finance»: неверные данные владельца: ожидается частей через «;»: 1");
    // Four empty parts pass for DataSetProviderUsl_post but not here: this provider takes one
    // part, empty or a number.
    bad("DataSetProviderUsl_post_finance", ";;;", "ожидается частей через «;»: 1");
    bad("DataSetProviderUsl_post_finance", "2 ", "часть 1 «2 » должна быть числом");
    bad("DataSetProviderLocation", "2001;0;0;;22.12.2026", "часть 4 «» должна быть числом");
    bad("DataSetProviderSpec", " 700010", "часть 1 « 700010» должна быть числом");
    // An unknown name gets a fault of its own, which still begins with the provider's name as
    // ownerData() demands.
    bad("DataSetProviderNope", "1", "Набор данных «DataSetProviderNope»: такого провайдера у клиента нет.");
}

// Runs one row through checkOwnerData(), without a sandbox process. An empty fault column means
// the data must pass.
void TestWireRules::ownerData()
{
    QFETCH(QString, provider);
    QFETCH(bool, nil);
    QFETCH(QString, ownerData);
    QFETCH(QString, fault);
    // nil travels as a separate flag because the text alone could not tell it from an empty
    // string; for nil rows the text is empty.
    const std::optional<QString> text = faultOf([&] { sandbox::checkOwnerData(provider, nil, ownerData); });
    if (fault.isEmpty()) {
        QVERIFY2(!text, qPrintable(text.value_or(QString())));
        return;
    }
    QVERIFY2(text, "accepted");
    // The beginning is checked for each refused row, so the table's fragments may leave it out and
    // name only the reason.
    QVERIFY2(text->startsWith(QStringLiteral("Набор данных «") + provider + QStringLiteral("»")),
             qPrintable(*text));
    QVERIFY2(text->contains(fault), qPrintable(*text));
}

// Faults are written out in full here and compared for equality, so a change of wording in the
// rules has to be made in this table too.
void TestWireRules::tradingParameters_data()
{
    QTest::addColumn<soap::Message>("request");
    QTest::addColumn<QString>("fault"); // empty: accepted

    const Value idText = Value::string(QStringLiteral("700010"));
    QTest::newRow("Zajav") << call(QStringLiteral("Zajav"), {{QStringLiteral("send"), strings(50)}})
                           << QString();
    // One element short: the fault names the required count and the received one.
    QTest::newRow("Zajav, 49 elements")
        << call(QStringLiteral("Zajav"), {{QStringLiteral("send"), strings(49)}})
        << QStringLiteral("Операция Zajav: параметр «send» должен содержать 50 элементов, получено 49.");
    // A value that is no array is refused for its type; its elements are not counted.
    QTest::newRow("Zajav, a text")
        << call(QStringLiteral("Zajav"), {{QStringLiteral("send"), Value::string(QStringLiteral("1"))}})
        << QStringLiteral("Операция Zajav: параметр «send» должен быть массивом строк (ArrayofWString), "
                          "получено xsd:string.");
    QTest::newRow("GetMaxPrice") << call(QStringLiteral("GetMaxPrice"),
                                         {{QStringLiteral("send"), strings(13)},
                                          {QStringLiteral("MaxPrice"), Value::string(QString())}})
                                 << QString();
    // MaxPrice must be present but empty, so even «0» is a fault, and the next row shows that
    // leaving it out is one too.
    QTest::newRow("GetMaxPrice, MaxPrice filled")
        << call(QStringLiteral("GetMaxPrice"),
                {{QStringLiteral("send"), strings(13)},
                 {QStringLiteral("MaxPrice"), Value::string(QStringLiteral("0"))}})
        << QStringLiteral("Операция GetMaxPrice: параметр «MaxPrice» уходит пустым, получено «0».");
    QTest::newRow("GetMaxPrice, MaxPrice missing")
        << call(QStringLiteral("GetMaxPrice"), {{QStringLiteral("send"), strings(13)}})
        << QStringLiteral(
               "Операция GetMaxPrice: параметры должны идти так: (send, MaxPrice), получено (send).");
    QTest::newRow("FirmDoc") << call(QStringLiteral("FirmDoc"),
                                     {{QStringLiteral("id_firm"), Value::integer(1001)},
                                      {QStringLiteral("id_trader"), Value::integer(2001)}})
                             << QString();
    // The same two parameters as in the accepted row, but swapped: names and types are right, and
    // the order alone is refused.
    QTest::newRow("FirmDoc, order")
        << call(QStringLiteral("FirmDoc"), {{QStringLiteral("id_trader"), Value::integer(2001)},
                                            {QStringLiteral("id_firm"), Value::integer(1001)}})
        << QStringLiteral("Операция FirmDoc: параметры должны идти так: (id_firm, id_trader), получено "
                          "(id_trader, id_firm).");
    // The text 1001 would read as a number, but it is the declared type that counts.
    QTest::newRow("FirmDoc, a text for an integer")
        << call(QStringLiteral("FirmDoc"),
                {{QStringLiteral("id_firm"), Value::string(QStringLiteral("1001"))},
                 {QStringLiteral("id_trader"), Value::integer(2001)}})
        << QStringLiteral("Операция FirmDoc: параметр «id_firm» должен быть целым числом (xsd:int), получено "
                          "xsd:string.");
    // An operation without parameters: the expected list is printed as empty brackets.
    QTest::newRow("Limit, extra parameter")
        << call(QStringLiteral("Limit"), {{QStringLiteral("value"), Value::string(QString())}})
        << QStringLiteral("Операция Limit: параметры должны идти так: (), получено (value).");
    QTest::newRow("goodsDoff") << call(QStringLiteral("goodsDoff"), {{QStringLiteral("idgood"), idText}})
                               << QString();
    // The reverse of FirmDoc: here the number has to travel as a string, and an xsd:int with the
    // same value is refused.
    QTest::newRow("goodsDoff, an integer")
        << call(QStringLiteral("goodsDoff"), {{QStringLiteral("idgood"), Value::integer(700010)}})
        << QStringLiteral("Операция goodsDoff: параметр «idgood» должен быть строкой (xsd:string) с номером, "
                          "получено xsd:int.");
    // nil is not taken for an empty or missing number; the fault names it as the type received.
    QTest::newRow("goodsDoffN, nil")
        << call(QStringLiteral("goodsDoffN"), {{QStringLiteral("idgood"), Value::nil()}})
        << QStringLiteral(
               "Операция goodsDoffN: параметр «idgood» должен быть строкой (xsd:string) с номером, "
               "получено nil.");
    // 7e5 could be read as 700000 by a floating-point conversion. The rule asks for decimal digits
    // and stops it.
    QTest::newRow("Deletespecif, not a number")
        << call(QStringLiteral("Deletespecif"),
                {{QStringLiteral("id_good"), Value::string(QStringLiteral("7e5"))}})
        << QStringLiteral("Операция Deletespecif: параметр «id_good» должен быть номером (десятичные цифры), "
                          "получено «7e5».");
    // The six parameters shared by transfer_goodAll and inserIsOffAll. Only the date and the
    // subgroup vary, so a refusal in these rows comes from one of the two.
    const auto copyAll = [](const char *date, const char *subgroup) {
        return QList<soap::Parameter>{
            {QStringLiteral("idsessionnew"), Value::string(QStringLiteral("5101"))},
            {QStringLiteral("idsession"), Value::string(QStringLiteral("5001"))},
            {QStringLiteral("idtrader"), Value::string(QStringLiteral("2001"))},
            {QStringLiteral("date1"), Value::string(QString::fromLatin1(date))},
            {QStringLiteral("CodeSubGroup"), Value::string(QString::fromLatin1(subgroup))},
            {QStringLiteral("CodeGood"), Value::string(QStringLiteral("0"))}};
    };
    QTest::newRow("transfer_goodAll")
        << call(QStringLiteral("transfer_goodAll"), copyAll("22.12.2026", "0")) << QString();
    // No filter has to be sent as «0», as in the row before; an empty text is not a number.
    QTest::newRow("transfer_goodAll, no subgroup filter")
        << call(QStringLiteral("transfer_goodAll"), copyAll("22.12.2026", ""))
        << QStringLiteral(
               "Операция transfer_goodAll: параметр «CodeSubGroup» должен быть номером (десятичные "
               "цифры), получено «».");
    QTest::newRow("inserIsOffAll, ISO date")
        << call(QStringLiteral("inserIsOffAll"), copyAll("2026-12-22", "102"))
        << QStringLiteral(
               "Операция inserIsOffAll: параметр «date1» должен быть датой вида ДД.ММ.ГГГГ, получено "
               "«2026-12-22».");
    QTest::newRow("GetFirmRez") << call(QStringLiteral("GetFirmRez"),
                                        {{QStringLiteral("Idfirm"), Value::integer(1001)},
                                         {QStringLiteral("TypeRez"), Value::integer(0)}})
                                << QString();
    // An empty array passes, so the rule looks at the type and sets no minimum count. The last
    // parameter bears the same name as the operation.
    QTest::newRow("Deposit") << call(QStringLiteral("Deposit"),
                                     {{QStringLiteral("id_session"), Value::integer(5101)},
                                      {QStringLiteral("id_firm"), Value::integer(1001)},
                                      {QStringLiteral("id_trader"), Value::integer(2001)},
                                      {QStringLiteral("DocFirm"), Value::integer(1)},
                                      {QStringLiteral("Deposit"),
                                       Value::array({kTypesNs, QStringLiteral("ArrayofDeposit")},
                                                    {soap::kXsdNs, QStringLiteral("string[]")}, {})}})
                             << QString();
    // The text 01.01.2027 has the form that date1 takes in the copying operations, but this
    // parameter needs the type xsd:dateTime, so a string is refused whatever it holds.
    QTest::newRow("GetDeliveryPeriod, a text date")
        << call(QStringLiteral("GetDeliveryPeriod"),
                {{QStringLiteral("KindDelivery"), Value::integer(2)},
                 {QStringLiteral("DeliveryDays"), Value::integer(0)},
                 {QStringLiteral("DeliveryDayType"), Value::integer(0)},
                 {QStringLiteral("DeliveryDayFrom"), Value::integer(0)},
                 {QStringLiteral("DeliveryDateFrom"), Value::string(QStringLiteral("01.01.2027"))},
                 {QStringLiteral("DeliveryDateTo"), Value::nil()}})
        << QStringLiteral(
               "Операция GetDeliveryPeriod: параметр «DeliveryDateFrom» должен быть датой-временем "
               "(xsd:dateTime), получено xsd:string.");
    // The name is looked up before any parameters matter: the call has none, and the fault speaks
    // of the interface alone.
    QTest::newRow("unknown operation")
        << call(QStringLiteral("Zajav2"), {})
        << QStringLiteral("Операция «Zajav2» не объявлена в интерфейсе ILOADER_OFFERTS.");
}

// Runs one row through checkCallForm(). The interface name is passed beside the message and
// appears in the fault for an undeclared operation.
void TestWireRules::tradingParameters()
{
    QFETCH(soap::Message, request);
    QFETCH(QString, fault);
    const std::optional<QString> text =
        faultOf([&] { sandbox::checkCallForm(QStringLiteral("ILOADER_OFFERTS"), request); });
    // For a refused row, "(accepted)" takes the place of a missing fault, so a call that wrongly
    // passes shows up as such in the comparison.
    if (fault.isEmpty())
        QVERIFY2(!text, qPrintable(text.value_or(QString())));
    else
        QCOMPARE(text.value_or(QStringLiteral("(accepted)")), fault);
}

// Sends the same two wrong requests to both sandboxes, one breaking an owner data rule and one a
// parameter rule, so the different outcomes come from --lenient.
void TestWireRules::strictAndLenientOnTheWire()
{
    // A date in the form the client never sends: the strict sandbox answers with a fault that
    // names the provider; the lenient one answers with the currencies as before.
    const QByteArray isoDate =
        getRecords(QStringLiteral("DataSetProviderCodeVal"), QStringLiteral("2026-12-22"));
    // The firm's number travels as a string where the operation declares an integer.
    const QByteArray wrongType = soap::writeRequest(
        QStringLiteral("urn:LOADER_OFFERTSIntf-ILOADER_OFFERTS"), QStringLiteral("code_pref"),
        {{QStringLiteral("id_firm"), Value::string(QStringLiteral("1001"))}});
    {
        // The block ends the strict sandbox before the lenient one is started.
        SandboxProcess strict;
        QVERIFY2(strict.isRunning(), qPrintable(strict.errorText()));
        const HttpAnswer fetched = post(QUrl(strict.baseUrl().toString() + QStringLiteral("/soap")), isoDate);
        // A SOAP fault comes with HTTP status 500, its text in the body.
        QCOMPARE(fetched.status, 500);
        QVERIFY2(
            QString::fromUtf8(fetched.body)
                .contains(QStringLiteral("Набор данных «DataSetProviderCodeVal»: неверные данные владельца: "
                                         "часть 1 «2026-12-22» должна быть датой вида ДД.ММ.ГГГГ")),
            fetched.body.constData());
        // Trading operations have an address of their own under /soap, while data providers are
        // asked at /soap itself.
        const HttpAnswer asked =
            post(QUrl(strict.baseUrl().toString() + QStringLiteral("/soap/ILOADER_OFFERTS")), wrongType);
        QCOMPARE(asked.status, 500);
        QVERIFY2(
            QString::fromUtf8(asked.body)
                .contains(QStringLiteral("Операция code_pref: параметр «id_firm» должен быть целым числом")),
            asked.body.constData());
        // The form the client sends passes.
        const HttpAnswer right =
            post(QUrl(strict.baseUrl().toString() + QStringLiteral("/soap")),
                 getRecords(QStringLiteral("DataSetProviderCodeVal"), QStringLiteral("22.12.2026")));
        // The same provider with the date in the right form, so the refusal above was due to the
        // form and not to the provider or the address.
        QCOMPARE(right.status, 200);
        // The delivery conditions switched to the financing source before a source was chosen,
        // and after the financing list moved to another source, are served.
        for (const std::optional<QString> &owner :
             {std::optional<QString>(QString()), std::optional<QString>()}) {
            // The loop's two values differ on the wire: the first is an empty string, the second
            // is nil.
            const HttpAnswer conditions =
                post(QUrl(strict.baseUrl().toString() + QStringLiteral("/soap")),
                     getRecords(QStringLiteral("DataSetProviderUsl_post_finance"), owner));
            // Compared inside QVERIFY2 so that a failure prints the body, where the fault text
            // stands.
            QVERIFY2(conditions.status == 200, conditions.body.constData());
        }
    }
    {
        SandboxProcess lenient(QString(), {QStringLiteral("--lenient")});
        QVERIFY2(lenient.isRunning(), qPrintable(lenient.errorText()));
        const HttpAnswer fetched =
            post(QUrl(lenient.baseUrl().toString() + QStringLiteral("/soap")), isoDate);
        QCOMPARE(fetched.status, 200);
        const soap::Message answer = soap::readResponse(fetched.body);
        // Status 200 alone would not show that data came; the result must also hold a non-empty
        // packet.
        QVERIFY(!answer.result().toBytes().isEmpty());
        const HttpAnswer asked =
            post(QUrl(lenient.baseUrl().toString() + QStringLiteral("/soap/ILOADER_OFFERTS")), wrongType);
        QCOMPARE(asked.status, 200);
        // The operation is really carried out with the string in place of the integer: it gives
        // the result 1.
        QCOMPARE(soap::readResponse(asked.body).result().toString(), QStringLiteral("1"));
    }
}

// post() needs an application object for its event loop and network manager; this macro creates
// one before the tests run.
QTEST_MAIN(TestWireRules)
#include "test_wirerules.moc"
