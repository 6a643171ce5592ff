// The service's SQLite database: the accounts and the game server addresses
// that clients report. One connection, shared by every request thread.
#pragma once

#include "peers/validation-service/account.h"
#include "peers/validation-service/credential_cache.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace validation {

struct GameRoute {
    std::string ip;  // dotted IPv4
    int gameid = 0;
};

struct Authentication {
    enum class Status { accepted,
                        refused,
                        unavailable };
    Status status = Status::refused;
    Account account;  // filled when accepted
};

class ServiceDatabase {
public:
    // Opens (creating when needed) the database at `path`; nullptr with `error` set on failure.
    static std::unique_ptr<ServiceDatabase> open(const std::string& path, std::string& error);
    ~ServiceDatabase();
    ServiceDatabase(const ServiceDatabase&) = delete;
    ServiceDatabase& operator=(const ServiceDatabase&) = delete;

    // Inserts the accounts or updates those of the same name, all or none.
    // Accounts that are not listed stay as they are.
    bool seed_accounts(const std::vector<Account>& accounts, std::string& error);

    // An unknown name and a wrong password are refused alike. Credentials
    // that verified within the last minutes are taken without another pass
    // of the password hash; a hash of another cost is replaced on success.
    Authentication authenticate(std::string_view name, std::string_view password);

    enum class StoreResult { stored,
                             over_quota,
                             failed };
    // Stores every route with the address of the client that reported it, all
    // or none: none when that address would have reported more than `quota`
    // rows within the last hour.
    StoreResult store_game_routes(const std::vector<GameRoute>& routes, std::string_view reporter, size_t quota,
                                  std::string& error);

private:
    enum class Lookup { found,
                        missing,
                        failed };

    explicit ServiceDatabase(sqlite3* db)
        : m_db(db) {}
    Lookup find_account(std::string_view name, Account& account);
    // Replaces the hash of `account` with one at the current cost, unless it changed meanwhile.
    void rehash(Account& account, std::string_view password);

    std::mutex m_mutex;  // guards m_db
    sqlite3* m_db;
    CredentialCache m_verified;
};

}  // namespace validation
