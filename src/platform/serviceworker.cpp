#include "serviceworker.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace platform {

namespace {

std::atomic<int> g_running{0};

// A plain event without data: what a call carries travels under the worker's lock, where
// thread checkers see it, not inside the event queue.
const QEvent::Type kCallEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

} // namespace

namespace detail {

struct WorkerState {
    ~WorkerState()
    {
        // Pairs with the worker's last unlock, so that this thread sees all it wrote.
        std::lock_guard lock(mutex);
    }

    std::atomic<bool> cancelled{false};
    std::atomic<bool> finished{false};

    std::mutex mutex;
    std::condition_variable done;
    std::function<void(WorkerContext &)> job; // taken by the worker when it starts
    // The call waiting for the window's thread (one at a time: the worker waits for it).
    const std::function<void()> *pending = nullptr;
    bool callDone = false;
    bool callRan = false;
    std::exception_ptr callError;
};

// The thread object lives on the window's thread and runs the callbacks there; it deletes
// itself (deleteLater) once its thread has finished.
class WorkerThread final : public QThread {
public:
    WorkerThread(std::shared_ptr<WorkerState> state, QObject *window) : m_state(std::move(state))
    {
        connect(this, &QThread::finished, this, &QObject::deleteLater);
        // A window that goes cancels its workers.
        if (window)
            connect(window, &QObject::destroyed, this, [s = m_state.get()] { s->cancelled = true; });
        ++g_running;
    }
    ~WorkerThread() override
    {
        wait();
        --g_running;
    }

protected:
    void run() override
    {
        std::function<void(WorkerContext &)> job;
        {
            std::lock_guard lock(m_state->mutex);
            job.swap(m_state->job);
        }
        WorkerContext context(m_state, this);
        try {
            job(context);
        } catch (...) {
            // A job reports through its callbacks; whatever escapes it has nowhere to go.
        }
        job = nullptr; // its captures go on this thread
        std::lock_guard lock(m_state->mutex);
        m_state->finished = true;
    }

    bool event(QEvent *e) override
    {
        const std::function<void()> *fn = nullptr;
        {
            // Taken before the event is read: the worker made it before its last unlock.
            std::lock_guard lock(m_state->mutex);
            fn = m_state->pending;
        }
        if (e->type() != kCallEvent)
            return QThread::event(e);
        const bool run = fn && !m_state->cancelled;
        std::exception_ptr error;
        if (run) {
            try {
                (*fn)();
            } catch (...) {
                error = std::current_exception();
            }
        }
        {
            std::lock_guard lock(m_state->mutex);
            m_state->callDone = true;
            m_state->callRan = run;
            m_state->callError = error;
        }
        m_state->done.notify_all();
        return true;
    }

private:
    std::shared_ptr<WorkerState> m_state;
};

} // namespace detail

WorkerContext::WorkerContext(std::shared_ptr<detail::WorkerState> state, detail::WorkerThread *thread)
    : m_state(std::move(state)), m_thread(thread)
{
}

bool WorkerContext::cancelled() const
{
    return m_state->cancelled;
}

bool WorkerContext::callOnGui(const std::function<void()> &fn)
{
    detail::WorkerState &s = *m_state;
    if (s.cancelled)
        return false;
    // Made before the unlock below, so that the window's thread, which locks before it reads
    // the event, sees it complete.
    auto *wake = new QEvent(kCallEvent);
    {
        std::lock_guard lock(s.mutex);
        s.pending = &fn;
        s.callDone = false;
        s.callRan = false;
        s.callError = nullptr;
    }
    QCoreApplication::postEvent(m_thread, wake);
    std::exception_ptr error;
    bool ran = false;
    {
        std::unique_lock lock(s.mutex);
        s.done.wait(lock, [&s] { return s.callDone; });
        s.pending = nullptr;
        ran = s.callRan;
        error = std::exchange(s.callError, nullptr);
    }
    if (error)
        std::rethrow_exception(error);
    return ran;
}

void WorkerHandle::cancel()
{
    if (m_state)
        m_state->cancelled = true;
}

bool WorkerHandle::isActive() const
{
    return m_state && !m_state->cancelled && !m_state->finished;
}

WorkerHandle startWorker(QObject *window, std::function<void(WorkerContext &)> job)
{
    Q_ASSERT(!window || window->thread() == QThread::currentThread());
    auto state = std::make_shared<detail::WorkerState>();
    state->job = std::move(job);
    auto *thread = new detail::WorkerThread(state, window);
    thread->start();
    return WorkerHandle(std::move(state));
}

int runningWorkers()
{
    return g_running;
}

bool waitForWorkers(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (g_running > 0 && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (g_running > 0)
            QThread::msleep(1);
    }
    return g_running == 0;
}

} // namespace platform
