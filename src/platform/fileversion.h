#pragma once

#include <QString>

namespace platform {

// The version compiled into the running program ("1.0.0.0"; empty when the build carries none).
// Not part of any library: each executable links the version object it is built with
// (vaskrel_fileversion, or vaskrel_fileversion_next for the next release's client), so that
// one set of libraries serves programs of different versions.
QString fileVersion();

} // namespace platform
