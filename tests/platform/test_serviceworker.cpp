// The worker pattern: callbacks on the window's thread, silence after cancel or after the
// window has gone, self-freeing workers. Meant to run under ThreadSanitizer as well.

#include "platform/serviceworker.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>
#include <semaphore>

using platform::WorkerCallbacks;
using platform::WorkerContext;
using platform::WorkerHandle;

namespace {

// What reached the window, kept outside it so that it can be read after the window has gone.
struct Received {
    int inputsAsked = 0;
    int results = 0;
    int errors = 0;
    int lastResult = 0;
    QString errorMessage;
    int errorCode = 0;
    bool allOnGuiThread = true;
};

struct Inputs {
    int value = 0;
};

WorkerCallbacks<Inputs, int> callbacksInto(Received &r, int inputValue = 20)
{
    auto onGui = [&r] {
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            r.allOnGuiThread = false;
    };
    WorkerCallbacks<Inputs, int> callbacks;
    callbacks.getInputs = [&r, onGui, inputValue] {
        onGui();
        ++r.inputsAsked;
        return Inputs{inputValue};
    };
    callbacks.deliverResult = [&r, onGui](const int &result) {
        onGui();
        ++r.results;
        r.lastResult = result;
    };
    callbacks.deliverError = [&r, onGui](const std::exception &error, int code) {
        onGui();
        ++r.errors;
        r.errorMessage = platform::errorText(error);
        r.errorCode = code;
    };
    return callbacks;
}

bool finishAll()
{
    return platform::waitForWorkers(30000);
}

} // namespace

class TestServiceWorker : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { QVERIFY(finishAll()); }

    void resultReachesWindowOnItsThread()
    {
        QObject window;
        Received r;
        std::atomic<bool> jobOnWorkerThread{false};
        const WorkerHandle handle = platform::startServiceWorker<Inputs, int>(
            &window, callbacksInto(r), [&](const Inputs &in, WorkerContext &) {
                jobOnWorkerThread = QThread::currentThread() != QCoreApplication::instance()->thread();
                return in.value * 2 + 2;
            });
        QVERIFY(handle.isActive());
        QVERIFY(finishAll());
        QCOMPARE(r.inputsAsked, 1);
        QCOMPARE(r.results, 1);
        QCOMPARE(r.lastResult, 42);
        QCOMPARE(r.errors, 0);
        QVERIFY(r.allOnGuiThread);
        QVERIFY(jobOnWorkerThread);
        QVERIFY(!handle.isActive());
    }

    void failuresReachWindowWithCode_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("code");
        QTest::newRow("job throws with code") << 0 << QStringLiteral("Сервис недоступен") << 503;
        QTest::newRow("job throws without code") << 1 << QStringLiteral("Нет связи") << 0;
        QTest::newRow("inputs callback throws") << 2 << QStringLiteral("Нет адреса") << 0;
        QTest::newRow("unknown exception") << 3 << QStringLiteral("Неизвестная ошибка") << 7;
    }
    void failuresReachWindowWithCode()
    {
        QFETCH(int, kind);
        QFETCH(QString, message);
        QFETCH(int, code);
        QObject window;
        Received r;
        auto callbacks = callbacksInto(r);
        if (kind == 2)
            callbacks.getInputs = [message]() -> Inputs { throw std::runtime_error(message.toStdString()); };
        std::atomic<int> jobRuns{0};
        platform::startServiceWorker<Inputs, int>(&window, callbacks, [&](const Inputs &, WorkerContext &c) {
            ++jobRuns;
            c.errorCode = code;
            if (kind == 3)
                throw 1;
            throw std::runtime_error(message.toStdString());
            return 0;
        });
        QVERIFY(finishAll());
        QCOMPARE(r.results, 0);
        QCOMPARE(r.errors, 1);
        QCOMPARE(r.errorMessage, message);
        QCOMPARE(r.errorCode, code);
        QCOMPARE(jobRuns.load(), kind == 2 ? 0 : 1);
        QVERIFY(r.allOnGuiThread);
    }

    void abortEndsSilently()
    {
        QObject window;
        Received r;
        platform::startServiceWorker<Inputs, int>(&window, callbacksInto(r),
                                                  [](const Inputs &, WorkerContext &c) -> int {
                                                      c.errorCode = 5;
                                                      throw platform::WorkerAbort();
                                                  });
        QVERIFY(finishAll());
        QCOMPARE(r.inputsAsked, 1);
        QCOMPARE(r.results + r.errors, 0);
    }

    // Cancelled before the window's thread ever ran the inputs call: nothing runs at all,
    // not even the job.
    void cancelBeforeInputsSilencesEverything()
    {
        QObject window;
        Received r;
        std::atomic<bool> jobRan{false};
        WorkerHandle handle = platform::startServiceWorker<Inputs, int>(&window, callbacksInto(r),
                                                                        [&](const Inputs &, WorkerContext &) {
                                                                            jobRan = true;
                                                                            return 1;
                                                                        });
        handle.cancel();
        QVERIFY(!handle.isActive());
        QVERIFY(finishAll());
        QCOMPARE(r.inputsAsked + r.results + r.errors, 0);
        QVERIFY(!jobRan);
    }

    // Cancelled, or the window destroyed, while the job runs: its result or error is dropped,
    // and the job sees that it was abandoned.
    void abandonedWorkerReportsNothing_data()
    {
        QTest::addColumn<bool>("deleteWindow");
        QTest::addColumn<bool>("fail");
        QTest::newRow("cancel, result") << false << false;
        QTest::newRow("cancel, error") << false << true;
        QTest::newRow("window deleted, result") << true << false;
        QTest::newRow("window deleted, error") << true << true;
    }
    void abandonedWorkerReportsNothing()
    {
        QFETCH(bool, deleteWindow);
        QFETCH(bool, fail);
        auto window = std::make_unique<QObject>();
        QPointer<QObject> watched = window.get();
        Received r;
        std::binary_semaphore started{0};
        std::binary_semaphore proceed{0};
        std::atomic<bool> sawCancel{false};
        WorkerHandle handle = platform::startServiceWorker<Inputs, int>(
            window.get(), callbacksInto(r), [&](const Inputs &in, WorkerContext &c) {
                started.release();
                proceed.acquire();
                sawCancel = c.cancelled();
                if (fail) {
                    c.errorCode = 500;
                    throw std::runtime_error("Внутренняя ошибка сервера");
                }
                return in.value;
            });
        QTRY_COMPARE(r.inputsAsked, 1);
        started.acquire();
        if (deleteWindow)
            window.reset();
        else
            handle.cancel();
        proceed.release();
        QVERIFY(finishAll());
        QCOMPARE(r.results + r.errors, 0);
        QVERIFY(sawCancel);
        QCOMPARE(watched.isNull(), deleteWindow);
    }

    // A worker frees its job, its callbacks and its thread when done, also when abandoned.
    void workersFreeWhatTheyHold_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("finished") << false;
        QTest::newRow("abandoned") << true;
    }
    void workersFreeWhatTheyHold()
    {
        QFETCH(bool, cancel);
        QObject window;
        auto token = std::make_shared<int>(0);
        std::weak_ptr<int> watch = token;
        std::binary_semaphore proceed{0};
        {
            Received r;
            WorkerCallbacks<Inputs, int> callbacks = callbacksInto(r);
            callbacks.deliverResult = [token, &r](const int &v) {
                ++r.results;
                r.lastResult = v + *token;
            };
            WorkerHandle handle = platform::startServiceWorker<Inputs, int>(
                &window, std::move(callbacks), [token, &proceed](const Inputs &in, WorkerContext &) {
                    proceed.acquire();
                    return in.value + *token;
                });
            token.reset();
            QCOMPARE(platform::runningWorkers(), 1);
            if (cancel)
                handle.cancel();
            proceed.release();
            QVERIFY(finishAll());
            QCOMPARE(r.results, cancel ? 0 : 1);
        }
        QCOMPARE(platform::runningWorkers(), 0);
        QVERIFY(watch.expired());
    }

    // Several workers at once, each with its own window: every window gets its own answer.
    void concurrentWorkersKeepTheirOwnData()
    {
        constexpr int kWorkers = 8;
        std::vector<std::unique_ptr<QObject>> windows;
        std::vector<Received> received(kWorkers);
        for (int i = 0; i < kWorkers; ++i) {
            windows.push_back(std::make_unique<QObject>());
            platform::startServiceWorker<Inputs, int>(
                windows.back().get(), callbacksInto(received[i], i),
                [](const Inputs &in, WorkerContext &) { return in.value * 10; });
        }
        QVERIFY(finishAll());
        for (int i = 0; i < kWorkers; ++i) {
            QCOMPARE(received[i].results, 1);
            QCOMPARE(received[i].lastResult, i * 10);
            QVERIFY(received[i].allOnGuiThread);
        }
    }
};

QTEST_GUILESS_MAIN(TestServiceWorker)
#include "test_serviceworker.moc"
