#include "clientloginengine.h"

#include "soap/errors.h"

namespace signin {

namespace {

class NoEngine final : public LoginSignatureEngine {
public:
    QList<LoginContainerPtr> ContainerListWithCert() override { return {}; }

    platform::WorkerHandle StartEDSLogin(QObject *window, TGetDataFromLoginComponentDS AGetDataFromComponent,
                                         TSendDataToLoginComponenent ASendDataToComponent,
                                         TSendErrorToLoginComponent ASendErrorToComponent) override
    {
        return start<EDSLoginData>(window, std::move(AGetDataFromComponent), std::move(ASendDataToComponent),
                                   std::move(ASendErrorToComponent));
    }

    platform::WorkerHandle StartIDCardLogin(QObject *window,
                                            TGetDataFromLoginComponentIDCard AGetDataFromComponent,
                                            TSendDataToLoginComponenent ASendDataToComponent,
                                            TSendErrorToLoginComponent ASendErrorToComponent) override
    {
        return start<LoginConnectionData>(window, std::move(AGetDataFromComponent),
                                          std::move(ASendDataToComponent), std::move(ASendErrorToComponent));
    }

private:
    template <typename Inputs>
    static platform::WorkerHandle start(QObject *window, std::function<Inputs()> getInputs,
                                        TSendDataToLoginComponenent, TSendErrorToLoginComponent sendError)
    {
        platform::WorkerCallbacks<Inputs, LoginResult> callbacks;
        callbacks.getInputs = std::move(getInputs);
        callbacks.deliverError = std::move(sendError);
        return platform::startServiceWorker<Inputs, LoginResult>(
            window, std::move(callbacks), [](const Inputs &, platform::WorkerContext &) -> LoginResult {
                throw soap::Error(QStringLiteral("Вход по ЭЦП невозможен: средства электронной подписи "
                                                 "не установлены."));
            });
    }
};

} // namespace

std::shared_ptr<LoginSignatureEngine> NoSignatureEngine()
{
    return std::make_shared<NoEngine>();
}

} // namespace signin
