/*
 * Tests the ID-card signing client in three layers without a card. The lowest turns result codes
 * into texts, the next parses raw answer bodies into a signature or an error, and the top makes
 * whole calls over HTTP to a local server whose handler scripts the reply. Whole calls mostly go
 * through signAt(), which folds the result and both kinds of exception into one Outcome, so a test
 * can compare text, signature and error origin after the call. Tables of rows feed the test
 * functions, which fetch the columns by name.
 */
#include "signature/idcard.h"

#include "localhttpserver.h"

#include <QTest>

using namespace signature;

namespace {

// Expected wherever an answer gives neither a signature nor a usable code. The comparisons are
// exact, so a change of wording in the client has to be repeated here.
const QString kNoSignature = QStringLiteral("Не удалось получить выработанную подпись");
// Used in both directions: as the content type of the scripted replies, and as the exact value
// that requestAsPosted() expects on the client's own request.
const QByteArray kJson = "application/json; charset=utf-8";

// What signing the content against the server at url ends in: the signature, or the text of
// the error and whether it came from the transport.
struct Outcome {
    QString signature;
    // Stays empty on success, which is why tests compare it with QString().
    QString error;
    bool transportError = false;
};

// Only the two listed exception types become an Outcome; another type would leave this function
// and fail the test. The transport argument lets brokenConnections() shorten a timeout while other
// callers keep the card defaults.
Outcome signAt(const QUrl &url, const QString &data,
               soap::TransportSettings transport = idCardTransportSettings())
{
    Outcome outcome;
    try {
        // The signature is filled through a reference, so after an exception the outcome still
        // holds whatever was put there. That lets the failure tests check that nothing was.
        IdCardSignString(data, outcome.signature, url.toString(), transport);
    } catch (const EIdCardError &e) {
        outcome.error = e.message();
    } catch (const soap::TransportError &e) {
        outcome.error = e.message();
        outcome.transportError = true;
    }
    return outcome;
}

} // namespace

class TestIdCard : public QObject {
    Q_OBJECT

private slots:
    void resultTexts_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("first") << 1 << QStringLiteral("Нет карты");
        QTest::newRow("100") << 100 << QStringLiteral("Не удалось инициализировать TLS-соединение");
        QTest::newRow("205") << 205
                             << QStringLiteral(
                                    "Ошибка установки ctx контекста проверки для использования дайджеста "
                                    "с именем «mdname» и открытым ключом «pkey»");
        QTest::newRow("208") << 208 << QStringLiteral("Не удалось собрать сведения о cms-структуре");
        // Two codes may share one text, so a text cannot be mapped back to a single code.
        QTest::newRow("939 shares 208's text")
            << 939 << QStringLiteral("Не удалось собрать сведения о cms-структуре");
        // The escapes are no-break spaces. An ordinary space looks the same on screen but makes
        // the comparison fail.
        QTest::newRow("217, no-break spaces")
            << 217
            << QStringLiteral("Не удалось вернуть все структуры CMS_SignerInfo, связанные со\u00A0структурой "
                              "signedData\u00A0CMS");
        QTest::newRow("804") << 804 << QStringLiteral("Отменен ввод пароля");
        QTest::newRow("903, no-break space") << 903 << QStringLiteral("ЭЦП вычислена позже, чем 300\u00A0с");
        QTest::newRow("917") << 917
                             << QStringLiteral("Не удалось прочитать данные с идентификационной карты (КТА)");
        QTest::newRow("918 before the range")
            << 918 << QStringLiteral("Отменено подтверждение списка запрашиваемых разрешений");
        // Codes 919 to 926 share one text. Testing both ends together with the neighbours 918 and
        // 927, which have their own texts, catches a bound that is off by one.
        QTest::newRow("919 range start") << 919 << QStringLiteral("Не удалось загрузить CRL");
        QTest::newRow("926 range end") << 926 << QStringLiteral("Не удалось загрузить CRL");
        QTest::newRow("927 after the range")
            << 927 << QStringLiteral("Отменено подтверждение отсутствия роли в СОК");
        QTest::newRow("942") << 942 << QStringLiteral("Не удалось найти роль в СОК");
        QTest::newRow("953") << 953 << QStringLiteral("Идентификационная карта (КТА) не подключена");
        QTest::newRow("963 last numbered")
            << 963 << QStringLiteral("Не удалось хэшировать байт данных в контекст ЭЦП");
        // 0x63C2 is 25538 in decimal, the form in which the code arrives.
        QTest::newRow("0x63C2") << 25538 << QStringLiteral("Неверный PIN 1");
        QTest::newRow("-1") << -1 << QStringLiteral("Неверный PIN 2");
        QTest::newRow("unknown 777") << 777 << QStringLiteral("Неизвестная ошибка, код 777");
        // 964 and 220 lie one past the listed runs 900 to 963 and 201 to 219. An unknown code
        // keeps its number in the text.
        QTest::newRow("unknown 964") << 964 << QStringLiteral("Неизвестная ошибка, код 964");
        QTest::newRow("unknown 220") << 220 << QStringLiteral("Неизвестная ошибка, код 220");
        QTest::newRow("unknown 0") << 0 << QStringLiteral("Неизвестная ошибка, код 0");
        // This is the number that answers() expects for an object whose code is missing or null.
        // It has no text of its own and takes the unknown form.
        QTest::newRow("no code") << -99 << QStringLiteral("Неизвестная ошибка, код -99");
    }
    void resultTexts()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        QCOMPARE(IdCardResultText(code), text);
    }

    // Every listed code, and no other, has a text of its own.
    void listedCodes()
    {
        QList<int> listed;
        // The sweep takes in the two outliers, -1 and 25538, as well as the gaps between the runs,
        // so a text added for an unexpected code shows up here.
        for (int code = -1000; code <= 70000; ++code) {
            // A code counts as listed when its text lacks the unknown prefix. Rewording that
            // prefix in the client would make the whole sweep look listed.
            if (!IdCardResultText(code).startsWith(QStringLiteral("Неизвестная ошибка, код ")))
                listed << code;
        }
        // Built in ascending order because the sweep collects that way and list comparison depends
        // on order. The total is 3 + 19 + 9 + 64 + 1 = 96 codes.
        QList<int> expected{-1, 1, 100};
        for (int code = 201; code <= 219; ++code)
            expected << code;
        for (int code = 801; code <= 809; ++code)
            expected << code;
        for (int code = 900; code <= 963; ++code)
            expected << code;
        expected << 25538;
        QCOMPARE(listed, expected);
    }

    // Each row pairs a raw body with either a signature or an error text, leaving the other empty.
    void answers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("signature");
        QTest::addColumn<QString>("error");
        QTest::newRow("signed") << QByteArray(R"({"error": 36864, "sig": "MIIBsig=="})")
                                << "MIIBsig==" << QString();
        // The code may be a number or its decimal text, and the order of the members does not
        // matter.
        QTest::newRow("code as text, other order")
            << QByteArray(R"( {"sig":"QUJD","error":"36864"} )") << "QUJD" << QString();
        // 36864.0 is accepted because its value is whole; 804.5 further down is refused.
        QTest::newRow("code as a whole number written with a fraction")
            << QByteArray(R"({"error": 36864.0, "sig": "REVG"})") << "REVG" << QString();
        // A success code alone is not enough. With sig missing, empty, null or not a string, the
        // result is an error and not an empty signature.
        QTest::newRow("success without sig")
            << QByteArray(R"({"error": 36864})") << QString() << kNoSignature;
        QTest::newRow("success, sig empty")
            << QByteArray(R"({"error": 36864, "sig": ""})") << QString() << kNoSignature;
        QTest::newRow("success, sig null")
            << QByteArray(R"({"error": 36864, "sig": null})") << QString() << kNoSignature;
        QTest::newRow("success, sig a number")
            << QByteArray(R"({"error": 36864, "sig": 12})") << QString() << kNoSignature;
        QTest::newRow("code as text")
            << QByteArray(R"({"error": "804"})") << QString() << QStringLiteral("Отменен ввод пароля");
        // A failure code wins over a signature sent beside it.
        QTest::newRow("code and a sig") << QByteArray(R"({"error": 953, "sig": "QUJD"})") << QString()
                                        << QStringLiteral("Идентификационная карта (КТА) не подключена");
        QTest::newRow("negative code")
            << QByteArray(R"({"error": -1})") << QString() << QStringLiteral("Неверный PIN 2");
        // An object with no code, or a null one, is reported as code -99. A body that is not an
        // object, or a code of an unusable type, gives the general text instead.
        QTest::newRow("empty object")
            << QByteArray("{}") << QString() << QStringLiteral("Неизвестная ошибка, код -99");
        QTest::newRow("null code") << QByteArray(R"({"error": null})") << QString()
                                   << QStringLiteral("Неизвестная ошибка, код -99");
        QTest::newRow("unlisted") << QByteArray(R"({"error": 777})") << QString()
                                  << QStringLiteral("Неизвестная ошибка, код 777");
        QTest::newRow("empty body") << QByteArray() << QString() << kNoSignature;
        QTest::newRow("not JSON") << QByteArray("<html>Bad Request</html>") << QString() << kNoSignature;
        // The body ends inside the sig string; the partial value must not be passed on.
        QTest::newRow("cut short") << QByteArray("{\"error\": 36864, \"sig\": \"QU") << QString()
                                   << kNoSignature;
        QTest::newRow("array") << QByteArray(R"([{"error": 36864, "sig": "QUJD"}])") << QString()
                               << kNoSignature;
        QTest::newRow("a bare number") << QByteArray("36864") << QString() << kNoSignature;
        QTest::newRow("code a word") << QByteArray(R"({"error": "ok", "sig": "QUJD"})") << QString()
                                     << kNoSignature;
        QTest::newRow("code a boolean") << QByteArray(R"({"error": true})") << QString() << kNoSignature;
        QTest::newRow("code an object")
            << QByteArray(R"({"error": {"code": 804}})") << QString() << kNoSignature;
        QTest::newRow("code a fraction") << QByteArray(R"({"error": 804.5})") << QString() << kNoSignature;
        // Neither 1e30 nor 99999999999 fits a 32-bit int, whose maximum is 2147483647. Both must
        // be refused, not wrapped or clamped into some other code.
        QTest::newRow("code out of range") << QByteArray(R"({"error": 1e30})") << QString() << kNoSignature;
        QTest::newRow("code text out of range")
            << QByteArray(R"({"error": "99999999999"})") << QString() << kNoSignature;
    }
    void answers()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, signature);
        QFETCH(QString, error);
        QString got;
        QString failure;
        try {
            // A throw skips this assignment, so got stays empty in the error rows.
            got = IdCardSignatureFromAnswer(body);
        } catch (const EIdCardError &e) {
            failure = e.message();
        }
        // Compared first because QCOMPARE leaves the function on a mismatch: an unexpected error
        // then shows its text and not just an empty signature.
        QCOMPARE(failure, error);
        QCOMPARE(got, signature);
    }

    void requestAsPosted()
    {
        LocalHttpServer server([](const HttpRequest &) {
            return HttpReply::answer(200, "OK", R"({"error":36864,"sig":"U0lHTkFUVVJF"})", {}, kJson);
        });
        QVERIFY(server.isListening());
        const Outcome outcome =
            signAt(server.url(QStringLiteral("/sign_kta_cms")), QStringLiteral("0J/RgNC40LLQtdGC"));
        QCOMPARE(outcome.error, QString());
        QCOMPARE(outcome.signature, QStringLiteral("U0lHTkFUVVJF"));
        // Must come before first(), which needs a non-empty list.
        QCOMPARE(server.requests().size(), 1);
        const HttpRequest &request = server.requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.target, QByteArray("/sign_kta_cms"));
        QCOMPARE(request.header("Content-Type"), kJson);
        // An absent header reads as empty here: the call is plain JSON and carries no SOAP action.
        QCOMPARE(request.header("SOAPAction"), QByteArray());
        // Compared byte for byte, so the JSON has to be compact. The data goes out as given,
        // without a second Base64 encoding.
        QCOMPARE(request.body, QByteArray(R"({"data":"0J/RgNC40LLQtdGC"})"));
    }

    void requestMembers()
    {
        LocalHttpServer server(
            [](const HttpRequest &) { return HttpReply::answer(200, "OK", "{}", {}, kJson); });
        TIdCardPostRequestManager manager(server.url(QStringLiteral("/sign_kta_cms")).toString());
        // Starts non-empty to show that a call replaces the buffer and does not append to it.
        QByteArray response = "left over";
        // Text without a colon yields no member, so an empty object is posted.
        manager.SendRequestAndReceiveResponse(QStringLiteral("no colon"), response);
        QCOMPARE(manager.lastRequest(), QByteArray("{}"));
        QCOMPARE(response, QByteArray("{}"));
        // The split is at the first colon only: "data:a:b" becomes the name data and the value
        // a:b.
        manager.SendRequestAndReceiveResponse(QStringLiteral("data:a:b"), response);
        QCOMPARE(manager.lastRequest(), QByteArray(R"({"data":"a:b"})"));
        QCOMPARE(server.requests().size(), 2);
        QCOMPARE(server.requests().at(0).body, QByteArray("{}"));
    }

    void httpStatuses_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        // The body of a 400 is read for a code just as that of a 200 is.
        QTest::newRow("400 with a code") << 400 << QByteArray(R"({"error":953})")
                                         << QStringLiteral("Идентификационная карта (КТА) не подключена");
        QTest::newRow("400 with a code as text")
            << 400 << QByteArray(R"({"error":"931"})") << QStringLiteral("Некорректный пароль");
        QTest::newRow("400 without a body") << 400 << QByteArray() << kNoSignature;
        QTest::newRow("400, not JSON") << 400 << QByteArray("Bad Request") << kNoSignature;
        // Only a 400's body is read: a signature in any other error answer is not taken.
        QTest::newRow("500 with a signature")
            << 500 << QByteArray(R"({"error":36864,"sig":"QUJD"})") << kNoSignature;
        QTest::newRow("404 with a code") << 404 << QByteArray(R"({"error":804})") << kNoSignature;
        // A redirect status gives no signature either, even with a success body.
        QTest::newRow("302") << 302 << QByteArray(R"({"error":36864,"sig":"QUJD"})") << kNoSignature;
    }
    void httpStatuses()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        // The handler captures the row's variables by reference. They are declared before the
        // server and so outlive it.
        LocalHttpServer server(
            [&](const HttpRequest &) { return HttpReply::answer(status, "Status", body, {}, kJson); });
        const Outcome outcome = signAt(server.url(QStringLiteral("/sign_kta_cms")), QStringLiteral("QUJD"));
        QCOMPARE(outcome.error, error);
        // An HTTP error status is still an answer, so it must surface as EIdCardError and not as a
        // transport failure.
        QVERIFY(!outcome.transportError);
        QCOMPARE(outcome.signature, QString());
    }

    void brokenConnections_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("errorPart");
        QTest::newRow("closed without an answer")
            << int(HttpReply::Action::Close) << QStringLiteral("было сброшено");
        QTest::newRow("reset") << int(HttpReply::Action::Reset) << QStringLiteral("было сброшено");
        QTest::newRow("answer cut short")
            << int(HttpReply::Action::AnswerThenClose) << QStringLiteral("было сброшено");
        QTest::newRow("slow peer") << int(HttpReply::Action::Hang) << QStringLiteral("прервано по таймауту");
    }
    void brokenConnections()
    {
        QFETCH(int, kind);
        QFETCH(QString, errorPart);
        LocalHttpServer server([&](const HttpRequest &) {
            HttpReply reply;
            // The row carries the action as an int, which is cast back to the enum here.
            reply.action = HttpReply::Action(kind);
            // Announces a longer body than it sends.
            reply.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"error\":36864,";
            return reply;
        });
        soap::TransportSettings transport = idCardTransportSettings();
        // Bounds the wait in the row where the peer hangs.
        transport.receiveTimeoutMs = 300;
        const Outcome outcome =
            signAt(server.url(QStringLiteral("/sign_kta_cms")), QStringLiteral("QUJD"), transport);
        QVERIFY2(outcome.transportError, qPrintable(outcome.error));
        // Only a fragment is matched, as the full text also carries the address checked below.
        QVERIFY2(outcome.error.contains(errorPart), qPrintable(outcome.error));
        QVERIFY(outcome.error.contains(QStringLiteral("127.0.0.1")));
        QCOMPARE(outcome.signature, QString());
    }

    void nobodyListening()
    {
        quint16 port = 0;
        {
            // The server lives just long enough to be given a port. Leaving the block destroys it,
            // so the number copied out belongs to a port that was released a moment ago.
            LocalHttpServer gone([](const HttpRequest &) { return HttpReply::close(); });
            port = gone.port();
        }
        const Outcome outcome = signAt(QUrl(QStringLiteral("http://127.0.0.1:%1/sign_kta_cms").arg(port)),
                                       QStringLiteral("QUJD"));
        QVERIFY(outcome.transportError);
        QVERIFY2(outcome.error.startsWith(QStringLiteral("Невозможно установить соединение с")),
                 qPrintable(outcome.error));
    }

    // The reader is on the user's machine: a proxy that the environment names is not used.
    void noProxy()
    {
        LocalHttpServer proxy([](const HttpRequest &) { return HttpReply::answer(502, "Bad Gateway", {}); });
        const soap::TransportSettings transport = idCardTransportSettings();
        // A hand-built environment keeps the result independent of the proxy variables on the
        // machine running the test.
        QProcessEnvironment env;
        env.insert(QStringLiteral("http_proxy"), proxy.url().toString());
        QVERIFY(!soap::resolveProxy(QUrl(QStringLiteral("http://reader.example:8084/sign_kta_cms")),
                                    transport.proxy, env));
        // The counterpart to the check above: default settings do pick up this proxy from the same
        // environment, so the difference comes from the card settings.
        QVERIFY(soap::resolveProxy(QUrl(QStringLiteral("http://reader.example:8084/sign_kta_cms")),
                                   soap::TransportSettings().proxy, env));
    }
};

// Runs with a core application only, so no display is needed. The moc include below is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestIdCard)
#include "test_idcard.moc"
