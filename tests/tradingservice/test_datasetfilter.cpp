/*
 * Runs filter texts against a four-row packet and checks which rows stay visible, which row
 * becomes current and what a rejected filter leaves behind. Before each test and each data row,
 * init() puts the packet under the provider name "P"; the dataset tests then build their own
 * ClientDataSet on that source, so no filter or row position carries over. Syntax errors can be
 * raised without fields, so the message tests call DataSetFilter::parse directly. Checks of field
 * names and constants need the fields, and so an open dataset.
 */
#include "datasettestutil.h"

#include "tradingservice/clientdataset.h"

#include <QDate>
#include <QTest>

using namespace tradingservice;
using namespace testutil;

// Local filters as the windows write them, against a packet whose fields have the types
// the server sends: texts for country codes and names, integers and floats for ids.
class TestDataSetFilter : public QObject {
    Q_OBJECT

    RecordingSource m_source;

    // The rows are chosen so that a comparison of the wrong kind changes the result: "000" and "0"
    // are equal as numbers but not as texts, and 5114.5 becomes 5114 if cut to an integer.
    // Country, firm name, standard, date and flag are each null in exactly one row. The key lists
    // in the tables below depend on these values.
    static DataPacket typedPacket()
    {
        return packet(
            {field("KEY", FieldKind::Int), field("ID_COUNTRY", FieldKind::String, 1),
             field("NAME_FIRM_MADE", FieldKind::WideString), field("ID_STANDART", FieldKind::Int),
             field("STD_F", FieldKind::Float), field("ID_GOOD_LOCATION", FieldKind::Int),
             field("CONDITION_GROUP", FieldKind::Float), field("PR_FINANCE", FieldKind::Int),
             field("ID_SESSION", FieldKind::Float), field("DATE_REG", FieldKind::Date),
             field("FLAG", FieldKind::Bool)},
            {
                {1, "000", "-", 5114, 5114.0, 3, 1.0, 0, 101.0, QDate(2026, 12, 17), true},
                {2, "0", "ОАО Завод", 5115, 5114.5, 1, 2.0, 1, 102.0, QDate(2026, 12, 18), false},
                {3, "112", QVariant(), QVariant(), 12.0, 3, 1.0, 0, 1010.0, QDate(2026, 12, 20), QVariant()},
                {4, QVariant(), "O'Brien", 7, 7.0, 2, 2.0, 0, 101.0, QVariant(), false},
            });
    }

    // Row numbers here count within the filtered view, so KEY is what tells which packet rows
    // passed and in which order.
    QList<int> visibleKeys(const ClientDataSet &ds)
    {
        QList<int> keys;
        for (int row = 0; row < ds.recordCount(); ++row)
            keys.append(int(ds.asInt(row, QStringLiteral("KEY"))));
        return keys;
    }

private slots:
    void init()
    {
        m_source = RecordingSource();
        m_source.packets.insert(QStringLiteral("P"), typedPacket());
    }

    void filtersByFieldType_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QList<int>>("keys");

        // Texts compare exactly: "000" is not "0"; a null country fails.
        QTest::newRow("text <> 000") << "ID_COUNTRY<>000" << QList<int>{2, 3};
        // Row 1 holds "000" and would match as well if the constant were taken as a number.
        QTest::newRow("text = 0") << "ID_COUNTRY=0" << QList<int>{2};
        // A lone dash is a valid unquoted value, and field names match in any letter case. Row 3
        // is missing because a null fails "<>" too.
        QTest::newRow("text bare dash") << "name_firm_made<>-" << QList<int>{2, 4};
        QTest::newRow("text quoted") << "NAME_FIRM_MADE='ОАО Завод'" << QList<int>{2};
        // Two quotes inside a quoted value stand for one, so the constant is O'Brien.
        QTest::newRow("text doubled quote") << "NAME_FIRM_MADE='O''Brien'" << QList<int>{4};
        // Numbers compare numerically, whatever the constant's spelling.
        QTest::newRow("int <>") << "id_standart<>5114" << QList<int>{2, 4};
        // 05114 is read as 5114, so the result equals that of the line above; as texts the two
        // would differ and row 1 would pass.
        QTest::newRow("int leading zero") << "id_standart<>05114" << QList<int>{2, 4};
        // Row 2 passes because 5114.5 is compared with its fraction.
        QTest::newRow("float <> whole") << "std_f<>5114" << QList<int>{2, 3, 4};
        // The constant may use a decimal comma: 5114,5 is 5114.5.
        QTest::newRow("float = fraction comma") << "STD_F=5114,5" << QList<int>{2};
        QTest::newRow("int = location") << "id_good_location=3" << QList<int>{1, 3};
        QTest::newRow("float group") << "CONDITION_GROUP=1" << QList<int>{1, 3};
        QTest::newRow("int finance") << "pr_finance=0" << QList<int>{1, 3, 4};
        QTest::newRow("float session") << "id_session=101" << QList<int>{1, 4};
        // 1010 < 102 as texts, not as numbers.
        QTest::newRow("numeric order") << "ID_SESSION<1000" << QList<int>{1, 2, 4};
        // Constants are written day.month.year. The 18th and the 20th pass, the 17th is too early
        // and the null date of row 4 fails.
        QTest::newRow("date") << "DATE_REG>=18.12.2026" << QList<int>{2, 3};
        QTest::newRow("bool") << "FLAG=TRUE" << QList<int>{1};
        QTest::newRow("is null") << "NAME_FIRM_MADE IS NULL" << QList<int>{3};
        QTest::newRow("is not null") << "ID_COUNTRY IS NOT NULL" << QList<int>{1, 2, 3};
        // CONDITION_GROUP=1 leaves rows 1 and 3, both with PR_FINANCE 0; the strict ">" then drops
        // row 1, whose session is exactly 101.
        QTest::newRow("and") << "CONDITION_GROUP=1 AND pr_finance=0 AND id_session>101" << QList<int>{3};
        // Read as location 1, or location 2 with session 101: row 2 passes by the first part and
        // row 4 by the second. Grouped the other way, row 2 with session 102 would be lost.
        QTest::newRow("or binds looser than and")
            << "id_good_location=1 OR id_good_location=2 AND ID_SESSION=101" << QList<int>{2, 4};
        // NOT covers the whole parenthesis and leaves rows 1 and 3, both at location 3; key<>1
        // then drops row 1. The lower-case "and" works as an operator.
        QTest::newRow("parentheses and not")
            << "NOT (id_good_location=1 OR id_good_location=2) and key<>1" << QList<int>{3};
        QTest::newRow("blank text passes all") << "  " << QList<int>{1, 2, 3, 4};
    }

    void filtersByFieldType()
    {
        QFETCH(QString, filter);
        QFETCH(QList<int>, keys);
        ClientDataSet ds(QStringLiteral("ClientDataSetTest"));
        ds.setSource(&m_source);
        ds.setProviderName(QStringLiteral("P"));
        ds.open();
        ds.applyFilter(filter);
        QCOMPARE(visibleKeys(ds), keys);
        // The current row is a position in the filtered view: 0 is the first row that passed, -1
        // means an empty view.
        QCOMPARE(ds.currentRow(), keys.isEmpty() ? -1 : 0);

        // Rows hidden by a filter are kept in the dataset, so switching it off brings back all
        // four.
        ds.setFiltered(false);
        QCOMPARE(ds.recordCount(), 4);
    }

    // The first five texts break the syntax. The next four are well formed but name an unknown
    // field or give a constant that does not suit the field's type.
    void rejectsBadFilters_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("messagePart");

        QTest::newRow("no operator") << "ID_COUNTRY"
                                     << "знак сравнения";
        QTest::newRow("no value") << "id_session="
                                  << "значение";
        QTest::newRow("unclosed quote") << "NAME_FIRM_MADE='abc"
                                        << "кавычка";
        QTest::newRow("unclosed parenthesis") << "(id_session=1"
                                              << "скобка";
        QTest::newRow("extra text") << "id_session=1 2"
                                    << "лишний текст";
        QTest::newRow("unknown field") << "NO_SUCH_FIELD=1"
                                       << "NO_SUCH_FIELD";
        QTest::newRow("not a number") << "id_standart<>abc"
                                      << "числовому";
        // The shape is right, but there is no 32nd day or 13th month.
        QTest::newRow("not a date") << "DATE_REG=32.13.2026"
                                    << "датовому";
        QTest::newRow("not a boolean") << "FLAG=maybe"
                                       << "логическому";
        // The parentheses balance and KEY=1 is valid, so only a limit on depth can reject this
        // text.
        QTest::newRow("deep nesting") << QString(200, u'(') + "KEY=1" + QString(200, u')') << "вложенность";
    }

    // A bad filter throws a Russian message and leaves the view as it was.
    void rejectsBadFilters()
    {
        QFETCH(QString, filter);
        QFETCH(QString, messagePart);
        ClientDataSet ds(QStringLiteral("ClientDataSetTest"));
        ds.setSource(&m_source);
        ds.setProviderName(QStringLiteral("P"));
        ds.open();
        // A working filter and a row other than the first are set beforehand, so that a fall back
        // to "no filter" or to row 0 would show. Row 2 of this view is the one with KEY 4.
        ds.applyFilter(QStringLiteral("pr_finance=0"));
        ds.setCurrentRow(2);

        try {
            ds.applyFilter(filter);
            QFAIL("the filter was accepted");
        } catch (const DataSetError &e) {
            QVERIFY2(e.message().contains(messagePart), qPrintable(e.message()));
            QVERIFY(e.message().contains(u"фильтр"));
        }
        QCOMPARE(ds.filter(), QStringLiteral("pr_finance=0"));
        QVERIFY(ds.filtered());
        QCOMPARE(visibleKeys(ds), (QList<int>{1, 3, 4}));
        QCOMPARE(ds.currentRow(), 2);
    }

    // The message quotes the filter as the user wrote it, place markers such as "%2" included,
    // and says where reading stopped.
    void syntaxErrorsQuoteTheFilterAsWritten_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("message");
        // Positions count from 1: the parenthesis is 1, so "%2" starts at 2. Putting the filter in
        // with chained arg() calls could replace its own marker by a later argument.
        QTest::newRow("marker where a name should be")
            << "(%2 x" << QStringLiteral("Ошибка в условии фильтра «(%2 x»: ожидалось имя поля (позиция 2).");
        // NAME='%1' takes characters 1 to 9 and the space is 10, so the extra text starts at 11.
        QTest::newRow("markers in a value and after it")
            << "NAME='%1' %3"
            << QStringLiteral("Ошибка в условии фильтра «NAME='%1' %3»: лишний текст «%3» (позиция 11).");
    }

    void syntaxErrorsQuoteTheFilterAsWritten()
    {
        QFETCH(QString, filter);
        QFETCH(QString, message);
        try {
            DataSetFilter::parse(filter);
            QFAIL("the filter was accepted");
        } catch (const DataSetError &e) {
            QCOMPARE(e.message(), message);
        }
    }

    // A filter set while closed is checked against the fields when the rows arrive: the
    // open fails and the dataset stays closed; switched off, the same filter does no harm.
    void unknownFieldOfAFilterSetBeforeOpen()
    {
        ClientDataSet ds(QStringLiteral("ClientDataSetTest"));
        ds.setSource(&m_source);
        ds.setProviderName(QStringLiteral("P"));
        // Broken syntax is refused at once, even while closed; the unknown field on the next line
        // is accepted until the rows arrive.
        QVERIFY_THROWS_EXCEPTION(DataSetError, ds.setFilter(QStringLiteral("KEY=")));
        ds.applyFilter(QStringLiteral("NO_SUCH_FIELD=1"));
        QVERIFY_THROWS_EXCEPTION(DataSetError, ds.open());
        QVERIFY(!ds.active());

        ds.setFiltered(false);
        ds.open();
        QCOMPARE(ds.recordCount(), 4);
        // With fields present the check happens on switching on: the call throws and the view
        // stays unfiltered with its four rows.
        QVERIFY_THROWS_EXCEPTION(DataSetError, ds.setFiltered(true));
        QVERIFY(!ds.filtered());
        QCOMPARE(ds.recordCount(), 4);
    }

    // The session-stage lookup: "id_session=" and a number, set and removed repeatedly.
    void sessionFilterFollowsTheNumber()
    {
        ClientDataSet ds(QStringLiteral("ClientDataSetSesTobe2"));
        ds.setSource(&m_source);
        ds.setProviderName(QStringLiteral("P"));
        ds.open();
        for (const int session : {101, 102, 999}) {
            ds.setFilter(QStringLiteral("id_session=") + QString::number(session));
            ds.setFiltered(true);
            // Session 101 is in rows 1 and 4, 102 in row 2 and 999 in none. Row 3 has 1010, which
            // must not match 101 by its first digits.
            QCOMPARE(ds.recordCount(), session == 101 ? 2 : session == 102 ? 1 : 0);
            ds.setFiltered(false);
        }
        QCOMPARE(ds.recordCount(), 4);
    }
};

// The Q_OBJECT class is defined in this .cpp, so the moc output has to be included after it.
QTEST_GUILESS_MAIN(TestDataSetFilter)
#include "test_datasetfilter.moc"
