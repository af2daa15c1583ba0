#include "platform/fileversion.h"

#ifndef VASKREL_FILE_VERSION
#error "VASKREL_FILE_VERSION names the version this object carries"
#endif

namespace platform {

QString fileVersion()
{
    return QStringLiteral(VASKREL_FILE_VERSION);
}

} // namespace platform
