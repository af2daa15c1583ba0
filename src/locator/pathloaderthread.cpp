#include "pathloaderthread.h"

#include "pathloader.h"
#include "soap/httperrortext.h"

#include "soap/errors.h"

namespace locator {

platform::WorkerHandle TPathLoaderThread::Create(QObject *window,
                                                 TGetDataFromPLComponent AGetDataFromComponent,
                                                 TSendDataToPLComponent ASendDataToComponent,
                                                 TSendErrorToPLComponent ASendErrorToComponent)
{
    platform::WorkerCallbacks<PathLoaderInputs, Answer> callbacks;
    callbacks.getInputs = std::move(AGetDataFromComponent);
    if (ASendDataToComponent) {
        callbacks.deliverResult = [send = std::move(ASendDataToComponent)](const Answer &answer) {
            send(answer.Menu, answer.Paths);
        };
    }
    callbacks.deliverError = std::move(ASendErrorToComponent);
    return platform::startServiceWorker<PathLoaderInputs, Answer>(
        window, std::move(callbacks), [](const PathLoaderInputs &inputs, platform::WorkerContext &context) {
            return Run(inputs, context.errorCode, &context);
        });
}

TPathLoaderThread::Answer TPathLoaderThread::Run(const PathLoaderInputs &inputs, int &ErrorCode,
                                                 const platform::WorkerContext *context)
{
    QStringList FPathLoaderURL;
    for (const QString &line : SplitLines(inputs.APathLoaderURL)) {
        if (!line.trimmed().isEmpty())
            FPathLoaderURL.append(line);
    }
    if (FPathLoaderURL.isEmpty())
        throw soap::Error(QStringLiteral("Не задан ни один адрес службы поиска серверов ОРВУ."));

    TdmPathLoaderThread FdmPathLoader;
    soap::TransportSettings settings = FdmPathLoader.transport.settings();
    settings.proxy = inputs.AProxy;
    FdmPathLoader.transport.setSettings(settings);

    for (qsizetype i = 0; i < FPathLoaderURL.size(); ++i) {
        if (context && context->cancelled())
            throw platform::WorkerAbort();
        const bool last = i == FPathLoaderURL.size() - 1;
        FdmPathLoader.HTTPRIO.setUrl(IPathLoaderSrv::urlFor(FPathLoaderURL[i]));
        try {
            Answer answer;
            QString FErrorMsg;
            if (FdmPathLoader.HTTPRIO.GetDllPathAndMenu(inputs.SoftwareID, inputs.MenuID, answer.Menu,
                                                        answer.Paths, FErrorMsg))
                return answer;
            ErrorCode = -1;
            throw soap::Error(FErrorMsg);
        } catch (const soap::TransportError &e) {
            ErrorCode = e.httpStatus();
            if (last)
                throw soap::TransportError(e.httpStatus(), soap::HTTPErrorText(e.httpStatus(), e.message()));
        } catch (const std::exception &) {
            if (last)
                throw;
        }
    }
    Q_UNREACHABLE();
}

} // namespace locator
