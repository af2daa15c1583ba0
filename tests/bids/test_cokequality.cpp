/*
 * Checks the coke quality text of a bid in both directions: figures and a memo composed into one
 * line of labelled items, and such a line read back into the same fields. The table tests pair a
 * slot with a `_data` slot that fills its rows, and `compose` and `parse` pin the two directions
 * apart before `roundTrip` joins them. The exact text, down to the number of blanks, depends on a
 * family taken from the subgroup and on a mode taken from a tag. The remaining tests cover
 * normalising a typed figure and the length limit that the composed text must keep.
 */
#include "bids/cokequality.h"

#include <QTest>

using namespace workspace;

// Lets CokeQuality be stored as a column value in the test tables, which `addColumn` and `QFETCH`
// need. The macro has to stand outside any namespace and take the qualified name.
Q_DECLARE_METATYPE(workspace::CokeQuality)

namespace {

// The labels as the user reads them, typed here independently of the code.
const QString Z = QStringLiteral("Зольность, Max %");
const QString H = QStringLiteral("Влажность, Max %");
const QString S = QStringLiteral("Сера, Max %");
const QString V = QStringLiteral("Летучесть, Max %");
const QString P = QStringLiteral("Прочность, M40 Min %");
const QString T = QStringLiteral("Мелочь, Max %");

// Figures in window order: ash, moisture, sulphur, volatile matter, strength, fines.
CokeQuality quality(const QStringList &figures, const QString &memo = QString())
{
    // `value(i)` yields an empty string past the end of the list, so `quality({"1"})` fills only
    // ash and `quality({})` leaves all figures empty. Rows can therefore stop at their last filled
    // figure.
    CokeQuality q;
    for (int i = 0; i < CokeFigureCount; ++i)
        q.figures[i] = figures.value(i);
    q.memo = memo;
    return q;
}

// Makes failure messages readable, since Qt Test cannot print a CokeQuality itself. Empty figures
// keep their place between the bars: with six figures, only ash "1" and memo "x" give `1|||||
// memo=[x]`.
QString describe(const CokeQuality &q)
{
    return QStringList(q.figures.begin(), q.figures.end()).join(QLatin1Char('|')) +
           QStringLiteral(" memo=[") + q.memo + QLatin1Char(']');
}

// Short names for the outcomes, with values taken from the real enum so that they cannot drift
// from it. The rows still wrap them in `int(...)`, because a streamed value must have exactly the
// type its column declares.
enum Outcome {
    Composed = int(CokeComposition::Outcome::Composed),
    Missing = int(CokeComposition::Outcome::MissingField),
    NoFamily = int(CokeComposition::Outcome::NoFamily)
};

// Each figure has a different value, so a swapped or misplaced figure shows up in the expected
// text.
const QStringList all = {"1", "2", "3", "4", "5", "6"};

} // namespace

// Qt Test runs each private slot as a test and calls the slot of the same name plus `_data` first,
// once, to fill the table. Renaming one of a pair without the other breaks that link.
class TestCokeQuality : public QObject {
    Q_OBJECT

private slots:
    void families_data()
    {
        QTest::addColumn<int>("subGroup");
        QTest::addColumn<int>("family");
        // Subgroups are matched singly, not by range: 221 belongs to A while its neighbour 222
        // belongs to B.
        for (int s : {71, 221, 313})
            QTest::addRow("%d", s) << s << int(CokeFamily::A);
        for (int s : {217, 218, 222, 280, 349})
            QTest::addRow("%d", s) << s << int(CokeFamily::B);
        // 70 and 72 sit on both sides of 71, 219 follows 218 and 314 follows 313, so a comparison
        // widened by one would fail here.
        for (int s : {0, 70, 72, 219, 314})
            QTest::addRow("%d", s) << s << int(CokeFamily::None);
    }
    void families()
    {
        QFETCH(int, subGroup);
        QFETCH(int, family);
        QCOMPARE(int(cokeFamily(subGroup)), family);
    }

    // Which caller gets which mode: a sale is strict in the new-bid form but lenient in the
    // edit window, a purchase the other way round.
    void tagsAndModes()
    {
        // 2 leads to tag 0 and so to Strict, while 1 and 0 share tag 1 and so get Lenient. Given
        // the rule above, 2 stands for the sale.
        QCOMPARE(cokeTagForNewBid(2), 0);
        QCOMPARE(cokeTagForNewBid(1), 1);
        QCOMPARE(cokeTagForNewBid(0), 1);
        // The edit window has its own tags, with the modes reversed: true gives 3 and Lenient,
        // false gives 2 and Strict.
        QCOMPARE(cokeTagForEditWindow(true), 3);
        QCOMPARE(cokeTagForEditWindow(false), 2);
        QCOMPARE(cokeModeForTag(0), CokeMode::Strict);
        QCOMPARE(cokeModeForTag(1), CokeMode::Lenient);
        QCOMPARE(cokeModeForTag(2), CokeMode::Strict);
        QCOMPARE(cokeModeForTag(3), CokeMode::Lenient);
    }

    // The rows run by family and mode, and within each they fix three things: which figures are
    // required, in what order the items stand, and where extra blanks go. The blanks are part of
    // the expected text and must match exactly.
    void compose_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("mode");
        QTest::addColumn<CokeQuality>("input");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("expected"); // text, or the message when refused

        const int A = int(CokeFamily::A), B = int(CokeFamily::B), strict = int(CokeMode::Strict),
                  lenient = int(CokeMode::Lenient);
        const QString fill = QStringLiteral("Заполните поле  ");

        // Volatile matter and fines may be empty in this mode and are then left out. Two blanks
        // always come before the memo, even an empty one, so the text ends in three: one from the
        // last item and these two.
        QTest::newRow("A strict: four required, memo empty")
            << A << strict << quality({"10", "5", "0,6", "", "75", ""}) << int(Composed)
            << Z + "=10; " + H + "=5; " + S + "=0,6; " + P + "=75; " + "  ";
        QTest::newRow("A strict: strength before volatile matter and fines")
            << A << strict << quality(all, "Поставка партиями") << int(Composed)
            << Z + "=1; " + H + "=2; " + S + "=3; " + P + "=5; " + V + "=4; " + T + "=6; " +
                   "  Поставка партиями";
        QTest::newRow("A strict: no ash")
            << A << strict << quality({"", "2", "3", "4", "5", "6"}) << int(Missing) << fill + Z;
        QTest::newRow("A strict: no moisture")
            << A << strict << quality({"1", "", "3", "4", "5", "6"}) << int(Missing) << fill + H;
        // Strength is empty here as well and is also required, yet sulphur is the one reported:
        // the check stops at the first missing figure.
        QTest::newRow("A strict: no sulphur")
            << A << strict << quality({"1", "2", "", "", "", ""}) << int(Missing) << fill + S;
        QTest::newRow("A strict: no strength")
            << A << strict << quality({"1", "2", "3", "4", "", "6"}) << int(Missing) << fill + P;

        // Lenient mode keeps the window order, with volatile matter before strength, and the memo
        // follows the fines without additional blanks.
        QTest::newRow("A lenient: everything")
            << A << lenient << quality(all, "примечание") << int(Composed)
            << Z + "=1; " + H + "=2; " + S + "=3; " + V + "=4; " + P + "=5; " + T + "=6; примечание";
        // Without figures no blank is put before the memo, so the text is the memo alone.
        QTest::newRow("A lenient: memo only")
            << A << lenient << quality({}, "только текст") << int(Composed) << "только текст";
        QTest::newRow("A lenient: nothing") << A << lenient << quality({}) << int(Composed) << "";
        QTest::newRow("A lenient: fines only, no trailing blank after it")
            << A << lenient << quality({"", "", "", "", "", "6"}) << int(Composed) << T + "=6; ";
        // With fines empty, an extra blank closes the figures, hence two after the last semicolon.
        // The row above has fines filled and ends in one.
        QTest::newRow("A lenient: sulphur and strength")
            << A << lenient << quality({"", "", "3", "", "5", ""}) << int(Composed)
            << S + "=3; " + P + "=5;  ";

        // The extra blank stands before the fines, not before the memo. Strength is filled with 5
        // but does not appear.
        QTest::newRow("B strict: fines after a blank")
            << B << strict << quality(all, "памятка") << int(Composed)
            << Z + "=1; " + H + "=2; " + S + "=3; " + V + "=4;  " + T + "=6; памятка";
        // The blank that would precede the fines stays even when there are none.
        QTest::newRow("B strict: strength is not composed")
            << B << strict << quality({"1", "2", "3", "4", "5", ""}) << int(Composed)
            << Z + "=1; " + H + "=2; " + S + "=3; " + V + "=4;  ";
        QTest::newRow("B strict: no moisture")
            << B << strict << quality({"1", "", "3", "4", "5", "6"}) << int(Missing) << fill + H;
        QTest::newRow("B strict: no volatile matter")
            << B << strict << quality({"1", "2", "3", "", "5", "6"}) << int(Missing) << fill + V;

        // Lenient does not mean that nothing is required: family B still needs ash and sulphur,
        // whereas family A accepts an entirely empty form.
        QTest::newRow("B lenient: no ash is refused")
            << B << lenient << quality({"", "2", "3", "4", "5", "6"}) << int(Missing) << fill + Z;
        QTest::newRow("B lenient: no sulphur is refused")
            << B << lenient << quality({"1", "2", "", "4", "5", "6"}) << int(Missing) << fill + S;
        QTest::newRow("B lenient: ash and sulphur suffice")
            << B << lenient << quality({"1", "", "3", "", "", ""}) << int(Composed)
            << Z + "=1; " + S + "=3;  ";
        // Unlike strict mode, no extra blank separates volatile matter from fines.
        QTest::newRow("B lenient: everything but strength")
            << B << lenient << quality(all, "x") << int(Composed)
            << Z + "=1; " + H + "=2; " + S + "=3; " + V + "=4; " + T + "=6; x";

        // All figures are filled, so the refusal can only come from the family.
        QTest::newRow("other subgroup: no text")
            << int(CokeFamily::None) << strict << quality(all, "x") << int(NoFamily) << "";
    }
    void compose()
    {
        QFETCH(int, family);
        QFETCH(int, mode);
        QFETCH(CokeQuality, input);
        QFETCH(int, outcome);
        QFETCH(QString, expected);

        const CokeComposition c = composeCokeText(input, CokeFamily(family), CokeMode(mode));
        QCOMPARE(int(c.outcome), outcome);
        // `expected` holds the message for a missing field and the text otherwise, which for
        // NoFamily is empty. For a refusal, the reported figure must also agree with the label in
        // the message and really be empty in the input.
        if (outcome == Missing) {
            QCOMPARE(c.message, expected);
            QVERIFY(c.message.endsWith(cokeFigureLabel(c.missing)));
            QVERIFY(input[c.missing].isEmpty());
        } else {
            QCOMPARE(c.text, expected);
        }
    }

    // The text is cut at semicolons. What follows the last one is the memo, and an item before it
    // counts as a figure only if it contains that figure's word.
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<CokeQuality>("expected");

        QTest::newRow("empty") << QString() << quality({});
        QTest::newRow("as composed, strict A") << Z + "=10; " + H + "=5; " + S + "=0,6; " + P + "=75;   "
                                               << quality({"10", "5", "0,6", "", "75", ""});
        // `all.mid(0, 4)` gives 1 to 4, then come an empty strength and fines 6. The doubled blank
        // before the fines must not disturb the reading.
        QTest::newRow("as composed, strict B with fines")
            << Z + "=1; " + H + "=2; " + S + "=3; " + V + "=4;  " + T + "=6; памятка"
            << quality(all.mid(0, 4) + QStringList{"", "6"}, "памятка");
        // Blanks are ignored within labels and removed from values, so "7 5" reads as 75. The memo
        // loses its outer blanks.
        QTest::newRow("blanks everywhere") << "  Зольность ,  Max  % = 10 ;Влажность,Max%=5;  Сера, Max % "
                                              "=0,6 ;   Прочность , M40 Min % = 7 5 ;  примечание  "
                                           << quality({"10", "5", "0,6", "", "75", ""}, "примечание");
        QTest::newRow("missing figures")
            << S + "=0,6; " + T + "=3; партия 2" << quality({"", "", "0,6", "", "", "3"}, "партия 2");
        QTest::newRow("no semicolon: all memo, even with a figure's word")
            << "Зольность 10 и никаких разделителей" << quality({}, "Зольность 10 и никаких разделителей");
        QTest::newRow("ends right after a semicolon") << T + "=6;" << quality({"", "", "", "", "", "6"});
        // Ash and the seven letters make eight items. The sulphur after them stays in the memo as
        // plain text and its field remains empty.
        QTest::newRow("after eight items the rest is memo")
            << Z + "=1; a; b; c; d; e; f; g; " + S + "=3; остаток" << quality({"1"}, S + "=3; остаток");
        QTest::newRow("items without a figure's word are dropped")
            << "Поставка в срок; " + S + "=2; конец" << quality({"", "", "2"}, "конец");
        // The word finds the field, but the value is obtained by removing the full label with its
        // equals sign. Since that label is absent, nothing is removed.
        QTest::newRow("word without the prefix keeps the whole item")
            << "Зольность=12; x" << quality({"Зольность=12"}, "x");
        QTest::newRow("words are case-sensitive") << "зольность, max %=1; x" << quality({}, "x");
        QTest::newRow("a later item of the same figure wins") << Z + "=1; " + Z + "=2;" << quality({"2"});
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(CokeQuality, expected);
        const CokeQuality got = parsing(text);
        // A null and an empty QString compare equal, so fields never filled match those expected
        // as "".
        QVERIFY2(got == expected, qPrintable(describe(got) + QStringLiteral(" != ") + describe(expected)));
    }

    // What the window composes comes back into the same fields, memo included.
    void roundTrip_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("mode");
        QTest::addColumn<CokeQuality>("input");

        const int A = int(CokeFamily::A), B = int(CokeFamily::B), strict = int(CokeMode::Strict),
                  lenient = int(CokeMode::Lenient);
        // Strict A writes strength before volatile matter, yet both return to their own fields
        // because items are recognised by word, not by position. The memos in this table have no
        // semicolon, as a part cut off by one would be dropped as an unknown item.
        QTest::newRow("A strict full")
            << A << strict << quality({"10,5", "5", "0,6", "25", "75", "3"}, "Поставка: ж/д");
        QTest::newRow("A strict minimal") << A << strict << quality({"10", "5", "0,6", "", "75", ""});
        QTest::newRow("A lenient partial")
            << A << lenient << quality({"", "7", "", "", "80", "4,25"}, "текст");
        QTest::newRow("A lenient memo only") << A << lenient << quality({}, "просто текст");
        // Strength is left empty because family B does not write it, so a value there could not
        // come back.
        QTest::newRow("B strict with fines") << B << strict << quality({"1", "2", "3", "4", "", "6"}, "m");
        QTest::newRow("B lenient minimal") << B << lenient << quality({"12", "", "0,45", "", "", ""});
        // A figure of "0" counts as filled: it is written out and satisfies the check for required
        // sulphur.
        QTest::newRow("100 and 0") << B << lenient << quality({"100", "0", "0", "", "", "0"}, "край");
    }
    void roundTrip()
    {
        QFETCH(int, family);
        QFETCH(int, mode);
        QFETCH(CokeQuality, input);
        const CokeComposition c = composeCokeText(input, CokeFamily(family), CokeMode(mode));
        // A refusal has to stop the test here, before its text is parsed.
        QCOMPARE(int(c.outcome), int(Composed));
        const CokeQuality back = parsing(c.text);
        QVERIFY2(back == input, qPrintable(c.text + QStringLiteral(" -> ") + describe(back)));
        // A second round gives the very same text: nothing piles up.
        QCOMPARE(composeCokeText(back, CokeFamily(family), CokeMode(mode)).text, c.text);
    }

    // `valid` tells whether the input is accepted and `shown` is the normalised form. For refused
    // input `shown` is only a filler.
    void normalize_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("shown");

        QTest::newRow("whole") << "10" << true << "10";
        QTest::newRow("comma") << "0,6" << true << "0,6";
        // Two rules act together: the point turns into a comma and the trailing zero goes.
        QTest::newRow("point read as comma") << "0.60" << true << "0,6";
        QTest::newRow("leading zeros") << "007" << true << "7";
        QTest::newRow("no whole part") << ",5" << true << "0,5";
        QTest::newRow("comma without fraction") << "5," << true << "5";
        QTest::newRow("hundred") << "100" << true << "100";
        QTest::newRow("hundred with zero fraction") << "100,00" << true << "100";
        // Blanks vanish even between digits, the no-break space included.
        QTest::newRow("blanks dropped") << " 1 2,5\u00a0" << true << "12,5";
        QTest::newRow("empty") << "" << true << "";
        // With no digits on either side nothing remains, so the result is the accepted empty
        // figure and not a zero.
        QTest::newRow("comma alone") << "," << true << "";
        // The upper bound of 100 is inclusive and holds to the hundredth: "100,00" passes above
        // and this does not.
        QTest::newRow("above hundred by a cent") << "100,01" << false << "";
        QTest::newRow("above hundred") << "101" << false << "";
        QTest::newRow("negative") << "-1" << false << "";
        // More than two decimals are refused, not rounded.
        QTest::newRow("three decimals") << "1,234" << false << "";
        QTest::newRow("exponent") << "1e2" << false << "";
        QTest::newRow("two commas") << "1,2,3" << false << "";
        QTest::newRow("letters") << "abc" << false << "";
        // `QChar::isDigit` accepts such characters, so the check has to be limited to 0 to 9.
        QTest::newRow("non-Latin digits") << "\u0663" << false << "";
    }
    void normalize()
    {
        QFETCH(QString, input);
        QFETCH(bool, valid);
        QFETCH(QString, shown);
        const std::optional<QString> got = normalizeCokeFigure(input);
        QCOMPARE(got.has_value(), valid);
        // On a mismatch the QCOMPARE above leaves the function, so `got` holds a value whenever
        // this line reads it.
        if (valid)
            QCOMPARE(*got, shown);
    }

    // The memo limit leaves room for the widest figures in every family and mode, so the
    // whole text fits the caller's field; a single character more would not always fit.
    void memoLimitFitsTheField()
    {
        // "99,99" has five characters and is the longest normalised figure, since "100,00" shrinks
        // to "100".
        CokeQuality widest = quality({"99,99", "99,99", "99,99", "99,99", "99,99", "99,99"});
        // The memo takes exactly what the field has left after the longest possible figures.
        widest.memo = QString(AddInformationMaxLength - cokeFiguresMaxTextLength(), QLatin1Char('x'));
        int longest = 0;
        for (CokeFamily f : {CokeFamily::A, CokeFamily::B}) {
            for (CokeMode m : {CokeMode::Strict, CokeMode::Lenient}) {
                const int length = int(composeCokeText(widest, f, m).text.size());
                QVERIFY(length <= AddInformationMaxLength);
                longest = std::max(longest, length);
            }
        }
        // Equality shows that the reserve is not too large either: one character too many in it
        // would leave `longest` one short. Strict A reaches the limit, as it writes all six
        // figures and two extra blanks.
        QCOMPARE(longest, AddInformationMaxLength);
    }
};

// Runs with a QCoreApplication and no GUI. The include below brings in the moc output, needed
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestCokeQuality)
#include "test_cokequality.moc"
