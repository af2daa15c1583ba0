#pragma once

#include "soap/envelope.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <optional>

namespace sandbox {

// Namespace of ILogin's operation elements; the service is served at "/soap/ILoginSRV".
inline const QString kLoginNs = QStringLiteral("urn:LoginIntf-ILogin");

// Serves one call of ILogin: LoginByPassword (the password digest compared with
// signin_users; a wrong login or password is a fault with a Russian text) and
// GetServerDateTime. Throws soap::Fault for anything else.
QList<soap::Parameter> handleLoginCall(QSqlDatabase &db, const soap::Message &request);
// Whether a sign-in call leaves the data as it is (temporary keys are written).
bool loginCallOnlyReads(const QString &operation);

// Creates the tables of the sign-in, notice-board and update services with their demo data
// (signin_schema.sql); idempotent, run on every start after the schema and the demo data.
void ensureSignInSchema(QSqlDatabase &db);

// A program known to the operator's services (table software).
struct RegisteredSoftware {
    QString id;
    QString latestVersion;
    QString downloadLink;
    QString noticesRefusal; // empty: notices are given
};
std::optional<RegisteredSoftware> findSoftware(QSqlDatabase &db, const QString &softwareId);

inline const QString kUnknownSoftwareText = QStringLiteral("Приложение не зарегистрировано в системе ОРВУ.");

} // namespace sandbox
