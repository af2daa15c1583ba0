#include "soap/httperrortext.h"

#include <QTest>

using soap::HTTPErrorText;
using soap::HTTPErrorVariant;

Q_DECLARE_METATYPE(HTTPErrorVariant)

namespace {

const QString kNoConnection = QStringLiteral("Невозможно установить соединение с сервером 10.0.0.1:80 "
                                             "(A Connection With The Server Could Not Be Established)");
const QString kReset = QStringLiteral("Соединение с сервером 10.0.0.1:80 было сброшено "
                                      "(the connection with the server was reset)");
const QString kOther = QStringLiteral("Ошибка защищённого соединения с сервером 10.0.0.1:443");
// The transport's own wording.
const QString kNoConnectionHere = QStringLiteral("Невозможно установить соединение с сервером 10.0.0.1:80");
const QString kNoProxyHere =
    QStringLiteral("Невозможно установить соединение с прокси-сервером 10.0.0.2:3128");
const QString kResetHere = QStringLiteral("Соединение с сервером 10.0.0.1:80 было сброшено");

} // namespace

class TestHTTPErrorText : public QObject {
    Q_OBJECT

private slots:
    void texts_data()
    {
        QTest::addColumn<HTTPErrorVariant>("variant");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");

        const struct {
            int code;
            const char *text;
        } table[] = {{400, "Плохой запрос"},
                     {401, "Не авторизован"},
                     {403, "Запрещено"},
                     {404, "Ресурс не найден"},
                     {407, "Необходима авторизация прокси"},
                     {408, "Время ожидания истекло"},
                     {500, "Внутренняя ошибка сервера"},
                     {502, "Плохой шлюз"},
                     {503, "Сервис недоступен"}};
        // A status of the table wins over whatever the message says.
        for (const auto &row : table) {
            QTest::addRow("locator %d", row.code)
                << HTTPErrorVariant::Locator << row.code << kNoConnection << QString::fromUtf8(row.text);
            QTest::addRow("service %d", row.code)
                << HTTPErrorVariant::Service << row.code << kReset << QString::fromUtf8(row.text);
        }
        QTest::newRow("update 400") << HTTPErrorVariant::Update << 400 << kOther
                                    << QStringLiteral("Некорректный запрос");
        QTest::newRow("update 502") << HTTPErrorVariant::Update << 502 << kOther
                                    << QStringLiteral("Некорректный шлюз");
        QTest::newRow("update 503") << HTTPErrorVariant::Update << 503 << kOther
                                    << QStringLiteral("Сервис недоступен");
        QTest::newRow("update 407") << HTTPErrorVariant::Update << 407 << kOther
                                    << QStringLiteral("Необходима авторизация прокси");

        // Below HTTP, and statuses outside the table: the message decides.
        const QString noConnection = QStringLiteral("Невозможно установить соединение с сервером");
        for (const HTTPErrorVariant v :
             {HTTPErrorVariant::Locator, HTTPErrorVariant::Service, HTTPErrorVariant::Update}) {
            const int k = int(v);
            QTest::addRow("0 no connection, variant %d", k) << v << 0 << kNoConnection << noConnection;
            QTest::addRow("0 other, variant %d", k) << v << 0 << kOther << kOther;
            QTest::addRow("0 empty, variant %d", k) << v << 0 << QString() << QString();
            QTest::addRow("504 no connection, variant %d", k) << v << 504 << kNoConnection << noConnection;
            QTest::addRow("-1 refusal text, variant %d", k) << v << -1 << kOther << kOther;
            QTest::addRow("0 no connection here, variant %d", k)
                << v << 0 << kNoConnectionHere << noConnection;
            QTest::addRow("0 no proxy here, variant %d", k) << v << 0 << kNoProxyHere << noConnection;
        }
        QTest::newRow("0 reset here, locator") << HTTPErrorVariant::Locator << 0 << kResetHere
                                               << QStringLiteral("Соединение с сервером было сброшено");
        QTest::newRow("0 reset here, service") << HTTPErrorVariant::Service << 0 << kResetHere << kResetHere;
        QTest::newRow("0 reset, locator") << HTTPErrorVariant::Locator << 0 << kReset
                                          << QStringLiteral("Соединение с сервером было сброшено");
        QTest::newRow("0 reset, service") << HTTPErrorVariant::Service << 0 << kReset << kReset;
        QTest::newRow("0 reset, update") << HTTPErrorVariant::Update << 0 << kReset << kReset;
        QTest::newRow("301 reset, locator") << HTTPErrorVariant::Locator << 301 << kReset
                                            << QStringLiteral("Соединение с сервером было сброшено");
        QTest::newRow("0 timeout unchanged")
            << HTTPErrorVariant::Locator << 0 << QStringLiteral("Соединение прервано по таймауту (timeout)")
            << QStringLiteral("Соединение прервано по таймауту (timeout)");
    }
    void texts()
    {
        QFETCH(HTTPErrorVariant, variant);
        QFETCH(int, code);
        QFETCH(QString, message);
        QFETCH(QString, expected);
        QCOMPARE(HTTPErrorText(code, message, variant), expected);
    }
};

QTEST_GUILESS_MAIN(TestHTTPErrorText)
#include "test_httperrortext.moc"
