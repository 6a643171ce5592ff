// The main of the page helper's suite: the helper needs a real X display, so
// the suite starts a virtual one (Xvfb) of its own and runs on it. Where none
// can be started it runs on Qt's offscreen platform, and the tests that need
// the helper say why they skip.
#include <QApplication>

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// Starts a virtual display for the suite and returns its number once it
// takes clients; empty when none can run here. The server ends with the
// suite, after everything of Qt is gone: a display that went first would end
// the suite through Xlib's exit on a lost connection.
std::string start_virtual_display()
{
    int ready[2];
    if (access("/usr/bin/Xvfb", X_OK) != 0 || pipe2(ready, O_CLOEXEC) != 0)
        return {};
    const std::string ready_descriptor = std::to_string(ready[1]);
    const pid_t server = fork();
    if (server == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        fcntl(ready[1], F_SETFD, 0);
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, STDOUT_FILENO);
        dup2(quiet, STDERR_FILENO);
        execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", ready_descriptor.c_str(), "-nolisten", "tcp", "-screen", "0", "1024x768x24",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ready[1]);
    std::string number;
    char digit = 0;
    pollfd readable{ready[0], POLLIN, 0};
    while (server > 0 && poll(&readable, 1, 20000) > 0 && read(ready[0], &digit, 1) == 1 && digit != '\n')
        number += digit;
    close(ready[0]);
    return digit == '\n' && !number.empty() && number.find_first_not_of("0123456789") == std::string::npos ? number : std::string();
}

}  // namespace

// What X11's D-Bus side keeps for the life of the process (as tests/lsan.supp
// has it), for runs without that file.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus\n";
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no display.
    const std::string display = ::testing::GTEST_FLAG(list_tests) ? std::string() : start_virtual_display();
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
