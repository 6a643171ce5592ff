// The adapter installer: what it makes and removes, and its exit codes.
#include "netns/ovpn_process.h"

#include "support/temp_program_folder.h"

#include <gtest/gtest.h>

namespace {

TEST(KsvpninstallTest, InstallsAndRemovesTheAdapterAndTellsWhatHappened)
{
    const TempProgramFolder folder;
    folder.copy_from_build("driver");
    folder.write_file("other.inf", "; another adapter\n[Adapter]\nAdapter=kestrunvpn2\n");
    folder.write_file("loopback.inf", "Adapter = lo\n");
    folder.write_file("empty.inf", "; nothing here\n");
    const std::string installer = folder.file("driver/ksvpninstall");
    const std::string inf = folder.file("driver/kestrunvpn.inf");

    struct Step {
        std::vector<std::string> arguments;
        int exit_code;
        bool adapter_after;
    };
    const Step steps[] = {
        {{"remove", "kestrunvpn"}, 0, false},
        {{"install", inf, "kestrunvpn"}, 0, true},
        {{"install", inf, "kestrunvpn"}, 0, true},  // already there
        {{"install", folder.file("other.inf"), "kestrunvpn"}, 2, true},
        {{"install", folder.file("empty.inf"), "kestrunvpn"}, 2, true},
        {{"install", folder.file("missing.inf"), "kestrunvpn"}, 2, true},
        {{"install", folder.file("loopback.inf"), "lo"}, 4, true},
        {{"remove", "lo"}, 4, true},
        {{"install", inf, "../kestrunvpn"}, 1, true},
        {{"install", inf, "a-name-longer-than-sixteen"}, 1, true},
        {{"remove"}, 1, true},
        {{"uninstall", "kestrunvpn"}, 1, true},
        {{}, 1, true},
        {{"remove", "kestrunvpn"}, 0, false},
        {{"remove", "kestrunvpn"}, 0, false},  // already gone
        {{"install", inf, "kestrunvpn"}, 0, true},
    };
    for (const Step& step : steps) {
        std::string command;
        for (const std::string& argument : step.arguments)
            command += argument + " ";
        EXPECT_EQ(run_program(installer, step.arguments), step.exit_code) << command;
        EXPECT_EQ(tun_adapter_exists("kestrunvpn"), step.adapter_after) << command;
    }
    EXPECT_FALSE(tun_adapter_exists("lo"));
}

}  // namespace
