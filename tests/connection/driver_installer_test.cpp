// The adapter driver's installer: started from the program folder with its
// arguments, and waited for up to its limit.
#include "connection/driver_installer.h"
#include "support/temp_program_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// An installer that notes its arguments and then takes `seconds` to end.
void write_installer(const TempProgramFolder& folder, const std::string& seconds)
{
    std::filesystem::create_directories(folder.file("driver"));
    folder.write_file("driver/ksvpninstall",
                      "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/arguments.txt\"\nsleep " + seconds +
                          "\n{ echo done >> \"$(dirname \"$0\")/arguments.txt\"; } 2>/dev/null\n");
    std::filesystem::permissions(folder.file("driver/ksvpninstall"), std::filesystem::perms::owner_all);
}

TEST(DriverInstaller, InstallAndRemoveRunTheInstallerToItsEnd)
{
    struct InstallerCase {
        const char* name;
        bool (*run)();
        std::string arguments;  // relative to the program folder
    };
    const InstallerCase cases[] = {
        {"install", install_adapter_driver, "install\n{folder}driver/kestrunvpn.inf\nkestrunvpn\ndone\n"},
        {"remove", remove_adapter_driver, "remove\nkestrunvpn\ndone\n"},
    };
    for (const InstallerCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempProgramFolder folder;
        write_installer(folder, "0.3");
        ASSERT_TRUE(c.run());
        std::string expected = c.arguments;
        if (const size_t at = expected.find("{folder}"); at != std::string::npos)
            expected.replace(at, 8, folder.path());
        // Waited for: the installer's last line is already there.
        EXPECT_EQ(folder.read_file("driver/arguments.txt"), expected);
    }
}

TEST(DriverInstaller, TheWaitEndsAtItsLimit)
{
    TempProgramFolder folder;
    write_installer(folder, "1");
    ASSERT_TRUE(run_adapter_installer(install_arguments(), std::chrono::milliseconds(200)));
    // Back before the installer ended: it has not written its last line.
    const std::string arguments = folder.read_file("driver/arguments.txt");
    EXPECT_NE(arguments.find("install"), std::string::npos);
    EXPECT_EQ(arguments.find("done"), std::string::npos);
}

TEST(DriverInstaller, AMissingInstallerIsNotWaitedFor)
{
    TempProgramFolder folder;
    EXPECT_FALSE(install_adapter_driver());
}

}  // namespace
