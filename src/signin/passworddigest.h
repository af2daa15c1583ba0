#pragma once

#include "platform/ansicodepage.h"

#include <QString>

namespace signin {

using platform::AnsiCodePage;

// The text the sign-in service receives instead of the password: the password after a trip
// through the ANSI code page, of which the MD5 covers only the first N bytes of its UTF-16LE
// form (N its length in UTF-16 units, so about half of the text), as 32 upper-case hex digits.
// The service checks exactly this, so the half-text hash must stay as it is.
QString PasswordDigest(const QString &password, const AnsiCodePage &codePage);
// With the code page of the settings (AnsiCodePage::system()).
QString PasswordDigest(const QString &password);

} // namespace signin
