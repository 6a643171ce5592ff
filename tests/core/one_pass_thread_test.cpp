// The worker thread that runs one pass of its work per start.
#include "core/one_pass_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(OnePassThread, RunsOnePassPerStartAndIsWaitedFor)
{
    std::atomic<int> passes = 0;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::thread::id pass_thread;
    OnePassThread worker([&] {
        pass_thread = std::this_thread::get_id();
        released.wait();
        ++passes;
    });
    worker.wait();  // never started: returns at once
    EXPECT_EQ(passes, 0);

    worker.start();
    worker.start();  // a pass runs already: no second one
    release.set_value();
    worker.wait();
    EXPECT_EQ(passes, 1);
    EXPECT_NE(pass_thread, std::this_thread::get_id()) << "the pass runs on a thread of its own";

    worker.start();  // waited for: it can run again
    worker.wait();
    EXPECT_EQ(passes, 2);
}

TEST(OnePassThread, AFollowWhileAPassRunsHasItFollowedByOneMore)
{
    std::atomic<int> passes = 0;
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    OnePassThread worker([&] {
        if (++passes == 1) {
            entered.set_value();
            released.wait();
        }
    });
    worker.follow();
    entered.get_future().wait();
    worker.follow();  // neither waits for the running pass
    worker.follow();
    release.set_value();
    worker.wait();
    EXPECT_EQ(passes, 2) << "one more pass, however often it was asked meanwhile";

    worker.follow();  // none runs: a pass of its own
    worker.wait();
    EXPECT_EQ(passes, 3);
}

TEST(OnePassThread, DestructionWaitsForAStartedPass)
{
    std::atomic<bool> finished = false;
    {
        OnePassThread worker([&] {
            std::this_thread::sleep_for(100ms);
            finished = true;
        });
        worker.start();
    }
    EXPECT_TRUE(finished);
}

}  // namespace
