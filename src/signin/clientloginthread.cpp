#include "clientloginthread.h"

#include "passworddigest.h"

#include "soap/errors.h"
#include "soap/httperrortext.h"

namespace signin {

void ConnectLoginModule(TdmClientLoginThread &module, const LoginConnectionData &connection)
{
    module.HTTPRIO.setUrl(ILogin::urlFor(connection.LoginURL));
    soap::TransportSettings settings = module.transport.settings();
    settings.proxy = connection.Proxy;
    module.transport.setSettings(settings);
}

void RethrowLoginFailure(int &ErrorCode)
{
    try {
        throw;
    } catch (const soap::TransportError &e) {
        ErrorCode = e.httpStatus();
        throw soap::TransportError(e.httpStatus(), soap::HTTPErrorText(e.httpStatus(), e.message(),
                                                                       soap::HTTPErrorVariant::Service));
    }
}

platform::WorkerHandle TClienLoginThread::Create(QObject *window,
                                                 TGetDataFromLoginComponent AGetDataFromComponent,
                                                 TSendDataToLoginComponenent ASendDataToComponent,
                                                 TSendErrorToLoginComponent ASendErrorToComponent)
{
    platform::WorkerCallbacks<PasswordLoginData, LoginResult> callbacks;
    callbacks.getInputs = std::move(AGetDataFromComponent);
    if (ASendDataToComponent) {
        callbacks.deliverResult = [send = std::move(ASendDataToComponent)](const LoginResult &result) {
            send(result.SessionKey, result.TraderID, result.FirmID, result.Role);
        };
    }
    callbacks.deliverError = std::move(ASendErrorToComponent);
    return platform::startServiceWorker<PasswordLoginData, LoginResult>(
        window, std::move(callbacks), [](const PasswordLoginData &data, platform::WorkerContext &context) {
            return Run(data, context.errorCode);
        });
}

LoginResult TClienLoginThread::Run(const PasswordLoginData &data, int &ErrorCode)
{
    try {
        TdmClientLoginThread FdmClientLoginThread;
        ConnectLoginModule(FdmClientLoginThread, data.connection);
        const TAuthorisationData authorisation{data.Login, PasswordDigest(data.Password),
                                               data.connection.SoftwareID, data.connection.Version};
        TAuthorizedUserData user;
        FdmClientLoginThread.HTTPRIO.LoginByPassword(FdmClientLoginThread.transport, authorisation, user);
        return {user.SessionKey, user.IDTrader, user.IDFirm, user.IDRole};
    } catch (...) {
        RethrowLoginFailure(ErrorCode);
    }
}

} // namespace signin
