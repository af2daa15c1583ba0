#pragma once

#include <QString>

namespace platform {

// The per-user data folder of the program (the roaming application-data folder's stand-in).
QString userDataDir();

// The program's settings file: the executable's path with ".ini"; where that file does not
// exist, the same file name in the user's configuration folder.
QString settingsFilePath();

} // namespace platform
