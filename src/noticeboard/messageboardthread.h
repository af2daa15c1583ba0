#pragma once

#include "orvuinfointf.h"

#include "platform/ansicodepage.h"
#include "platform/serviceworker.h"
#include "soap/transport.h"

#include <QObject>
#include <QString>

#include <exception>
#include <functional>

namespace noticeboard {

// What the worker asks its window for before the call.
struct MessageBoardInputs {
    QString FSoftwareID;
    QString FURL;
    soap::ProxySettings FProxy;
};

using TGetDataFromComponent = std::function<MessageBoardInputs()>;
using TSendDataToComponenent = std::function<void(const QString &Response)>;
using TSendErrorToComponent = std::function<void(const std::exception &ErrorObject, int ErrorCode)>;

// The worker's own SOAP proxy and transport, made and freed on the worker thread.
struct TdmMessageBoardThread {
    soap::Transport transport;
    IORVUInfo HTTPRIO{transport};
};

// The notice-board worker: one GetNotices call on a thread of its own; it reports on the
// window's thread and frees itself.
class TMessageBoardThread {
public:
    // Starts the worker at once. The callbacks run on the calling (window's) thread; the
    // returned handle abandons the worker.
    static platform::WorkerHandle Create(QObject *window, TGetDataFromComponent AGetDataFromComponent,
                                         TSendDataToComponenent ASendDataToComponent,
                                         TSendErrorToComponent ASendErrorToComponent);

    // The call itself, on the calling thread. Returns the notices passed through codePage (the
    // system's ANSI code page, which Create reads on the window's thread). A refusal throws soap::Error with
    // the service's text and sets FErrorCode to −1; a transport failure throws soap::TransportError with the
    // HTTPErrorText text (the service variant) and sets FErrorCode to its status; any other failure is thrown
    // as it came, FErrorCode untouched.
    static QString Run(const MessageBoardInputs &inputs, const platform::AnsiCodePage &codePage,
                       int &FErrorCode);
};

} // namespace noticeboard
