#pragma once

#include <QDir>
#include <QString>
#include <QWidget>

// Saves a picture of a window as NAME.png into the folder named by VASKREL_SCREENSHOT_DIR
// (CTest points it at build/screenshots) so that a person can look at the windows. Nothing
// happens when no folder is named; false means the picture could not be written.
inline bool saveScreenshot(QWidget &window, const QString &name)
{
    const QString dir = qEnvironmentVariable("VASKREL_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return true;
    const QString file = name.endsWith(QLatin1String(".png")) ? name : name + QStringLiteral(".png");
    return QDir().mkpath(dir) && window.grab().save(QDir(dir).filePath(file));
}
