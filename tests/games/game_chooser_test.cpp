// What the game window lists and what its choice sets, without widgets.
#include "games/game_chooser.h"
#include "games/sqlite_api.h"

#include "core/kzr_global_context.h"
#include "core/library_units.h"
#include "games/game_database.h"
#include "games/game_db_fixture.h"
#include "platform/ini_file.h"
#include "support/log_capture.h"
#include "support/temp_program_folder.h"

#include <gtest/gtest.h>

namespace {

// Keeps the captions in row order, so the tests compare both the contents and the order of a list.
std::vector<std::string> captions(const std::vector<GameListRow>& rows)
{
    std::vector<std::string> texts;
    for (const GameListRow& row : rows)
        texts.push_back(row.caption);
    return texts;
}

class GameChooserTest : public ::testing::Test {
protected:
    // game.db must exist before game_database_unit_init, which points the global query record at
    // the program folder's game.db. TearDown undoes these steps in reverse order.
    void SetUp() override
    {
        kzr_global_context_init();
        ASSERT_TRUE(ks_kzr_library_load());
        ASSERT_TRUE(write_game_db(folder.file("game.db"), kDefaultGameDatabaseKey, kSampleGames));
        game_database_unit_init();
    }
    void TearDown() override
    {
        game_database_unit_free();
        ks_kzr_library_free();
        kzr_global_context_free();
    }

    // Lists a category and discards the page it returns, for tests that need only the rows.
    std::vector<GameListRow> show(GameChooser& chooser, const std::string& tag)
    {
        std::vector<GameListRow> rows;
        chooser.choose_category(tag, rows);
        return rows;
    }

    TempProgramFolder folder;
};

// Without login.ini the chooser starts at category "net|" and game 1. The [GAME] keys gametype and
// gameid override both.
TEST_F(GameChooserTest, TheRememberedCategoryAndGameComeFromLoginIni)
{
    const GameChooser defaults;
    EXPECT_EQ(defaults.category(), "net|");
    EXPECT_EQ(defaults.remembered_id(), 1);

    folder.write_file("login.ini", "[userlist]\nalice=alice\n[GAME]\ngametype=pf|hf|\ngameid=5\n");
    const GameChooser remembered;
    EXPECT_EQ(remembered.category(), "pf|hf|");
    EXPECT_EQ(remembered.remembered_id(), 5);
}

// One chooser serves every case, so each choose_category replaces the previous list. Only "zdy|"
// sets g_context->gameIsdefine. "pf|mq|" matches no sample game and lists nothing.
TEST_F(GameChooserTest, EachCategoryShowsItsPageAndItsGames)
{
    const struct {
        const char* tag;
        GamePage page;
        bool custom;
        std::vector<std::string> games;
    } cases[] = {
        {"net|", GamePage::letters, false, {"魔兽世界", "mario kart", "梦幻西游"}},
        {"web|", GamePage::letters, false, {"摩尔庄园"}},
        {"pf|", GamePage::platform, false, {"DotA", "红色警戒2"}},
        {"pf|xcd|", GamePage::platform, false, {"DotA"}},
        {"pf|mq|", GamePage::platform, false, {}},
        {"zdy|", GamePage::custom, true, {}},
    };
    GameChooser chooser;
    for (const auto& c : cases) {
        std::vector<GameListRow> rows;
        EXPECT_EQ(chooser.choose_category(c.tag, rows), c.page) << c.tag;
        EXPECT_EQ(g_context->gameIsdefine, c.custom) << c.tag;
        EXPECT_EQ(captions(rows), c.games) << c.tag;
        EXPECT_EQ(chooser.games().size(), c.games.size()) << c.tag;
    }
}

// A tab number is the letter minus '@', so 'A' is 1 and 'M' is 13. Tab 0 shows every listed game.
// All three sample games fall under 'M' and none under 'S', 'K' or 'Z'.
TEST_F(GameChooserTest, LetterTabsMatchTheFirstLetterOfTheNameOrOfItsInitials)
{
    GameChooser chooser;
    const std::vector<std::string> shown = captions(show(chooser, "net|"));
    ASSERT_EQ(shown.size(), 3u);
    const struct {
        int tab;
        std::vector<std::string> games;
    } cases[] = {
        {0, {"魔兽世界", "mario kart", "梦幻西游"}},
        {'M' - '@', {"魔兽世界", "mario kart", "梦幻西游"}},
        {'S' - '@', {}},
        {'K' - '@', {}},
        {'Z' - '@', {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(captions(chooser.letter_rows(c.tab)), c.games) << c.tab;
}

// Matching ignores case and also checks initials: "mssj" finds 魔兽世界, and so does "s". A search of
// only blanks restores the shown order, but a blank before a word is kept, so " kart" matches
// while " mario" does not.
TEST_F(GameChooserTest, SearchFindsNamesInAnyCaseAndPinyinInitials)
{
    GameChooser chooser;
    const std::vector<std::string> shown = captions(show(chooser, "net|"));
    ASSERT_EQ(shown.size(), 3u);
    const struct {
        const char* text;
        std::vector<std::string> games;
    } cases[] = {
        {"mssj", {"魔兽世界"}},
        {"MHx", {"梦幻西游"}},
        {"KART", {"mario kart"}},
        {"世界", {"魔兽世界"}},
        {"s", {"魔兽世界"}},
        // As typed: the blank counts.
        {" kart", {"mario kart"}},
        {" mario", {}},
        // A cleared search brings the list back in the order it was shown.
        {"", shown},
        {"   ", shown},
        {"zz", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(captions(chooser.search_rows(c.text)), c.games) << '"' << c.text << '"';
    const auto found = chooser.search_rows("mssj");
    ASSERT_EQ(found.size(), 1u);
    // A database row's subitems are its id and the category it was listed under.
    EXPECT_EQ(found[0].subitems, (std::vector<std::string>{"1", "net|"}));
}

// Choosing stores the game's id and name in g_context. The remembered category becomes the game's
// own classid "pf|zmr|", not the "pf|" it was listed under, and both values are written to
// login.ini. An index equal to the row count is refused.
TEST_F(GameChooserTest, ChoosingADatabaseGameRemembersItAndItsCategory)
{
    GameChooser chooser;
    const auto rows = show(chooser, "pf|");
    ASSERT_EQ(rows[0].caption, "DotA");
    ASSERT_TRUE(chooser.choose(rows[0].index));
    EXPECT_EQ(g_context->gameId, 4);
    EXPECT_EQ(g_context->gameName, "DotA");
    EXPECT_EQ(chooser.category(), "pf|zmr|");
    EXPECT_EQ(chooser.remembered_id(), 4);
    const platform::IniFile settings(folder.file("login.ini"));
    EXPECT_EQ(settings.read_string("game", "gameType", ""), "pf|zmr|");
    EXPECT_EQ(settings.read_int("game", "gameId", 0), 4);
    EXPECT_FALSE(chooser.choose(rows.size())) << "an index past the list";
}

// Custom games are listed in reverse file order, and each row's index points back to the game's
// place in the file ("Second" has index 1). The subitem label reads "IP 地址" in the category list
// but "IP地址" in search rows. Choosing a custom game fills gameName and gameServIPs only.
TEST_F(GameChooserTest, TheUsersOwnGamesAreListedLastFirstAndChosenByTheirAddresses)
{
    g_context->account = "alice";
    g_context->gameId = 9;
    folder.write_file("user/alice/game.ini", "[First]\nserverips=1.2.3.0\n[Second]\nserverips=4.5.6.0,7.8.9.0\n");
    GameChooser chooser;
    const auto rows = show(chooser, "zdy|");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (GameListRow{"Second", {"IP 地址", "4.5.6.0,7.8.9.0"}, 1}));
    EXPECT_EQ(rows[1], (GameListRow{"First", {"IP 地址", "1.2.3.0"}, 0}));
    EXPECT_EQ(chooser.search_rows("")[0], (GameListRow{"Second", {"IP地址", "4.5.6.0,7.8.9.0"}, 1}));
    EXPECT_EQ(captions(chooser.search_rows("fir")), std::vector<std::string>{"First"});

    ASSERT_TRUE(chooser.choose(rows[0].index));
    EXPECT_EQ(g_context->gameName, "Second");
    EXPECT_EQ(g_context->gameServIPs, "4.5.6.0,7.8.9.0");
    EXPECT_EQ(g_context->gameId, 9) << "a custom game leaves the database game alone";
}

// Database rows map to "game/<id>" and custom rows to "game/custom/<name>". An index past the
// current list gives "".
TEST_F(GameChooserTest, EachRowsProgramIsKeptInItsGamesOwnSection)
{
    g_context->account = "alice";
    folder.write_file("user/alice/game.ini", "[First]\nserverips=1.2.3.0\n[Second]\nserverips=4.5.6.0\n");
    GameChooser chooser;
    const auto database = show(chooser, "pf|");
    ASSERT_EQ(database.size(), 2u);
    EXPECT_EQ(chooser.program_section(database[0].index), "game/4");  // DotA
    EXPECT_EQ(chooser.program_section(database[1].index), "game/5");  // 红色警戒2
    EXPECT_EQ(chooser.program_section(database.size()), "");

    const auto custom = show(chooser, "zdy|");
    ASSERT_EQ(custom.size(), 2u);
    EXPECT_EQ(chooser.program_section(custom[0].index), "game/custom/Second");
    EXPECT_EQ(chooser.program_section(custom[1].index), "game/custom/First");
    EXPECT_EQ(chooser.program_section(custom.size()), "");
}

// The record's key is changed after init, so the query fails to open the file. The list is empty
// and the failure is logged with the category.
TEST_F(GameChooserTest, AFailedQueryLeavesTheListEmptyAndSaysWhy)
{
    g_db_query_game->key = "wrong";
    LogCapture log;
    GameChooser chooser;
    EXPECT_TRUE(show(chooser, "net|").empty());
    EXPECT_TRUE(contains_in_order(log.lines(),
                                  {{"kzr_game", "no server data, db_game_select_game_by_type = false!, servertype=net|"}}));
}

}  // namespace
