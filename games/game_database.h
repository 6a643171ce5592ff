// The game database game.db beside the program: an SQLCipher file that holds
// the games, their server addresses and a cache of learned addresses. Every
// query opens the file, sets the key, runs and closes, so queries from
// different threads never share a connection.
#pragma once

#include "games/game_records.h"

#include <string>
#include <string_view>
#include <vector>

inline constexpr const char* kGameDatabaseFile = "game.db";
// The key of the shipped file; settings.ini ([game] database_key) may name another.
inline constexpr const char* kDefaultGameDatabaseKey = "C3E9A1D4-27F0-4B6E-91AC-5D08E3F7B2A6";

// Where the database is and how it is opened. It holds no open connection.
struct Tdb_query {
    std::string path;
    std::string key;
    // The file holds only the learned-address cache, and is made, with its
    // table, when first used: the cache of an installed program, whose
    // game.db is not the user's to write.
    bool cache_only = false;
};

extern Tdb_query* g_db_query_game;
// The learned-address cache: game.db itself while the program folder is
// writable (a build tree, the demo), else a file of the same name and key
// in the user's data folder ($XDG_DATA_HOME/quillon) that holds only the cache.
extern Tdb_query* g_db_query_gamecache;

bool db_sqlite3_query_new(Tdb_query*& record, std::string_view path, std::string_view key);
void db_sqlite3_query_free(Tdb_query*& record);

// Each query appends one record per row, in the database's order, and
// returns true when its statement ran (an empty result included). A row
// whose values do not convert is skipped and logged; rows appended before a
// failure stay in the list.

// The games whose type tags contain `tag` ("net|", "pf|zmr|").
bool db_game_select_game_by_type(const Tdb_query& record, std::string_view tag, std::vector<Tgame>& list);
// The server addresses of one game.
bool db_game_select_gameRoute(const Tdb_query& record, std::vector<Tgame_route>& list, int32_t game_id);
// The learned addresses waiting to be reported.
bool db_game_select_gameroutecache(const Tdb_query& record, std::vector<Tgame_route>& list);
// Adds one learned address of a game to the cache.
bool db_game_insert_gameipcache(const Tdb_query& record, std::string_view ip, int32_t game_id);
// Removes exactly the cache rows that were reported (one stored row for each
// entry of `sent`), in one transaction, so rows learned meanwhile stay.
bool db_game_delete_gameipcache(const Tdb_query& record, const std::vector<Tgame_route>& sent);

// The key of the installation's game database.
std::string game_database_key();

// The game database unit: g_db_query_game for game.db in the program folder,
// g_db_query_gamecache for the cache.
void game_database_unit_init();
void game_database_unit_free();
