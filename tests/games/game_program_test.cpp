// The program of a game, per account and per game in user.ini.
#include "games/game_program.h"

#include "core/kzr_global_context.h"
#include "core/settings_files.h"
#include "support/temp_program_folder.h"

#include <gtest/gtest.h>

namespace {

// gtest builds a fresh fixture, and with it a fresh TempProgramFolder, for each test. The tests
// expect user.ini to start out absent.
class GameProgram : public ::testing::Test {
protected:
    TempProgramFolder folder;
};

TEST_F(GameProgram, APathComesBackAsItWasStored)
{
    // Spaces, non-ASCII letters, a trailing blank, quotes and the characters = ; # must all come
    // back unchanged through user.ini.
    const std::string paths[] = {
        "/opt/games/wow/Wow.exe",
        "/home/alice/Games/My Game/bin/game launcher",
        "/home/alice/游戏/魔兽世界/Wow.exe",
        "/opt/games/trailing blank ",
        "/opt/games/\"quoted\"",
        "/opt/games/a=b;c#d",
    };
    for (const std::string& path : paths) {
        // Each save replaces the previous path in the same section, so each read checks the latest
        // path.
        ASSERT_EQ(save_game_program("alice", game_program_section(7), path), GameProgramResult::saved) << path;
        EXPECT_EQ(read_game_program("alice", game_program_section(7)), path);
    }
}

TEST_F(GameProgram, NothingStoredReadsEmpty)
{
    EXPECT_EQ(read_game_program("alice", game_program_section(7)), "");  // no file at all
    ASSERT_EQ(save_game_program("alice", game_program_section(7), "/opt/a"), GameProgramResult::saved);
    // A different game number, a custom section with the same text, and another account each have
    // no entry, even after this save.
    EXPECT_EQ(read_game_program("alice", game_program_section(8)), "");
    EXPECT_EQ(read_game_program("alice", custom_game_program_section("7")), "");
    EXPECT_EQ(read_game_program("bob", game_program_section(7)), "");
}

TEST_F(GameProgram, EachAccountAndEachGameHasItsOwn)
{
    ASSERT_EQ(save_game_program("alice", game_program_section(7), "/opt/a7"), GameProgramResult::saved);
    ASSERT_EQ(save_game_program("alice", game_program_section(8), "/opt/a8"), GameProgramResult::saved);
    // The custom name is saved with blanks around it and is read back below without them, so
    // custom names are expected to be trimmed.
    ASSERT_EQ(save_game_program("alice", custom_game_program_section(" 我的游戏 "), "/opt/mine"), GameProgramResult::saved);
    ASSERT_EQ(save_game_program("bob", game_program_section(7), "/opt/b7"), GameProgramResult::saved);
    // A second save to the same section replaces its value instead of adding a second key.
    ASSERT_EQ(save_game_program("alice", game_program_section(7), "/opt/a7-new"), GameProgramResult::saved);

    EXPECT_EQ(read_game_program("alice", game_program_section(7)), "/opt/a7-new");
    EXPECT_EQ(read_game_program("alice", game_program_section(8)), "/opt/a8");
    EXPECT_EQ(read_game_program("alice", custom_game_program_section("我的游戏")), "/opt/mine");
    EXPECT_EQ(read_game_program("bob", game_program_section(7)), "/opt/b7");
    // The file is expected to hold one section per game in the order they were first saved, with
    // the replaced value in place. The other account's entry is not in this file.
    EXPECT_EQ(folder.read_file("user/alice/user.ini"),
              "[game/7]\ngame.program=/opt/a7-new\n[game/8]\ngame.program=/opt/a8\n"
              "[game/custom/我的游戏]\ngame.program=/opt/mine\n");
}

TEST_F(GameProgram, RefusalsLeaveTheFileAsItWas)
{
    ASSERT_EQ(save_game_program("alice", game_program_section(7), "/opt/a7"), GameProgramResult::saved);
    // This snapshot is taken after a single save, so every refused case is compared with exactly
    // this content.
    const std::string before = folder.read_file("user/alice/user.ini");
    // A path must start with '/'. A leading blank, '~', an empty path, or a path holding a newline
    // or a NUL is refused. The NUL case passes the length 8 so the string is not cut at the NUL. A
    // custom name made only of blanks, or one holding ']', is refused, and so are the account
    // names ".." and any name holding '/'.
    const struct {
        const char* account;
        std::string section;
        std::string path;
        GameProgramResult result;
    } cases[] = {
        {"alice", game_program_section(7), "Wow.exe", GameProgramResult::refused_path},
        {"alice", game_program_section(7), "games/Wow.exe", GameProgramResult::refused_path},
        {"alice", game_program_section(7), "./Wow.exe", GameProgramResult::refused_path},
        {"alice", game_program_section(7), "~/Wow.exe", GameProgramResult::refused_path},
        {"alice", game_program_section(7), " /opt/Wow.exe", GameProgramResult::refused_path},
        {"alice", game_program_section(7), "", GameProgramResult::refused_path},
        {"alice", game_program_section(7), "/opt/a\nb", GameProgramResult::refused_path},
        {"alice", game_program_section(7), std::string("/opt/a\0b", 8), GameProgramResult::refused_path},
        {"alice", custom_game_program_section("  "), "/opt/a", GameProgramResult::refused_game},
        {"alice", custom_game_program_section("a]b"), "/opt/a", GameProgramResult::refused_game},
        {"..", game_program_section(7), "/opt/a", GameProgramResult::refused_account},
        {"a/b", game_program_section(7), "/opt/a", GameProgramResult::refused_account},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(save_game_program(c.account, c.section, c.path), c.result) << c.account << " " << c.section << " " << c.path;
        // Every refusal must leave the file exactly as it was, byte for byte.
        EXPECT_EQ(folder.read_file("user/alice/user.ini"), before) << c.path;
        EXPECT_EQ(read_game_program("alice", game_program_section(7)), "/opt/a7");
    }
}

TEST_F(GameProgram, AHandWrittenRelativePathReadsAsNone)
{
    // A relative path written by hand and an empty value both read as no program, the same as the
    // saves that are refused.
    folder.write_file("user/alice/user.ini", "[game/7]\ngame.program=Wow.exe\n[game/8]\ngame.program=\n");
    EXPECT_EQ(read_game_program("alice", game_program_section(7)), "");
    EXPECT_EQ(read_game_program("alice", game_program_section(8)), "");
}

TEST_F(GameProgram, ErasingForgetsOnlyThatGame)
{
    ASSERT_EQ(save_game_program("alice", game_program_section(7), "/opt/a7"), GameProgramResult::saved);
    ASSERT_EQ(save_game_program("alice", game_program_section(8), "/opt/a8"), GameProgramResult::saved);
    EXPECT_TRUE(erase_game_program("alice", game_program_section(7)));
    // Erasing an entry that is already gone still returns true. False is expected only for a
    // refused account.
    EXPECT_TRUE(erase_game_program("alice", game_program_section(7)));
    EXPECT_EQ(read_game_program("alice", game_program_section(7)), "");
    EXPECT_EQ(read_game_program("alice", game_program_section(8)), "/opt/a8");
    EXPECT_FALSE(erase_game_program("..", game_program_section(8)));
}

TEST_F(GameProgram, ARenamedCustomGameTakesItsProgramAlong)
{
    // The stored path ends in a blank, so each move also checks that the value is carried over
    // unchanged.
    ASSERT_EQ(save_game_program("alice", custom_game_program_section("Old"), "/opt/old game "), GameProgramResult::saved);
    ASSERT_EQ(save_game_program("alice", game_program_section(7), "/opt/a7"), GameProgramResult::saved);
    // Each case starts from where the previous one left the program. After New is moved to NEW,
    // the program is found as "new", so section names compare without regard to case. A target
    // holding ']' is refused and the program stays put. A move from an empty section reports true.
    const struct {
        const char* from;
        const char* to;
        bool moved;
        const char* read_as;
    } cases[] = {
        {"Old", "New", true, "New"},
        {"New", "NEW", true, "new"},   // the same section by another spelling keeps it
        {"NEW", "a]b", false, "New"},  // no section can hold the name: left where it was
        {"nothing here", "Other", true, "New"},
    };
    for (const auto& c : cases) {
        const std::string from = custom_game_program_section(c.from);
        // The target is passed as raw section text, so a name holding ']' reaches
        // move_game_program as written.
        EXPECT_EQ(move_game_program("alice", from, "game/custom/" + std::string(c.to)), c.moved) << c.from << " to " << c.to;
        EXPECT_EQ(read_game_program("alice", custom_game_program_section(c.read_as)), "/opt/old game ") << c.from << " to " << c.to;
    }
    // After all the moves, nothing remains under the first name, the empty move created nothing,
    // and the numbered game is untouched.
    EXPECT_EQ(read_game_program("alice", custom_game_program_section("Old")), "");
    EXPECT_EQ(read_game_program("alice", custom_game_program_section("Other")), "");
    EXPECT_EQ(read_game_program("alice", game_program_section(7)), "/opt/a7");
}

// The account's own keys and the games' programs share the file; saving
// either keeps the other.
TEST_F(GameProgram, TheAccountsKeysAndTheProgramsKeepEachOther)
{
    // The global context must be set up before its fields are written, and it is freed at the end.
    kzr_global_context_init();
    g_context->account = "alice";
    g_context->gameName = "魔兽世界";
    // The account's own keys are saved both before and after the program entry, so each kind of
    // save is checked to keep the other.
    ASSERT_TRUE(save_user_ini("alice"));
    ASSERT_EQ(save_game_program("alice", game_program_section(7), "/opt/a7"), GameProgramResult::saved);
    g_context->gameName = "梦幻西游";
    ASSERT_TRUE(save_user_ini("alice"));
    EXPECT_EQ(read_game_program("alice", game_program_section(7)), "/opt/a7");
    g_context->gameName.clear();
    // The load returns 1 and restores the game name from the last save, while the program entry
    // stays readable.
    EXPECT_EQ(load_user_ini("alice"), 1);
    EXPECT_EQ(g_context->gameName, "梦幻西游");
    kzr_global_context_free();
}

}  // namespace
