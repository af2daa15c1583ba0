/*
 * Cleans a figure as it is edited, dropping blanks and turning a point into a comma, and accepts
 * the text only if normalizeCokeFigure() can read the result.
 */
#include "cokefigurevalidator.h"

#include "bids/cokequality.h"

namespace workspace {

QValidator::State CokeFigureValidator::validate(QString &input, int &pos) const
{
    QString cleaned;
    cleaned.reserve(input.size());
    int cleanedPos = pos;
    for (qsizetype i = 0; i < input.size(); ++i) {
        const QChar ch = input.at(i);
        if (ch.isSpace()) {
            // Only blanks before the cursor move it: in " 1.5" with the cursor at 4, the text
            // becomes "1,5" and the cursor 3.
            if (i < pos)
                --cleanedPos;
            continue;
        }
        cleaned += ch == QLatin1Char('.') ? QLatin1Char(',') : ch;
    }
    if (!normalizeCokeFigure(cleaned))
        return Invalid;
    input = cleaned;
    pos = cleanedPos;
    return Acceptable;
}

} // namespace workspace
