#pragma once

#include <QString>

namespace platform {

// The per-user data folder of the program (the roaming application-data folder's stand-in).
QString userDataDir();

} // namespace platform
