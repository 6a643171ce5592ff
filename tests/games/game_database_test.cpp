// The game database over SQLCipher bound at run time: keys, the four
// queries, row conversion, the cache removal, and the shipped game.db.
#include "games/game_database.h"
#include "games/game_db_connection.h"
#include "games/sqlite_api.h"

#include "core/library_units.h"
#include "games/game_db_fixture.h"
#include "support/log_capture.h"
#include "support/temp_program_folder.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

namespace {

constexpr const char* kKey = kDefaultGameDatabaseKey;

// Columns of kzr_c_game are id, name, alias, classid, utime and type. DotA's type "pf|zmr|pf|xcd|"
// lists it under two categories. The third route's 22-character address exercises the cut to 16.
constexpr const char* kGames = R"sql(
insert into kzr_c_game values (1, '魔兽世界', 'WOW', 'net|', 1.5, 'net|');
insert into kzr_c_game values (2, 'DotA', 'DotA', 'pf|zmr|', 2, 'pf|zmr|pf|xcd|');
insert into kzr_c_game values (3, '红色警戒2', 'RA2', 'pf|hf|', 3, 'pf|hf|');
insert into kzr_c_game values (4, '摩尔庄园', 'Mole', 'web|', 4, 'web|');
insert into kzr_c_gameroute values (1, '192.0.2.1', 5, 1.5, 1);
insert into kzr_c_gameroute values (2, '192.0.2.2', 6, 2.5, 1);
insert into kzr_c_gameroute values (3, '198.51.100.200.example', 0, 0, 2);
)sql";

// Each test gets a freshly written file, and record pairs that file's path with the key.
class GameDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ks_kzr_library_load());
        ASSERT_TRUE(write_game_db(path, kKey, kGames));
        record = {path, kKey};
    }
    void TearDown() override { ks_kzr_library_free(); }

    // Returns the ids in query order. A failed query is recorded as a test failure but still
    // returns, with an empty list.
    std::vector<int32_t> ids_of_type(const std::string& tag)
    {
        std::vector<Tgame> games;
        EXPECT_TRUE(db_game_select_game_by_type(record, tag, games)) << tag;
        std::vector<int32_t> ids;
        for (const Tgame& game : games)
            ids.push_back(game.id);
        return ids;
    }

    TempProgramFolder folder;
    // Members are initialised in declaration order, so folder exists before path is taken from it.
    std::string path = folder.file("game.db");
    Tdb_query record;
};

// A wrong key is refused and logs "file is encrypted or is not a database". A missing path logs an
// open error and must not leave a new empty file behind. The log check also fixes the order of
// these two messages.
TEST_F(GameDatabaseTest, TheRightKeyOpensTheFileAndAWrongKeyOrAMissingFileIsRefused)
{
    std::vector<Tgame> games;
    EXPECT_TRUE(db_game_select_game_by_type(record, "net|", games));
    ASSERT_EQ(games.size(), 1u);
    EXPECT_EQ(games[0].name, "魔兽世界");
    EXPECT_EQ(games[0].alias, "WOW");
    EXPECT_EQ(games[0].classid, "net|");
    EXPECT_DOUBLE_EQ(games[0].utime, 1.5);

    LogCapture log;
    games.clear();
    const Tdb_query wrong_key{path, "00000000-0000-0000-0000-000000000000"};
    EXPECT_FALSE(db_game_select_game_by_type(wrong_key, "net|", games));
    EXPECT_TRUE(games.empty());

    const Tdb_query missing{folder.file("absent.db"), kKey};
    EXPECT_FALSE(db_game_select_game_by_type(missing, "net|", games));
    EXPECT_FALSE(std::filesystem::exists(missing.path)) << "a query must never create the file";
    EXPECT_TRUE(contains_in_order(log.lines(), {{"db_game", "db_game_select_game_by_type error, msg=file is encrypted or is not a database"}, {"db_game", "open db error, file=" + missing.path}}));
}

// A tag matches any game whose type contains it: "pf|" finds DotA (type "pf|zmr|pf|xcd|") and
// 红色警戒2 ("pf|hf|"). The tag holding SQL matches nothing, and the table is still readable
// afterwards.
TEST_F(GameDatabaseTest, AGameIsListedUnderEveryCategoryItsTypeContains)
{
    const std::map<std::string, std::vector<int32_t>> cases{
        {"pf|", {2, 3}},
        {"pf|zmr|", {2}},
        {"pf|xcd|", {2}},
        {"pf|hf|", {3}},
        {"net|", {1}},
        {"web|", {4}},
        {"pf|mq|", {}},
        {"'; drop table kzr_c_game; --", {}},
    };
    for (const auto& [tag, ids] : cases)
        EXPECT_EQ(ids_of_type(tag), ids) << tag;
    EXPECT_EQ(ids_of_type("net|"), std::vector<int32_t>{1}) << "the table survives a tag holding SQL";
}

// Route 3's address "198.51.100.200.example" reads back as its first 16 characters,
// "198.51.100.200.e". Game 3 has no routes, and the query still succeeds.
TEST_F(GameDatabaseTest, RoutesOfAGameWithTheirValuesAndAddressesCutToSixteenCharacters)
{
    std::vector<Tgame_route> routes;
    ASSERT_TRUE(db_game_select_gameRoute(record, routes, 1));
    ASSERT_EQ(routes.size(), 2u);
    EXPECT_EQ(routes[1].id, 2);
    EXPECT_EQ(routes[1].ip, "192.0.2.2");
    EXPECT_EQ(routes[1].count, 6);
    EXPECT_DOUBLE_EQ(routes[1].utime, 2.5);
    EXPECT_EQ(routes[1].gameid, 1);

    routes.clear();
    ASSERT_TRUE(db_game_select_gameRoute(record, routes, 2));
    ASSERT_EQ(routes.size(), 1u);
    EXPECT_EQ(routes[0].ip, "198.51.100.200.e");

    routes.clear();
    EXPECT_TRUE(db_game_select_gameRoute(record, routes, 3)) << "a game without routes is no failure";
    EXPECT_TRUE(routes.empty());
}

// Of the six rows, four fail conversion: id '7x', an empty utime, bytes 78 C4, and a NULL name.
// Each is logged once and skipped, while rows 1 and 11 are still returned.
TEST_F(GameDatabaseTest, RowsWhoseValuesDoNotConvertAreSkippedAndLoggedAndTheOthersKept)
{
    // Column types are whatever the file holds, so the table may hold anything.
    // 'x' and the lone GBK lead byte C4 are no GBK text.
    ASSERT_TRUE(run_game_sql(path, kKey, R"sql(
drop table kzr_c_game;
create table kzr_c_game (id, name, alias, classid, utime, type);
insert into kzr_c_game values (1, '魔兽世界', 'WOW', 'net|', 1.5, 'net|');
insert into kzr_c_game values ('7x', 'bad id', 'a', 'net|', 1, 'net|');
insert into kzr_c_game values (8, 'no time', 'a', 'net|', '', 'net|');
insert into kzr_c_game values (9, cast(x'78C4' as text), 'a', 'net|', 1, 'net|');
insert into kzr_c_game values (10, null, 'a', 'net|', 1, 'net|');
insert into kzr_c_game values (11, 'Mario Kart', 'MK', 'net|', 1, 'net|');
)sql"));
    LogCapture log;
    EXPECT_EQ(ids_of_type("net|"), (std::vector<int32_t>{1, 11}));
    size_t skipped = 0;
    for (const LogLine& line : log.lines())
        skipped += line == LogLine{"db_game", "row of kzr_c_game skipped: a value does not convert"};
    EXPECT_EQ(skipped, 4u) << "bad id, empty time, no GBK, NULL name";
}

// In the source each 魔 is 3 UTF-8 bytes; in GBK it is 2. The name field holds 64 GBK bytes, so 40
// 魔 are cut to 32 (96 UTF-8 bytes). With a leading "a", 32 characters would need 65 bytes, so the
// cut stops at 31.
TEST_F(GameDatabaseTest, LongNamesAreCutToTheFieldWithoutSplittingACharacter)
{
    std::string chinese;
    for (int i = 0; i < 40; ++i)
        chinese += "魔";
    ASSERT_TRUE(run_game_sql(path, kKey,
                             "insert into kzr_c_game values (20, '" + chinese + "', 'a', 'net|', 1, 'net|');"
                                                                                "insert into kzr_c_game values (21, 'a"
                                 + chinese + "', 'a', 'net|', 1, 'net|');"));
    std::vector<Tgame> games;
    ASSERT_TRUE(db_game_select_game_by_type(record, "net|", games));
    ASSERT_EQ(games.size(), 3u);
    EXPECT_EQ(games[1].name, chinese.substr(0, 32 * 3)) << "64 GBK bytes are 32 characters";
    EXPECT_EQ(games[2].name, "a" + chinese.substr(0, 31 * 3)) << "the 64th byte would split a character";
}

TEST_F(GameDatabaseTest, TheCacheKeepsRowsThatWereNotSentAndEmptyingItTwiceSucceeds)
{
    ASSERT_TRUE(run_game_sql(path, kKey, "insert into kzr_c_gameipcache values ('203.0.113.5', 1);"
                                         "insert into kzr_c_gameipcache values ('203.0.113.6', 2);"));
    std::vector<Tgame_route> sent;
    ASSERT_TRUE(db_game_select_gameroutecache(record, sent));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].ip, "203.0.113.5");
    EXPECT_EQ(sent[0].gameid, 1);
    EXPECT_EQ(sent[0].id, 0);
    EXPECT_EQ(sent[0].count, 0);

    // Learned while the upload was on its way: a new address and the first one again.
    ASSERT_TRUE(run_game_sql(path, kKey, "insert into kzr_c_gameipcache values ('203.0.113.7', 3);"
                                         "insert into kzr_c_gameipcache values ('203.0.113.5', 1);"));
    EXPECT_TRUE(db_game_delete_gameipcache(record, sent));
    EXPECT_EQ(query_rows(path, kKey, "select ip, gameid from kzr_c_gameipcache order by ip"),
              (std::vector<std::vector<std::string>>{{"203.0.113.5", "1"}, {"203.0.113.7", "3"}}));

    std::vector<Tgame_route> rest;
    ASSERT_TRUE(db_game_select_gameroutecache(record, rest));
    EXPECT_TRUE(db_game_delete_gameipcache(record, rest));
    EXPECT_TRUE(db_game_delete_gameipcache(record, rest));
    EXPECT_TRUE(query_rows(path, kKey, "select ip from kzr_c_gameipcache").empty());
}

// The stored address is 20 bytes but is read as 16. The delete still removes that row although the
// sent ip holds only the shortened text.
TEST_F(GameDatabaseTest, AnAddressCutToFitIsStillDeletedOnceSent)
{
    const std::string long_address = "2001:db8:0:0:0:0:0:1";  // 20 bytes, cut to 16 when read
    ASSERT_TRUE(run_game_sql(path, kKey, "insert into kzr_c_gameipcache values ('" + long_address + "', 4);"));
    std::vector<Tgame_route> sent;
    ASSERT_TRUE(db_game_select_gameroutecache(record, sent));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].ip, long_address.substr(0, 16));
    EXPECT_TRUE(db_game_delete_gameipcache(record, sent));
    EXPECT_TRUE(query_rows(path, kKey, "select ip from kzr_c_gameipcache").empty());
}

// Learned addresses go into the shipped file's cache where the program
// folder is writable, and into a file of their own, made at the first use,
// where it is not; either way the upload reads them back and removes them.
TEST_F(GameDatabaseTest, ALearnedAddressIsCachedInTheShippedFileOrInAFileOfItsOwn)
{
    // The own-file case uses a fresh folder under TempDir. The third Tdb_query field chooses
    // between the shipped file and that separate file, which the first insert creates.
    const std::string own_file = testing::TempDir() + "learned/game.db";
    std::filesystem::remove_all(testing::TempDir() + "learned");
    std::filesystem::create_directories(testing::TempDir() + "learned");
    const struct {
        const char* name;
        Tdb_query cache;
    } cases[] = {
        {"the shipped file", {path, kKey, false}},
        {"a file of its own", {own_file, kKey, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Tgame_route> none;
        // Reading the cache before any insert succeeds with no rows, even for the separate file
        // that does not exist yet.
        ASSERT_TRUE(db_game_select_gameroutecache(c.cache, none));
        EXPECT_TRUE(none.empty());
        ASSERT_TRUE(db_game_insert_gameipcache(c.cache, "203.0.113.9", 45));
        ASSERT_TRUE(db_game_insert_gameipcache(c.cache, "198.51.100.30", 7));
        EXPECT_EQ(query_rows(c.cache.path, kKey, "select ip, gameid from kzr_c_gameipcache order by rowid"),
                  (std::vector<std::vector<std::string>>{{"203.0.113.9", "45"}, {"198.51.100.30", "7"}}));
        std::vector<Tgame_route> sent;
        ASSERT_TRUE(db_game_select_gameroutecache(c.cache, sent));
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_TRUE(db_game_delete_gameipcache(c.cache, sent));
        EXPECT_TRUE(query_rows(c.cache.path, kKey, "select ip from kzr_c_gameipcache").empty());
    }
    // The file of its own is keyed like game.db: without the key it does not read.
    EXPECT_TRUE(query_rows(own_file, "", "select ip from kzr_c_gameipcache").empty());
    // The games stay where they are.
    std::vector<Tgame> games;
    EXPECT_TRUE(db_game_select_game_by_type(record, "net|", games));
    EXPECT_FALSE(games.empty());
}

// Another thread's query holds the file: a learned address waits for its
// turn instead of being lost.
TEST_F(GameDatabaseTest, AnInsertWaitsWhileAnotherConnectionHoldsTheFile)
{
    // holder takes an exclusive transaction on game.db, and another thread commits it after 300
    // ms. The insert must wait out the lock and then succeed. join runs before the rows are
    // checked.
    const auto api = bound_sqlite_api();
    ASSERT_TRUE(api);
    GameDbConnection holder(*api, path, kKey);
    std::string error;
    ASSERT_TRUE(holder.exec("begin exclusive transaction;", error)) << error;
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::string ignored;
        holder.exec("commit transaction;", ignored);
    });
    EXPECT_TRUE(db_game_insert_gameipcache(record, "203.0.113.9", 45));
    release.join();
    EXPECT_EQ(query_rows(path, kKey, "select ip, gameid from kzr_c_gameipcache"), (std::vector<std::vector<std::string>>{{"203.0.113.9", "45"}}));
}

// Three inserts fail: a shipped path in a missing folder, a separate cache whose parent folders
// are missing, and a wrong key. The test's game.db gets no row, and only the first open error is
// checked in the log.
TEST_F(GameDatabaseTest, ACacheThatCannotBeWrittenReportsIt)
{
    LogCapture log;
    const Tdb_query missing_shipped{testing::TempDir() + "no-such-folder/game.db", kKey, false};
    const Tdb_query unmakeable{testing::TempDir() + "no-such-folder/cache/game.db", kKey, true};
    EXPECT_FALSE(db_game_insert_gameipcache(missing_shipped, "203.0.113.9", 45));
    EXPECT_FALSE(db_game_insert_gameipcache(unmakeable, "203.0.113.9", 45));
    EXPECT_FALSE(db_game_insert_gameipcache({path, "wrong key", false}, "203.0.113.9", 45));
    EXPECT_TRUE(query_rows(path, kKey, "select ip from kzr_c_gameipcache").empty());
    EXPECT_TRUE(contains_in_order(log.lines(), {{"db_game", "open db error, file=" + missing_shipped.path}}));
}

// With the library unbound, each query returns false and logs that SQLite is not bound.
TEST_F(GameDatabaseTest, WithoutTheLibraryEveryQueryFailsCleanly)
{
    ks_kzr_library_free();
    LogCapture log;
    std::vector<Tgame> games;
    std::vector<Tgame_route> routes;
    EXPECT_FALSE(db_game_select_game_by_type(record, "net|", games));
    EXPECT_FALSE(db_game_select_gameRoute(record, routes, 1));
    EXPECT_FALSE(db_game_select_gameroutecache(record, routes));
    EXPECT_FALSE(db_game_delete_gameipcache(record, routes));
    EXPECT_TRUE(contains_in_order(log.lines(), {{"db_game", "the SQLite library is not bound"}}));
}

// Each case uses a fresh folder. Without settings, or with an empty database_key, the default key
// is used. Both records name game.db in the program folder, and after unit free both global
// pointers are null. Exactly one line is logged at initialisation and one at finalisation.
TEST(GameDatabaseUnit, TheRecordNamesGameDbBesideTheProgramAndTheKeyOfTheSettings)
{
    const struct {
        const char* settings;
        const char* key;
    } cases[] = {
        {nullptr, kDefaultGameDatabaseKey},
        {"[game]\ndatabase_key=\n", kDefaultGameDatabaseKey},
        {"[game]\ndatabase_key=another key\n", "another key"},
    };
    for (const auto& c : cases) {
        TempProgramFolder folder;
        if (c.settings)
            folder.write_file("settings.ini", c.settings);
        LogCapture log;
        game_database_unit_init();
        ASSERT_NE(g_db_query_game, nullptr);
        EXPECT_EQ(g_db_query_game->path, folder.file("game.db"));
        EXPECT_EQ(g_db_query_game->key, c.key);
        // A writable program folder keeps the cache in game.db itself.
        ASSERT_NE(g_db_query_gamecache, nullptr);
        EXPECT_EQ(g_db_query_gamecache->path, folder.file("game.db"));
        EXPECT_EQ(g_db_query_gamecache->key, c.key);
        EXPECT_FALSE(g_db_query_gamecache->cache_only);
        game_database_unit_free();
        EXPECT_EQ(g_db_query_game, nullptr);
        EXPECT_EQ(g_db_query_gamecache, nullptr);
        EXPECT_EQ(log.lines(), (std::vector<LogLine>{{"initialization", "db_sqlite3_query_new(g_db_query_game) = true"}, {"finalization", "db_sqlite3_query_free(g_db_query_game)"}}));
    }
}

// The committed sources of the shipped file: each game's operators, and each
// operator's networks.
std::vector<std::vector<std::string>> source_lines(const std::string& name)
{
    // Blank lines and lines starting with '#' are skipped, and fields are split on tabs. getline
    // drops a final empty field, so a line ending in a tab gets an empty field added: "3\tRA2\t"
    // gives "3", "RA2", "".
    std::ifstream in(std::string(QUILLON_SOURCE_DIR) + "data/games/" + name);
    std::vector<std::vector<std::string>> lines;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line.front() == '#')
            continue;
        std::vector<std::string> fields;
        std::stringstream stream(line);
        for (std::string field; std::getline(stream, field, '\t');)
            fields.push_back(field);
        if (line.back() == '\t')
            fields.emplace_back();
        lines.push_back(fields);
    }
    return lines;
}

// game id -> the networks its operators announce, each once.
std::map<std::string, std::set<std::string>> expected_game_networks()
{
    // networks.tsv gives an operator name in column 0 and a network in column 1. games.tsv gives
    // the game id in column 0 and a comma-separated operator list in column 5. An unknown operator
    // name adds nothing, and a game with no known operator maps to an empty set.
    std::map<std::string, std::set<std::string>> per_operator;
    for (const auto& line : source_lines("networks.tsv"))
        per_operator[line.at(0)].insert(line.at(1));
    std::map<std::string, std::set<std::string>> per_game;
    for (const auto& line : source_lines("games.tsv")) {
        std::set<std::string>& networks = per_game[line.at(0)];
        std::stringstream operators(line.at(5));
        for (std::string name; std::getline(operators, name, ',');)
            networks.insert(per_operator[name].begin(), per_operator[name].end());
    }
    return per_game;
}

bool is_public_network_address(const std::string& dotted)
{
    in_addr address{};
    if (inet_pton(AF_INET, dotted.c_str(), &address) != 1)
        return false;
    const uint32_t host = ntohl(address.s_addr);
    const uint32_t network = host & 0xFFFFFF00u;
    const bool documentation = network == 0xC0000200u || network == 0xC6336400u || network == 0xCB007100u;
    const bool private_or_local = (host >> 24) == 10 || (host >> 24) == 127 || (host >> 24) == 0 || (host & 0xFFF00000u) == 0xAC100000u
        || (host & 0xFFFF0000u) == 0xC0A80000u || host >= 0xE0000000u;
    return (host & 0xFFu) == 0 && !documentation && !private_or_local;
}

// Checks the shipped game.db copied from the build. No game may appear under two of the three
// top-level tags, and each needs an alias. Every stored route must be a public /24 and appear once
// per game. Each game's stored networks must equal the set built from the TSV sources, and the
// cache starts empty.
TEST(ShippedGameDatabase, OpensWithTheDefaultKeyAndRoutesEachGameToItsOperatorsNetworks)
{
    TempProgramFolder folder;
    folder.copy_from_build("game.db");
    ASSERT_TRUE(ks_kzr_library_load());
    const Tdb_query shipped{folder.file("game.db"), kDefaultGameDatabaseKey};
    std::set<int32_t> ids;
    std::map<std::string, size_t> per_category;
    for (const char* tag : {"net|", "web|", "pf|"}) {
        std::vector<Tgame> games;
        ASSERT_TRUE(db_game_select_game_by_type(shipped, tag, games));
        per_category[tag] = games.size();
        for (const Tgame& game : games) {
            EXPECT_TRUE(ids.insert(game.id).second) << game.name << " is in two top-level categories";
            EXPECT_FALSE(game.alias.empty()) << game.name;
        }
    }
    EXPECT_GE(ids.size(), 200u);
    EXPECT_GT(per_category["web|"], 0u);
    EXPECT_GT(per_category["pf|"], 0u);

    // World of Warcraft: the networks of its two operators, through the query the route policy uses.
    std::vector<Tgame_route> routes;
    ASSERT_TRUE(db_game_select_gameRoute(shipped, routes, 1));
    EXPECT_GT(routes.size(), 100u);

    // Every address of every game, read in one pass.
    std::map<std::string, std::set<std::string>> stored;
    // query_rows returns text, so row[0] is the game id as a string, matching the TSV keys in
    // expected.
    for (const auto& row : query_rows(shipped.path, shipped.key, "select gameid, ip from kzr_c_gameroute")) {
        EXPECT_TRUE(is_public_network_address(row[1])) << row[1];
        EXPECT_TRUE(stored[row[0]].insert(row[1]).second) << row[1] << " twice for game " << row[0];
    }
    const auto expected = expected_game_networks();
    // The TSV game count is compared with the ids found under the three top-level tags.
    ASSERT_EQ(expected.size(), ids.size()) << "games.tsv and the database list the same games";
    size_t without_operator = 0;
    for (const auto& [id, networks] : expected) {
        EXPECT_EQ(stored[id], networks) << "game " << id;
        without_operator += networks.empty() ? 1 : 0;
    }
    // At least one game has no networks, but not every game.
    EXPECT_GT(without_operator, 0u) << "games of unknown operators stay out of the route table";
    EXPECT_LT(without_operator, ids.size());

    std::vector<Tgame_route> cache;
    ASSERT_TRUE(db_game_select_gameroutecache(shipped, cache));
    EXPECT_TRUE(cache.empty());
    ks_kzr_library_free();
}

}  // namespace
