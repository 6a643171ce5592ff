#include "games/game_db_connection.h"

namespace {

// SQLITE_TRANSIENT: SQLite copies the bound text before the call returns.
void (*const kTransient)(void*) = reinterpret_cast<void (*)(void*)>(-1);

// Queries come from several threads, each on a connection of its own: one
// that finds the file locked by another waits this long for its turn
// before it fails (the watch's insert while the game window reads, the
// upload's delete while an address is learned).
constexpr int kBusyTimeoutMs = 5000;

}  // namespace

GameDbConnection::GameDbConnection(const SqliteApi& api, const std::string& path, const std::string& key, Missing missing)
    : m_api(api)
{
    sqlite3* db = nullptr;
    const int flags = kSqliteOpenReadWrite | (missing == Missing::create ? kSqliteOpenCreate : 0);
    const int opened = m_api.open_v2(path.c_str(), &db, flags, nullptr);
    if (opened != kSqliteOk || m_api.key(db, key.data(), static_cast<int>(key.size())) != kSqliteOk) {
        // A failed open still hands back a handle that must be closed.
        m_api.close(db);
        return;
    }
    m_api.busy_timeout(db, kBusyTimeoutMs);
    m_db = db;
}

GameDbConnection::~GameDbConnection()
{
    if (m_db)
        m_api.close(m_db);
}

bool GameDbConnection::bind(sqlite3_stmt* statement, const std::vector<SqlValue>& parameters)
{
    int index = 1;
    for (const SqlValue& value : parameters) {
        int result = kSqliteOk;
        if (const auto* text = std::get_if<std::string>(&value))
            result = m_api.bind_text(statement, index, text->data(), static_cast<int>(text->size()), kTransient);
        else
            result = m_api.bind_int64(statement, index, std::get<int64_t>(value));
        if (result != kSqliteOk)
            return false;
        ++index;
    }
    return true;
}

bool GameDbConnection::run(std::string_view sql, const std::vector<SqlValue>& parameters,
                           const std::function<void(const SqlRow&)>& on_row, std::string& error)
{
    if (!m_db) {
        error = "not open";
        return false;
    }
    sqlite3_stmt* statement = nullptr;
    if (m_api.prepare_v2(m_db, sql.data(), static_cast<int>(sql.size()), &statement, nullptr) != kSqliteOk
        || !bind(statement, parameters)) {
        error = m_api.errmsg(m_db);
        m_api.finalize(statement);
        return false;
    }
    int stepped = kSqliteRow;
    const int columns = m_api.column_count(statement);
    while ((stepped = m_api.step(statement)) == kSqliteRow) {
        SqlRow row;
        for (int column = 0; column < columns; ++column) {
            const unsigned char* text = m_api.column_text(statement, column);
            if (text)
                row.emplace_back(std::string(reinterpret_cast<const char*>(text),
                                             static_cast<size_t>(m_api.column_bytes(statement, column))));
            else
                row.emplace_back(std::nullopt);
        }
        on_row(row);
    }
    if (stepped != kSqliteDone)
        error = m_api.errmsg(m_db);
    m_api.finalize(statement);
    return stepped == kSqliteDone;
}

bool GameDbConnection::exec(const char* sql, std::string& error)
{
    if (!m_db) {
        error = "not open";
        return false;
    }
    char* message = nullptr;
    const int result = m_api.exec(m_db, sql, nullptr, nullptr, &message);
    if (result != kSqliteOk)
        error = message ? message : m_api.errmsg(m_db);
    m_api.free(message);
    return result == kSqliteOk;
}
