#pragma once

#include "pathloadersrv.h"

#include "platform/serviceworker.h"
#include "soap/transport.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>

namespace locator {

// What the worker asks its window for before the first attempt.
struct PathLoaderInputs {
    QString APathLoaderURL;     // the endpoint list, one a line
    soap::ProxySettings AProxy; // proxy, user name and password, and the system's proxy
    QString SoftwareID;
    QString MenuID;
};

using TGetDataFromPLComponent = std::function<PathLoaderInputs()>;
using TSendDataToPLComponent = std::function<void(const QString &MenuList, const QString &PathList)>;
using TSendErrorToPLComponent = std::function<void(const std::exception &ErrorObject, int ErrorCode)>;

// The worker's own SOAP proxy and transport, made and freed on the worker thread.
struct TdmPathLoaderThread {
    soap::Transport transport;
    IPathLoaderSrv HTTPRIO{transport};
};

// The locator worker: one series of attempts over the endpoint list, in order, on a thread
// of its own; it reports on the window's thread and frees itself.
class TPathLoaderThread {
public:
    struct Answer {
        QString Menu;
        QString Paths;
    };

    // Starts the worker at once. The callbacks run on the calling (window's) thread; the
    // returned handle cancels the worker (PathLoaderActiveThread of the connection window).
    static platform::WorkerHandle Create(QObject *window, TGetDataFromPLComponent AGetDataFromComponent,
                                         TSendDataToPLComponent ASendDataToComponent,
                                         TSendErrorToPLComponent ASendErrorToComponent);

    // The attempt series itself, on the calling thread: the first endpoint that answers true
    // gives the answer. Refusals, transport errors and other failures before the last
    // non-blank endpoint are passed over; the last one's failure is thrown (a transport error
    // with the HTTPErrorText text). ErrorCode is left as the last refusal (−1) or transport
    // error (its status) set it. Throws platform::WorkerAbort when context says cancelled.
    static Answer Run(const PathLoaderInputs &inputs, int &ErrorCode,
                      const platform::WorkerContext *context = nullptr);
};

} // namespace locator
