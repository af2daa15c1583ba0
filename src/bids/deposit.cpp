#include "deposit.h"

#include <optional>

namespace workspace {

namespace {

// A number read from a text: its sign and its digits before and after the decimal mark.
struct Digits {
    bool negative = false;
    QString whole;    // without leading zeros; empty for 0
    QString fraction; // as written

    bool isZero() const
    {
        for (QChar c : whole + fraction)
            if (c != u'0')
                return false;
        return true;
    }
};

// The text as a number whose only decimal mark may be `mark`: an optional sign, digits, the
// mark and digits (either side may be empty, not both). None when it does not read.
std::optional<Digits> readNumber(const QString &text, QChar mark)
{
    const QString t = text.trimmed();
    Digits d;
    qsizetype at = 0;
    if (at < t.size() && (t[at] == u'-' || t[at] == u'+'))
        d.negative = t[at++] == u'-';
    QString *part = &d.whole;
    bool anyDigit = false;
    for (; at < t.size(); ++at) {
        const QChar c = t[at];
        if (c >= u'0' && c <= u'9') {
            part->append(c);
            anyDigit = true;
        } else if (c == mark && part == &d.whole) {
            part = &d.fraction;
        } else {
            return std::nullopt;
        }
    }
    if (!anyDigit)
        return std::nullopt;
    while (d.whole.startsWith(u'0'))
        d.whole.remove(0, 1);
    return d;
}

// Adds one unit in the last place of a digit string; true when it carried out of the front.
bool incrementDigits(QString &digits)
{
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        if (digits[i] != u'9') {
            digits[i] = QChar(digits[i].unicode() + 1);
            return false;
        }
        digits[i] = u'0';
    }
    return true;
}

// `places` decimals, rounded: a half goes to the even neighbour, or away from zero.
void roundTo(Digits &d, int places, bool halfEven)
{
    if (d.fraction.size() <= places) {
        d.fraction = d.fraction.leftJustified(places, u'0');
        return;
    }
    const QString rest = d.fraction.mid(places);
    QString kept = d.whole.rightJustified(1, u'0') + d.fraction.left(places);
    bool up = rest[0] > u'5';
    if (rest[0] == u'5') {
        const bool exactHalf = rest.mid(1).count(u'0') == rest.size() - 1;
        const bool lastOdd = (kept.back().unicode() - u'0') % 2 == 1;
        up = !exactHalf || !halfEven || lastOdd;
    }
    if (up && incrementDigits(kept))
        kept.prepend(u'1');
    d.whole = kept.left(kept.size() - places);
    d.fraction = kept.right(places);
    while (d.whole.startsWith(u'0'))
        d.whole.remove(0, 1);
}

// The pattern "### ### ##0.00" (groupedDigits 9) or "### ### ### ### ##0.00" (15): blanks
// between the groups of three that the pattern has room for; digits beyond them stand together
// in front.
QString formatPattern(Digits d, int groupedDigits, const QLocale &locale)
{
    roundTo(d, 4, true);  // to money, four decimals
    roundTo(d, 2, false); // shown with two
    QString whole = d.whole.isEmpty() ? QStringLiteral("0") : d.whole;
    for (qsizetype pos = whole.size() - 3, grouped = 3; pos > 0 && grouped < groupedDigits;
         pos -= 3, grouped += 3)
        whole.insert(pos, u' ');
    const bool negative = d.negative && !d.isZero();
    return (negative ? QStringLiteral("-") : QString()) + whole + locale.decimalPoint() + d.fraction;
}

} // namespace

QString formatDepositAmount(const QString &text, const QLocale &locale)
{
    const QChar mark = locale.decimalPoint().at(0);
    QString first = text;
    first.replace(u',', u'.');
    if (const auto d = readNumber(first, mark); d && !d->isZero())
        return formatPattern(*d, 9, locale);
    QString second = text;
    second.replace(u'.', u',');
    return formatPattern(readNumber(second, mark).value_or(Digits{}), 15, locale);
}

QList<DepositRow> depositRows(const QList<QStringList> &columns, const QLocale &locale)
{
    constexpr int kColumns = 10;
    if (columns.isEmpty() || columns[0].isEmpty())
        throw DepositError(QStringLiteral("Ответ сервера о задатке не содержит числа строк."));
    bool whole = false;
    const int count = columns[0][0].trimmed().toInt(&whole);
    if (!whole)
        throw DepositError(QStringLiteral("«%1» не является целым числом.").arg(columns[0][0]));
    if (count < 1)
        return {};
    if (columns.size() < kColumns)
        throw DepositError(QStringLiteral("Ответ сервера о задатке неполон: %1 столбцов из %2.")
                               .arg(columns.size())
                               .arg(kColumns));
    for (int c = 1; c < kColumns; ++c)
        if (columns[c].size() < count)
            throw DepositError(QStringLiteral("Ответ сервера о задатке неполон: заявлено строк %1, "
                                              "в столбце %2 их %3.")
                                   .arg(count)
                                   .arg(c)
                                   .arg(columns[c].size()));

    const bool minimum = !columns[1][0].isEmpty();
    const bool maximum = !columns[2][0].isEmpty();
    QList<DepositRow> rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i) {
        DepositRow row;
        bool number = false;
        row.idClient = columns[6][i].trimmed().toInt(&number);
        if (!number)
            throw DepositError(QStringLiteral("«%1» не является целым числом.").arg(columns[6][i]));
        row.nameClient = columns[5][i];
        row.codeVal = columns[3][i];
        row.nameEng = columns[4][i];
        row.freeSum = formatDepositAmount(columns[7][i], locale);
        row.lockSum = formatDepositAmount(columns[8][i], locale);
        row.sumDeposit = formatDepositAmount(columns[9][i], locale);
        row.minSum = minimum ? formatDepositAmount(columns[1][i], locale) : QStringLiteral("-");
        row.maxSum = maximum ? formatDepositAmount(columns[2][i], locale) : QStringLiteral("-");
        rows.append(row);
    }
    return rows;
}

} // namespace workspace
