/*
 * Checks the validation service's account rules: the days an account has left on a given day,
 * which node types a list admits, password hashing with rehashing at login, the credential cache,
 * and seeding the service database. The database tests open a ServiceDatabase in a temporary
 * folder and seed accounts before they authenticate. stored_password_hash reads the stored hash
 * through its own read-only SQLite connection, so a test sees what the service wrote.
 */
#include "peers/validation-service/account.h"
#include "peers/validation-service/credential_cache.h"
#include "peers/validation-service/service_database.h"

#include "service_fixture.h"

#include <sqlite3.h>

using namespace validation;

namespace {

// The hash the database holds for `name`, read beside the service's own connection.
std::string stored_password_hash(const std::string& path, const std::string& name)
{
    // Returns an empty text when the database cannot be opened, the query fails or no account has
    // the name. Finalizing and closing run on every path, and SQLite takes a null for either as a
    // no-op.
    sqlite3* db = nullptr;
    std::string hash;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK
        && sqlite3_prepare_v2(db, "SELECT password_hash FROM accounts WHERE name = ?", -1, &statement, nullptr) == SQLITE_OK) {
        // SQLITE_TRANSIENT makes SQLite copy the name before the call returns.
        sqlite3_bind_text(statement, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(statement) == SQLITE_ROW)
            hash = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return hash;
}

// days_left counts today. Expiring today leaves 1, expiring in 29 days leaves 30, and expiring
// yesterday leaves 0 and marks the account expired. trial_running needs both the trial flag and
// days left, and an invalid date counts as ended.
TEST(Accounts, StandingOnAGivenDay)
{
    const QDate today(2025, 3, 1);
    struct Case {
        const char* what;
        int type;
        QDate expires;
        bool trial;
        Standing expected;
    };
    const std::vector<Case> cases{
        {"paid, last day today", 1, today, false, {1, false, false}},
        {"paid, ended yesterday", 1, today.addDays(-1), false, {0, true, false}},
        {"paid, a month left", 3, today.addDays(29), false, {30, false, false}},
        {"trial running", 0, today.addDays(6), true, {7, false, true}},
        {"trial days left but not granted", 0, today.addDays(6), false, {7, false, false}},
        {"trial over", 0, today.addDays(-1), true, {0, true, false}},
        {"no valid date counts as ended", 1, QDate(), false, {0, true, false}},
    };
    for (const Case& c : cases) {
        Account account;
        account.type = c.type;
        account.expires = c.expires;
        account.trial = c.trial;
        const Standing standing = standing_on(account, today);
        EXPECT_EQ(standing.days_left, c.expected.days_left) << c.what;
        EXPECT_EQ(standing.expired, c.expected.expired) << c.what;
        EXPECT_EQ(standing.trial_running, c.expected.trial_running) << c.what;
    }
}

// admits_type splits the list at commas, trims each item and needs a whole item to match. "01"
// does not admit 1, "2000" does not admit 200, and an empty list admits nothing.
TEST(Accounts, NodeTypeListsMatchWholeTrimmedItems)
{
    const std::vector<std::tuple<const char*, int, bool>> cases{
        {"0, 1,2", 1, true},
        {"0, 1,2", 2, true},
        {"0,1,2", 20, false},
        {"01,2", 1, false},
        {"200,300", 200, true},
        {"2000", 200, false},
        {"", 0, false},
        {" 400 ", 400, true},
    };
    for (const auto& [list, type, admitted] : cases)
        EXPECT_EQ(admits_type(list, type), admitted) << '"' << list << "\" " << type;
}

TEST(Accounts, PasswordHashesVerifyOnlyTheirPassword)
{
    const auto hash = hash_password("month123");
    ASSERT_TRUE(hash);
    // The hash never holds the plain password, and is_password_hash tells a hash from plain text.
    EXPECT_EQ(hash->find("month123"), std::string::npos);
    EXPECT_TRUE(is_password_hash(*hash));
    EXPECT_TRUE(verify_password(*hash, "month123"));
    EXPECT_FALSE(verify_password(*hash, "month124"));
    EXPECT_FALSE(verify_password(*hash, ""));
    EXPECT_FALSE(is_password_hash("month123"));
}

// Argon2id at 19 MiB, 2 passes, 1 lane: the cost a burst of logins can afford.
TEST(Accounts, NewHashesAreArgon2idAtTheRecommendedCost)
{
    const auto hash = hash_password("month123");
    ASSERT_TRUE(hash);
    EXPECT_EQ(hash->rfind("$argon2id$v=19$m=19456,t=2,p=1$", 0), 0u) << *hash;
}

// A hash of another cost is replaced at the next good login, never at a bad one.
TEST(Accounts, AGoodLoginRehashesAHashOfAnotherCost)
{
    TempProgramFolder folder;
    std::string error;
    auto database = ServiceDatabase::open(folder.file("service.db"), error);
    ASSERT_TRUE(database) << error;
    // quick_hash gives a hash of another cost. A refused login leaves it stored, while an accepted
    // one replaces it with a hash at the new cost that still verifies the same password.
    const std::string old_hash = quick_hash("pw1");
    ASSERT_TRUE(database->seed_accounts({{"alice", old_hash, 1, QDate(2099, 1, 1), false, "", ""}}, error)) << error;

    EXPECT_EQ(database->authenticate("alice", "wrong").status, Authentication::Status::refused);
    EXPECT_EQ(stored_password_hash(folder.file("service.db"), "alice"), old_hash) << "a bad login changes nothing";
    EXPECT_EQ(database->authenticate("alice", "pw1").status, Authentication::Status::accepted);
    const std::string new_hash = stored_password_hash(folder.file("service.db"), "alice");
    EXPECT_EQ(new_hash.rfind("$argon2id$v=19$m=19456,t=2,p=1$", 0), 0u) << new_hash;
    EXPECT_TRUE(verify_password(new_hash, "pw1"));
    EXPECT_EQ(database->authenticate("alice", "pw1").status, Authentication::Status::accepted);
    EXPECT_EQ(database->authenticate("alice", "pw2").status, Authentication::Status::refused);
}

// The cache matches name, stored hash and password together. A changed hash misses even with the
// right password. Moving characters between name and hash misses too, so the parts are not simply
// joined. An empty password never matches.
TEST(Accounts, TheCredentialCacheHoldsOnlyWhatItWasGivenAndOnlyForItsTime)
{
    CredentialCache cache;
    cache.remember("alice", "$hash1", "pw1");
    EXPECT_TRUE(cache.holds("alice", "$hash1", "pw1"));
    const std::vector<std::tuple<const char*, const char*, const char*, const char*>> misses{
        {"another password", "alice", "$hash1", "pw2"},
        {"another account", "bob", "$hash1", "pw1"},
        {"the password changed (another stored hash)", "alice", "$hash2", "pw1"},
        {"the parts split elsewhere", "alic", "e$hash1", "pw1"},
        {"an empty password", "alice", "$hash1", ""},
    };
    for (const auto& [what, name, hash, password] : misses)
        EXPECT_FALSE(cache.holds(name, hash, password)) << what;

    // A zero lifetime makes every entry stale at once.
    CredentialCache expired(std::chrono::milliseconds(0));
    expired.remember("alice", "$hash1", "pw1");
    EXPECT_FALSE(expired.holds("alice", "$hash1", "pw1"));

    // With room for two entries, remembering a third keeps the newest.
    CredentialCache small(std::chrono::minutes(1), 2);
    for (const char* name : {"a", "b", "c"})
        small.remember(name, "$h", "pw");
    EXPECT_TRUE(small.holds("c", "$h", "pw")) << "the newest is kept when the cache is full";
}

// Seeding again updates each listed account by name, with its new hash and type, and leaves
// unlisted accounts as they were. A name never seeded is refused.
TEST(Accounts, SeedingUpdatesListedAccountsAndKeepsTheOthers)
{
    TempProgramFolder folder;
    std::string error;
    auto database = ServiceDatabase::open(folder.file("service.db"), error);
    ASSERT_TRUE(database) << error;
    const Account alice{"alice", quick_hash("old"), 1, QDate(2025, 3, 31), false, "2025-03-31", "到期"};
    const Account bob{"bob", quick_hash("bob"), 3, QDate(2025, 12, 31), false, "2025-12-31", "到期"};
    ASSERT_TRUE(database->seed_accounts({alice, bob}, error)) << error;

    Account renewed = alice;
    renewed.password_hash = quick_hash("new");
    renewed.type = 200;
    ASSERT_TRUE(database->seed_accounts({renewed}, error)) << error;

    EXPECT_EQ(database->authenticate("alice", "old").status, Authentication::Status::refused);
    const Authentication alice_now = database->authenticate("alice", "new");
    ASSERT_EQ(alice_now.status, Authentication::Status::accepted);
    EXPECT_EQ(alice_now.account.type, 200);
    EXPECT_EQ(alice_now.account.expires, QDate(2025, 3, 31));
    EXPECT_EQ(database->authenticate("bob", "bob").status, Authentication::Status::accepted);
    EXPECT_EQ(database->authenticate("carol", "bob").status, Authentication::Status::refused);
}

TEST(Accounts, AnUnopenableDatabaseIsAnError)
{
    std::string error;
    // The error text names the path that could not be opened.
    EXPECT_FALSE(ServiceDatabase::open("/nonexistent-folder/service.db", error));
    EXPECT_NE(error.find("/nonexistent-folder/service.db"), std::string::npos) << error;
}

}  // namespace
