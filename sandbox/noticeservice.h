#pragma once

#include "soap/envelope.h"

#include <QList>
#include <QSqlDatabase>

namespace sandbox {

// Namespace of IORVUInfo's operation elements; the service is served at "/soap/IORVUInfo".
inline const QString kNoticeNs = QStringLiteral("urn:ORVUInfoIntf-IORVUInfo");

// Serves GetNotices(Request, out Response) → Boolean: true with the active notices for the
// program named by Request, joined by LF (empty when there are none); false with a text for
// the user when the program is unknown or its software row holds a refusal.
QList<soap::Parameter> handleNoticeCall(QSqlDatabase &db, const soap::Message &request);

} // namespace sandbox
