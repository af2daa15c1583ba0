#pragma once

// The service worker pattern of the operator-service components (locator, update check,
// sign-in, notice board): a window starts a worker thread for one series of attempts and
// waits; the worker asks the window for its inputs, runs its blocking calls with a SOAP
// proxy of its own, and reports a result or an error. Every callback runs on the window's
// thread while the worker waits for it. Cancelling abandons the worker at once: nothing it
// reports afterwards reaches the window, and the window never waits for it. The same holds
// when the window is destroyed first. A worker frees itself when it has finished.
//
// Data between the threads only travels through the callbacks (under the worker's lock), so
// the pattern needs no lock of its caller's.

#include "errortext.h"

#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>

namespace platform {

// Thrown inside a job to end the worker without reporting anything.
class WorkerAbort : public std::exception {
public:
    const char *what() const noexcept override { return "worker aborted"; }
};

namespace detail {
struct WorkerState;
class WorkerThread;
} // namespace detail

// What a job sees of its worker.
class WorkerContext {
public:
    // The code handed to the error callback with a failure; the job sets it (0 by default).
    int errorCode = 0;

    // True once the worker was cancelled or its window has gone; a job may stop early.
    bool cancelled() const;

    // Runs fn on the window's thread while this thread waits. Returns false without running
    // fn when the worker has been cancelled or its window has gone. An exception thrown by
    // fn is thrown here again.
    bool callOnGui(const std::function<void()> &fn);

private:
    friend class detail::WorkerThread;
    WorkerContext(std::shared_ptr<detail::WorkerState> state, detail::WorkerThread *thread);
    std::shared_ptr<detail::WorkerState> m_state;
    detail::WorkerThread *m_thread;
};

// The window's hold on a worker that it started (the "active thread" of the windows).
class WorkerHandle {
public:
    WorkerHandle() = default;

    // Abandons the worker: no callback of it runs from now on. Does not wait.
    void cancel();
    // True from the start until the job has ended or the worker has been cancelled.
    bool isActive() const;

private:
    friend WorkerHandle startWorker(QObject *, std::function<void(WorkerContext &)>);
    explicit WorkerHandle(std::shared_ptr<detail::WorkerState> state) : m_state(std::move(state)) {}
    std::shared_ptr<detail::WorkerState> m_state;
};

// Starts a thread that runs job once and frees itself afterwards. Call on the window's
// thread; the callbacks run there. window may be null (then only cancel() silences it);
// otherwise its destruction silences the worker as cancel() does.
WorkerHandle startWorker(QObject *window, std::function<void(WorkerContext &)> job);

// Workers whose thread has not been freed yet, abandoned ones included.
int runningWorkers();
// Processes the calling thread's events until every worker has been freed or timeoutMs
// has passed; true when none is left. For the program's end and for tests.
bool waitForWorkers(int timeoutMs);

// The three callbacks of a service worker, bound to its window. An unset one is skipped.
template <typename Inputs, typename Result> struct WorkerCallbacks {
    std::function<Inputs()> getInputs;
    std::function<void(const Result &)> deliverResult;
    std::function<void(const std::exception &error, int code)> deliverError;
};

// A service worker: fetches the inputs, runs job(inputs, context) on the worker thread and
// delivers its result, or the exception it throws (a WorkerAbort ends it silently) with
// context.errorCode. A job creates its own SOAP proxy and transport, so that nothing of the
// SOAP layer is shared between threads.
template <typename Inputs, typename Result>
WorkerHandle startServiceWorker(QObject *window, WorkerCallbacks<Inputs, Result> callbacks,
                                std::function<Result(const Inputs &, WorkerContext &)> job)
{
    return startWorker(
        window, [callbacks = std::move(callbacks), job = std::move(job)](WorkerContext &context) {
            // A failing result or error callback is the window's own fault; it must not turn
            // into a second report, nor end the thread with an exception.
            auto report = [&context](const std::function<void()> &fn) {
                try {
                    context.callOnGui(fn);
                } catch (...) {
                }
            };
            try {
                Inputs inputs{};
                if (callbacks.getInputs && !context.callOnGui([&] { inputs = callbacks.getInputs(); }))
                    return;
                const Result result = job(inputs, context);
                if (callbacks.deliverResult)
                    report([&] { callbacks.deliverResult(result); });
            } catch (const WorkerAbort &) {
            } catch (const std::exception &error) {
                const int code = context.errorCode;
                if (callbacks.deliverError)
                    report([&] { callbacks.deliverError(error, code); });
            } catch (...) {
                const std::runtime_error unknown("Неизвестная ошибка");
                const int code = context.errorCode;
                if (callbacks.deliverError)
                    report([&] { callbacks.deliverError(unknown, code); });
            }
        });
}

} // namespace platform
