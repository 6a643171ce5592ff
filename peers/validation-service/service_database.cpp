#include "peers/validation-service/service_database.h"

#include <sqlite3.h>

#include <optional>

namespace validation {
namespace {

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS accounts (
    name TEXT PRIMARY KEY NOT NULL,
    password_hash TEXT NOT NULL,
    type INTEGER NOT NULL,
    expires TEXT NOT NULL,
    trial INTEGER NOT NULL,
    end_text TEXT NOT NULL,
    end_bind_text TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS game_routes (
    id INTEGER PRIMARY KEY,
    ip TEXT NOT NULL,
    gameid INTEGER NOT NULL,
    reporter TEXT NOT NULL,
    received TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS game_routes_by_reporter ON game_routes (reporter, received);
)sql";

// A prepared statement that finalises itself.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr); }
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return m_statement != nullptr; }
    void bind(int index, std::string_view text)
    {
        sqlite3_bind_text(m_statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    void bind(int index, int value) { sqlite3_bind_int(m_statement, index, value); }
    int step() { return sqlite3_step(m_statement); }
    std::string text(int column) const
    {
        const auto* value = sqlite3_column_text(m_statement, column);
        return value ? reinterpret_cast<const char*>(value) : "";
    }
    int integer(int column) const { return sqlite3_column_int(m_statement, column); }

private:
    sqlite3_stmt* m_statement = nullptr;
};

bool execute(sqlite3* db, const char* sql, std::string& error)
{
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    error = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    return false;
}

// Runs `work` inside one transaction; rolls back when it fails.
template <class Work>
bool in_transaction(sqlite3* db, std::string& error, Work work)
{
    if (!execute(db, "BEGIN IMMEDIATE", error))
        return false;
    if (!work()) {
        error = sqlite3_errmsg(db);
        std::string ignored;
        execute(db, "ROLLBACK", ignored);
        return false;
    }
    return execute(db, "COMMIT", error);
}

bool insert_or_update(sqlite3* db, const Account& account)
{
    Statement statement(db, R"sql(
        INSERT INTO accounts (name, password_hash, type, expires, trial, end_text, end_bind_text)
        VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)
        ON CONFLICT (name) DO UPDATE SET
            password_hash = excluded.password_hash, type = excluded.type, expires = excluded.expires,
            trial = excluded.trial, end_text = excluded.end_text, end_bind_text = excluded.end_bind_text)sql");
    if (!statement.ok())
        return false;
    statement.bind(1, account.name);
    statement.bind(2, account.password_hash);
    statement.bind(3, account.type);
    statement.bind(4, account.expires.toString(Qt::ISODate).toStdString());
    statement.bind(5, account.trial ? 1 : 0);
    statement.bind(6, account.end_text);
    statement.bind(7, account.end_bind_text);
    return statement.step() == SQLITE_DONE;
}

bool insert_route(sqlite3* db, const GameRoute& route, std::string_view reporter)
{
    Statement statement(db, "INSERT INTO game_routes (ip, gameid, reporter) VALUES (?1, ?2, ?3)");
    if (!statement.ok())
        return false;
    statement.bind(1, route.ip);
    statement.bind(2, route.gameid);
    statement.bind(3, reporter);
    return statement.step() == SQLITE_DONE;
}

// Rows that `reporter` stored within the last hour; nullopt when the count fails.
std::optional<size_t> rows_of_last_hour(sqlite3* db, std::string_view reporter)
{
    Statement statement(db, "SELECT COUNT(*) FROM game_routes WHERE reporter = ?1 AND received > datetime('now', '-1 hour')");
    if (!statement.ok())
        return std::nullopt;
    statement.bind(1, reporter);
    if (statement.step() != SQLITE_ROW)
        return std::nullopt;
    return static_cast<size_t>(statement.integer(0));
}

}  // namespace

std::unique_ptr<ServiceDatabase> ServiceDatabase::open(const std::string& path, std::string& error)
{
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        error = path + ": " + (db ? sqlite3_errmsg(db) : "cannot open the database");
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, 2000);
    if (!execute(db, kSchema, error)) {
        error = path + ": " + error;
        sqlite3_close(db);
        return nullptr;
    }
    return std::unique_ptr<ServiceDatabase>(new ServiceDatabase(db));
}

ServiceDatabase::~ServiceDatabase()
{
    sqlite3_close(m_db);
}

bool ServiceDatabase::seed_accounts(const std::vector<Account>& accounts, std::string& error)
{
    const std::lock_guard lock(m_mutex);
    return in_transaction(m_db, error, [&] {
        for (const Account& account : accounts)
            if (!insert_or_update(m_db, account))
                return false;
        return true;
    });
}

ServiceDatabase::Lookup ServiceDatabase::find_account(std::string_view name, Account& account)
{
    const std::lock_guard lock(m_mutex);
    Statement statement(m_db, R"sql(
        SELECT name, password_hash, type, expires, trial, end_text, end_bind_text
        FROM accounts WHERE name = ?1)sql");
    if (!statement.ok())
        return Lookup::failed;
    statement.bind(1, name);
    const int status = statement.step();
    if (status == SQLITE_DONE)
        return Lookup::missing;
    if (status != SQLITE_ROW)
        return Lookup::failed;
    account.name = statement.text(0);
    account.password_hash = statement.text(1);
    account.type = statement.integer(2);
    account.expires = QDate::fromString(QString::fromStdString(statement.text(3)), Qt::ISODate);
    account.trial = statement.integer(4) != 0;
    account.end_text = statement.text(5);
    account.end_bind_text = statement.text(6);
    return Lookup::found;
}

Authentication ServiceDatabase::authenticate(std::string_view name, std::string_view password)
{
    Authentication result;
    switch (find_account(name, result.account)) {
    case Lookup::failed:
        result.status = Authentication::Status::unavailable;
        return result;
    case Lookup::missing:
        result.status = Authentication::Status::refused;
        return result;
    case Lookup::found:
        break;
    }
    Account& account = result.account;
    if (m_verified.holds(account.name, account.password_hash, password)) {
        result.status = Authentication::Status::accepted;
        return result;
    }
    // Verified outside the lock: it is slow on purpose.
    if (!verify_password(account.password_hash, password)) {
        result.status = Authentication::Status::refused;
        account = Account{};
        return result;
    }
    if (needs_rehash(account.password_hash))
        rehash(account, password);
    m_verified.remember(account.name, account.password_hash, password);
    result.status = Authentication::Status::accepted;
    return result;
}

void ServiceDatabase::rehash(Account& account, std::string_view password)
{
    const std::optional<std::string> fresh = hash_password(password);
    if (!fresh)
        return;
    const std::lock_guard lock(m_mutex);
    Statement statement(m_db, "UPDATE accounts SET password_hash = ?1 WHERE name = ?2 AND password_hash = ?3");
    if (!statement.ok())
        return;
    statement.bind(1, *fresh);
    statement.bind(2, account.name);
    statement.bind(3, account.password_hash);
    if (statement.step() == SQLITE_DONE && sqlite3_changes(m_db) == 1)
        account.password_hash = *fresh;
}

ServiceDatabase::StoreResult ServiceDatabase::store_game_routes(const std::vector<GameRoute>& routes,
                                                                std::string_view reporter, size_t quota, std::string& error)
{
    const std::lock_guard lock(m_mutex);
    bool over_quota = false;
    // Counted inside the transaction, so that parallel uploads cannot pass the quota together.
    const bool stored = in_transaction(m_db, error, [&] {
        const auto recent = rows_of_last_hour(m_db, reporter);
        if (!recent)
            return false;
        over_quota = *recent + routes.size() > quota;
        if (over_quota)
            return false;
        for (const GameRoute& route : routes)
            if (!insert_route(m_db, route, reporter))
                return false;
        return true;
    });
    return stored ? StoreResult::stored : over_quota ? StoreResult::over_quota
                                                     : StoreResult::failed;
}

}  // namespace validation
