// The main of the page helper's suite: the helper needs a real X display, so
// the suite starts a virtual one (Xvfb) of its own and runs on it. Where none
// can be started it runs on Qt's offscreen platform, and the tests that need
// the helper say why they skip.
#include "support/child_process.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>
#include <unistd.h>

namespace {

// The display's number as Xvfb prints it once it accepts clients; empty when
// it cannot run here.
std::string start_virtual_display(std::unique_ptr<ChildProcess>& server)
{
    if (access("/usr/bin/Xvfb", X_OK) != 0)
        return {};
    server = std::make_unique<ChildProcess>("/usr/bin/Xvfb", std::vector<std::string>{"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1024x768x24"});
    if (!server->started() || !server->wait_until_ready([&] { return server->output().find('\n') != std::string::npos; }, 20))
        return {};
    const std::string output = server->output();
    const std::string number = output.substr(0, output.find('\n'));
    return number.find_first_not_of("0123456789") == std::string::npos && !number.empty() ? number : std::string();
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    std::unique_ptr<ChildProcess> display_server;
    const std::string display = start_virtual_display(display_server);
    if (display.empty()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    } else {
        qputenv("DISPLAY", QByteArray(":") + display.c_str());
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    // As root the engine refuses its sandbox, as the program's own start says.
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // The page helpers the suite starts load the web engine, which is built
    // without the sanitizer: it frees with sizes the sanitizer's operator
    // delete takes for mismatches, and keeps what it allocates to the end.
    // The suite checks what the helper does, not the engine's memory.
    QByteArray sanitizer = qgetenv("ASAN_OPTIONS");
    qputenv("ASAN_OPTIONS", sanitizer + (sanitizer.isEmpty() ? "" : ":") + "new_delete_type_mismatch=0:detect_leaks=0");
    int result = 0;
    {
        QApplication application(argc, argv);
        result = RUN_ALL_TESTS();
    }
    return result;
}
