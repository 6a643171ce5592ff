// The delivered program, started from a copy of its folder on the offscreen
// platform: it logs the start-up in order and shuts down in order when asked
// to stop.
#include "platform/instance_lock.h"
#include "support/child_process.h"
#include "support/log_capture.h"
#include "support/netns.h"
#include "support/temp_program_folder.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The program runs in a network namespace of its own: whatever it asks the
// service goes nowhere.
std::unique_ptr<ChildProcess> start_program(const std::string& path)
{
    return std::make_unique<ChildProcess>(path, std::vector<std::string>{}, [] {
        std::string error;
        return enter_private_network_namespace(error);
    });
}

bool logged(const std::string& path, const LogLine& line)
{
    const auto lines = LogCapture::read(path);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(ProgramRun, LogsTheStartUpInOrderAndShutsDownInOrder)
{
    // A copy of the program that runs on this machine would hold the instance lock.
    if (platform::InstanceLock::is_held("BB3F20FF-58F0-4268-B9FE-0329F1CDED55"))
        GTEST_SKIP() << "a copy of the program is running on this machine";
    TempProgramFolder folder;
    for (const char* file : {"quillon", "update", "libkzr_icp.so", "libkzr_portal.so", "libdns_to_ip.so", "image"})
        folder.copy_from_build(file);
    folder.write_file("settings.ini", "[debug]\nlog=run.log\n");
    folder.write_file("quillonLog.ini", "left over from the last run");
    const std::string log_path = folder.file("run.log");

    const auto program = start_program(folder.file("quillon"));
    ASSERT_TRUE(program->started());
    const bool started = wait_until([&] { return logged(log_path, {"icp start:", "query"}); }, 60);
    const int exit_code = program->wait_for_exit(30, SIGTERM);
    ASSERT_TRUE(started) << program->output();
    EXPECT_EQ(exit_code, 0) << program->output();

    const auto lines = LogCapture::read(log_path);
    EXPECT_TRUE(contains_in_order(lines, {
                                             {"initialization", "proto_http_new(g_proto_http_obj_login) = true"},
                                             {"initialization", "db_sqlite3_query_new(g_db_query_game) = true"},
                                             {"kzr_modules_init", "Initializing global config ..."},
                                             {"kzr_modules_init", "Initializing module core.dll ..."},
                                             {"kzr_modules_init", "Initializing module pptp.dll ..."},
                                             {"kzr_modules_init", "Initializing module l2tp.dll ..."},
                                             {"kzr_modules_init", "Initializing module ovpn.dll ..."},
                                             {"kzr_modules_init", "Initializing module route.dll ..."},
                                             {"kzr_modules_init", "Initializing module speed.dll ..."},
                                             {"kzr_modules_init", "Initializing module traffic.dll ..."},
                                             {"kzr_modules_init", "Initializing module icp.dll ..."},
                                             {"kzr_modules_init", "Initializing module heart.dll ..."},
                                             {"icp start:", "query"},
                                             {"kzr_icp_load_library", "free"},
                                             {"finalization", "db_sqlite3_query_free(g_db_query_game)"},
                                             {"finalization", "kzr_sqlite3.ks_kzr_library_free = false"},
                                             {"finalization", "proto_http_free(g_proto_http_obj_login)"},
                                         }));
    // The database library's unit comes before the modules, whether or not it found the library.
    const auto database_unit = std::find_if(lines.begin(), lines.end(), [](const LogLine& line) {
        return line.second.starts_with("kzr_sqlite3.ks_kzr_library_load = ");
    });
    ASSERT_NE(database_unit, lines.end());
    EXPECT_EQ(database_unit->first, "initialization");
    EXPECT_LT(database_unit, std::find_if(lines.begin(), lines.end(), [](const LogLine& line) { return line.first == "kzr_modules_init"; }));
    EXPECT_FALSE(std::filesystem::exists(folder.file("quillonLog.ini")));  // deleted at start
}

// A stop request that comes while the program is still starting, before its
// message loop runs, ends it the same orderly way.
TEST(ProgramRun, AStopRequestDuringTheStartUpEndsItInOrder)
{
    if (platform::InstanceLock::is_held("BB3F20FF-58F0-4268-B9FE-0329F1CDED55"))
        GTEST_SKIP() << "a copy of the program is running on this machine";
    struct Case {
        const char* moment;
        LogLine seen;
        int signal;
    };
    const Case cases[] = {
        {"the units are up", {"initialization", "proto_http_new(g_proto_http_obj_login) = true"}, SIGTERM},
        {"the modules start", {"kzr_modules_init", "Initializing global config ..."}, SIGINT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moment);
        TempProgramFolder folder;
        for (const char* file : {"quillon", "update", "libkzr_icp.so", "libkzr_portal.so", "libdns_to_ip.so", "image"})
            folder.copy_from_build(file);
        folder.write_file("settings.ini", "[debug]\nlog=run.log\n");
        const std::string log_path = folder.file("run.log");

        const auto program = start_program(folder.file("quillon"));
        ASSERT_TRUE(program->started());
        // Polled without a pause, so the signal comes as close to the moment as it can.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!logged(log_path, c.seen) && std::chrono::steady_clock::now() < deadline) {
        }
        EXPECT_EQ(program->wait_for_exit(30, c.signal), 0) << program->output();
        EXPECT_TRUE(contains_in_order(LogCapture::read(log_path),
                                      {c.seen, {"finalization", "proto_http_free(g_proto_http_obj_login)"}}));
    }
}

}  // namespace
