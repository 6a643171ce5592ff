// Starting helper programs: a helper started to end with the program ends
// when the program dies, however it dies, even when the thread that started
// it ended long before; a plain one outlives it.
#include "platform/process.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <thread>

namespace {

const std::string kHelper = std::string(QUILLON_TEST_BIN_DIR) + "process_helper";

// The status of `pid` once it ended, or nullopt when it still runs after `patience`.
std::optional<int> end_of(int pid, std::chrono::milliseconds patience)
{
    const auto until = std::chrono::steady_clock::now() + patience;
    do {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < until);
    return std::nullopt;
}

// A stand-in program: a child of this test that starts the helper from a
// thread that ends at once (as a dial worker does) and then waits to be killed.
// Returns the child and the helper's process id.
std::pair<pid_t, int> program_starting_helper(platform::SpawnOptions options)
{
    int report[2];
    if (pipe(report) != 0)
        return {-1, -1};
    const pid_t program = fork();
    if (program == 0) {
        close(report[0]);
        std::optional<int> helper;
        std::thread([&] { helper = platform::spawn_detached(kHelper, {"wait"}, options); }).join();
        const int pid = helper.value_or(-1);
        [[maybe_unused]] const ssize_t written = write(report[1], &pid, sizeof pid);
        for (;;)
            pause();
    }
    close(report[1]);
    int helper = -1;
    if (program < 0 || read(report[0], &helper, sizeof helper) != sizeof helper)
        helper = -1;
    close(report[0]);
    return {program, helper};
}

TEST(Process, AHelperStartedToEndWithTheProgramEndsWhenItIsKilled)
{
    // Orphans of the stand-in program come to this test, which can then see how they end.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    struct Case {
        bool end_with_program;
        bool helper_ends;
    };
    const Case cases[] = {{true, true}, {false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.end_with_program ? "ends with the program" : "plain");
        const auto [program, helper] = program_starting_helper({.end_with_program = c.end_with_program});
        ASSERT_GT(program, 0);
        ASSERT_GT(helper, 0);
        // The thread that started it is gone; the helper runs on.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_TRUE(process_running(helper));

        kill(program, SIGKILL);
        waitpid(program, nullptr, 0);
        const std::optional<int> status = end_of(helper, std::chrono::seconds(c.helper_ends ? 5 : 1));
        if (c.helper_ends) {
            ASSERT_TRUE(status.has_value()) << "the helper outlived the program";
            EXPECT_TRUE(WIFSIGNALED(*status));
            EXPECT_EQ(WTERMSIG(*status), SIGTERM);
        } else {
            EXPECT_FALSE(status.has_value()) << "a plain helper should outlive the program";
            kill(helper, SIGKILL);
            waitpid(helper, nullptr, 0);
        }
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

TEST(Process, AHelperThatCannotBeStartedIsReported)
{
    for (const bool end_with_program : {true, false}) {
        SCOPED_TRACE(end_with_program);
        EXPECT_EQ(platform::spawn_detached("/nonexistent/helper", {}, {.end_with_program = end_with_program}), std::nullopt);
    }
}

TEST(Process, AProcessIdentityBelongsToOneProcessOnly)
{
    const std::string own = platform::process_identity(getpid());
    ASSERT_FALSE(own.empty());
    EXPECT_EQ(platform::process_identity(getpid()), own) << "the same process is told apart from itself";

    // A process that started later differs, though it shares the boot.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const pid_t child = fork();
    if (child == 0) {
        pause();
        _exit(0);
    }
    const std::string other = platform::process_identity(child);
    EXPECT_FALSE(other.empty());
    EXPECT_NE(other, own);
    EXPECT_EQ(other.substr(0, other.find('/')), own.substr(0, own.find('/')));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(platform::process_identity(child), "");
}

}  // namespace
