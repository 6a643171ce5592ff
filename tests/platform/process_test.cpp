// Starting helper programs: a helper started to end with the program ends
// when the program dies, however it dies, even when the thread that started
// it ended long before; a plain one outlives it. A helper gets the
// descriptors, process group and token it is started with.
#include "platform/process.h"
#include "support/child_process.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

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

// Reads one line from `fd`, waiting at most five seconds.
std::string read_line(int fd)
{
    std::string line;
    char c = 0;
    for (int waited = 0; waited < 500; ++waited) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, 10) <= 0)
            continue;
        if (read(fd, &c, 1) != 1 || c == '\n')
            return line;
        line += c;
    }
    return line;
}

TEST(Process, AHelperGetsItsDescriptorsItsGroupAndItsToken)
{
    struct Case {
        const char* name;
        bool own_group;
        bool recorded;
    };
    const Case cases[] = {{"a tunnel helper", true, true}, {"a plain helper", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int output[2];
        int third[2];
        ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(third, O_CLOEXEC), 0);
        // Standard output and error go to one pipe, descriptor 3 to another;
        // the standard input reads nothing.
        const std::string script = "echo \"token=$QUILLON_TUNNEL_TOKEN\"; echo error >&2; echo three >&3; "
                                   "read line; echo \"input=$line\"; exec sleep 30";
        std::vector<std::pair<int, std::string>> records;
        platform::SpawnOptions options{.end_with_program = true, .own_process_group = c.own_group, .null_input = true, .descriptors = {{output[1], 1}, {output[1], 2}, {third[1], 3}}};
        if (c.recorded)
            options.record = [&](int pid, const std::string& token) { records.emplace_back(pid, token); };
        const std::optional<int> child = platform::spawn_process("/bin/sh", {"-c", script}, options);
        close(output[1]);
        close(third[1]);
        ASSERT_TRUE(child);

        const std::string token_line = read_line(output[0]);
        EXPECT_EQ(read_line(output[0]), "error");
        EXPECT_EQ(read_line(third[0]), "three");
        EXPECT_EQ(read_line(output[0]), "input=");
        EXPECT_EQ(platform::process_group_of(*child) == *child, c.own_group);
        if (c.recorded) {
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0].first, *child);
            EXPECT_EQ(records[0].second.size(), 32u);
            EXPECT_EQ(token_line, "token=" + records[0].second);
            EXPECT_TRUE(platform::process_carries_token(*child, records[0].second));
            EXPECT_FALSE(platform::process_carries_token(*child, std::string(32, '0')));
            EXPECT_FALSE(platform::process_carries_token(getpid(), records[0].second));
        } else {
            EXPECT_EQ(token_line, "token=");
        }
        kill(*child, SIGKILL);
        waitpid(*child, nullptr, 0);
        close(output[0]);
        close(third[0]);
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
