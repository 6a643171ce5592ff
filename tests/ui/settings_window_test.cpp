/*
 * Tests the basic-settings dialog Tfui_settings, with the kzr_system library loaded and HOME
 * pointed at a temporary folder. Showing the dialog ticks the autostart box from whether an
 * autostart desktop entry exists, and the other two boxes from g_context. OK writes or removes
 * that entry, updates g_context and saves the three switches under the account's user.ini. Cancel
 * saves nothing.
 */
#include "ui/ui_settings.h"

#include "core/autostart.h"
#include "core/kzr_global_context.h"
#include "core/library_units.h"
#include "platform/ini_file.h"
#include "platform/program_folder.h"
#include "support/scoped_environment.h"
#include "support/temp_program_folder.h"
#include "ui/screenshot.h"

#include <QCheckBox>

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// The window with the delivered kzr_system over a temporary home folder.
class SettingsWindowTest : public ::testing::Test {
protected:
    // The image folder and the library are copied into the temporary folder before loading. An
    // ASSERT here stops the test if the library does not load, so no test runs without it.
    void SetUp() override
    {
        kzr_global_context_init();
        folder.copy_from_build("image");
        folder.copy_from_build("libkzr_system.so");
        fs::create_directories(folder.file("home"));
        ASSERT_TRUE(kzr_system_library().load());
        g_context->account = "alice";
    }
    // The library is unloaded before the context is freed, the reverse of SetUp.
    void TearDown() override
    {
        kzr_system_library().unload();
        kzr_global_context_free();
    }

    std::string entry_text() const { return folder.read_file("home/.config/autostart/quillon.desktop"); }
    bool entry_exists() const { return fs::exists(folder.file("home/.config/autostart/quillon.desktop")); }
    // Writes a minimal entry whose Exec is the bare, unquoted path. The OK test expects the
    // program to write a quoted one.
    void write_entry(const std::string& program) const
    {
        folder.write_file("home/.config/autostart/quillon.desktop", "[Desktop Entry]\nType=Application\nExec=" + program + "\n");
    }
    // Settings are saved per account under user/<account>/user.ini; SetUp sets the account to
    // alice.
    platform::IniFile saved() const { return platform::IniFile(folder.file("user/alice/user.ini")); }

    TempProgramFolder folder;
    // HOME points into the temporary folder and XDG_CONFIG_HOME is given no value, so the entry
    // path these helpers use follows HOME.
    ScopedEnvironment home{"HOME", folder.file("home")};
    ScopedEnvironment config_home{"XDG_CONFIG_HOME", std::nullopt};
};

TEST_F(SettingsWindowTest, ShowingTicksWhatTheEntryAndTheContextSay)
{
    struct Case {
        bool entry;
        bool remembered_autostart;
        bool autologin;
        bool autoaccelerate;
    };
    // The second row remembers autostart in g_context but has no entry. The box stays unticked and
    // g_context->autostart is overwritten to false: only the entry decides. The other two boxes
    // follow g_context.
    const Case cases[] = {
        {true, false, false, true},
        {false, true, true, false},
        {false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.entry << c.autologin << c.autoaccelerate);
        // The configuration folder is cleared on each pass so the previous row's entry does not
        // carry over.
        fs::remove_all(folder.file("home/.config"));
        if (c.entry)
            write_entry("/usr/bin/quillon");
        g_context->autostart = c.remembered_autostart;
        g_context->autologin = c.autologin;
        g_context->autoaccelerate = c.autoaccelerate;
        Tfui_settings window;
        window.show();
        EXPECT_EQ(window.autostart_box()->isChecked(), c.entry);
        EXPECT_EQ(g_context->autostart, c.entry);
        EXPECT_EQ(window.autologin_box()->isChecked(), c.autologin);
        EXPECT_EQ(window.autoaccelerate_box()->isChecked(), c.autoaccelerate);
        EXPECT_EQ(window.windowTitle(), QStringLiteral("基本设置"));
    }
}

TEST_F(SettingsWindowTest, OkWritesTheEntryForThisProgramAndSavesTheSwitches)
{
    Tfui_settings window;
    window.show();
    window.autostart_box()->setChecked(true);
    window.autologin_box()->setChecked(true);
    window.autoaccelerate_box()->click();
    save_screenshot(window, "settings-window.png");
    window.btnOkClick();
    EXPECT_EQ(window.result(), QDialog::Accepted);
    EXPECT_TRUE(g_context->autostart);
    EXPECT_TRUE(g_context->autologin);
    EXPECT_TRUE(g_context->autoaccelerate);
    // The entry must name this running program by its full path, quoted.
    const std::string program = platform::program_folder() + platform::program_file_name();
    EXPECT_NE(entry_text().find("Exec=\"" + program + "\"\n"), std::string::npos) << entry_text();
    EXPECT_TRUE(saved().read_bool("alice", "net.autostart", false));
    EXPECT_TRUE(saved().read_bool("alice", "net.autologin", false));
    EXPECT_TRUE(saved().read_bool("alice", "net.autoaccelerate", false));
}

// An entry that names another path counts as autostart being on. OK keeps it byte for byte and
// saves autostart as true.
TEST_F(SettingsWindowTest, AnEntryOfAnotherInstallationCountsAsSuccessAndStays)
{
    write_entry("/opt/other-copy/quillon");
    const std::string before = entry_text();
    Tfui_settings window;
    window.show();
    ASSERT_TRUE(window.autostart_box()->isChecked());
    window.btnOkClick();
    EXPECT_TRUE(g_context->autostart);
    EXPECT_EQ(entry_text(), before);
    EXPECT_TRUE(saved().read_bool("alice", "net.autostart", false));
}

// Unticking removes the entry even though its Exec names another installation.
TEST_F(SettingsWindowTest, UntickingRemovesTheEntryWhoeverWroteIt)
{
    write_entry("/opt/other-copy/quillon");
    Tfui_settings window;
    window.show();
    window.autostart_box()->setChecked(false);
    window.btnOkClick();
    EXPECT_FALSE(entry_exists());
    EXPECT_FALSE(g_context->autostart);
    EXPECT_FALSE(saved().read_bool("alice", "net.autostart", true));
}

// When writing the entry fails, g_context and the saved file both record autostart as off. The box
// keeps its tick until the dialog is shown again, which re-reads the entry.
TEST_F(SettingsWindowTest, AFailedAutostartIsSavedAsOffAndTheNextShowingTellsTheTruth)
{
    // A file where the configuration folder should be: the entry cannot be written.
    folder.write_file("home/.config", "not a folder");
    Tfui_settings window;
    window.show();
    window.autostart_box()->setChecked(true);
    window.btnOkClick();
    EXPECT_TRUE(window.autostart_box()->isChecked());  // the screen is left as it was
    EXPECT_FALSE(g_context->autostart);
    EXPECT_FALSE(saved().read_bool("alice", "net.autostart", true));

    window.show();
    EXPECT_FALSE(window.autostart_box()->isChecked());
}

// A click on the auto-accelerate box changes g_context at once and Cancel does not undo it.
// Autologin only changes on OK, and Cancel writes neither the entry nor user.ini.
TEST_F(SettingsWindowTest, CancelSavesNothingButKeepsAutoAccelerateInMemory)
{
    g_context->autoaccelerate = false;
    g_context->autologin = false;
    Tfui_settings window;
    window.show();
    window.autostart_box()->setChecked(true);
    window.autologin_box()->setChecked(true);
    window.autoaccelerate_box()->click();
    EXPECT_TRUE(g_context->autoaccelerate);  // at once, before OK
    window.btnCancelClick();
    EXPECT_EQ(window.result(), QDialog::Rejected);
    EXPECT_TRUE(g_context->autoaccelerate);
    EXPECT_FALSE(g_context->autologin);
    EXPECT_FALSE(entry_exists());
    EXPECT_FALSE(fs::exists(folder.file("user/alice/user.ini")));
}

// Without the library an existing entry is not seen, so set_autostart returns
// kAutostartUnavailable, the box starts unticked, and ticking it and pressing OK still leaves
// autostart off.
TEST_F(SettingsWindowTest, WithoutTheLibraryAutostartIsUnavailable)
{
    write_entry("/usr/bin/quillon");
    kzr_system_library().unload();
    EXPECT_FALSE(autostart_present());
    EXPECT_EQ(set_autostart("/usr/bin/quillon"), kAutostartUnavailable);
    Tfui_settings window;
    window.show();
    EXPECT_FALSE(window.autostart_box()->isChecked());
    window.autostart_box()->setChecked(true);
    window.btnOkClick();
    EXPECT_FALSE(g_context->autostart);
}

// set_autostart trims whitespace first. A path that is blank after trimming returns 1 and writes
// nothing. A real path returns 0 and is written quoted, keeping its non-ASCII characters.
TEST_F(SettingsWindowTest, TheWrappersTrimAndSkipABlankPath)
{
    EXPECT_EQ(set_autostart(" \t "), 1);
    EXPECT_FALSE(entry_exists());
    EXPECT_EQ(set_autostart("  /opt/加速器/quillon \n"), 0);
    EXPECT_NE(entry_text().find("Exec=\"/opt/加速器/quillon\"\n"), std::string::npos) << entry_text();
    EXPECT_TRUE(autostart_present());
    remove_autostart();
    EXPECT_FALSE(autostart_present());
}

}  // namespace
