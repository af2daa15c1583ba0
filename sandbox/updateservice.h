#pragma once

#include "soap/envelope.h"
#include "updatepackage.h"

#include <QList>
#include <QSqlDatabase>

namespace sandbox {

// Namespace of IUpdateSrv's operation elements; the service is served at "/soap/IUpdateSrv".
inline const QString kUpdateNs = QStringLiteral("urn:UpdateSrvIntf-IUpdateSrv");

// Serves CheckVersionNew and GetDownloadLinkNew from the tables software and
// software_versions. CheckVersionNew: a version with a row of its own gets that row's verdict
// (code 1 with its text); otherwise a version older than latest_version is outdated (code 2,
// the message is the latest version), any other accepted (code 0). An unknown program or
// an unreadable version is refused (code 1). GetDownloadLinkNew: the program's link (a link
// that is only a path is taken as one on the sandbox itself), or code 1 with a text. The integer result
// repeats the code. An offer (--update-package) stands for the latest version and the link of
// its program's row; the row must still exist, and versions with a row of their own keep
// their verdicts.
QList<soap::Parameter> handleUpdateCall(QSqlDatabase &db, const soap::Message &request,
                                        const UpdateOffer *offer = nullptr);

} // namespace sandbox
