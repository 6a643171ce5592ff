/*
 * Tests InstanceLock, a named lock that several holders can take at once. is_held reports whether
 * any holder still has it. One test holds the lock in a forked child and kills the child. The
 * other acquires it twice in one process and releases each hold in turn.
 */
#include "platform/instance_lock.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string unique_name()
{
    // The process id in the name keeps test runs at the same time from seeing each other's locks.
    return "quillon-test-lock-" + std::to_string(getpid());
}

TEST(InstanceLock, ASecondProcessSeesTheLockUntilTheFirstDies)
{
    const std::string name = unique_name();
    ASSERT_FALSE(platform::InstanceLock::is_held(name));

    int ready[2];
    // The pipe lets the parent wait until the child has tried to acquire, so is_held is not asked
    // too early.
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        platform::InstanceLock lock;
        // The child reports the result as one byte, then waits forever in pause, so it keeps the
        // hold until it is killed.
        const char ok = lock.acquire(name) ? 1 : 0;
        [[maybe_unused]] ssize_t n = write(ready[1], &ok, 1);
        for (;;)
            pause();
    }
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 1);
    EXPECT_TRUE(platform::InstanceLock::is_held(name));

    // Killed outright: the kernel drops the hold, no clean-up needed.
    kill(holder, SIGKILL);
    // Reaping the child makes sure it has ended before is_held is asked again.
    waitpid(holder, nullptr, 0);
    EXPECT_FALSE(platform::InstanceLock::is_held(name));
    close(ready[0]);
    close(ready[1]);
}

TEST(InstanceLock, SeveralHoldersAtOnceAndReleaseEndsTheHold)
{
    const std::string name = unique_name() + "-shared";
    platform::InstanceLock first;
    platform::InstanceLock second;
    ASSERT_TRUE(first.acquire(name));
    ASSERT_TRUE(second.acquire(name));
    EXPECT_TRUE(platform::InstanceLock::is_held(name));
    first.release();
    // The second holder still has the lock, so it counts as held until the last holder releases.
    EXPECT_TRUE(platform::InstanceLock::is_held(name));
    second.release();
    EXPECT_FALSE(platform::InstanceLock::is_held(name));
}

}  // namespace
