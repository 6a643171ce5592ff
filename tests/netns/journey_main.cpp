// The main of the journey suite: it runs inside the client's namespace that
// tests/netns/journey.sh built, against a program folder the script seeded
// (JOURNEY_PROGRAM), on Qt's offscreen platform. Each run of this binary is
// one run of the program, so the script starts it once per test.
#include "core/program_settings.h"
#include "platform/program_folder.h"
#include "ui/quit_on_signal.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    QuitOnSignal::hold_signals();
    const char* program = std::getenv("JOURNEY_PROGRAM");
    if (!program) {
        std::fprintf(stderr, "JOURNEY_PROGRAM names no program folder: run this suite through journey.sh\n");
        return 1;
    }
    platform::set_program_folder(std::string(program) + "/");
    open_log_from_settings();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
