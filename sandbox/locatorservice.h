#pragma once

#include "soap/envelope.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>

namespace sandbox {

// The locator service "IPathLoaderSrv".
inline const QString kLocatorNs = QStringLiteral("urn:uPathLoaderIntf-IPathLoaderSrv");
inline const QString kLocatorPath = QStringLiteral("/scripts/PathLoaderSrv.dll/soap/IPathLoaderSrv");

// Creates the locator's tables and demo rows (and the table http_faults) where they are
// missing: runs the script locator.sql. Throws SandboxError.
void ensureLocatorTables(QSqlDatabase &db);

// GetDllPathAndMenu(SoftwareID, MenuID): the connections of that menu as Menu (captions, LF
// between them) and Paths (one line a connection, fields separated by TAB, "{base}" and
// "{port}" replaced by the address the call came to), or false with Msg: for a refused menu,
// an unknown program or an unknown menu. Throws soap::Fault for other operations.
QList<soap::Parameter> handleLocatorCall(QSqlDatabase &db, const soap::Message &request);

} // namespace sandbox
