#pragma once

// Quality figures of coke bids and the additional-information text they become. The window
// TForm4 shows them; the rules live here so that both callers (the new-bid form and the edit
// window) and the tests use one copy.

#include <QString>

#include <array>
#include <optional>

namespace workspace {

// The figures in the order of the window, top to bottom.
enum class CokeFigure { Zoln, Humidity, Sulfur, Volatility, Strength, Trifle };
inline constexpr int CokeFigureCount = 6;

// The caption of a figure's label; it is also the figure's name in the text.
QString cokeFigureLabel(CokeFigure figure);
// What `parsing` removes from a blank-free item: the label without blanks and "=".
QString cokeFigurePrefix(CokeFigure figure);

// A: strength shown and composed; B: strength hidden; None: the window builds no text.
enum class CokeFamily { A, B, None };
CokeFamily cokeFamily(int subGroup);

enum class CokeMode { Strict, Lenient };

// The window's tag says who called and in which mode: the new-bid form uses 0 (sale, strict)
// and 1 (purchase, lenient), the edit window 2 (purchase, strict) and 3 (sale, lenient).
CokeMode cokeModeForTag(int tag);
// Tag for the new-bid form; idNaprav is the direction lookup's value (2 sale).
int cokeTagForNewBid(int idNaprav);
// Tag for the edit window; sale when the edited bid is "Продажа".
int cokeTagForEditWindow(bool sale);

// The window's contents: each figure as shown (",0.##" with a decimal comma, empty when not
// filled) and the free text of the memo.
struct CokeQuality {
    std::array<QString, CokeFigureCount> figures;
    QString memo;

    QString &operator[](CokeFigure f) { return figures[static_cast<int>(f)]; }
    const QString &operator[](CokeFigure f) const { return figures[static_cast<int>(f)]; }
    bool operator==(const CokeQuality &) const = default;
};

// The outcome of "ОК".
struct CokeComposition {
    enum class Outcome {
        Composed,     // text goes to the caller, the window closes
        MissingField, // message is shown, nothing goes back, the window stays open
        NoFamily      // the caller's text is emptied, the window stays open
    };
    Outcome outcome = Outcome::NoFamily;
    QString text;
    QString message;
    CokeFigure missing = CokeFigure::Zoln; // MissingField: the first empty required figure
};

CokeComposition composeCokeText(const CokeQuality &quality, CokeFamily family, CokeMode mode);

// Reads a composed text back into figures and memo (the reverse of composeCokeText, tolerant
// of blanks). Figures come back as written in the text, without any check of their form.
CokeQuality parsing(const QString &addInfo);

// A figure in its shown form: blanks dropped, "." read as the decimal comma, leading zeros of
// the whole part and trailing zeros of the fraction removed ("07,50" -> "7,5", ",5" -> "0,5").
// Empty stays empty; nullopt when the text is not a percentage from 0 to 100 with at most two
// decimals.
std::optional<QString> normalizeCokeFigure(const QString &text);

// Longest text the figures alone can compose to, so that the memo can be limited and the
// whole text still fits the caller's additional-information field.
int cokeFiguresMaxTextLength();
inline constexpr int AddInformationMaxLength = 3999;

} // namespace workspace
