/*
 * Writes the quality figures of coke into a bid's additional text and reads them back.
 * composeCokeText joins the figures as "label=value" items closed by semicolons, with the free
 * memo last, and parsing splits such a text into figures and memo again. Both take their wording
 * from one label table, so a changed label affects how texts already written are read. A tag picks
 * the strict or lenient mode and the subgroup picks the family; together they decide which figures
 * must be filled. normalizeCokeFigure brings a typed figure into one standard spelling.
 */
#include "cokequality.h"

#include <QRegularExpression>

#include <algorithm>
#include <vector>

namespace workspace {

namespace {

// `label` is what the text shows and what the prefix is made from; `word` must occur in its own
// label, or parsing would not find the item again, and in no other figure's label.
struct FigureText {
    const char *label;
    const char *word; // what marks an item of the text as this figure's
};

// In CokeFigure order.
constexpr std::array<FigureText, CokeFigureCount> figureTexts = {{
    {"Зольность, Max %", "Зольность"},
    {"Влажность, Max %", "Влажность"},
    {"Сера, Max %", "Сера"},
    {"Летучесть, Max %", "Летучесть"},
    {"Прочность, M40 Min %", "Прочность"},
    {"Мелочь, Max %", "Мелочь"},
}};

constexpr std::array<CokeFigure, CokeFigureCount> allFigures = {CokeFigure::Zoln,     CokeFigure::Humidity,
                                                                CokeFigure::Sulfur,   CokeFigure::Volatility,
                                                                CokeFigure::Strength, CokeFigure::Trifle};

// Items of the text beyond this count are left to the memo.
constexpr int maxParsedItems = 8;

QString withoutBlanks(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar ch : text) {
        if (!ch.isSpace())
            result += ch;
    }
    return result;
}

} // namespace

QString cokeFigureLabel(CokeFigure figure)
{
    return QString::fromUtf8(figureTexts[static_cast<int>(figure)].label);
}

QString cokeFigurePrefix(CokeFigure figure)
{
    return withoutBlanks(cokeFigureLabel(figure)) + QLatin1Char('=');
}

CokeFamily cokeFamily(int subGroup)
{
    switch (subGroup) {
    case 71:
    case 221:
    case 313:
        return CokeFamily::A;
    case 217:
    case 218:
    case 222:
    case 280:
    case 349:
        return CokeFamily::B;
    default:
        return CokeFamily::None;
    }
}

// The new-bid window gives tags 0 and 1, the edit window 2 and 3, so each has one strict and one
// lenient direction.
CokeMode cokeModeForTag(int tag)
{
    return tag == 1 || tag == 3 ? CokeMode::Lenient : CokeMode::Strict;
}

int cokeTagForNewBid(int idNaprav)
{
    return idNaprav == 2 ? 0 : 1;
}

int cokeTagForEditWindow(bool sale)
{
    return sale ? 3 : 2;
}

CokeComposition composeCokeText(const CokeQuality &quality, CokeFamily family, CokeMode mode)
{
    using F = CokeFigure;
    CokeComposition result;
    if (family == CokeFamily::None)
        return result;

    const auto filled = [&](F f) { return !quality[f].isEmpty(); };
    const auto piece = [&](F f, QLatin1StringView end) {
        return cokeFigureLabel(f) + QLatin1Char('=') + quality[f] + end;
    };
    const QLatin1StringView separator("; ");

    // Strict mode asks for four figures, the last of them depending on the family. Lenient mode
    // asks for two in family B and none in A, where a form without figures still composes.
    std::vector<F> required;
    if (mode == CokeMode::Strict && family == CokeFamily::A)
        required = {F::Zoln, F::Humidity, F::Sulfur, F::Strength};
    else if (mode == CokeMode::Strict)
        required = {F::Zoln, F::Humidity, F::Sulfur, F::Volatility};
    else if (family == CokeFamily::B)
        required = {F::Zoln, F::Sulfur};
    for (const F f : required) {
        if (!filled(f)) {
            result.outcome = CokeComposition::Outcome::MissingField;
            result.message = QStringLiteral("Заполните поле  ") + cokeFigureLabel(f);
            result.missing = f;
            return result;
        }
    }

    QString text;
    if (mode == CokeMode::Strict) {
        for (const F f : required)
            text += piece(f, separator);
        if (family == CokeFamily::A) {
            for (const F f : {F::Volatility, F::Trifle}) {
                if (filled(f))
                    text += piece(f, separator);
            }
            text += QStringLiteral("  ") + quality.memo;
        } else {
            if (filled(F::Trifle))
                text += QLatin1Char(' ') + piece(F::Trifle, QLatin1StringView(";"));
            text += QLatin1Char(' ') + quality.memo;
        }
    } else {
        for (const F f : {F::Zoln, F::Humidity, F::Sulfur, F::Volatility, F::Strength}) {
            if (filled(f) && (f != F::Strength || family == CokeFamily::A))
                text += piece(f, separator);
        }
        if (filled(F::Trifle))
            text += piece(F::Trifle, QLatin1StringView(";"));
        // Without figures the memo stands alone, with no leading blank.
        text = text.isEmpty() ? quality.memo : text + QLatin1Char(' ') + quality.memo;
    }
    result.outcome = CokeComposition::Outcome::Composed;
    result.text = text;
    return result;
}

// For "Зольность, Max %=12,5; Сера, Max %=0,5; note" the loop takes two items, giving 12,5 and
// 0,5, stops because "note" has no semicolon and keeps it as the memo. If a figure occurs twice,
// the later item wins.
CokeQuality parsing(const QString &addInfo)
{
    CokeQuality quality;
    QString rest = addInfo;
    for (int i = 0; i < maxParsedItems && !rest.isEmpty(); ++i) {
        const qsizetype semicolon = rest.indexOf(QLatin1Char(';'));
        // Without a ";" every further item is empty and the text stays as it is.
        if (semicolon < 0)
            break;
        const QString item = rest.left(semicolon).trimmed();
        rest = rest.mid(semicolon + 1);
        for (const CokeFigure f : allFigures) {
            if (!item.contains(QString::fromUtf8(figureTexts[static_cast<int>(f)].word)))
                continue;
            // Blanks go first, so "Сера, Max % = 0,5" matches the prefix too. An item with the
            // word but another wording keeps its whole text, without blanks, as the value.
            QString value = withoutBlanks(item);
            const QString prefix = cokeFigurePrefix(f);
            if (value.startsWith(prefix))
                value.remove(0, prefix.size());
            quality[f] = value;
            break;
        }
    }
    // Trimmed, so that the blanks the composition puts before the memo do not pile up with
    // every round trip.
    quality.memo = rest.trimmed();
    return quality;
}

// Empty input gives an empty text, refused input no value. "007.50" becomes "7,5" and ",5" becomes
// "0,5"; "100,0" becomes "100", while "100,5" and "101" are refused.
std::optional<QString> normalizeCokeFigure(const QString &text)
{
    QString compact;
    compact.reserve(text.size());
    for (const QChar ch : text) {
        if (!ch.isSpace())
            compact += ch == QLatin1Char('.') ? QLatin1Char(',') : ch;
    }
    static const QRegularExpression figure(QStringLiteral("^([0-9]{0,3})(?:,([0-9]{0,2}))?$"));
    const QRegularExpressionMatch match = figure.match(compact);
    if (!match.hasMatch())
        return std::nullopt;
    QString whole = match.captured(1);
    QString fraction = match.captured(2);
    if (whole.isEmpty() && fraction.isEmpty())
        return QString();
    while (whole.size() > 1 && whole.front() == QLatin1Char('0'))
        whole.remove(0, 1);
    if (whole.isEmpty())
        whole = QStringLiteral("0");
    while (!fraction.isEmpty() && fraction.back() == QLatin1Char('0'))
        fraction.chop(1);
    // Needs the zeros stripped above: both sides then have three digits, so comparing texts orders
    // them like numbers, and "100,00" has already lost its fraction.
    if (whole.size() == 3 && (whole > QLatin1String("100") || !fraction.isEmpty()))
        return std::nullopt;
    return fraction.isEmpty() ? whole : whole + QLatin1Char(',') + fraction;
}

int cokeFiguresMaxTextLength()
{
    static const int length = [] {
        CokeQuality widest;
        // Five characters are the longest normalized figure, as 100 takes no fraction. The memo
        // stays empty, so the result is the room the figures need, including the blanks before the
        // memo.
        widest.figures.fill(QStringLiteral("99,99"));
        int longest = 0;
        for (const CokeFamily family : {CokeFamily::A, CokeFamily::B}) {
            for (const CokeMode mode : {CokeMode::Strict, CokeMode::Lenient})
                longest = std::max(longest, int(composeCokeText(widest, family, mode).text.size()));
        }
        return longest;
    }();
    return length;
}

} // namespace workspace
