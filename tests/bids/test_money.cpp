/*
 * Exercises the exact decimal arithmetic behind prices, quantities and VAT: reading typed text,
 * writing it back, rounding, comparing and adding it into a bid total. Inputs and expected results
 * are written as decimal text, so no binary floating point enters the checks. Rows supplied by the
 * data slots drive the tables, while the edge cases of range and comparison are written out
 * directly. The texts use a decimal comma, and displayed amounts are grouped by no-break blanks.
 */
#include "bids/money.h"

#include <QTest>

using workspace::Decimal;
using workspace::SumNdsResult;

namespace {

// Kept as a code point, since in a string literal it would look the same as an ordinary blank and
// a wrong one would go unnoticed.
const QChar nbsp(0x00A0);

// Takes the text by value because replace() changes it in place. Every blank is turned, so the
// argument must hold no blanks other than those between groups.
QString grouped(QString text)
{
    // Tests write groups with ordinary blanks; the display uses no-break ones.
    return text.replace(u' ', nbsp);
}

} // namespace

class TestMoney : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs the slots by name: parse_data() fills the table, then parse() runs once for
    // each row. Renaming one of a pair without the other leaves the test without its rows.
    void parse_data();
    void parse();
    void rejectsUnreadable_data();
    void rejectsUnreadable();
    void roundsHalfToEven_data();
    void roundsHalfToEven();
    void comparesExactly();
    void overflowThrows();
    void sumNds_data();
    void sumNds();
    void sumNdsStops();
    void vatRate_data();
    void vatRate();
};

// The value column keeps all significant decimals without groups; the display column is the same
// amount at two decimals with groups. A change that rounds too early therefore shows in the first
// and not in the second.
void TestMoney::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("display");

    QTest::newRow("comma") << "12,5"
                           << "12,5"
                           << "12,50";
    QTest::newRow("point") << "12.5"
                           << "12,5"
                           << "12,50";
    QTest::newRow("no-break groups") << grouped("1 234 567,891") << "1234567,891" << grouped("1 234 567,89");
    QTest::newRow("plain groups") << "1 234 567"
                                  << "1234567" << grouped("1 234 567,00");
    // U+202F, the narrow no-break blank, has to be read as a group separator too, although the
    // display never answers with it here.
    QTest::newRow("narrow groups") << QStringLiteral("1\u202F000,25") << "1000,25" << grouped("1 000,25");
    QTest::newRow("blanks around") << "  7 "
                                   << "7"
                                   << "7,00";
    // A missing whole part reads as zero. The value keeps 0,001 while the two-decimal display
    // falls to 0,00, so display must not be used as storage.
    QTest::newRow("mark first") << ",001"
                                << "0,001"
                                << "0,00";
    QTest::newRow("trailing zeros") << "0,0010"
                                    << "0,001"
                                    << "0,00";
    QTest::newRow("leading zeros") << "000"
                                   << "0"
                                   << "0,00";
    QTest::newRow("negative") << "-1 000,5"
                              << "-1000,5" << grouped("-1 000,50");
    // 12 whole digits and 18 decimals make 30, the longest text accepted in this table. The value
    // drops the closing zero and keeps 17 decimals; the display rounds ,3456 up to ,35.
    QTest::newRow("30 digits") << "123456789012,345678901234567890"
                               << "123456789012,34567890123456789" << grouped("123 456 789 012,35");
}

void TestMoney::parse()
{
    QFETCH(QString, text);
    QFETCH(QString, value);
    QFETCH(QString, display);
    const auto d = Decimal::parse(text);
    // A failed check returns from the slot here, so the optional is not dereferenced when empty.
    QVERIFY(d);
    QCOMPARE(d->toValueText(), value);
    QCOMPARE(d->toDisplayText(2), display);
    // What the field shows reads back to the same amount at its decimals.
    QVERIFY(*Decimal::parse(display) == d->roundedHalfEven(2));
}

// Each text must be refused as a whole; a parser that stopped at the first bad character would
// read "12a" as 12 and fail here.
void TestMoney::rejectsUnreadable_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "";
    QTest::newRow("blank") << "  ";
    QTest::newRow("minus alone") << "-";
    QTest::newRow("letters") << "12a";
    QTest::newRow("two marks") << "1,2,3";
    QTest::newRow("comma then point") << "1,2.3";
    QTest::newRow("blank before mark") << "1 ,2";
    QTest::newRow("blank in decimals") << "1,2 3";
    QTest::newRow("double blank") << "1  000";
    // U+0663 counts as a digit in Unicode, so a digit test made with QChar::isDigit() would let it
    // through.
    QTest::newRow("arabic-indic digit") << QStringLiteral("1\u0663");
    // One digit more than the 30 that parse_data() has accepted.
    QTest::newRow("31 digits") << QString(31, u'9');
    // 18 zeros and a 1 give 19 decimals, one more than the 18 accepted above. With only 20 digits
    // in all, the row is refused for its decimals and not for its length.
    QTest::newRow("19 decimals") << "0," + QString(18, u'0') + "1";
    QTest::newRow("huge paste") << QString(100000, u'1');
}

// parse() reports bad text by an empty result, parseOrZero() by throwing. The empty and blank rows
// skip the second check, since for them only parse() is held to a refusal.
void TestMoney::rejectsUnreadable()
{
    QFETCH(QString, text);
    QVERIFY(!Decimal::parse(text));
    if (!text.trimmed().isEmpty())
        QVERIFY_THROWS_EXCEPTION(workspace::MoneyError, Decimal::parseOrZero(text));
}

// A tie goes to the neighbour whose last digit is even: 1,015 lies between 1,01 and 1,02 and
// becomes 1,02, while 1,005 becomes 1,00, written "1" because value text drops closing zeros.
void TestMoney::roundsHalfToEven_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("rounded");
    // Binary floating point sees 1.015 and 2.675 just below the half and rounds them down.
    QTest::newRow("1,015 up to even") << "1,015"
                                      << "1,02";
    QTest::newRow("2,675 up to even") << "2,675"
                                      << "2,68";
    QTest::newRow("1,005 down to even") << "1,005"
                                        << "1";
    QTest::newRow("0,125 down to even") << "0,125"
                                        << "0,12";
    QTest::newRow("0,135 up to even") << "0,135"
                                      << "0,14";
    // The 2 is already even, so looking only at the third decimal would give 0,12. The digits
    // after the 5 must count for the amount to be above the half.
    QTest::newRow("above half") << "0,1250001"
                                << "0,13";
    QTest::newRow("below half") << "0,1249999"
                                << "0,12";
    // Ties go by the even digit and not by direction: rounding half down towards minus infinity
    // would give -0,13.
    QTest::newRow("negative half") << "-0,125"
                                   << "-0,12";
    QTest::newRow("already short") << "3,1"
                                   << "3,1";
    // The tie goes up because the second decimal is 9, and the carry runs through all fifteen
    // whole digits to reach 10^15.
    QTest::newRow("near the bound") << "999999999999999,995"
                                    << "1000000000000000";
}

void TestMoney::roundsHalfToEven()
{
    QFETCH(QString, text);
    QFETCH(QString, rounded);
    QCOMPARE(Decimal::parse(text)->roundedHalfEven(2).toValueText(), rounded);
}

void TestMoney::comparesExactly()
{
    const Decimal bound = Decimal::powerOfTen(15);
    // One side carries two decimals and the other none, so equality must compare amounts and not
    // stored digits.
    QVERIFY(*Decimal::parse(grouped("1 000 000 000 000 000,00")) == bound);
    // 0,05 is below half the spacing of doubles at 10^15.
    QVERIFY(*Decimal::parse("1000000000000000,05") > bound);
    QVERIFY(*Decimal::parse("999999999999999,99") < bound);
    // Scales so far apart that aligning them leaves 128 bits: the sign still decides.
    const Decimal big = *Decimal::parse(QString(30, u'9'));
    // This is 10^-18. Bringing the 30 nines to 18 decimals would need about 10^48, far beyond the
    // 1.7 × 10^38 a signed 128-bit integer holds.
    const Decimal tiny = *Decimal::parse("0," + QString(17, u'0') + "1");
    const Decimal negativeBig = *Decimal::parse("-" + QString(30, u'9'));
    QVERIFY(big > tiny);
    QVERIFY(tiny < big);
    QVERIFY(negativeBig < tiny);
    QVERIFY(tiny > negativeBig);
}

void TestMoney::overflowThrows()
{
    const Decimal big = *Decimal::parse(QString(30, u'9'));
    QVERIFY_THROWS_EXCEPTION(workspace::MoneyError, big * big);
    // The product is just under 10^38 and still fits; doubled it is about 2 × 10^38 and passes 1.7
    // × 10^38. Adding 0,1 below needs one more decimal, hence about 10^39.
    const Decimal nearLimit = *Decimal::parse(QString(19, u'9')) * *Decimal::parse(QString(19, u'9'));
    QVERIFY_THROWS_EXCEPTION(workspace::MoneyError, nearLimit + nearLimit);
    // Aligning the decimals for a sum leaves the range as well.
    QVERIFY_THROWS_EXCEPTION(workspace::MoneyError, nearLimit + *Decimal::parse("0,1"));
}

void TestMoney::sumNds_data()
{
    QTest::addColumn<QString>("price");
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<bool>("withNds");
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("total");

    // Doubles compute 0,01 × 2,5 as just above 0,025 and 0,07 × 1,5 as just above 0,105.
    QTest::newRow("half down to even") << "0,01"
                                       << "2,5" << false << ""
                                       << "0,02";
    QTest::newRow("half, float says up") << "0,07"
                                         << "1,5" << false << ""
                                         << "0,10";
    // 0,615 × 3 is 1,845, a tie that goes down to the even 4.
    QTest::newRow("0,615 x 3") << "0,615"
                               << "3" << false << ""
                               << "1,84";
    QTest::newRow("1,005 x 1") << "1,005"
                               << "1" << false << ""
                               << "1,00";
    QTest::newRow("1,015 x 1") << "1,015"
                               << "1" << false << ""
                               << "1,02";
    QTest::newRow("VAT rounded on its own") << "0,25"
                                            << "1" << true << "20"
                                            << "0,30";
    // The VAT of 0,025 rounds to 0,02 before it is added, giving 0,27. Rounding the sum 0,275 once
    // would give 0,28.
    QTest::newRow("VAT half to even") << "0,25"
                                      << "1" << true << "10"
                                      << "0,27";
    // 1,005 × 12,5% is 0,125625 (0,13); from the rounded cost 1,00 it would be 0,125 (0,12).
    QTest::newRow("VAT of the unrounded cost") << "1,005"
                                               << "1" << true << "12,5"
                                               << "1,13";
    QTest::newRow("fractional rate") << "100"
                                     << "3" << true << "12,5"
                                     << "337,50";
    QTest::newRow("without VAT ignores rate") << "100"
                                              << "3" << false << "20"
                                              << "300,00";
    QTest::newRow("empty rate is 0") << "100"
                                     << "3" << true << ""
                                     << "300,00";
    QTest::newRow("empty price is 0") << ""
                                      << "3" << true << "20"
                                      << "0,00";
    QTest::newRow("grouped texts") << "1 000 000 000"
                                   << "1 000 000" << false << ""
                                   << "1 000 000 000 000 000,00";
    // The cost is 833 333 333 335 000 and the VAT 166 666 666 667 000, so the total passes 10^15
    // by 2 000 and must still be set.
    QTest::newRow("just above the bound") << "833 333 333,335"
                                          << "1 000 000" << true << "20"
                                          << "1 000 000 000 002 000,00";
    QTest::newRow("large exact") << "12 345 678 901,23"
                                 << "81 000,0001" << true << "20"
                                 << "1 199 999 990 681 037,47";
    // 17 nines times 99999999999,9999 is a little under 10^28, and the 100% rate doubles it. The
    // leftover 0,0002 rounds away, and the total must come out without overflow.
    QTest::newRow("widest fields") << "99999999999999999"
                                   << "99999999999,9999" << true << "100"
                                   << "19 999 999 999 999 979 800 000 000 000,00";
}

void TestMoney::sumNds()
{
    QFETCH(QString, price);
    QFETCH(QString, quantity);
    QFETCH(bool, withNds);
    QFETCH(QString, rate);
    QFETCH(QString, total);
    const SumNdsResult r = workspace::SUMNDS(price, quantity, withNds, rate);
    QCOMPARE(r.action, SumNdsResult::Action::SetTotal);
    QCOMPARE(workspace::totalText(r.total), grouped(total));
}

// A quantity of zero, empty or below zero gives no action whatever the price is. An unreadable
// price asks for a reset, but only once the quantity has passed.
void TestMoney::sumNdsStops()
{
    using Action = SumNdsResult::Action;
    QCOMPARE(workspace::SUMNDS("10", "0", true, "20").action, Action::None);
    QCOMPARE(workspace::SUMNDS("10", "0,0000", true, "20").action, Action::None);
    QCOMPARE(workspace::SUMNDS("10", "", true, "20").action, Action::None);
    QCOMPARE(workspace::SUMNDS("10", "-2", true, "20").action, Action::None);
    QCOMPARE(workspace::SUMNDS("-", "2", true, "20").action, Action::ResetPrice);
    // The quantity is looked at first.
    QCOMPARE(workspace::SUMNDS("-", "0", true, "20").action, Action::None);
}

// Both ends of 0 to 100 are included. Empty text passes here, while a lone minus or a letter in
// place of the zero does not.
void TestMoney::vatRate_data()
{
    QTest::addColumn<QString>("rate");
    QTest::addColumn<bool>("valid");
    QTest::newRow("default") << "20" << true;
    QTest::newRow("zero") << "0" << true;
    QTest::newRow("hundred") << "100" << true;
    QTest::newRow("fraction") << "12,5" << true;
    QTest::newRow("empty, left to filing") << "" << true;
    QTest::newRow("above hundred") << "100,01" << false;
    QTest::newRow("negative") << "-1" << false;
    QTest::newRow("minus alone") << "-" << false;
    QTest::newRow("unreadable") << "2O" << false;
}

void TestMoney::vatRate()
{
    QFETCH(QString, rate);
    QFETCH(bool, valid);
    QCOMPARE(workspace::isVatRateValid(rate), valid);
}

// Starts with a QCoreApplication, so no display is needed. The .moc include must follow because
// the Q_OBJECT class is declared in a .cpp.
QTEST_GUILESS_MAIN(TestMoney)
#include "test_money.moc"
