#pragma once

#include <QString>

#include <exception>

namespace platform {

// The text of an exception caught from a job (what() is UTF-8 throughout the program).
inline QString errorText(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

} // namespace platform
