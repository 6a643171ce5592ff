// Starting helper programs: a helper started to end with the program ends
// when the program dies, however it dies, even when the thread that started
// it ended long before; a plain one outlives it.
#include "platform/process.h"
#include "support/child_process.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string_view>
#include <thread>

namespace {

const std::string kHelper = std::string(QUILLON_TEST_BIN_DIR) + "process_helper";

// The helper's process id as the stand-in program printed it, or -1.
int helper_started_by(ChildProcess& program)
{
    if (!program.wait_for_output("\n", 10))
        return -1;
    int helper = -1;
    return std::sscanf(program.output().c_str(), "helper %d", &helper) == 1 ? helper : -1;
}

TEST(Process, AHelperStartedToEndWithTheProgramEndsWhenItIsKilled)
{
    // Orphans of the stand-in program come to this test, which can then reap a plain helper.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    struct Case {
        const char* mode;
        bool helper_ends;
    };
    const Case cases[] = {{"ending", true}, {"plain", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // A program of its own, so that it starts with one thread as a real one does.
        ChildProcess program(kHelper, {"start", c.mode});
        ASSERT_TRUE(program.started());
        const int helper = helper_started_by(program);
        ASSERT_GT(helper, 0) << program.output();
        // The thread that started it is gone; the helper runs on.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_TRUE(process_running(helper));

        EXPECT_EQ(program.wait_for_exit(5, SIGKILL), 128 + SIGKILL);
        // The helper writes to the program's output, which outlives the program.
        constexpr std::string_view kTold = "helper ended on SIGTERM";
        if (c.helper_ends) {
            EXPECT_TRUE(program.wait_for_output(kTold, 5)) << "the helper outlived the program";
            EXPECT_TRUE(wait_until([&] { return !process_running(helper); }, 5));
        } else {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            EXPECT_TRUE(process_running(helper)) << "a plain helper should outlive the program";
            EXPECT_EQ(program.output().find(kTold), std::string::npos);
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
