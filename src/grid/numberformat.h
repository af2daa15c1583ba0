#pragma once

#include <QList>
#include <QString>
#include <QStringView>

namespace grid {

// A number written by a display format in the manner of the grids' number formats, in the
// Russian form: "0" a digit always written, "#" a digit written when needed, "." the
// decimal comma, "," anywhere among the placeholders groups the thousands with a blank,
// text in quotes or any other character stands as it is; up to three sections separated by
// ";" for positive, negative and zero values. A format without digit placeholders writes its
// text alone (a footer caption). Examples: ",0.00" 1234.5 → "1 234,50"; ",0.##" → "1 234,5".
QString formatNumber(double value, QStringView format);

// One section of a display format as formatNumber reads it: the literal texts before the first
// digit placeholder and after it, the zeros before the decimal point (digits always written),
// the placeholders after it and how many of them are written even when zero (the last "0"
// among them), and whether the thousands are grouped. A section without placeholders is its
// prefix alone.
struct NumberSection {
    QString prefix;
    QString suffix;
    int intZeros = 0;
    int fracZeros = 0;
    int fracDigits = 0;
    bool grouping = false;
    bool hasDigits = false;
};
// The sections of a format (positive; negative; zero), empty ones included.
QList<NumberSection> numberSections(QStringView format);

} // namespace grid
