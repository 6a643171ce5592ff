/*
 * Tests ending processes by name, using copies of one helper program placed in several subfolders
 * of a temporary folder. Every copy is named after the test process's id. Children are started
 * with fork and execv, and each must appear in /proc under its own path before anything is ended.
 * They are reaped with waitpid, so a SIGKILL can be told apart from a normal exit. Some checks
 * call kill_process_by_name directly; others have a helper copy do the ending, so that the
 * caller's own fate can be observed.
 */
#include "core/process_end.h"

#include "platform/process.h"
#include "support/temp_program_folder.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Copies of one small program under one name, started from different folders.
class KillProcessTest : public ::testing::Test {
protected:
    std::string install(const std::string& subfolder)
    {
        // The name includes this process's id, so copies started by concurrent test runs never
        // share a name.
        const std::string path = folder.path() + subfolder + "/" + name;
        fs::create_directories(folder.path() + subfolder);
        fs::copy_file(QUILLON_TEST_BIN_DIR "process_helper", path);
        return path;
    }

    // The argument strings are taken by value, so the pointers in argv stay valid in the child
    // after fork. If execv fails, _exit(127) ends the child without running the parent's exit
    // handlers.
    static pid_t start(const std::string& program, std::vector<std::string> arguments)
    {
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        return child;
    }

    // The exit status, or -1 when the child does not end within five seconds.
    static int wait_for(pid_t child, bool* killed = nullptr)
    {
        int status = 0;
        if (!wait_until([&] { return waitpid(child, &status, WNOHANG) == child; }))
            return -1;
        if (killed)
            *killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        // A child killed by a signal reports 0 here, so callers tell a kill apart by the killed
        // flag.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 0;
    }

    // Waits until /proc shows the child under its own executable.
    static void wait_until_listed(pid_t child, const std::string& path)
    {
        EXPECT_TRUE(wait_until([&] { return runs_as(child, path); })) << child << " never ran as " << path;
    }

    TempProgramFolder folder;
    const std::string name = "qkill-" + std::to_string(getpid());
};

TEST_F(KillProcessTest, EndsSameNamedProcessesFromEveryFolderButNeverTheCaller)
{
    const std::string first = install("one");
    const std::string second = install("two");
    const std::string caller = install("three");
    const pid_t a = start(first, {"wait"});
    const pid_t b = start(second, {"wait"});
    wait_until_listed(a, first);
    wait_until_listed(b, second);

    // The caller has the same name; it ends the others and lives to report.
    const pid_t killer = start(caller, {"kill", "QKILL-" + std::to_string(getpid())});
    EXPECT_EQ(wait_for(killer), 10);
    bool a_killed = false;
    bool b_killed = false;
    EXPECT_EQ(wait_for(a, &a_killed), 0);
    EXPECT_EQ(wait_for(b, &b_killed), 0);
    EXPECT_TRUE(a_killed);
    EXPECT_TRUE(b_killed);
}

TEST_F(KillProcessTest, AFullPathEndsOnlyThatCopy)
{
    const std::string first = install("one");
    const std::string second = install("two");
    const pid_t a = start(first, {"wait"});
    const pid_t b = start(second, {"wait"});
    wait_until_listed(a, first);
    wait_until_listed(b, second);

    // A full path matches only that executable, so the copy in the other folder keeps running.
    EXPECT_TRUE(kill_process_by_name(first, platform::own_process_id()));
    bool a_killed = false;
    wait_for(a, &a_killed);
    EXPECT_TRUE(a_killed);
    int status = 0;
    EXPECT_EQ(waitpid(b, &status, WNOHANG), 0);  // still running
    // The surviving copy is ended and reaped here so it doesn't outlive the test.
    kill(b, SIGKILL);
    waitpid(b, nullptr, 0);
}

TEST_F(KillProcessTest, EndingEveryProcessOfTheNameIncludesTheCaller)
{
    const std::string other = install("one");
    const std::string caller = install("two");
    const pid_t a = start(other, {"wait"});
    wait_until_listed(a, other);

    // The "end" mode ends every process of the name, the caller included. The test expects it to
    // end itself with exit code 0 rather than by SIGKILL.
    const pid_t ender = start(caller, {"end", name});
    bool ender_killed = true;
    EXPECT_EQ(wait_for(ender, &ender_killed), 0);  // ended itself, exit code 0
    EXPECT_FALSE(ender_killed);
    bool a_killed = false;
    wait_for(a, &a_killed);
    EXPECT_TRUE(a_killed);
}

// This is global because the hook is a capture-less lambda; the forked child inherits the value
// set just before fork.
std::string g_end_marker;

TEST_F(KillProcessTest, EndingTheProgramDoesTheWorkSetForItFirst)
{
    g_end_marker = folder.file("ended");
    const pid_t program = fork();
    // The forked child ends through end_every_process_named even though no process has that name.
    // It must run the hook first, which writes the marker file the parent reads.
    if (program == 0) {
        set_before_program_end([] { std::ofstream(g_end_marker) << "put back"; });
        end_every_process_named("no-such-program-" + name);
    }
    EXPECT_EQ(wait_for(program), 0);
    EXPECT_EQ(folder.read_file("ended"), "put back");
}

TEST_F(KillProcessTest, NothingToEndGivesFalse)
{
    // With no process of that name, the result is false.
    EXPECT_FALSE(kill_process_by_name("no-such-program-" + name, platform::own_process_id()));
}

}  // namespace
