#pragma once

#include <QString>

namespace soap {

// Which operator-service client the text is for: the tables differ a little.
enum class HTTPErrorVariant {
    Locator, // the server locator: the full table
    Service, // sign-in and notice board: without the "was reset" rule
    Update,  // update check: its own words for 400 and 502, without the "was reset" rule
};

// The text shown for a transport failure: by HTTP status, or, for any other status (0 for a
// failure below HTTP), by what the transport's message says, else the message unchanged.
// No code prefix: the windows that want one add it.
QString HTTPErrorText(int code, const QString &message, HTTPErrorVariant variant = HTTPErrorVariant::Locator);

} // namespace soap
