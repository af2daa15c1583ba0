#include "appinfo.h"

#include <QStandardPaths>

namespace platform {

QString userDataDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

} // namespace platform
