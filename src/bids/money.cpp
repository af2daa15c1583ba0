/*
 * Does exact decimal arithmetic for prices, quantities and sums, without floating point. A Decimal
 * is a 128-bit count of units plus a scale, the number of decimals: 12,5 is 125 units at scale 1.
 * Text enters through parse, the operators align or add scales and throw MoneyError when a result
 * leaves the range, and toDisplayText or toValueText turns the number back into text. SUMNDS runs
 * this whole path to get a bid's total, with VAT if asked.
 */
#include "money.h"

namespace workspace {

namespace {

using Int = __int128;

// 10^38 is the largest power of ten below the 128-bit limit.
constexpr int kMaxPower = 38;

// Has no range check of its own: an exponent above kMaxPower would overflow, so it must be ruled
// out beforehand. Zero or a negative exponent gives 1.
Int pow10(int exponent)
{
    Int p = 1;
    for (int i = 0; i < exponent; ++i)
        p *= 10;
    return p;
}

bool mulOverflows(Int a, Int b, Int &out)
{
    return __builtin_mul_overflow(a, b, &out);
}

bool scaleUp(Int units, int by, Int &out)
{
    // Zero is handled first because it can be scaled by any distance, even one beyond kMaxPower. A
    // return of true means overflow, and out must then not be used.
    if (units == 0) {
        out = 0;
        return false;
    }
    if (by > kMaxPower)
        return true;
    return mulOverflows(units, pow10(by), out);
}

[[noreturn]] void tooLarge()
{
    throw MoneyError(QStringLiteral("Число слишком велико для расчета"));
}

Int absolute(Int v)
{
    return v < 0 ? -v : v;
}

// Whole digits of a non-negative number.
QString digitsOf(Int v)
{
    if (v == 0)
        return QStringLiteral("0");
    QString out;
    while (v > 0) {
        out.prepend(QChar(u'0' + int(v % 10)));
        v /= 10;
    }
    return out;
}

// Units rounded from `scale` decimals to `decimals` decimals (fewer), half to even.
Int roundUnits(Int units, int scale, int decimals)
{
    const int drop = scale - decimals;
    // Rounding the magnitude treats both signs alike. From 3 decimals to 2, 12345 units give q
    // 1234 and r 5, a tie with q even, so 12,34; 12355 gives odd q 1235 and becomes 12,36.
    const Int a = absolute(units);
    // Every 128-bit value is below half of 10^39, so beyond 38 digits everything rounds to 0.
    if (drop > kMaxPower)
        return 0;
    const Int div = pow10(drop);
    Int q = a / div;
    const Int r = a % div;
    if (2 * r > div || (2 * r == div && q % 2 != 0))
        ++q;
    return units < 0 ? -q : q;
}

bool isBlank(QChar c)
{
    return c == u' ' || c == QChar(0x00A0) || c == QChar(0x202F);
}

} // namespace

Decimal Decimal::powerOfTen(int exponent)
{
    if (exponent < 0 || exponent > kMaxDigits)
        tooLarge();
    return Decimal(pow10(exponent), 0);
}

std::optional<Decimal> Decimal::parse(const QString &shown)
{
    QStringView text = QStringView(shown).trimmed();
    bool negative = false;
    if (!text.isEmpty() && text.front() == u'-') {
        negative = true;
        text = text.mid(1);
    }
    QString whole;
    QString fraction;
    bool afterMark = false;
    // The first comma or point is always the decimal mark and a second one is refused, so "1.234"
    // reads as 1,234 and "1.234,5" does not read. "1 234,50" ends as 12345 units at scale 1.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c >= u'0' && c <= u'9') {
            (afterMark ? fraction : whole).append(c);
        } else if ((c == u',' || c == u'.') && !afterMark) {
            afterMark = true;
        } else if (isBlank(c) && !afterMark && i > 0 && i + 1 < text.size() && text[i - 1].isDigit() &&
                   text[i + 1].isDigit()) {
            // a group separator between digits of the whole part
        } else {
            return std::nullopt;
        }
        // Limits the text while it is being read. Twice kMaxDigits leaves room for surplus zeros,
        // which are stripped before the exact check below.
        if (whole.size() + fraction.size() > 2 * kMaxDigits)
            return std::nullopt;
    }
    if (whole.isEmpty() && fraction.isEmpty())
        return std::nullopt;
    while (whole.size() > 1 && whole.front() == u'0')
        whole.remove(0, 1);
    while (!fraction.isEmpty() && fraction.back() == u'0')
        fraction.chop(1);
    // A lone zero must not count towards kMaxDigits; "0,05" leaves only the fraction "05", that is
    // 5 units at scale 2.
    if (whole == u"0")
        whole.clear();
    // Must stay ahead of the accumulation loop, which does not check for overflow.
    if (fraction.size() > kMaxDecimals || whole.size() + fraction.size() > kMaxDigits)
        return std::nullopt;
    Int units = 0;
    for (const QChar c : whole + fraction)
        units = units * 10 + (c.unicode() - u'0');
    return Decimal(negative ? -units : units, int(fraction.size()));
}

Decimal Decimal::parseOrZero(const QString &text)
{
    if (text.trimmed().isEmpty())
        return {};
    if (const auto d = parse(text))
        return *d;
    throw MoneyError(QStringLiteral("Неверное число: «%1»").arg(text.left(40)));
}

Decimal Decimal::withScale(int scale) const
{
    Int units = 0;
    // The target scale must not be below m_scale: a negative distance would leave the units
    // unchanged under a smaller scale and so alter the value.
    if (scaleUp(m_units, scale - m_scale, units))
        tooLarge();
    return Decimal(units, scale);
}

Decimal Decimal::operator+(const Decimal &other) const
{
    const int scale = std::max(m_scale, other.m_scale);
    Int sum = 0;
    if (__builtin_add_overflow(withScale(scale).m_units, other.withScale(scale).m_units, &sum))
        tooLarge();
    return Decimal(sum, scale);
}

Decimal Decimal::operator*(const Decimal &other) const
{
    Int product = 0;
    if (mulOverflows(m_units, other.m_units, product))
        tooLarge();
    // Keep the scale small: trailing zeros of the units carry nothing.
    int scale = m_scale + other.m_scale;
    // 2,5 * 0,4 gives 100 units at scale 2 and shrinks to 1 at scale 0. Overflow is tested before
    // this, on the full product.
    while (scale > 0 && product % 10 == 0) {
        product /= 10;
        --scale;
    }
    return Decimal(product, scale);
}

Decimal Decimal::shiftedRight(int exponent) const
{
    // Divides by a power of ten exactly, since only the scale grows and no digit is lost.
    return Decimal(m_units, m_scale + exponent);
}

Decimal Decimal::roundedHalfEven(int decimals) const
{
    // A number with fewer decimals comes back as it is, not padded with zeros.
    if (m_scale <= decimals)
        return *this;
    return Decimal(roundUnits(m_units, m_scale, decimals), decimals);
}

std::strong_ordering Decimal::operator<=>(const Decimal &other) const
{
    if (m_scale == other.m_scale)
        return m_units <=> other.m_units;
    // Bring the number with fewer decimals up; when that leaves the range, its magnitude is
    // beyond anything the other can hold and its sign decides.
    const bool thisUp = m_scale < other.m_scale;
    const Decimal &low = thisUp ? *this : other;
    const Decimal &high = thisUp ? other : *this;
    Int scaled = 0;
    std::strong_ordering lowVsHigh = std::strong_ordering::equal;
    if (scaleUp(low.m_units, high.m_scale - low.m_scale, scaled))
        lowVsHigh = low.m_units < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
    else
        lowVsHigh = scaled <=> high.m_units;
    if (thisUp)
        return lowVsHigh;
    // The comparison was made from the other number's side, so it is reversed here.
    return 0 <=> lowVsHigh;
}

QString Decimal::toDisplayText(int decimals) const
{
    const Int units =
        m_scale > decimals ? roundUnits(m_units, m_scale, decimals) : withScale(decimals).m_units;
    const Int a = absolute(units);
    const Int div = pow10(decimals);
    const QString whole = digitsOf(a / div);
    QString out;
    for (qsizetype i = 0; i < whole.size(); ++i) {
        // Counts the digits still to come, so that groups of three line up from the right: 1234567
        // is split after the 1 and the 4. parse accepts this no-break space again.
        if (i > 0 && (whole.size() - i) % 3 == 0)
            out.append(QChar(0x00A0));
        out.append(whole[i]);
    }
    // The padding restores zeros that digitsOf drops: a remainder of 5 with two decimals must read
    // "05".
    if (decimals > 0)
        out += QLatin1Char(',') + digitsOf(a % div).rightJustified(decimals, u'0');
    // The sign is taken after rounding, so -0,004 with two decimals shows as "0,00" without a
    // minus.
    return units < 0 ? QLatin1Char('-') + out : out;
}

QString Decimal::toValueText() const
{
    Int a = absolute(m_units);
    int scale = m_scale;
    while (scale > 0 && a % 10 == 0) {
        a /= 10;
        --scale;
    }
    QString out;
    // The power of ten for such a scale would overflow, and the whole part is certainly 0 because
    // the units have at most 39 digits.
    if (scale > kMaxPower) {
        // Only reachable through shiftedRight far beyond any field's decimals.
        out = QStringLiteral("0,") + digitsOf(a).rightJustified(scale, u'0');
    } else {
        const Int div = pow10(scale);
        out = digitsOf(a / div);
        if (scale > 0)
            out += QLatin1Char(',') + digitsOf(a % div).rightJustified(scale, u'0');
    }
    return m_units < 0 ? QLatin1Char('-') + out : out;
}

QString numberValueText(const QString &shown)
{
    const auto d = Decimal::parse(shown);
    return d ? d->toValueText() : QString();
}

SumNdsResult SUMNDS(const QString &priceText, const QString &quantityText, bool withNds,
                    const QString &vatRateText)
{
    const auto quantity = Decimal::parse(quantityText);
    if (!quantity || *quantity <= Decimal())
        return {};
    // Has to come before parsing, because a lone "-" does not parse and would otherwise count as a
    // price of zero.
    if (priceText.trimmed() == u"-")
        return {SumNdsResult::Action::ResetPrice, {}};
    const Decimal price = Decimal::parse(priceText).value_or(Decimal());
    const Decimal cost = price * *quantity;
    Decimal total = cost.roundedHalfEven(2);
    if (withNds) {
        const Decimal rate = Decimal::parse(vatRateText).value_or(Decimal());
        // VAT is taken from the unrounded cost, then rounded by itself. For 10,05 * 3 at 20
        // percent the cost is 30,15, the VAT 603 shifted to 6,03 and the total 36,18.
        total = total + (cost * rate).shiftedRight(2).roundedHalfEven(2);
    }
    return {SumNdsResult::Action::SetTotal, total};
}

bool isVatRateValid(const QString &rateText)
{
    const QString t = rateText.trimmed();
    // A blank rate is valid and counts as 0 in SUMNDS; otherwise both 0 and 100 are allowed.
    if (t.isEmpty())
        return true;
    const auto rate = Decimal::parse(t);
    return rate && *rate >= Decimal() && *rate <= Decimal::fromInt(100);
}

} // namespace workspace
