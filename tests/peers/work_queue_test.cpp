#include "peers/validation-service/work_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using namespace validation;
using namespace std::chrono_literals;

namespace {

// Counts what the queue did with the jobs it was given.
struct Tally {
    std::atomic<int> ran = 0;
    std::atomic<int> refused = 0;
    std::atomic<int> running = 0;
    std::atomic<int> most_running = 0;

    WorkQueue::Job job(std::chrono::milliseconds work)
    {
        return {[this, work] {
                    const int now = ++running;
                    for (int most = most_running; now > most && !most_running.compare_exchange_weak(most, now);) {
                    }
                    std::this_thread::sleep_for(work);
                    --running;
                    ++ran;
                },
                [this] { ++refused; }};
    }
};

TEST(WorkQueue, RunsAtMostItsWorkersAtOnceAndEveryJobThatWaitsInTime)
{
    Tally tally;
    {
        WorkQueue queue(3, 100, 10s);
        for (int i = 0; i < 12; ++i)
            ASSERT_TRUE(queue.submit(tally.job(30ms)));
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (tally.ran < 12 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(tally.ran, 12);
    EXPECT_EQ(tally.refused, 0);
    EXPECT_EQ(tally.most_running, 3);
}

TEST(WorkQueue, RefusesWhatWaitedTooLongAndTakesNothingWhenFull)
{
    Tally tally;
    WorkQueue queue(1, 3, 100ms);
    ASSERT_TRUE(queue.submit(tally.job(300ms)));  // holds the one worker
    std::this_thread::sleep_for(50ms);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(queue.submit(tally.job(0ms))) << i;
    EXPECT_FALSE(queue.submit(tally.job(0ms))) << "a fourth waiting job";
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (tally.ran + tally.refused < 4 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(tally.ran, 1);
    EXPECT_EQ(tally.refused, 3) << "they waited 250 ms for a worker, more than 100 ms";
    EXPECT_TRUE(queue.submit(tally.job(0ms))) << "room again";
}

// The busy answer must not wait for a worker that may be stuck itself.
TEST(WorkQueue, RefusesALateJobWhileEveryWorkerIsStillBusy)
{
    Tally tally;
    WorkQueue queue(1, 10, 100ms);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    ASSERT_TRUE(queue.submit({[released] { released.wait(); }, [] {}}));  // holds the one worker
    ASSERT_TRUE(queue.submit(tally.job(0ms)));
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (tally.refused == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(tally.refused, 1) << "refused while the worker is still held";
    release.set_value();
    queue.stop();
    EXPECT_EQ(tally.ran, 0);
}

TEST(WorkQueue, StopRefusesTheWaitingAndLetsTheRunningFinish)
{
    Tally tally;
    WorkQueue queue(1, 10, 10s);
    ASSERT_TRUE(queue.submit(tally.job(200ms)));
    std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(queue.submit(tally.job(0ms)));
    ASSERT_TRUE(queue.submit(tally.job(0ms)));
    queue.stop();
    EXPECT_EQ(tally.ran, 1);
    EXPECT_EQ(tally.refused, 2);
    EXPECT_FALSE(queue.submit(tally.job(0ms))) << "stopped";
}

}  // namespace
