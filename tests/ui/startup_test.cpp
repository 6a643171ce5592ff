/*
 * Tests run_program, the program's start-up sequence, through a view that wraps the real Qt start
 * view. The view records every progress text, question, message and window request, answers yes/no
 * from a flag and does not block in a message loop. Each test gets a fresh global context and a
 * temporary folder holding the icp library and the skin pictures. It also gets a log capture and
 * lock and executable names unique to the test process. The tests cover the full ordered run, a
 * missing library, a running copy answered no or yes, a throwing hook and an absent updater.
 */
#include "app/startup.h"

#include "core/kzr_global_context.h"
#include "platform/instance_lock.h"
#include "platform/process.h"
#include "support/log_capture.h"
#include "support/temp_program_folder.h"
#include "support/wait.h"
#include "ui/application_title.h"
#include "ui/qt_startup_view.h"
#include "ui/ui_loading.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace {

// The real splash, with the questions answered and everything recorded.
class RecordingView : public QtStartupView {
public:
    // Records the text, lets the real view show it, then reads the splash's line back.
    // splash_texts therefore proves that each step reached the splash, and it gains nothing while
    // no splash exists.
    void show_progress(const std::string& text) override
    {
        progress.push_back(text);
        QtStartupView::show_progress(text);
        if (splash())
            splash_texts.push_back(splash()->message().toStdString());
    }
    // Records "caption|text" and answers from answer_yes without showing any dialog, so each test
    // decides the running-copy question.
    bool ask_yes_no(const std::string& caption, const std::string& text) override
    {
        questions.push_back(caption + "|" + text);
        return answer_yes;
    }
    // Counts the top-level widgets at the moment of the message. The missing-library test expects
    // 1, meaning the splash is the only window open.
    void inform(const std::string& caption, const std::string& text) override
    {
        messages.push_back(caption + "|" + text);
        windows_at_message = QApplication::topLevelWidgets().size();
    }
    void show_splash() override
    {
        splash_shown = true;
        QtStartupView::show_splash();
    }
    // Window kinds are only recorded in order, and no real window is built. The loop flag shows
    // that start-up reached its end.
    void create_window(AppWindow window) override { windows.push_back(window); }
    void run_message_loop() override { loop_ran = true; }

    bool answer_yes = false;
    bool splash_shown = false;
    bool loop_ran = false;
    // Stays -1 unless inform was called.
    qsizetype windows_at_message = -1;
    std::vector<std::string> progress;
    std::vector<std::string> splash_texts;
    std::vector<std::string> questions;
    std::vector<std::string> messages;
    std::vector<AppWindow> windows;
};

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kzr_global_context_init();
        // Both copies are needed for a full run. Tests that remove the library provoke the
        // missing-file path.
        folder.copy_from_build("libkzr_icp.so");
        folder.copy_from_build("image");
        // The process id keeps the lock and executable names apart between test processes running
        // at once, so only a copy the test itself starts counts as running.
        identity.lock_name = "quillon-test-" + std::to_string(getpid());
        identity.executables = {"qstart-" + std::to_string(getpid())};
    }
    void TearDown() override { kzr_global_context_free(); }

    TempProgramFolder folder;
    LogCapture log;
    ProgramIdentity identity;
    RecordingView view;
};

TEST_F(StartupTest, RunsEveryStepInOrder)
{
    std::vector<std::string> hooks_run;
    StartupHooks hooks;
    // Each hook appends its name, so the test can check that each runs exactly once and in this
    // order.
    hooks.find_local_ip = [&] { hooks_run.push_back("local ip"); };
    hooks.find_lan_ip = [&] { hooks_run.push_back("lan ip"); };
    hooks.init_net_and_server = [&] { hooks_run.push_back("net and server"); };

    EXPECT_EQ(run_program(view, identity, hooks), 0);

    // "Initializing gui main ..." appears twice, 12th and 14th, and the exact comparison requires
    // both occurrences.
    const std::vector<std::string> expected_progress = {
        "Initializing module update.dll ...",
        "Initializing global config ...",
        "Initializing module core.dll ...",
        "Initializing module pptp.dll ...",
        "Initializing module l2tp.dll ...",
        "Initializing module ovpn.dll ...",
        "Initializing module route.dll ...",
        "Initializing module speed.dll ...",
        "Initializing module traffic.dll ...",
        "Initializing module icp.dll ...",
        "Initializing module heart.dll ...",
        "Initializing gui main ...",
        "Initializing gamedefine main ...",
        "Initializing gui main ...",
        "Initializing gui login ...",
        "Initializing gui dial ...",
        "Initializing gui net ...",
        "Initializing gui server ...",
        "Initializing gui about ...",
        "Initializing network server data ...",
        "Initializing game data ...",
    };
    EXPECT_EQ(view.progress, expected_progress);
    EXPECT_EQ(view.splash_texts, expected_progress);  // each one reached the splash's line
    // Nine window requests are expected, main first and settings last.
    EXPECT_EQ(view.windows, (std::vector<AppWindow>{AppWindow::main, AppWindow::game_custom, AppWindow::game, AppWindow::login, AppWindow::dial, AppWindow::local_net, AppWindow::server, AppWindow::about, AppWindow::settings}));
    EXPECT_EQ(hooks_run, (std::vector<std::string>{"local ip", "lan ip", "net and server"}));
    EXPECT_TRUE(view.loop_ran);
    EXPECT_TRUE(view.questions.empty());
    EXPECT_TRUE(view.messages.empty());
    EXPECT_EQ(application_title(), QStringLiteral("Kestrun网游加速器"));
    // Not Qt's display name, which the platform would append to every window's
    // title ("提示 — Kestrun网游加速器"): unset, it is the application's name.
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
    // The splash no longer exists once the run is over.
    EXPECT_EQ(view.splash(), nullptr);

    const Tmodules& modules = g_context->modules;
    // These five modules must still hold handle 1 after the run, unlike icp.
    const std::vector<const Tmodule_common*> ready = {&modules.core, &modules.pptp, &modules.speed, &modules.route,
                                                      &modules.traffic};
    for (const Tmodule_common* entry : ready)
        EXPECT_EQ(entry->handle, 1);
    EXPECT_EQ(modules.icp.handle, 0);  // released at the end of the run

    // The captured log must show the module init steps, then the icp query, then the library's
    // free, in that order.
    EXPECT_TRUE(contains_in_order(log.lines(), {
                                                   {"kzr_modules_init", "Initializing global config ..."},
                                                   {"kzr_modules_init", "Initializing module core.dll ..."},
                                                   {"kzr_modules_init", "Initializing module icp.dll ..."},
                                                   {"kzr_modules_init", "Initializing module heart.dll ..."},
                                                   {"icp start:", "query"},
                                                   {"kzr_icp_load_library", "free"},
                                               }));
}

TEST_F(StartupTest, WithoutTheLineQueryLibraryItStopsWithTheMissingFileMessage)
{
    // Without the library the icp step fails, yet run_program still returns 0.
    std::filesystem::remove(folder.file("libkzr_icp.so"));
    bool hook_ran = false;
    StartupHooks hooks;
    hooks.find_local_ip = [&] { hook_ran = true; };

    EXPECT_EQ(run_program(view, identity, hooks), 0);

    ASSERT_FALSE(view.progress.empty());
    // The icp step was the last progress shown, so nothing after it ran.
    EXPECT_EQ(view.progress.back(), "Initializing module icp.dll ...");
    EXPECT_EQ(view.splash_texts.back(), "Initializing module icp.dll ...");
    EXPECT_EQ(view.messages, (std::vector<std::string>{"提示|程序缺少文件，请重新安装！"}));
    EXPECT_EQ(view.windows_at_message, 1);  // only the splash
    EXPECT_TRUE(view.windows.empty());
    EXPECT_FALSE(view.loop_ran);
    EXPECT_FALSE(hook_ran);
    // Lets deferred deletions run, after which not even the splash remains.
    QCoreApplication::processEvents();
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
}

TEST_F(StartupTest, ARunningCopyAndTheAnswerNoEndsBeforeAnyWindow)
{
    // The test holds the instance lock itself, so run_program sees a running copy.
    platform::InstanceLock running;
    ASSERT_TRUE(running.acquire(identity.lock_name));
    view.answer_yes = false;

    EXPECT_EQ(run_program(view, identity), 0);
    EXPECT_EQ(view.questions,
              (std::vector<std::string>{"提示|检测到已经运行了Kestrun的加速器产品，点击确定将会结束上一次运行的程序"}));
    // Answering no stops start-up before the splash, any progress or loading the core module.
    EXPECT_FALSE(view.splash_shown);
    EXPECT_TRUE(view.progress.empty());
    EXPECT_EQ(g_context->modules.core.handle, 0);
}

TEST_F(StartupTest, ARunningCopyAndTheAnswerYesEndsIt)
{
    // The running copy: a program under this run's executable name, holding the lock.
    const std::string copy = folder.file(identity.executables.front());
    // Copies the helper binary under the identity's executable name and starts it with "wait". A
    // process by that name then runs while the test holds the lock.
    std::filesystem::copy_file(QUILLON_TEST_BIN_DIR "process_helper", copy);
    const auto other = platform::spawn_detached(copy, {"wait"});
    ASSERT_TRUE(other);
    platform::InstanceLock running;
    ASSERT_TRUE(running.acquire(identity.lock_name));
    // Waits until the spawned process runs as the copied path, so the yes answer has something to
    // end.
    ASSERT_TRUE(wait_until([&] { return runs_as(*other, copy); }));
    view.answer_yes = true;

    EXPECT_EQ(run_program(view, identity), 0);
    EXPECT_EQ(view.questions.size(), 1u);
    EXPECT_TRUE(view.loop_ran);
    // After the yes answer the other process must go away; wait_until polls for it.
    EXPECT_TRUE(wait_until([&] { return !runs_as(*other, copy); }));
}

TEST_F(StartupTest, AFailingDataStepIsLoggedAndStartUpGoesOn)
{
    StartupHooks hooks;
    // A throwing data step must only be logged as "init_net, init_server err = " plus the
    // exception text, and the loop still runs.
    hooks.init_net_and_server = [] { throw std::runtime_error("no line list"); };
    EXPECT_EQ(run_program(view, identity, hooks), 0);
    EXPECT_TRUE(view.loop_ran);
    EXPECT_TRUE(contains_in_order(log.lines(), {{"quillon", "init_net, init_server err = no line list"}}));
}

TEST_F(StartupTest, AMissingUpdaterChangesNothing)
{
    // Precondition: the folder has no updater.
    ASSERT_FALSE(std::filesystem::exists(folder.file("update")));
    EXPECT_EQ(run_program(view, identity), 0);
    EXPECT_TRUE(view.loop_ran);
    EXPECT_TRUE(view.messages.empty());
}

}  // namespace
