#pragma once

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

} // namespace grid
