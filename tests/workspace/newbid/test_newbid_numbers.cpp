// Number fields of the new-bid form: what typing and pasting may put in, and how a finished
// number is shown.
#include "workspace/newbid/newbid_numbers.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>

#include <optional>

using workspace::RuNumberValidator;

namespace {

// Checks the number fields of the new-bid form in two ways: by calling the validator directly with
// typed text, and by pasting into a real line edit. The validation rows name a field, and limitsOf
// turns that name into the validator's three constructor arguments. The paste test sets its field
// up through makeNumberField and uses the application clipboard, whose content it overwrites. The
// grouping rows go straight to groupedNumberText, the plain function behind the display form.
struct Limits {
    int maxChars;
    int decimals;
    std::optional<qint64> maxValue;
};

// The fields of the form, by name.
Limits limitsOf(const QString &field)
{
    // The 15 counts digits and the comma but no blanks: "123 456 789 012 345" passes although it
    // is 19 characters long.
    if (field == u"quantity")
        return {15, 4, std::nullopt};
    // The decimals equal the character limit, so length decides first: "0,00001" has only five
    // decimals but seven characters, and is refused.
    if (field == u"coefficient")
        return {6, 6, std::nullopt};
    if (field == u"rate")
        return {6, 2, std::nullopt};
    // With -1 for the decimals, "1234567890123,456" passes with three. The refused price also has
    // three and fails on its 18 characters.
    if (field == u"price")
        return {17, -1, std::nullopt};
    // Any name not matched above lands here, so a mistyped field in a data row is silently checked
    // against the warehouse limits. The maximum is inclusive: 10000 passes, 10001 does not.
    return {10, 0, 10000}; // warehouse
}

} // namespace

class TestNewBidNumbers : public QObject {
    Q_OBJECT

private slots:
    void validation_data();
    void validation();
    void pastingKeepsTheLimits();
    void grouping_data();
    void grouping();
};

void TestNewBidNumbers::validation_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("state");
    // The validator may rewrite the text it is given; this is the text expected afterwards. Rows
    // with an invalid state leave it empty, as it is not compared for them.
    QTest::addColumn<QString>("becomes");

    // The states are held as int because the "state" column is an int column.
    const int ok = QValidator::Acceptable;
    const int partial = QValidator::Intermediate;
    const int bad = QValidator::Invalid;
    QTest::newRow("four decimals") << "quantity"
                                   << "1234,5678" << ok << "1234,5678";
    QTest::newRow("five decimals") << "quantity"
                                   << "1234,56789" << bad << "";
    QTest::newRow("point is the comma") << "quantity"
                                        << "1234.5" << ok << "1234,5";
    QTest::newRow("grouped as shown") << "quantity"
                                      << "1\u00A0234\u00A0567,5" << ok << "1\u00A0234\u00A0567,5";
    QTest::newRow("blanks do not count") << "quantity"
                                         << "123 456 789 012 345" << ok << "123 456 789 012 345";
    QTest::newRow("sixteen digits") << "quantity"
                                    << "1234567890123456" << bad << "";
    QTest::newRow("no sign") << "quantity"
                             << "-5" << bad << "";
    QTest::newRow("letters") << "quantity"
                             << "12a" << bad << "";
    QTest::newRow("two commas") << "quantity"
                                << "1,2,3" << bad << "";
    // Empty text is intermediate, not invalid, so a field can be cleared while editing.
    QTest::newRow("empty") << "quantity"
                           << "" << partial << "";
    QTest::newRow("comma alone") << "quantity"
                                 << "," << partial << ",";
    // These are digits to Unicode as well, so a check by QChar::isDigit alone would let them in.
    QTest::newRow("non-ASCII digits") << "quantity"
                                      << "١٢" << bad << "";
    QTest::newRow("coefficient 0,001") << "coefficient"
                                       << "0,001" << ok << "0,001";
    QTest::newRow("coefficient of 7 characters") << "coefficient"
                                                 << "0,00001" << bad << "";
    QTest::newRow("rate 2 decimals") << "rate"
                                     << "20,55" << ok << "20,55";
    QTest::newRow("rate 3 decimals") << "rate"
                                     << "20,555" << bad << "";
    QTest::newRow("price of 17 characters") << "price"
                                            << "1234567890123,456" << ok << "1234567890123,456";
    QTest::newRow("price of 18 characters") << "price"
                                            << "12345678901234,567" << bad << "";
    QTest::newRow("warehouse 10000") << "warehouse"
                                     << "10000" << ok << "10000";
    QTest::newRow("warehouse 10001") << "warehouse"
                                     << "10001" << bad << "";
    QTest::newRow("warehouse whole numbers") << "warehouse"
                                             << "5,5" << bad << "";
}

void TestNewBidNumbers::validation()
{
    QFETCH(QString, field);
    QFETCH(QString, input);
    QFETCH(int, state);
    QFETCH(QString, becomes);

    const Limits l = limitsOf(field);
    RuNumberValidator validator(l.maxChars, l.decimals, l.maxValue);
    QString text = input;
    // validate takes the text and the cursor position by non-const reference, so both need
    // variables; the cursor stands at the end, as after typing.
    int pos = int(text.size());
    QCOMPARE(int(validator.validate(text, pos)), state);
    if (state != QValidator::Invalid)
        QCOMPARE(text, becomes);
}

void TestNewBidNumbers::pastingKeepsTheLimits()
{
    QLineEdit edit;
    workspace::makeNumberField(&edit, 15, 4);
    QApplication::clipboard()->setText(QStringLiteral("1 234.5"));
    edit.paste();
    QCOMPARE(edit.text(), QStringLiteral("1 234,5"));
    // The field is emptied so that the next paste is judged alone and not as an addition to "1
    // 234,5".
    edit.clear();
    QApplication::clipboard()->setText(QStringLiteral("1234,56789"));
    edit.paste();
    // A paste with five decimals is refused whole; it is not cut to "1234,5678".
    QCOMPARE(edit.text(), QString());
    QApplication::clipboard()->setText(QStringLiteral("-12"));
    edit.paste();
    QCOMPARE(edit.text(), QString());

    // Leaving the field shows the number grouped.
    edit.setText(QStringLiteral("1234567,50"));
    // The signal is emitted by hand because the field is never shown and so has no focus to lose.
    emit edit.editingFinished();
    QCOMPARE(edit.text(), QStringLiteral("1\u00A0234\u00A0567,5"));
}

void TestNewBidNumbers::grouping_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");

    QTest::newRow("millions") << "1234567,50"
                              << "1\u00A0234\u00A0567,5";
    QTest::newRow("thousand") << "1000"
                              << "1\u00A0000";
    QTest::newRow("hundreds") << "999"
                              << "999";
    QTest::newRow("fraction") << "0,001"
                              << "0,001";
    // Old blanks are dropped before grouping from the right: "12 34 5" is read as 12345 and shown
    // with one non-breaking space after 12.
    QTest::newRow("regrouped") << "12 34 5"
                               << "12\u00A0345";
    // Text that is no number comes back unchanged, so nothing the trader typed is lost.
    QTest::newRow("not a number") << "abc"
                                  << "abc";
    QTest::newRow("empty") << ""
                           << "";
}

void TestNewBidNumbers::grouping()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(workspace::groupedNumberText(text), shown);
}

QTEST_MAIN(TestNewBidNumbers)
#include "test_newbid_numbers.moc"
