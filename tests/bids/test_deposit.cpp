// The deposit reply read as the window's rows, and the amounts as the trader's regional
// settings show them.
#include "bids/deposit.h"

#include <QTest>

using namespace workspace;

// Tests two functions: `formatDepositAmount`, which turns an amount from the server into display
// text, and `depositRows`, which turns a whole reply into rows and throws DepositError when the
// reply is malformed. The tests with expected amounts pass a locale explicitly, so the machine's
// own settings do not affect them.
class TestDeposit : public QObject {
    Q_OBJECT
private slots:
    void amounts_data();
    void amounts();
    void rowsInReplyOrder();
    void badReplies_data();
    void badReplies();
};

// The locale decides the decimal sign in the result, while groups are separated by a blank even
// for en_US. Text that cannot be read as a number is shown as zero and raises no error.
void TestDeposit::amounts_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    // Decimal comma: a point does not read at first, the second reading takes it.
    QTest::newRow("comma: point") << "ru_RU"
                                  << "1234.5"
                                  << "1 234,50";
    QTest::newRow("comma: comma") << "ru_RU"
                                  << "1234,5"
                                  << "1 234,50";
    QTest::newRow("comma: zero") << "ru_RU"
                                 << "0"
                                 << "0,00";
    // Empty text counts as zero here, unlike an empty maximum in a reply, which becomes a dash.
    QTest::newRow("comma: empty") << "ru_RU"
                                  << ""
                                  << "0,00";
    QTest::newRow("comma: unreadable") << "ru_RU"
                                       << "12 абв"
                                       << "0,00";
    QTest::newRow("comma: 13 digits, longer pattern") << "ru_RU"
                                                      << "1234567890123.456"
                                                      << "1 234 567 890 123,46";
    // -1500.005 survives the rounding to four decimals unchanged, then the half moves away from
    // zero to -1500.01.
    QTest::newRow("comma: negative, half away") << "ru_RU"
                                                << "-1500.005"
                                                << "-1 500,01";
    // Decimal point: a comma becomes a point and reads at once.
    QTest::newRow("point: comma") << "en_US"
                                  << "1234,5"
                                  << "1 234.50";
    // The shorter pattern splits off only the last two groups of three, so "1234" stays together
    // in front. The half in .125 goes up to .13.
    QTest::newRow("point: 10 digits, shorter pattern") << "en_US"
                                                       << "1234567890.125"
                                                       << "1234 567 890.13";
    QTest::newRow("point: zero, longer pattern") << "en_US"
                                                 << "0.00"
                                                 << "0.00";
    // The comma turns into a point, which leaves "12.345.6" with two points, and that is not a
    // number.
    QTest::newRow("point: grouped text does not read") << "en_US"
                                                       << "12,345.6"
                                                       << "0.00";
    // Money first (four decimals, a half to the even neighbour), then two decimals.
    QTest::newRow("point: two roundings") << "en_US"
                                          << "0.00495"
                                          << "0.01";
    QTest::newRow("point: sign and blanks") << "en_US"
                                            << " +42 "
                                            << "42.00";
}

// The two rounding steps can differ from a single one: 0.00495 first becomes 0.0050 and then 0.01,
// while rounding straight to two decimals would give 0.00.
void TestDeposit::amounts()
{
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(formatDepositAmount(text, QLocale(locale)), shown);
}

void TestDeposit::rowsInReplyOrder()
{
    // The reply is stored by column: the first list holds the row count, and each later list holds
    // one field for all rows. Row 0 takes the first entry of each list and row 1 the second.
    const QList<QStringList> reply = {
        {"2"},
        {"500", "500"},
        {"", ""},
        {"933", "840"},
        {"BYN", "USD"},
        {"Металлоторг-Демо", "Клиент Б"},
        {"1001", "1102"},
        {"1500.5", "0"},
        {"250", "75.25"},
        {"12000.75", "310"},
    };
    const QList<DepositRow> rows = depositRows(reply, QLocale(QStringLiteral("ru_RU")));
    QCOMPARE(rows.size(), 2);
    // Flattens a row into strings so that one QCOMPARE covers all its fields and names the index
    // of the first difference.
    const auto texts = [](const DepositRow &r) {
        return QStringList{QString::number(r.idClient),
                           r.nameClient,
                           r.codeVal,
                           r.nameEng,
                           r.freeSum,
                           r.lockSum,
                           r.sumDeposit,
                           r.minSum,
                           r.maxSum};
    };
    // The fields do not follow the column order: the client number comes from column 6, the name
    // from 5, the minimum from 1. The empty maximum in column 2 is shown as "-".
    QCOMPARE(texts(rows[0]), (QStringList{"1001", "Металлоторг-Демо", "933", "BYN", "1 500,50", "250,00",
                                          "12 000,75", "500,00", "-"}));
    QCOMPARE(texts(rows[1]),
             (QStringList{"1102", "Клиент Б", "840", "USD", "0,00", "75,25", "310,00", "500,00", "-"}));

    // No rows: the reply may hold nothing but the count.
    QVERIFY(depositRows({{"0"}}).isEmpty());
    // A negative count is treated like zero, not as an error.
    QVERIFY(depositRows({{"-1"}}).isEmpty());
}

// The rows follow the reply from the outside in: the count itself, the number of columns, their
// lengths, then a value. Each breaks one thing and expects the exact message.
void TestDeposit::badReplies_data()
{
    QTest::addColumn<QList<QStringList>>("reply");
    QTest::addColumn<QString>("error");
    const QStringList one = {"x"};
    QTest::newRow("no count") << QList<QStringList>{} << "Ответ сервера о задатке не содержит числа строк.";
    QTest::newRow("count not whole") << QList<QStringList>{{"два"}} << "«два» не является целым числом.";
    QTest::newRow("count with a fraction")
        << QList<QStringList>{{"1,5"}} << "«1,5» не является целым числом.";
    QTest::newRow("too few columns") << QList<QStringList>{{"1"}, one, one, one, one}
                                     << "Ответ сервера о задатке неполон: 5 столбцов из 10.";
    // Columns are numbered from zero with the count as column 0, so the message names column 1,
    // the first that holds data.
    QTest::newRow("shorter than its count")
        << QList<QStringList>{{"3"}, {"1", "2"}, one, one, one, one, one, one, one, one}
        << "Ответ сервера о задатке неполон: заявлено строк 3, в столбце 1 их 2.";
    // This is the largest 32-bit signed integer, so it still reads as a count and has to be caught
    // by comparing it with the column's length.
    QTest::newRow("a huge count")
        << QList<QStringList>{{"2147483647"}, one, one, one, one, one, one, one, one, one}
        << "Ответ сервера о задатке неполон: заявлено строк 2147483647, в столбце 1 их 1.";
    // The amount columns hold "x", which would merely show as zero. The client number in column 6
    // is the value that must be whole.
    QTest::newRow("client number not whole")
        << QList<QStringList>{{"1"}, one, one, one, one, one, {"Б-12"}, one, one, one}
        << "«Б-12» не является целым числом.";
}

void TestDeposit::badReplies()
{
    QFETCH(QList<QStringList>, reply);
    QFETCH(QString, error);
    try {
        depositRows(reply);
        // Reached only if nothing was thrown, so a reply accepted by mistake fails the test.
        QFAIL("the reply was read");
    } catch (const DepositError &e) {
        // `fromStdString` decodes UTF-8, so the exception has to carry its Cyrillic text in that
        // encoding.
        QCOMPARE(QString::fromStdString(e.what()), error);
    }
}

// No application object is created, as these tests need only values and locales and no event loop.
QTEST_APPLESS_MAIN(TestDeposit)
#include "test_deposit.moc"
