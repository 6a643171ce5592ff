/*
 * Opens SQLCipher databases with an optional key, runs UTF-8 SQL after converting it to GBK, and
 * reads query results back as UTF-8 text. write_game_db starts from an empty file and applies the
 * schema before the caller's SQL. run_game_sql changes an existing file, and query_rows collects
 * every row of one query.
 */
#include "game_db_fixture.h"

#include "data/games/game_db_schema.h"
#include "platform/gbk.h"

#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

#include <filesystem>

namespace {

// Returns null if either the open or the keying fails. An empty key skips sqlite3_key, so the file
// is opened unencrypted.
sqlite3* open_keyed(const std::string& path, const std::string& key)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK
        || (!key.empty() && sqlite3_key(db, key.data(), static_cast<int>(key.size())) != SQLITE_OK)) {
        // sqlite3_open can hand back a handle even when it fails, so the handle is closed before
        // giving up.
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

bool exec_gbk(sqlite3* db, const std::string& utf8_sql)
{
    // A failed conversion gives an empty optional, and the function then returns false without
    // running anything.
    const auto sql = platform::utf8_to_gbk(utf8_sql);
    return sql && sqlite3_exec(db, sql->c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

}  // namespace

bool write_game_db(const std::string& path, const std::string& key, const std::string& sql)
{
    // Removing the file first means the schema is applied to an empty database, not on top of an
    // earlier one.
    std::filesystem::remove(path);
    sqlite3* db = open_keyed(path, key);
    // The chain stops at the first failure. The handle is closed in every case, and sqlite3_close
    // accepts null.
    const bool written = db && exec_gbk(db, kGameDbSchema) && exec_gbk(db, sql);
    sqlite3_close(db);
    return written;
}

bool run_game_sql(const std::string& path, const std::string& key, const std::string& sql)
{
    sqlite3* db = open_keyed(path, key);
    const bool done = db && exec_gbk(db, sql);
    sqlite3_close(db);
    return done;
}

std::vector<std::vector<std::string>> query_rows(const std::string& path, const std::string& key, const std::string& sql)
{
    std::vector<std::vector<std::string>> rows;
    sqlite3* db = open_keyed(path, key);
    sqlite3_stmt* statement = nullptr;
    // The query text goes in as given, without the GBK conversion used for executed SQL.
    if (db && sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int column = 0; column < sqlite3_column_count(statement); ++column) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
                // A NULL column becomes the text "NULL". Text that does not convert from GBK is
                // kept as stored.
                row.push_back(text ? platform::gbk_to_utf8(text).value_or(text) : "NULL");
            }
            rows.push_back(std::move(row));
        }
    }
    // Both calls also run when prepare failed, and both accept null.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}
