#pragma once

#include "updatesrv.h"

#include "platform/serviceworker.h"
#include "soap/transport.h"

#include <QObject>
#include <QString>

#include <exception>
#include <functional>

namespace update {

// What the worker asks its window for.
struct UpdateInputs {
    QString SoftwareID;
    QString Version;
    QString URL;               // the update service's base address
    soap::ProxySettings Proxy; // proxy, user name and password, and the system's proxy
};

using TGetDataFromForm = std::function<UpdateInputs()>;
using TSendDataToForm = std::function<void(const QString &ErrMsg, int ErrCode)>;
using TSendErrorToForm = std::function<void(const std::exception &ErrorObject)>;

// The worker's own SOAP proxy and transport, made and freed on the worker thread.
struct TDataModuleUpdateThread {
    soap::Transport transport;
    IUpdateSrv HTTPRIOTHREAD{transport};
};

// The version request of the update check, on a thread of its own; it reports on the
// window's thread and frees itself.
class TUpdateThread {
public:
    struct Answer {
        QString ErrMsg;
        int ErrCode = 0;
    };

    // Starts the worker at once. The callbacks run on the calling (window's) thread; the
    // handle cancels the worker.
    static platform::WorkerHandle Create(QObject *window, TGetDataFromForm AGetDataFromForm,
                                         TSendDataToForm ASendDataToForm, TSendErrorToForm ASendErrorToForm);

    // The request itself, on the calling thread: CheckVersionNew's iErrCode and strErrMsg.
    // A transport failure is thrown again with the update check's HTTPErrorText text.
    static Answer Run(const UpdateInputs &inputs);
};

} // namespace update
