// The journal's rendering of a call's parameters: what the client sent, within a budget
// however often the request reaches a shared value.

#include "sandbox/journal.h"

#include <QTest>

using soap::Parameter;
using soap::Value;

// QTest::addColumn and QFETCH pass column values through QVariant, and these declarations let them
// carry soap::Value and the parameter list.
Q_DECLARE_METATYPE(soap::Value)
Q_DECLARE_METATYPE(QList<soap::Parameter>)

class TestJournal : public QObject {
    Q_OBJECT

private slots:
    void cutWhereTheBudgetRunsOut_data()
    {
        // The marker is spelled out in these expected texts, so a new wording of
        // sandbox::kJournalCut has to be repeated here.
        QTest::addColumn<QList<Parameter>>("parameters");
        QTest::addColumn<qint64>("budget");
        QTest::addColumn<QString>("expected");

        const QList<Parameter> ten{{QStringLiteral("a"), Value::string(QStringLiteral("abcdefghij"))},
                                   {QStringLiteral("n"), Value::integer(7)}};
        QTest::newRow("everything within the budget")
            << QList<Parameter>{{QStringLiteral("a"), Value::string(QStringLiteral("abc"))},
                                {QStringLiteral("b"), Value::nil()},
                                {QStringLiteral("c"), Value::boolean(true)},
                                {QStringLiteral("list"), Value::stringArray({}, {QStringLiteral("x")})}}
            << sandbox::kJournalBudget << QStringLiteral(R"({"a":"abc","b":null,"c":true,"list":["x"]})");
        // The three rows with this text fix how the budget is counted: ten characters need 12, a
        // budget of 11 keeps nine and a budget of 8 keeps six.
        QTest::newRow("a text that just fits")
            << QList<Parameter>{ten.first()} << qint64(12) << QStringLiteral(R"({"a":"abcdefghij"})");
        QTest::newRow("a text one character short") << QList<Parameter>{ten.first()} << qint64(11)
                                                    << QStringLiteral(R"({"a":"abcdefghi[обрезано]"})");
        // Once the budget is spent, a later parameter keeps its name but gets the marker as its
        // value, even where the value is a short number such as 7.
        QTest::newRow("parameters after the cut")
            << ten << qint64(8) << QStringLiteral(R"({"a":"abcdef[обрезано]","n":"[обрезано]"})");
        // The marker takes the place of "three" as a whole element, and "four" leaves no trace.
        QTest::newRow("an array ends with the marker")
            << QList<Parameter>{{QStringLiteral("list"),
                                 Value::stringArray({}, {QStringLiteral("one"), QStringLiteral("two"),
                                                         QStringLiteral("three"), QStringLiteral("four")})}}
            << qint64(15) << QStringLiteral(R"({"list":["one","two","[обрезано]"]})");
        // The field that does not fit keeps its name with the bare marker, while the field after
        // it, z, is dropped although it is short.
        QTest::newRow("a record stops at the field that does not fit")
            << QList<Parameter>{{QStringLiteral("rec"),
                                 Value::structure(
                                     {}, {{QStringLiteral("x"), Value::integer(1)},
                                          {QStringLiteral("y"), Value::string(QStringLiteral("long"))},
                                          {QStringLiteral("z"), Value::string(QStringLiteral("z"))}})}}
            << qint64(14) << QStringLiteral(R"({"rec":{"x":1,"y":"[обрезано]"}})");
        // The cut counts Base64 characters, not bytes: a budget of 10 leaves eight characters,
        // which decode to "012345".
        QTest::newRow("bytes cut in Base64")
            << QList<Parameter>{{QStringLiteral("data"), Value::bytes("0123456789")}} << qint64(10)
            << QStringLiteral(R"({"data":"MDEyMzQ1[обрезано]"})");
    }

    void cutWhereTheBudgetRunsOut()
    {
        QFETCH(QList<Parameter>, parameters);
        QFETCH(qint64, budget);
        QFETCH(QString, expected);
        QCOMPARE(sandbox::parametersJson(parameters, budget), expected);
    }

    // Each level refers twice to the next: rendered as a tree, 2^40 leaves.
    void sharedValuesAreRenderedWithinTheBudget_data()
    {
        QTest::addColumn<Value>("value");
        QTest::addColumn<QString>("start");
        Value record = Value::string(QStringLiteral("end"));
        Value array = record;
        // Each pass puts the previous value in twice, so 40 small objects describe the whole tree.
        for (int i = 0; i < 40; ++i) {
            record = Value::structure({}, {{QStringLiteral("a"), record}, {QStringLiteral("b"), record}});
            array = Value::array({}, {}, {array, array});
        }
        QTest::newRow("records") << record << QStringLiteral(R"({"p":{"a":{"a":{"a":{"a":{"a":)");
        // All 40 brackets open before the first "end". The siblings that follow show that the walk
        // returns from the deepest level and goes on.
        QTest::newRow("arrays") << array
                                << QStringLiteral(R"({"p":)") + QString(40, u'[') +
                                       QStringLiteral(R"("end","end"],["end","end"]],[["end","end"],)");
    }

    void sharedValuesAreRenderedWithinTheBudget()
    {
        QFETCH(Value, value);
        QFETCH(QString, start);
        const QString json = sandbox::parametersJson({{QStringLiteral("p"), value}});
        QVERIFY2(json.startsWith(start), qPrintable(json.left(100)));
        QVERIFY(json.contains(sandbox::kJournalCut));
        // The budget is not an exact output length, since a budget of 12 already yields the 18
        // characters of {"a":"abcdefghij"}. Twice the budget leaves room for names, brackets and
        // markers.
        QVERIFY2(json.size() < 2 * sandbox::kJournalBudget, QByteArray::number(json.size()).constData());
    }
};

// A QCoreApplication is enough here, so the test runs without a display.
QTEST_GUILESS_MAIN(TestJournal)
#include "test_journal.moc"
