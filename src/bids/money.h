#pragma once

#include <QString>

#include <compare>
#include <optional>
#include <stdexcept>

namespace workspace {

// An amount that no longer fits the exact arithmetic; the message is for the user.
class MoneyError : public std::runtime_error {
public:
    explicit MoneyError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// An exact decimal number: a 128-bit integer of units and the count of decimals they carry.
// Totals, VAT and the lot bound are computed with it, so that no binary rounding can move a
// cent or the bound. Every operation that would leave the 128-bit range throws MoneyError.
class Decimal {
public:
    // Longest number read from a text: 30 digits, at most 18 of them after the mark.
    static constexpr int kMaxDigits = 30;
    static constexpr int kMaxDecimals = 18;

    constexpr Decimal() = default;
    static Decimal fromInt(qint64 value) { return Decimal(value, 0); }
    // 10^exponent, exponent 0 … 30.
    static Decimal powerOfTen(int exponent);

    // A number as the edit controls show it in Russian regional form: an optional sign,
    // digits grouped by blanks (ordinary, no-break or narrow no-break), a decimal comma or
    // point. None for an empty or unreadable text or one longer than the limits above.
    static std::optional<Decimal> parse(const QString &text);
    // As parse, but an empty or blank text is 0 and an unreadable one throws MoneyError.
    static Decimal parseOrZero(const QString &text);

    Decimal operator+(const Decimal &other) const;
    Decimal operator*(const Decimal &other) const;
    // Division by 10^exponent: exact, only the count of decimals grows.
    Decimal shiftedRight(int exponent) const;
    // Rounded to `decimals` places; a half goes to the even neighbour.
    Decimal roundedHalfEven(int decimals) const;

    bool isZero() const { return m_units == 0; }
    bool isNegative() const { return m_units < 0; }
    std::strong_ordering operator<=>(const Decimal &other) const;
    bool operator==(const Decimal &other) const { return (*this <=> other) == 0; }

    // Russian regional form for showing: digits grouped by no-break blanks, decimal comma,
    // exactly `decimals` places (rounded half to even when it has more). "1 234 567,50".
    QString toDisplayText(int decimals) const;
    // The value as an edit control gives it: no grouping, decimal comma, no trailing zeros
    // after the comma. "1234567,5", "0,001", "12".
    QString toValueText() const;

private:
    constexpr Decimal(__int128 units, int scale) : m_units(units), m_scale(scale) {}
    Decimal withScale(int scale) const; // only upwards; throws on overflow

    __int128 m_units = 0;
    int m_scale = 0;
};

// Russian regional forms of edit texts, for callers that only pass texts along.
// The value text of a number shown in a control ("1 234,50" → "1234,5"); an empty or
// unreadable text gives an empty value, as an edit control without a value does.
QString numberValueText(const QString &shown);

// Totals of the bid form ("Стоимость с учетом НДС"), run when the price, the quantity or
// the currency changes and when a VAT radio button is clicked.
struct SumNdsResult {
    enum class Action {
        None,       // quantity not above 0: nothing changes
        ResetPrice, // the price reads "-": set it to "0", the total stays
        SetTotal,   // show `total`
    };
    Action action = Action::None;
    Decimal total;
};
// total = round2(price × quantity) [+ round2(price × quantity × rate / 100) with VAT],
// halves to even. Empty price or rate texts count as 0.
SumNdsResult SUMNDS(const QString &priceText, const QString &quantityText, bool withNds,
                    const QString &vatRateText);
// The total as the read-only field shows it: 2 decimals, grouped.
inline QString totalText(const Decimal &total)
{
    return total.toDisplayText(2);
}

// The VAT-rate check after each change of the rate: "-", a value below 0 or above 100 (or an
// unreadable text) is invalid, and the window shows kInvalidVatRateMessage and sets the
// rate back to kDefaultVatRate. An empty text is left to the filing checks.
bool isVatRateValid(const QString &rateText);
inline const QString kInvalidVatRateMessage = QStringLiteral("Неверная ставка НДС.");
inline const QString kDefaultVatRate = QStringLiteral("20");

} // namespace workspace
