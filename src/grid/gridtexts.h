#pragma once

#include <QList>
#include <QString>
#include <QStringView>

namespace grid {

// The grid and filter components' interface texts: each English default and the Russian
// text that replaces it. The English text is the key, so the grids ask for the text they
// would show by default and get the Russian one.
struct GridText {
    QStringView english;
    QStringView russian;
};
const QList<GridText> &gridTexts();

// The Russian text for an English default; the English text itself when nothing replaces it.
QString gridText(QStringView english);

// Context under which the texts are also reachable through QCoreApplication::translate.
inline constexpr char kGridTextContext[] = "GridTexts";

// Makes the texts reachable through QCoreApplication::translate(kGridTextContext, english).
// Installed once per application; later calls do nothing.
void installGridTexts();

} // namespace grid
