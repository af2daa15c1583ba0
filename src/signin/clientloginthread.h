#pragma once

#include "loginintf.h"

#include "platform/serviceworker.h"
#include "soap/transport.h"

#include <QObject>
#include <QString>

#include <exception>
#include <functional>

namespace signin {

// The texts and the proxy settings every sign-in worker asks its dialog for besides those of its own way.
struct LoginConnectionData {
    QString SoftwareID;
    QString Version;
    QString LoginURL;          // the sign-in address; the worker appends the service path
    soap::ProxySettings Proxy; // proxy, user name and password, and the system's proxy
};

// What the password worker asks for: the two edits' texts, already trimmed, and the rest.
struct PasswordLoginData {
    QString Login;
    QString Password; // in the clear only until the worker has made its digest
    LoginConnectionData connection;
};

// The service's answer as every sign-in worker reports it.
struct LoginResult {
    QString SessionKey;
    qint32 TraderID = 0;
    qint32 FirmID = 0;
    qint32 Role = 0;
};

using TGetDataFromLoginComponent = std::function<PasswordLoginData()>;
using TSendDataToLoginComponenent =
    std::function<void(const QString &SessionKey, qint32 TraderID, qint32 FirmID, qint32 Role)>;
using TSendErrorToLoginComponent = std::function<void(const std::exception &ErrorObject, int ErrorCode)>;

// The worker's own SOAP proxy and transport, made and freed on the worker thread.
struct TdmClientLoginThread {
    soap::Transport transport;
    ILogin HTTPRIO;
};

// Points a worker's proxy at the sign-in service of the address and gives its transport the
// proxy settings (the common first step of every sign-in worker).
void ConnectLoginModule(TdmClientLoginThread &module, const LoginConnectionData &connection);

// For a catch block of every sign-in worker: a transport failure leaves its HTTP status in
// ErrorCode and is thrown again with the HTTPErrorText text of the sign-in services; a fault of
// the service or any other failure is thrown as it is, with ErrorCode left at 0.
[[noreturn]] void RethrowLoginFailure(int &ErrorCode);

// The sign-in worker of the password way.
class TClienLoginThread {
public:
    // Starts the worker at once. The callbacks run on the calling (dialog's) thread while the
    // worker waits; the returned handle stops it for good (ActiveLoginThread of the dialog).
    static platform::WorkerHandle Create(QObject *window, TGetDataFromLoginComponent AGetDataFromComponent,
                                         TSendDataToLoginComponenent ASendDataToComponent,
                                         TSendErrorToLoginComponent ASendErrorToComponent);

    // The exchange itself, on the calling thread: LoginByPassword with the password's digest.
    static LoginResult Run(const PasswordLoginData &data, int &ErrorCode);
};

} // namespace signin
