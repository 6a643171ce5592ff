/*
 * Tests for loading and saving the version file and the per-account user.ini through the shared
 * g_context, using the ContextTest fixture's folder for paths below the program folder. Loading
 * fills g_context from user/<account>/user.ini and falls back to defaults when the file, a key or
 * a number is missing or bad. Saving writes the same fields back and creates the account folder
 * when needed. A remembered password is stored sealed under user/login.key, and a save replaces
 * that key file when its size or mode is wrong. Account names are checked before any file is read
 * or written.
 */
#include "core/settings_files.h"

#include "context_fixture.h"
#include "core/password_vault.h"
#include "platform/ini_file.h"
#include "support/log_capture.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

namespace {

using SettingsFiles = ContextTest;

TEST_F(SettingsFiles, NoUserFolderAtAllGivesTheDefaults)
{
    // Without a version.ini the loader still reports 1, and the name and type stay at their
    // defaults.
    EXPECT_EQ(load_version_ini(), 1);
    EXPECT_EQ(g_context->versionName, "Quillon v5.62");
    EXPECT_EQ(g_context->versionType, 0);

    // A missing account folder is not an error: the result is 1 and every field below keeps its
    // default value.
    EXPECT_EQ(load_user_ini("alice"), 1);
    const Tglobal_context& c = *g_context;
    EXPECT_EQ(c.account, "");
    EXPECT_FALSE(c.remember);
    EXPECT_TRUE(c.servauto);
    EXPECT_EQ(c.servname, "自动");
    EXPECT_EQ(c.servip, kDefaultNodeAddress);
    EXPECT_EQ(c.servpay, "免费");
    EXPECT_EQ(c.localnet, "自动");
    EXPECT_EQ(c.localnet_1, lnauto);
    EXPECT_TRUE(c.dialAuto);
    EXPECT_EQ(c.dial, 1);
    EXPECT_EQ(c.dialname, "自动");
    EXPECT_EQ(c.servarea, 1);
    EXPECT_EQ(c.gameType, "net|");
    EXPECT_EQ(c.serverGame.gameName, "请选择游戏");
    EXPECT_EQ(c.serverGame.dialName, "自动");
    EXPECT_EQ(c.serverGame.dial, 1);
    EXPECT_EQ(c.servernet.serverName, "自动");
    EXPECT_EQ(c.servernet.localNet, "自动");
    EXPECT_EQ(c.versionType, 0);
    EXPECT_FALSE(c.autologin);

    // Saving into a folder that does not exist yet must create user/alice as well as the file.
    ASSERT_TRUE(save_user_ini("alice"));
    EXPECT_TRUE(std::filesystem::exists(folder.file("user/alice/user.ini")));
}

TEST_F(SettingsFiles, RoundTripKeepsEveryRememberedChoice)
{
    // The nested serverGame and servernet settings are set apart from the top-level dial and
    // localnet ones, so the round trip shows each is stored under its own keys.
    Tglobal_context& c = *g_context;
    c.account = "alice";
    c.servname = "上海电信1";
    c.servid = 17;
    c.servip = "10.1.2.3";
    c.localnet_1 = lncnc;
    c.localnet = "网通";
    c.dial = 3;
    c.dialAuto = false;
    c.gameName = "魔兽世界";
    c.gameId = 42;
    c.serverGame.serverName = "广州";
    c.serverGame.dialAuto = false;
    c.servernet.dialAuto = true;
    c.servernet.localNet_1 = lntel;
    c.autoaccelerate = true;
    c.versionType = 1;
    ASSERT_TRUE(save_user_ini("alice"));

    // Freeing and re-initialising the context discards the values set above, so everything checked
    // below can only have come from the saved file.
    kzr_global_context_free();
    kzr_global_context_init();
    ASSERT_EQ(load_user_ini("alice"), 1);
    EXPECT_EQ(g_context->account, "alice");
    EXPECT_EQ(g_context->servname, "上海电信1");
    EXPECT_EQ(g_context->servid, 17);
    EXPECT_EQ(g_context->servip, "10.1.2.3");
    EXPECT_EQ(g_context->localnet_1, lncnc);
    EXPECT_EQ(g_context->localnet, "网通");
    EXPECT_EQ(g_context->dial, 3);
    EXPECT_FALSE(g_context->dialAuto);
    EXPECT_EQ(g_context->gameName, "魔兽世界");
    EXPECT_EQ(g_context->gameId, 42);
    EXPECT_EQ(g_context->serverGame.serverName, "广州");
    EXPECT_FALSE(g_context->serverGame.dialAuto);
    EXPECT_TRUE(g_context->servernet.dialAuto);
    EXPECT_EQ(g_context->servernet.localNet_1, lntel);
    EXPECT_TRUE(g_context->autoaccelerate);
    EXPECT_EQ(g_context->versionType, 1);
}

TEST_F(SettingsFiles, TheUserFileDecidesTheEditionAndKeysMatchInAnyCase)
{
    // version.ini says edition 0 while the user file says 1; the later user load must win.
    folder.write_file("user/version.ini", "[version]\nversionName=Quillon v5.62\nversionType=0\n");
    // The section is spelled [BOB] and the keys use mixed case, so section and key lookup must
    // both ignore case; "abc" is not a number for the id.
    folder.write_file("user/bob/user.ini",
                      "[BOB]\nLOGIN.VERSION=1\ngame.Name=魔兽世界\nServer.ServId=abc\nserverGame.dialname=PPTP\n");
    load_version_ini();
    ASSERT_EQ(g_context->versionType, 0);
    ASSERT_EQ(load_user_ini("bob"), 1);
    EXPECT_EQ(g_context->versionType, 1);
    EXPECT_EQ(g_context->gameName, "魔兽世界");
    EXPECT_EQ(g_context->servid, 0);  // not a number: the default
    EXPECT_EQ(g_context->serverGame.dialName, "PPTP");

    // The saver's "game.Name" spelling lands on the same key, not a second one.
    ASSERT_TRUE(save_user_ini("bob"));
    // After the save there must still be one section and one game.Name key: the saver reuses the
    // existing [BOB] section and key rather than adding differently cased copies.
    const platform::IniFile saved(folder.file("user/bob/user.ini"));
    const auto keys = saved.key_names("bob");
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "game.Name"), 1);
    EXPECT_EQ(saved.section_names().size(), 1u);
}

TEST_F(SettingsFiles, VersionIniRoundTrip)
{
    g_context->versionType = 1;
    g_context->versionName = "Marsel v2.05";
    ASSERT_TRUE(save_version_ini());
    // The values are changed before the load so the checks can only pass if they come from the
    // file.
    g_context->versionType = 0;
    g_context->versionName.clear();
    load_version_ini();
    EXPECT_EQ(g_context->versionType, 1);
    EXPECT_EQ(g_context->versionName, "Marsel v2.05");
}

TEST_F(SettingsFiles, AccountNamesThatLeaveOrShadowTheUserFolderAreRefused)
{
    // Decoy files that a name escaping or collapsing the account folder would reach; secret.ini is
    // checked afterwards to be unchanged.
    folder.write_file("user/user.ini", "[..]\nlogin.account=escaped\n");
    folder.write_file("secret.ini", "[x]\nlogin.account=escaped\n");
    // Refused: empty and dot names, both path separators, an embedded NUL (the std::string keeps
    // its third byte), and names of files kept in the user folder, in any case, including a
    // temporary-key-file form.
    const std::string refused[] = {"", "..", "../secret", "a/b", "a\\b", std::string("a\0b", 3),
                                   ".", "login.key", "LOGIN.KEY", "version.ini",
                                   "Version.INI", "login.key.Xy12ab", "route.journal"};
    for (const std::string& name : refused) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(is_valid_account_name(name));
        // The account is set beforehand to show that a refused load still resets the context to
        // its defaults instead of leaving old values.
        g_context->account = "kept";
        EXPECT_EQ(load_user_ini(name), 0);
        EXPECT_EQ(g_context->account, "");  // defaults, nothing read
        EXPECT_FALSE(save_user_ini(name));
    }
    EXPECT_EQ(folder.read_file("secret.ini"), "[x]\nlogin.account=escaped\n");
    // A refused save must not leave a temporary file of that name beside the user file.
    EXPECT_FALSE(std::filesystem::exists(folder.file("user/user.ini.XXXXXX")));
    // Names that only resemble the refused ones, non-ASCII names and inner or repeated dots are
    // accepted.
    for (const char* name : {"alice", "张三", "a.b", "...", "login.keys", "version"})
        EXPECT_TRUE(is_valid_account_name(name)) << name;
}

TEST_F(SettingsFiles, ThePasswordIsKeptOnlyWhenRememberedAndNeverInTheClear)
{
    // The password holds '&' and '=', characters with meaning in key=value text, so it must
    // survive the sealing and the file format.
    g_context->password = "s3cret&=pw";
    g_context->remember = false;
    ASSERT_TRUE(save_user_ini("alice"));
    // Not remembered: the password key is written with an empty value.
    EXPECT_NE(folder.read_file("user/alice/user.ini").find("login.password=\n"), std::string::npos);

    g_context->remember = true;
    ASSERT_TRUE(save_user_ini("alice"));
    const std::string file = folder.read_file("user/alice/user.ini");
    // Remembered: the file holds neither the clear text nor an empty value.
    EXPECT_EQ(file.find("s3cret"), std::string::npos);
    EXPECT_EQ(file.find("login.password=\n"), std::string::npos);

    struct stat key {};
    ASSERT_EQ(stat(password_key_path().c_str(), &key), 0);
    // The key file must be readable and writable by its owner only, with no group or other bits.
    EXPECT_EQ(key.st_mode & 0777, 0600u);

    g_context->password.clear();
    load_user_ini("alice");
    EXPECT_EQ(g_context->password, "s3cret&=pw");
}

TEST_F(SettingsFiles, AClearPasswordOfAnOlderFileIsReadAndSealedOnTheNextSave)
{
    // An older file that stores the password in clear text with remember set is read as it stands.
    folder.write_file("user/alice/user.ini", "[alice]\nlogin.password=oldclear\nlogin.remember=1\n");  // remembered
    load_user_ini("alice");
    EXPECT_EQ(g_context->password, "oldclear");
    ASSERT_TRUE(save_user_ini("alice"));
    // The next save seals it, and the reload after that still yields the same password.
    EXPECT_EQ(folder.read_file("user/alice/user.ini").find("oldclear"), std::string::npos);
    load_user_ini("alice");
    EXPECT_EQ(g_context->password, "oldclear");
}

TEST_F(SettingsFiles, ASealedPasswordOpensOnlyForItsAccountAndKey)
{
    g_context->password = "pw";
    g_context->remember = true;
    ASSERT_TRUE(save_user_ini("alice"));
    const std::string sealed = platform::IniFile(folder.file("user/alice/user.ini")).read_string("alice", "login.password", "");
    // The sealed value is bound to its account: opening it as bob yields nothing.
    EXPECT_FALSE(open_password("bob", sealed));  // copied into another account
    std::string tampered = sealed;
    // Flipping the low bit of the third-to-last character must make the opening fail.
    tampered[tampered.size() - 3] ^= 1;
    EXPECT_FALSE(open_password("alice", tampered));

    // Without the key file the load does not fail; the password is just left empty.
    std::filesystem::remove(password_key_path());  // another installation
    load_user_ini("alice");
    EXPECT_EQ(g_context->password, "");
}

// A damaged or exposed key file is replaced on the next save, so remembering
// passwords works again; the new key file is readable by its owner only.
TEST_F(SettingsFiles, AnUnusableKeyFileIsReplacedOnTheNextSave)
{
    // logged is a fragment that one password_vault log line must contain, together with
    // "replaced".
    struct Case {
        const char* name;
        std::string content;
        mode_t mode;
        const char* logged;
    };
    // Wrong lengths (0, 16 and 33 bytes instead of 32) and any group or other permission bit make
    // the key unusable.
    const Case cases[] = {
        {"empty", "", 0600, "0 bytes instead of 32"},
        {"truncated", std::string(16, 'k'), 0600, "16 bytes instead of 32"},
        {"one byte too long", std::string(33, 'k'), 0600, "33 bytes instead of 32"},
        {"readable by others", std::string(32, 'k'), 0644, "open to other users"},
        {"readable by the group", std::string(32, 'k'), 0640, "open to other users"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        folder.write_file("user/login.key", c.content);
        // The mode under test is set after writing, since the file contents alone do not fix the
        // permissions.
        ASSERT_EQ(chmod(password_key_path().c_str(), c.mode), 0);
        // A capture made for each case holds only the lines of this case's save.
        LogCapture log;
        g_context->password = "pw-" + std::string(c.name);
        g_context->remember = true;
        ASSERT_TRUE(save_user_ini("alice"));

        struct stat key {};
        ASSERT_EQ(stat(password_key_path().c_str(), &key), 0);
        EXPECT_EQ(key.st_mode & 0777, 0600u);
        // The replacement is a fresh 32-byte key with owner-only mode and contents that differ
        // from the bad file.
        EXPECT_EQ(key.st_size, 32);
        EXPECT_NE(folder.read_file("user/login.key"), c.content);
        const auto lines = log.lines();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const LogLine& line) {
            return line.first == "password_vault" && line.second.find(c.logged) != std::string::npos
                && line.second.find("replaced") != std::string::npos;
        })) << log.path();

        g_context->password.clear();
        load_user_ini("alice");
        // The password opens after the reload, so it was sealed under the new key and not the old
        // one.
        EXPECT_EQ(g_context->password, "pw-" + std::string(c.name)) << "sealed under the new key";
    }
    // Only the account folder and the key file may remain in user/; a leftover temporary key file
    // would show up here.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder.file("user")))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"alice", "login.key"})) << "no temporary key file left";
}

// A sound key file stays as it is: saves seal under it, and what it sealed
// before still opens.
TEST_F(SettingsFiles, AGoodKeyFileIsKept)
{
    g_context->password = "first";
    g_context->remember = true;
    ASSERT_TRUE(save_user_ini("alice"));
    const std::string key = folder.read_file("user/login.key");
    const std::string sealed = platform::IniFile(folder.file("user/alice/user.ini")).read_string("alice", "login.password", "");
    g_context->password = "second";
    // Saving a second account must leave the key file byte for byte as it was, and alice's earlier
    // sealed value must still open.
    ASSERT_TRUE(save_user_ini("bob"));
    EXPECT_EQ(folder.read_file("user/login.key"), key);
    EXPECT_EQ(open_password("alice", sealed), "first");
}

// A key that others could read still opens what it sealed until the next save replaces it.
TEST_F(SettingsFiles, AnExposedKeyStillOpensItsPasswordsUntilReplaced)
{
    g_context->password = "pw";
    g_context->remember = true;
    ASSERT_TRUE(save_user_ini("alice"));
    // Widening the mode after sealing does not stop the load from opening the password; the key is
    // only replaced on a save.
    ASSERT_EQ(chmod(password_key_path().c_str(), 0644), 0);
    g_context->password.clear();
    load_user_ini("alice");
    EXPECT_EQ(g_context->password, "pw");
}

}  // namespace
