#pragma once

#include <QSslError>
#include <QString>

namespace soap {

// Why the server's certificate was not accepted, in the user's words: the unknown authority,
// another host's certificate, a certificate out of its dates, a revoked one; any other check by
// its name in short.
QString tlsProblemText(const QSslError &error);

} // namespace soap
