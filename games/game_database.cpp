/*
 * Runs the game database's queries through two global Tdb_query records, one for game.db and one
 * for the learned-address cache. game_database_unit_init must run before any query, and
 * game_database_unit_free deletes both records. Each query goes through run_query. It checks that
 * the SQLite API is bound and opens a GameDbConnection for the record's path and key. For a
 * cache-only file, it then creates the cache table. Finally it runs the statement and hands each
 * row to an appender, which converts the GBK text and decimal fields into a record. Deleting cache
 * rows uses its own connection and one transaction.
 */
#include "games/game_database.h"

#include "core/kzr_log.h"
#include "core/program_settings.h"
#include "games/game_db_connection.h"
#include "games/gbk_field.h"
#include "platform/gbk.h"
#include "platform/program_folder.h"

#include <charconv>
#include <functional>
#include <optional>

Tdb_query* g_db_query_game = nullptr;
Tdb_query* g_db_query_gamecache = nullptr;

namespace {

constexpr const char* kLabel = "db_game";

// instr matches substrings of the type column, so the tag "pf|" selects every platform game,
// "pf|zmr|" ones included.
constexpr const char* kSelectGames = "select id, name, alias, classid, utime, type from kzr_c_game where instr(type, ?1) > 0;";
constexpr const char* kSelectRoutes = "select id, ip, count, utime, gameid from kzr_c_gameroute where gameid = ?1;";
// The rowid is read so that deleting later removes exactly these stored rows.
constexpr const char* kSelectCache = "select rowid, ip, gameid from kzr_c_gameipcache;";
// Exactly the rows that were reported: a copy learned again meanwhile stays.
constexpr const char* kDeleteCacheRow = "delete from kzr_c_gameipcache where rowid = ?1;";
constexpr const char* kInsertCacheRow = "insert into kzr_c_gameipcache (ip, gameid) values (?1, ?2);";
// The cache's own file gets the table game.db has.
constexpr const char* kCreateCache = "create table if not exists kzr_c_gameipcache (ip text not null, gameid integer not null);";

// A whole decimal number; nullopt for NULL, an empty text or anything else.
template <class Number>
std::optional<Number> to_number(const std::optional<std::string>& text)
{
    // from_chars rejects leading blanks, and the end check rejects trailing text: "12a" and " 12"
    // both give nullopt, as does a value out of range.
    Number value{};
    if (!text || text->empty())
        return std::nullopt;
    const auto [end, result] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (result != std::errc() || end != text->data() + text->size())
        return std::nullopt;
    return value;
}

std::optional<std::string> to_text(const std::optional<std::string>& gbk, size_t field_length)
{
    // A NULL column stays nullopt, so the row that holds it is rejected.
    if (!gbk)
        return std::nullopt;
    return gbk_field_utf8(*gbk, field_length);
}

std::optional<Tgame> game_of(const SqlRow& row)
{
    // Column indexes follow the order of the columns in kSelectGames.
    const auto id = to_number<int32_t>(row[0]);
    auto name = to_text(row[1], kGameNameLength);
    auto alias = to_text(row[2], kGameAliasLength);
    auto classid = to_text(row[3], kGameClassIdLength);
    const auto utime = to_number<double>(row[4]);
    if (!id || !name || !alias || !classid || !utime)
        return std::nullopt;
    return Tgame{*id, std::move(*name), std::move(*alias), *utime, std::move(*classid)};
}

std::optional<Tgame_route> route_of(const SqlRow& row)
{
    const auto id = to_number<int32_t>(row[0]);
    auto ip = to_text(row[1], kGameRouteIpLength);
    const auto count = to_number<int32_t>(row[2]);
    const auto utime = to_number<double>(row[3]);
    const auto gameid = to_number<int32_t>(row[4]);
    if (!id || !ip || !count || !utime || !gameid)
        return std::nullopt;
    return Tgame_route{*id, std::move(*ip), *count, *utime, *gameid};
}

std::optional<Tgame_route> cache_entry_of(const SqlRow& row)
{
    const auto row_id = to_number<int64_t>(row[0]);
    auto ip = to_text(row[1], kGameRouteIpLength);
    const auto gameid = to_number<int32_t>(row[2]);
    if (!row_id || !ip || !gameid)
        return std::nullopt;
    // A cache entry fills only ip, gameid and cache_row; its other fields keep their defaults.
    Tgame_route entry;
    entry.ip = std::move(*ip);
    entry.gameid = *gameid;
    entry.cache_row = *row_id;
    return entry;
}

// Appends the converted rows to `list`; a row that does not convert is logged and skipped.
template <class Record>
std::function<void(const SqlRow&)> appender(std::vector<Record>& list, std::optional<Record> (*convert)(const SqlRow&),
                                            const char* table)
{
    // The lambda refers to `list`, so each caller uses the function only within its own query
    // call.
    return [&list, convert, table](const SqlRow& row) {
        if (auto record = convert(row))
            list.push_back(std::move(*record));
        else
            log(kLabel, std::string("row of ") + table + " skipped: a value does not convert");
    };
}

struct Query {
    const char* sql;
    std::vector<SqlValue> parameters;
    const char* error_prefix;  // nullptr: the result alone reports a failure
    bool log_open_error = false;
};

GameDbConnection::Missing when_missing(const Tdb_query& record)
{
    // A cache-only file is created when missing; a missing game.db fails the open instead.
    return record.cache_only ? GameDbConnection::Missing::create : GameDbConnection::Missing::fail;
}

// A cache-only file is made with its table at its first use.
bool prepare(GameDbConnection& connection, const Tdb_query& record, std::string& error)
{
    // The create-if-not-exists statement runs before every query on a cache-only file and changes
    // nothing once the table exists.
    return !record.cache_only || connection.exec(kCreateCache, error);
}

bool run_query(const Tdb_query& record, const Query& query, const std::function<void(const SqlRow&)>& on_row)
{
    const auto api = bound_sqlite_api();
    if (!api) {
        log(kLabel, "the SQLite library is not bound");
        return false;
    }
    GameDbConnection connection(*api, record.path, record.key, when_missing(record));
    if (!connection.is_open()) {
        // Open failures are logged only for queries that ask for it; the route and cache selects
        // fail silently.
        if (query.log_open_error)
            log(kLabel, "open db error, file=" + record.path);
        return false;
    }
    std::string error;
    if (prepare(connection, record, error) && connection.run(query.sql, query.parameters, on_row, error))
        return true;
    if (query.error_prefix)
        log(kLabel, query.error_prefix + error);
    return false;
}

bool delete_rows(GameDbConnection& connection, const std::vector<Tgame_route>& sent, std::string& error)
{
    if (!connection.exec("begin transaction;", error))
        return false;
    for (const Tgame_route& entry : sent) {
        if (!connection.run(
                kDeleteCacheRow, {entry.cache_row}, [](const SqlRow&) {}, error)) {
            std::string ignored;
            // The rollback's own error goes to `ignored`, so `error` keeps the failed delete's
            // message for the log.
            connection.exec("rollback transaction;", ignored);
            return false;
        }
    }
    return connection.exec("commit transaction;", error);
}

}  // namespace

bool db_sqlite3_query_new(Tdb_query*& record, std::string_view path, std::string_view key)
{
    record = new Tdb_query{std::string(path), std::string(key)};
    return true;
}

void db_sqlite3_query_free(Tdb_query*& record)
{
    delete record;
    // Nulling the pointer makes a second free delete nothing.
    record = nullptr;
}

bool db_game_select_game_by_type(const Tdb_query& record, std::string_view tag, std::vector<Tgame>& list)
{
    const auto gbk_tag = platform::utf8_to_gbk(tag);
    // A tag with no GBK form fails without running a query; the tag is bound in GBK to compare
    // with the stored bytes.
    if (!gbk_tag)
        return false;
    return run_query(record, {kSelectGames, {*gbk_tag}, "db_game_select_game_by_type error, msg=", true},
                     appender(list, game_of, "kzr_c_game"));
}

bool db_game_select_gameRoute(const Tdb_query& record, std::vector<Tgame_route>& list, int32_t game_id)
{
    return run_query(record, {kSelectRoutes, {int64_t{game_id}}, "db_game_select_gameRoute error, msg="},
                     appender(list, route_of, "kzr_c_gameroute"));
}

bool db_game_select_gameroutecache(const Tdb_query& record, std::vector<Tgame_route>& list)
{
    return run_query(record, {kSelectCache, {}, nullptr}, appender(list, cache_entry_of, "kzr_c_gameipcache"));
}

bool db_game_insert_gameipcache(const Tdb_query& record, std::string_view ip, int32_t game_id)
{
    return run_query(record, {kInsertCacheRow, {std::string(ip), int64_t{game_id}}, "db_game_insert_gameipcache error, msg=", true},
                     [](const SqlRow&) {});
}

bool db_game_delete_gameipcache(const Tdb_query& record, const std::vector<Tgame_route>& sent)
{
    const auto api = bound_sqlite_api();
    // Unlike run_query, a missing SQLite binding returns false here without a log line.
    if (!api)
        return false;
    GameDbConnection connection(*api, record.path, record.key, when_missing(record));
    std::string error;
    if (connection.is_open() && prepare(connection, record, error) && delete_rows(connection, sent, error))
        return true;
    log(kLabel, "db_game_delete_gameipcache error, msg=" + (connection.is_open() ? error : "open db error"));
    return false;
}

std::string game_database_key()
{
    const std::string key = program_setting("game", "database_key", "");
    // An empty or missing setting falls back to the default key.
    return key.empty() ? kDefaultGameDatabaseKey : key;
}

void game_database_unit_init()
{
    const std::string path = platform::program_path(kGameDatabaseFile);
    const bool created = db_sqlite3_query_new(g_db_query_game, path, game_database_key());
    log("initialization", created ? "db_sqlite3_query_new(g_db_query_game) = true" : "db_sqlite3_query_new(g_db_query_game) = false");
    const std::string cache_path = platform::user_file_path(platform::UserFileKind::data, kGameDatabaseFile);
    db_sqlite3_query_new(g_db_query_gamecache, cache_path, game_database_key());
    // When the user data path equals the program path, both records name game.db and the cache
    // lives in it; otherwise the cache file holds only its table.
    g_db_query_gamecache->cache_only = cache_path != path;
}

void game_database_unit_free()
{
    log("finalization", "db_sqlite3_query_free(g_db_query_game)");
    db_sqlite3_query_free(g_db_query_game);
    db_sqlite3_query_free(g_db_query_gamecache);
}
