// Starting a program without a shell and waiting for it.
#include "platform/process.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using Outcome = platform::ProgramRun::Outcome;

// Each case runs through run_program with a limit of 10000, far more than any of these programs
// needs, and checks the outcome, the exit code and the captured standard output together.
TEST(RunProgram, ReportsHowTheProgramEnded)
{
    struct Case {
        std::string program;
        std::vector<std::string> arguments;
        Outcome outcome;
        int exit_code;
        std::string output;
    };
    // The arguments reach the program as given, so "$HOME;" comes back unexpanded, and a bare name
    // is looked up along PATH. A shell killed by signal 9 counts as finished with exit code 128 +
    // 9 = 137. A program that cannot start gives not_started, exit code -1 and no output.
    const Case cases[] = {
        {"/bin/echo", {"one two", "$HOME;", "three"}, Outcome::finished, 0, "one two $HOME; three\n"},
        {"echo", {"found", "along", "the", "PATH"}, Outcome::finished, 0, "found along the PATH\n"},
        {"/bin/sh", {"-c", "printf partial; exit 7"}, Outcome::finished, 7, "partial"},
        {"/bin/sh", {"-c", "kill -KILL $$"}, Outcome::finished, 128 + 9, ""},
        // Standard input is empty, so a program that reads it does not wait.
        {"/bin/cat", {}, Outcome::finished, 0, ""},
        {"/nonexistent/program", {}, Outcome::not_started, -1, ""},
        {"no-such-program-anywhere", {}, Outcome::not_started, -1, ""},
        {"", {}, Outcome::not_started, -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        const platform::ProgramRun run = platform::run_program(c.program, c.arguments, 10000);
        EXPECT_EQ(run.outcome, c.outcome);
        EXPECT_EQ(run.exit_code, c.exit_code);
        EXPECT_EQ(run.output, c.output);
    }
}

// The shell execs sleep, so the process itself still sleeps 5 seconds when the limit of 300 runs
// out; run_program returns timed_out with the output read so far, well before the sleep ends.
TEST(RunProgram, AProgramStillRunningAtTheDeadlineIsLeftRunning)
{
    const auto started = std::chrono::steady_clock::now();
    const platform::ProgramRun run = platform::run_program("/bin/sh", {"-c", "echo early; exec sleep 5"}, 300);
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(run.outcome, Outcome::timed_out);
    EXPECT_EQ(run.output, "early\n");
    EXPECT_LT(waited, std::chrono::seconds(4));
}

TEST(RunProgram, AProgramIsNotWaitedForBeyondItsEndWhenItsOutputStaysOpen)
{
    // The background sleep keeps the output pipe open after the shell has ended.
    const auto started = std::chrono::steady_clock::now();
    // The limit of 3000 is longer than the 2-second check below, so the test passes only if
    // run_program returns when the shell exits, neither at the limit nor when the background sleep
    // finally closes the pipe.
    const platform::ProgramRun run = platform::run_program("/bin/sh", {"-c", "sleep 5 & echo done; exit 4"}, 3000);
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(run.outcome, Outcome::finished);
    EXPECT_EQ(run.exit_code, 4);
    EXPECT_EQ(run.output, "done\n");
    EXPECT_LT(waited, std::chrono::seconds(2));
}

}  // namespace
