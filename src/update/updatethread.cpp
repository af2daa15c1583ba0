/*
 * Runs the version request on a worker thread and translates between the form's callbacks and the
 * worker's generic ones. Create wraps the three callbacks and passes Run as the job; Run returns
 * the answer or throws, and that decides which wrapper is called. Run builds its own transport, so
 * it shares none with the GUI thread.
 */
#include "updatethread.h"

#include "soap/httperrortext.h"

#include "soap/errors.h"

namespace update {

platform::WorkerHandle TUpdateThread::Create(QObject *window, TGetDataFromForm AGetDataFromForm,
                                             TSendDataToForm ASendDataToForm,
                                             TSendErrorToForm ASendErrorToForm)
{
    platform::WorkerCallbacks<UpdateInputs, Answer> callbacks;
    callbacks.getInputs = std::move(AGetDataFromForm);
    // Calling an empty std::function throws, so a wrapper is installed only around a callback that
    // is really there.
    if (ASendDataToForm) {
        callbacks.deliverResult = [send = std::move(ASendDataToForm)](const Answer &answer) {
            send(answer.ErrMsg, answer.ErrCode);
        };
    }
    if (ASendErrorToForm) {
        callbacks.deliverError = [send = std::move(ASendErrorToForm)](const std::exception &error, int) {
            send(error);
        };
    }
    return platform::startServiceWorker<UpdateInputs, Answer>(
        window, std::move(callbacks),
        [](const UpdateInputs &inputs, platform::WorkerContext &) { return Run(inputs); });
}

TUpdateThread::Answer TUpdateThread::Run(const UpdateInputs &inputs)
{
    // Lives for this one request and is destroyed on leaving Run, by return or by exception.
    TDataModuleUpdateThread FDataModuleUpdateThread;
    soap::TransportSettings settings = FDataModuleUpdateThread.transport.settings();
    settings.proxy = inputs.Proxy;
    FDataModuleUpdateThread.transport.setSettings(settings);
    FDataModuleUpdateThread.HTTPRIOTHREAD.setUrl(IUpdateSrv::urlFor(inputs.URL));

    Answer answer;
    try {
        FDataModuleUpdateThread.HTTPRIOTHREAD.CheckVersionNew(inputs.SoftwareID, inputs.Version,
                                                              answer.ErrMsg, answer.ErrCode);
    } catch (const soap::TransportError &e) {
        // The same type is thrown again, so the HTTP status stays available and only the text
        // changes. Other exceptions pass through untouched.
        throw soap::TransportError(
            e.httpStatus(), soap::HTTPErrorText(e.httpStatus(), e.message(), soap::HTTPErrorVariant::Update));
    }
    return answer;
}

} // namespace update
