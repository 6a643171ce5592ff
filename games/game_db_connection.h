// One connection to the game database, for the length of one query: opened
// on an existing file, keyed, and closed when the object goes. Only a file
// that holds nothing but the learned-address cache is made when missing.
#pragma once

#include "games/sqlite_api.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// A statement parameter: text (bytes as given) or an integer.
using SqlValue = std::variant<std::string, int64_t>;
// A result row: each column as text, nullopt for NULL.
using SqlRow = std::vector<std::optional<std::string>>;

class GameDbConnection {
public:
    enum class Missing {
        fail,    // the shipped database: a missing file is an error
        create,  // the cache's own file: made at its first use
    };

    GameDbConnection(const SqliteApi& api, const std::string& path, const std::string& key, Missing missing = Missing::fail);
    ~GameDbConnection();
    GameDbConnection(const GameDbConnection&) = delete;
    GameDbConnection& operator=(const GameDbConnection&) = delete;

    bool is_open() const { return m_db != nullptr; }

    // Runs one statement with its parameters bound, handing every row to
    // `on_row`. False with `error` set when the statement fails.
    bool run(std::string_view sql, const std::vector<SqlValue>& parameters,
             const std::function<void(const SqlRow&)>& on_row, std::string& error);

    // Runs statements without parameters or rows (transaction control).
    bool exec(const char* sql, std::string& error);

private:
    bool bind(sqlite3_stmt* statement, const std::vector<SqlValue>& parameters);

    const SqliteApi& m_api;
    sqlite3* m_db = nullptr;
};
