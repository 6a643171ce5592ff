#include "peers/validation-service/account.h"
#include "peers/validation-service/service_database.h"

#include "service_fixture.h"

using namespace validation;

namespace {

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
    EXPECT_EQ(hash->find("month123"), std::string::npos);
    EXPECT_TRUE(is_password_hash(*hash));
    EXPECT_TRUE(verify_password(*hash, "month123"));
    EXPECT_FALSE(verify_password(*hash, "month124"));
    EXPECT_FALSE(verify_password(*hash, ""));
    EXPECT_FALSE(is_password_hash("month123"));
}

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
    EXPECT_FALSE(ServiceDatabase::open("/nonexistent-folder/service.db", error));
    EXPECT_NE(error.find("/nonexistent-folder/service.db"), std::string::npos) << error;
}

}  // namespace
