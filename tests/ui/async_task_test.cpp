// Blocking work on a pool thread, its result handed back to the thread of a context object.
#include "ui/async_task.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Lets Qt's events run until `condition` holds or two seconds have passed.
template <class Condition>
bool run_events_until(Condition condition)
{
    // The deadline keeps a callback that never arrives from hanging the test. The condition is
    // checked once more at the end, so a condition met on the last pass still counts.
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (!condition() && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(1ms);
    }
    return condition();
}

TEST(AsyncTask, TheWorkRunsElsewhereAndTheResultComesBackToTheContextsThread)
{
    QObject context;
    // work_thread is written on the pool thread and read here, so it is atomic. The other locals
    // are touched only on the thread that runs this test.
    std::atomic<QThread*> work_thread = nullptr;
    QThread* callback_thread = nullptr;
    int result = 0;
    bool called = false;
    run_then_callback(
        &context,
        [&] {
            work_thread = QThread::currentThread();
            return 42;
        },
        [&](int value) {
            callback_thread = QThread::currentThread();
            result = value;
            called = true;
        });
    EXPECT_FALSE(called) << "the callback waits for the context's event loop";
    ASSERT_TRUE(run_events_until([&] { return called; }));
    EXPECT_EQ(result, 42);
    EXPECT_NE(work_thread.load(), QThread::currentThread());
    EXPECT_EQ(callback_thread, QThread::currentThread());
}

TEST(AsyncTask, AContextThatIsGoneGetsNoCallback)
{
    std::atomic<bool> release = false;
    std::atomic<bool> work_done = false;
    bool called = false;
    // The context is held by a unique_ptr so it can be destroyed while the work is still blocked
    // waiting for release.
    auto context = std::make_unique<QObject>();
    run_then_callback(
        context.get(),
        [&] {
            while (!release)
                std::this_thread::sleep_for(1ms);
            work_done = true;
            return 1;
        },
        [&](int) { called = true; });
    // The context is destroyed before the work is let go, so the result only exists after its
    // receiver is gone.
    context.reset();
    release = true;
    ASSERT_TRUE(run_events_until([&] { return work_done.load(); }));
    run_events_until([] { return false; });  // any callback would have been delivered by now
    EXPECT_FALSE(called);
}

}  // namespace
