#include "messageboardthread.h"

#include "soap/errors.h"
#include "soap/httperrortext.h"

namespace noticeboard {

namespace {

struct WorkerInputs {
    MessageBoardInputs inputs;
    platform::AnsiCodePage codePage = platform::AnsiCodePage();
};

} // namespace

platform::WorkerHandle TMessageBoardThread::Create(QObject *window,
                                                   TGetDataFromComponent AGetDataFromComponent,
                                                   TSendDataToComponenent ASendDataToComponent,
                                                   TSendErrorToComponent ASendErrorToComponent)
{
    platform::WorkerCallbacks<WorkerInputs, QString> callbacks;
    // Runs on the window's thread, so the settings file is read there too.
    callbacks.getInputs = [get = std::move(AGetDataFromComponent)] {
        return WorkerInputs{get ? get() : MessageBoardInputs{}, platform::AnsiCodePage::system()};
    };
    callbacks.deliverResult = std::move(ASendDataToComponent);
    callbacks.deliverError = std::move(ASendErrorToComponent);
    return platform::startServiceWorker<WorkerInputs, QString>(
        window, std::move(callbacks), [](const WorkerInputs &job, platform::WorkerContext &context) {
            return Run(job.inputs, job.codePage, context.errorCode);
        });
}

QString TMessageBoardThread::Run(const MessageBoardInputs &inputs, const platform::AnsiCodePage &codePage,
                                 int &FErrorCode)
{
    TdmMessageBoardThread FdmMessageBoardThread;
    soap::TransportSettings settings = FdmMessageBoardThread.transport.settings();
    settings.proxy = inputs.FProxy;
    FdmMessageBoardThread.transport.setSettings(settings);
    FdmMessageBoardThread.HTTPRIO.setUrl(IORVUInfo::urlFor(inputs.FURL));

    QString FResponse;
    bool accepted = false;
    try {
        accepted = FdmMessageBoardThread.HTTPRIO.GetNotices(inputs.FSoftwareID, FResponse);
    } catch (const soap::TransportError &e) {
        FErrorCode = e.httpStatus();
        throw soap::TransportError(e.httpStatus(), soap::HTTPErrorText(e.httpStatus(), e.message(),
                                                                       soap::HTTPErrorVariant::Service));
    }
    if (!accepted) {
        FErrorCode = -1;
        throw soap::Error(FResponse);
    }
    // The notices are shown as 8-bit text: what the code page cannot hold does not survive.
    return codePage.roundTrip(FResponse);
}

} // namespace noticeboard
