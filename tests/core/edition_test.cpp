/*
 * Tests the switch between the network and game editions of the global context. Each edition keeps
 * its own saved selection in servernet or serverGame. A switch stores the active fields into the
 * slot being left, then loads the other slot into the active fields. The fixture starts each test
 * from a freshly initialised context in a throw-away program folder. select() fills the active
 * fields the way a user's choice would, and the edition hooks let a test record when the line is
 * derived and when the labels are refreshed.
 */
#include "core/edition.h"

#include "context_fixture.h"
#include "core/settings_files.h"

namespace {

class EditionTest : public ContextTest {
protected:
    // The hooks are cleared on both sides, so hooks set by one test never reach another.
    void SetUp() override
    {
        ContextTest::SetUp();
        g_edition_hooks = {};
    }
    void TearDown() override
    {
        g_edition_hooks = {};
        ContextTest::TearDown();
    }

    // The address is derived from the id, so id 7 gives 10.0.0.7. The label follows the line
    // constant, and any line other than lncnc or lntel is labelled 自动.
    static void select(const char* server, int32_t id, uint8_t line, int32_t dial, bool dial_auto)
    {
        Tglobal_context& c = *g_context;
        c.servname = server;
        c.servid = id;
        c.servip = std::string("10.0.0.") + std::to_string(id);
        c.localnet_1 = line;
        c.localnet = line == lncnc ? "网通" : line == lntel ? "电信"
                                                            : "自动";
        c.dial = dial;
        c.dialAuto = dial_auto;
        c.dialname = "PPTP";
    }
};

TEST_F(EditionTest, SwitchingTwiceRestoresTheNetworkSelectionExactly)
{
    g_context->account = "alice";
    g_context->versionType = 0;
    select("上海电信1", 7, lntel, 2, false);
    g_context->serverGame = {"广州游戏", 9, "10.9.9.9", "魔兽世界", 42, lncnc, "网通", 3, "OpenVPN", true};

    // The switch loads serverGame into the active fields and sets the game edition's name and
    // type.
    switch_to_game_edition();
    EXPECT_EQ(g_context->versionType, 1);
    EXPECT_EQ(g_context->versionName, "Marsel v2.05");
    EXPECT_EQ(g_context->servname, "广州游戏");
    EXPECT_EQ(g_context->gameName, "魔兽世界");
    EXPECT_EQ(g_context->gameId, 42);
    EXPECT_EQ(g_context->dial, 3);
    EXPECT_TRUE(g_context->dialAuto);
    // A game chosen while in the game edition must be written back into serverGame when leaving
    // it.
    g_context->gameName = "梦幻西游";  // chosen while in the game edition
    g_context->gameId = 77;

    // Going back restores every active field saved from the network selection, clears gameName and
    // gameId, and keeps the new game in serverGame.
    switch_to_network_edition();
    EXPECT_EQ(g_context->versionType, 0);
    EXPECT_EQ(g_context->versionName, "Quillon v5.62");
    EXPECT_EQ(g_context->servname, "上海电信1");
    EXPECT_EQ(g_context->servid, 7);
    EXPECT_EQ(g_context->servip, "10.0.0.7");
    EXPECT_EQ(g_context->localnet_1, lntel);
    EXPECT_EQ(g_context->localnet, "电信");
    EXPECT_EQ(g_context->dial, 2);
    EXPECT_FALSE(g_context->dialAuto);
    EXPECT_EQ(g_context->dialname, "PPTP");
    EXPECT_EQ(g_context->gameName, "");
    EXPECT_EQ(g_context->gameId, 0);
    EXPECT_EQ(g_context->serverGame.gameName, "梦幻西游");
    EXPECT_EQ(g_context->serverGame.gameId, 77);

    // Each switch saved the account's file.
    kzr_global_context_free();
    kzr_global_context_init();
    load_user_ini("alice");
    EXPECT_EQ(g_context->versionType, 0);
    EXPECT_EQ(g_context->serverGame.gameName, "梦幻西游");
    EXPECT_EQ(g_context->servernet.serverName, "上海电信1");
}

TEST_F(EditionTest, ASwitchToTheActiveEditionChangesNothing)
{
    g_context->versionType = 1;
    select("A", 1, lncnc, 1, true);
    // The stored network slot differs from the active fields, so any reload would show up as a
    // change in servname.
    g_context->servernet.serverName = "B";
    switch_to_game_edition();
    EXPECT_EQ(g_context->servname, "A");
    EXPECT_EQ(g_context->versionType, 1);
}

TEST_F(EditionTest, StoreAndActivateFollowTheEditionInUse)
{
    g_context->versionType = 1;
    select("G", 3, lncnc, 1, true);
    g_context->gameName = "魔兽世界";
    g_context->gameId = 5;
    // Storing copies the active fields into the slot of the edition in use; the other slot stays
    // empty.
    store_edition_selection();
    EXPECT_EQ(g_context->serverGame.serverName, "G");
    EXPECT_EQ(g_context->serverGame.gameId, 5);
    EXPECT_EQ(g_context->servernet.serverName, "");

    g_context->versionType = 0;
    select("N", 4, lntel, 2, false);
    g_context->gameName = "should not be stored";
    // The network slot takes no game name, even when one is active.
    store_edition_selection();
    EXPECT_EQ(g_context->servernet.serverName, "N");
    EXPECT_EQ(g_context->servernet.gameName, "");

    // Any type other than 0 or 1 makes both store and activate do nothing.
    g_context->versionType = 7;  // no edition: nothing changes
    store_edition_selection();
    activate_edition_selection();
    EXPECT_EQ(g_context->servname, "N");

    g_context->versionType = 1;
    activate_edition_selection();
    EXPECT_EQ(g_context->servname, "G");
    EXPECT_EQ(g_context->gameName, "魔兽世界");
    EXPECT_EQ(g_context->versionName, "Marsel v2.05");
}

TEST_F(EditionTest, AnAutomaticLineIsDerivedAgainAndTheLabelsRefreshed)
{
    std::vector<std::string> calls;
    // Records each hook call, and sets the line the way deriving it would.
    g_edition_hooks.derive_line = [&] {
        calls.push_back("line");
        g_context->localnet_1 = lntel;
    };
    g_edition_hooks.refresh_labels = [&] { calls.push_back("labels"); };

    g_context->versionType = 0;
    g_context->servernet.localNet_1 = lnauto;
    // A slot with lnauto has its line derived first and the labels refreshed afterwards, in that
    // order.
    activate_edition_selection();
    EXPECT_EQ(calls, (std::vector<std::string>{"line", "labels"}));
    EXPECT_EQ(g_context->localnet_1, lntel);

    calls.clear();
    g_context->account = "alice";
    g_context->serverGame.localNet_1 = lncnc;
    // A fixed line skips deriving, and the labels are still refreshed.
    switch_to_game_edition();
    EXPECT_EQ(calls, (std::vector<std::string>{"labels"}));  // a fixed line is kept
}

}  // namespace
