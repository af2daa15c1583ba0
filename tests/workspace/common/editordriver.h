#pragma once

#include <QApplication>
#include <QComboBox>
#include <QTimer>
#include <QWidget>

// The user picks an item of a drop-down by its text.
inline bool pick(QComboBox *combo, const QString &text)
{
    const int index = combo ? combo->findText(text) : -1;
    if (index < 0)
        return false;
    combo->setCurrentIndex(index);
    emit combo->activated(index);
    return true;
}

// Runs `drive` on the modal window as soon as the next modal loop has shown it.
template <typename F> void whenModal(F drive)
{
    QTimer::singleShot(0, qApp, [drive] {
        if (QWidget *w = QApplication::activeModalWidget())
            drive(w);
    });
}
