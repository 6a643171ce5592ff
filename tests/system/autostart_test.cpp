// Autostart entries of kzr_system in a temporary home folder.
#include "system/system_fixture.h"

#include "kzr_system.h"
#include "support/wait.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

using AutostartTest = SystemTest;

// Passes the string with its byte length, the form auto_start takes.
int start_with(const std::string& path)
{
    return auto_start(path.c_str(), static_cast<int>(path.size()));
}

TEST_F(AutostartTest, AnEntryIsWrittenThatStartsTheProgram)
{
    // The status is 0 while no entry exists and 1 once one does.
    EXPECT_EQ(check_auto_start_status(), 0);
    EXPECT_EQ(start_with("/opt/quillon/quillon"), KZR_SYSTEM_OK);
    EXPECT_EQ(check_auto_start_status(), 1);
    EXPECT_EQ(folder.read_file("home/.config/autostart/quillon.desktop"),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=quillon\n"
              "Exec=\"/opt/quillon/quillon\"\n"
              "X-GNOME-Autostart-enabled=true\n");
    // Writing the entry leaves no file with a ".new" suffix beside it.
    EXPECT_FALSE(fs::exists(autostart_entry() + ".new"));
}

TEST_F(AutostartTest, TheExecLineKeepsEveryPathWhole)
{
    struct Case {
        std::string path;
        std::string exec;
    };
    const Case cases[] = {
        {"/opt/my apps/quillon", R"(Exec="/opt/my apps/quillon")"},
        {"/opt/a\"b/quillon", R"(Exec="/opt/a\\"b/quillon")"},
        {"/opt/$HOME/`id`/quillon", R"(Exec="/opt/\\$HOME/\\`id\\`/quillon")"},
        {"/opt/back\\slash/quillon", R"(Exec="/opt/back\\\\slash/quillon")"},
        {"/opt/100%u/quillon", R"(Exec=env -- "/opt/100%%u/quillon")"},
        // GBK from the caller, UTF-8 in the entry.
        {"/opt/\xBC\xD3\xCB\xD9\xC6\xF7/quillon", "Exec=\"/opt/加速器/quillon\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // An existing entry is left unchanged, so it must go before each case or the first case's
        // line would stay.
        fs::remove(autostart_entry());
        ASSERT_EQ(start_with(c.path), KZR_SYSTEM_OK);
        // Wrapping the line in line breaks makes the match a whole line of the entry, not part of
        // one.
        EXPECT_NE(folder.read_file("home/.config/autostart/quillon.desktop").find("\n" + c.exec + "\n"), std::string::npos)
            << folder.read_file("home/.config/autostart/quillon.desktop");
    }
}

// GLib's loader reads the entry and starts the program: whatever the path
// holds, the program at that very path runs.
TEST_F(AutostartTest, ADesktopLoaderStartsTheProgramAtItsPath)
{
    const std::string marker = folder.file("started");
    // These folder names hold characters that shell quoting, desktop-entry escaping or field codes
    // give a meaning to, plus one that starts with a dash.
    const std::string folders[] = {"my apps", "a\"b", "$HOME`id`", "back\\slash", "100%u%%", "it's", "a=b", "-dash"};
    for (const std::string& name : folders) {
        SCOPED_TRACE(name);
        const std::string program = folder.file("programs/" + name + "/quillon");
        fs::create_directories(fs::path(program).parent_path());
        // The script writes its own $0, the path it was started by, into the marker file, so the
        // test sees exactly which file ran.
        folder.write_file("programs/" + name + "/quillon", "#!/bin/sh\nprintf '%s' \"$0\" > '" + marker + "'\n");
        // owner_all gives the owner read, write and execute, so the launcher can run the script.
        fs::permissions(program, fs::perms::owner_all);
        fs::remove(autostart_entry());
        fs::remove(marker);
        ASSERT_EQ(start_with(program), KZR_SYSTEM_OK);
        // gio launch reads the entry through GLib's desktop-entry loader, which parses Exec the
        // way a desktop session would.
        const std::string launch = "gio launch '" + autostart_entry() + "'";
        ASSERT_EQ(std::system(launch.c_str()), 0) << folder.read_file("home/.config/autostart/quillon.desktop");
        // The launch does not wait for the program, so the marker is polled for up to 5 seconds
        // until it holds exactly this path.
        EXPECT_TRUE(wait_until([&] { return fs::exists(marker) && folder.read_file("started") == program; }, 5))
            << folder.read_file("home/.config/autostart/quillon.desktop");
    }
}

TEST_F(AutostartTest, AnExistingEntryStaysAsItIs)
{
    const std::string other = "[Desktop Entry]\nType=Application\nExec=/usr/local/other-copy/quillon\n";
    folder.write_file("home/.config/autostart/quillon.desktop", other);
    EXPECT_EQ(start_with("/opt/quillon/quillon"), KZR_SYSTEM_OK);
    EXPECT_EQ(folder.read_file("home/.config/autostart/quillon.desktop"), other);
    // The status is 1 even though the entry names another program.
    EXPECT_EQ(check_auto_start_status(), 1);
}

TEST_F(AutostartTest, OnlyTheGivenBytesUpToAZeroAreThePath)
{
    const char path[] = "/opt/quillon/quillon-and-more";
    // "/opt/quillon/quillon" is 20 bytes, so a length of 20 leaves out "-and-more".
    EXPECT_EQ(auto_start(path, 20), KZR_SYSTEM_OK);
    EXPECT_NE(folder.read_file("home/.config/autostart/quillon.desktop").find("Exec=\"/opt/quillon/quillon\"\n"),
              std::string::npos);

    fs::remove(autostart_entry());
    // The literal is 15 bytes long, with a zero at index 6. The path stops at that zero, so only
    // "/opt/q" is used, although the length counts further.
    EXPECT_EQ(auto_start("/opt/q\0trailing", 15), KZR_SYSTEM_OK);
    EXPECT_NE(folder.read_file("home/.config/autostart/quillon.desktop").find("Exec=\"/opt/q\"\n"), std::string::npos);
}

TEST_F(AutostartTest, BadArgumentsWriteNothing)
{
    struct Case {
        const char* path;
        int length;
        int expected;
    };
    // A null path, zero length or negative length fails as a parameter error. Each of the rest is
    // a path the entry cannot hold, and it fails as a write error with no file left behind.
    // "\0/opt" is empty once cut at its zero. The line-break case is 12 + 1 + 11 = 24 bytes.
    const Case cases[] = {
        {nullptr, 10, KZR_SYSTEM_PARAM},
        {"/opt/quillon/quillon", 0, KZR_SYSTEM_PARAM},
        {"/opt/quillon/quillon", -4, KZR_SYSTEM_PARAM},
        // A line break would add lines of its own to the entry.
        {"/opt/quillon\nHidden=true", 24, KZR_SYSTEM_REGISTRY_WRITE},
        {"/opt/\xFF\xFF/quillon", 15, KZR_SYSTEM_REGISTRY_WRITE},
        {"\0/opt", 5, KZR_SYSTEM_REGISTRY_WRITE},
        // '%' needs env, which would take "a=b%" for a variable.
        {"/opt/a=b%/quillon", 17, KZR_SYSTEM_REGISTRY_WRITE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(auto_start(c.path, c.length), c.expected);
        EXPECT_FALSE(fs::exists(autostart_entry()));
        EXPECT_EQ(check_auto_start_status(), 0);
    }
}

TEST_F(AutostartTest, AFolderThatCannotBeMadeFailsToOpen)
{
    // A regular file named .config stops the autostart folder from being made. Deleting still
    // succeeds afterwards, since there is no entry.
    folder.write_file("home/.config", "a file where the configuration folder should be");
    EXPECT_EQ(start_with("/opt/quillon/quillon"), KZR_SYSTEM_REGISTRY_OPEN);
    EXPECT_EQ(check_auto_start_status(), 0);
    EXPECT_EQ(delete_auto_start(), KZR_SYSTEM_OK);
}

TEST_F(AutostartTest, TheXdgConfigurationFolderComesFirst)
{
    // With XDG_CONFIG_HOME set, the entry goes under it instead of home/.config, and status and
    // deletion look there too.
    const ScopedEnvironment config("XDG_CONFIG_HOME", folder.file("config"));
    EXPECT_EQ(start_with("/opt/quillon/quillon"), KZR_SYSTEM_OK);
    EXPECT_TRUE(fs::exists(folder.file("config/autostart/quillon.desktop")));
    EXPECT_FALSE(fs::exists(autostart_entry()));
    EXPECT_EQ(check_auto_start_status(), 1);
    EXPECT_EQ(delete_auto_start(), KZR_SYSTEM_OK);
    EXPECT_FALSE(fs::exists(folder.file("config/autostart/quillon.desktop")));
}

TEST_F(AutostartTest, DeletingRemovesTheEntryWhoeverWroteIt)
{
    EXPECT_EQ(delete_auto_start(), KZR_SYSTEM_OK);  // none there

    // The entry goes even though it names another program, while other .desktop files in the
    // folder stay.
    folder.write_file("home/.config/autostart/quillon.desktop", "[Desktop Entry]\nExec=/elsewhere/quillon\n");
    folder.write_file("home/.config/autostart/other.desktop", "[Desktop Entry]\nExec=/usr/bin/other\n");
    EXPECT_EQ(delete_auto_start(), KZR_SYSTEM_OK);
    EXPECT_FALSE(fs::exists(autostart_entry()));
    EXPECT_TRUE(fs::exists(folder.file("home/.config/autostart/other.desktop")));
    EXPECT_EQ(check_auto_start_status(), 0);
}

TEST_F(AutostartTest, AFailedDeletionReportsTheSystemsError)
{
    // A directory in the entry's place cannot be removed as a file. The call returns the errno,
    // EISDIR, instead of a KZR_SYSTEM code.
    fs::create_directories(autostart_entry());
    EXPECT_EQ(delete_auto_start(), EISDIR);
    EXPECT_TRUE(fs::exists(autostart_entry()));
}

}  // namespace
