// Custom games: the address rules of the editor and the account's game.ini.
#include "games/custom_games.h"

#include "platform/ini_file.h"
#include "support/temp_program_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Packs four octets with the first one highest, so address(1, 2, 3, 4) is 0x01020304.
constexpr uint32_t address(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    return a << 24 | b << 16 | c << 8 | d;
}

TEST(CustomGameAddresses, ValidationKeepsTheNetworkOfTheAddress)
{
    const struct {
        uint32_t address;
        int result;
        const char* text;
    } cases[] = {
        {0, kAddressEmpty, ""},
        {address(1, 2, 3, 4), kAddressValid, "1.2.3.0"},
        {address(255, 255, 255, 255), kAddressValid, "255.255.255.0"},
        {address(10, 0, 0, 1), kAddressValid, "10.0.0.0"},
    };
    for (const auto& c : cases) {
        std::string text;
        EXPECT_EQ(kzr_game_define_validateIP(c.address, text), c.result) << c.address;
        EXPECT_EQ(text, c.text) << c.address;
    }
}

TEST(CustomGameAddresses, TheListHoldsTheValidFieldsInOrderAndNoEmptyItem)
{
    const struct {
        CustomAddressFields fields;
        const char* list;
    } cases[] = {
        {{address(1, 2, 3, 4), 0, 0, 0}, "1.2.3.0"},
        {{0, address(5, 6, 7, 8), 0, 0}, "5.6.7.0"},
        {{address(1, 2, 3, 4), 0, address(9, 9, 9, 9), address(10, 1, 1, 1)}, "1.2.3.0,9.9.9.0,10.1.1.0"},
        {{0, 0, 0, 0}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(join_custom_addresses(c.fields), c.list);
}

TEST(CustomGameAddresses, AListFillsAtMostFourFieldsAndLeavesTheRestEmpty)
{
    const uint32_t a = address(1, 2, 3, 0), b = address(4, 5, 6, 0), c = address(7, 8, 9, 0),
                   d = address(10, 11, 12, 0);
    const struct {
        const char* list;
        CustomAddressFields fields;
    } cases[] = {
        {"1.2.3.0,4.5.6.0", {a, b, 0, 0}},
        {"1.2.3.0,4.5.6.0,7.8.9.0,10.11.12.0,13.14.15.0", {a, b, c, d}},
        {" 1.2.3.0 , ,4. 5.6.0,", {a, b, 0, 0}},
        {"no address,1.2.3.0", {0, a, 0, 0}},
        {"", {0, 0, 0, 0}},
    };
    for (const auto& test : cases)
        EXPECT_EQ(custom_address_fields(test.list), test.fields) << test.list;
}

class CustomGameFile : public ::testing::Test {
protected:
    // Opens game.ini again on every call, so each check reads what is on disk at that moment.
    platform::IniFile file() const { return platform::IniFile(folder.file("user/alice/game.ini")); }

    TempProgramFolder folder;
};

// "  Battle Game " is trimmed to "Battle Game", both for the section name and for the gameName
// key.
TEST_F(CustomGameFile, AGameIsWrittenUnderItsTrimmedNameInTheAccountsFolder)
{
    ASSERT_TRUE(write_custom_game("alice", {"  Battle Game ", "1.2.3.0,4.5.6.0"}));
    EXPECT_EQ(file().section_names(), std::vector<std::string>{"Battle Game"});
    EXPECT_EQ(file().read_string("Battle Game", "gameName", ""), "Battle Game");
    EXPECT_EQ(file().read_string("Battle Game", "serverips", ""), "1.2.3.0,4.5.6.0");
}

// A section without gameName takes the section's name, and one without serverips gets "". Section
// names in UTF-8 Chinese read back unchanged.
TEST_F(CustomGameFile, GamesAreReadInFileOrderAndAMissingFileHasNone)
{
    EXPECT_TRUE(read_custom_games("alice").empty());
    folder.write_file("user/alice/game.ini", "[新游戏]\ngameName=新游戏\nserverips=1.2.3.0\n[Hand made]\n[Third]\nserverips=7.8.9.0\n");
    const std::vector<Tgame_define> games = read_custom_games("alice");
    ASSERT_EQ(games.size(), 3u);
    EXPECT_EQ(games[0].name, "新游戏");
    EXPECT_EQ(games[0].serverips, "1.2.3.0");
    EXPECT_EQ(games[1].name, "Hand made");
    EXPECT_EQ(games[1].serverips, "");
    EXPECT_EQ(games[2].name, "Third");
}

// The third argument names the game being edited. Renaming "One" to "Uno" removes "One" and adds
// "Uno" after "Two". Writing "uno" over "Uno" then leaves two games, and section "Uno" holds the
// new addresses.
TEST_F(CustomGameFile, ARenameRemovesTheOldSectionAndKeepsTheOtherGames)
{
    ASSERT_TRUE(write_custom_game("alice", {"One", "1.1.1.0"}));
    ASSERT_TRUE(write_custom_game("alice", {"Two", "2.2.2.0"}));
    ASSERT_TRUE(write_custom_game("alice", {"Uno", "3.3.3.0"}, "One"));
    EXPECT_EQ(file().section_names(), (std::vector<std::string>{"Two", "Uno"}));
    EXPECT_EQ(file().read_string("Uno", "serverips", ""), "3.3.3.0");

    // The same name again replaces the game instead of adding a second one.
    ASSERT_TRUE(write_custom_game("alice", {"uno", "4.4.4.0"}, "Uno"));
    EXPECT_EQ(read_custom_games("alice").size(), 2u);
    EXPECT_EQ(file().read_string("Uno", "serverips", ""), "4.4.4.0");

    ASSERT_TRUE(erase_custom_game("alice", "Two"));
    EXPECT_EQ(read_custom_games("alice").size(), 1u);
}

// A name holding ']' or a line break is refused before anything is written. The file stays byte
// for byte the same, so the game "One" that was being renamed still exists.
TEST_F(CustomGameFile, ANameTheFileCannotHoldChangesNothing)
{
    ASSERT_TRUE(write_custom_game("alice", {"One", "1.1.1.0"}));
    const std::string before = folder.read_file("user/alice/game.ini");
    for (const char* name : {"bad]name", "two\nlines"})
        EXPECT_FALSE(write_custom_game("alice", {name, "2.2.2.0"}, "One")) << name;
    EXPECT_EQ(folder.read_file("user/alice/game.ini"), before) << "the edited game is not lost";
}

// An empty name, "..", or a name holding '/' gets an empty path. Every operation then fails or
// returns nothing without writing. The last two checks show that no file was made outside the
// account's folder.
TEST_F(CustomGameFile, AccountNamesThatWouldLeaveTheUserFolderAreRefused)
{
    for (const char* account : {"", "..", "../outside", "a/b"}) {
        EXPECT_EQ(custom_games_path(account), "") << account;
        EXPECT_FALSE(write_custom_game(account, {"One", "1.1.1.0"})) << account;
        EXPECT_FALSE(erase_custom_game(account, "One")) << account;
        EXPECT_TRUE(read_custom_games(account).empty()) << account;
    }
    EXPECT_FALSE(std::filesystem::exists(folder.file("outside")));
    EXPECT_FALSE(std::filesystem::exists(folder.file("game.ini")));
}

}  // namespace
