// What the main window shows, computed from the context: account types, the
// panels' texts, the login pop-up's text, the connect-button looks and the
// service's pages.
#include "ui/main_window_model.h"

#include "core/kzr_global_context.h"
#include "support/temp_program_folder.h"

#include <gtest/gtest.h>

namespace {

// Each test gets a fresh global context, created in SetUp and freed in TearDown. It also gets a
// temporary program folder, whose settings.ini is what main_page_url reads in the page tests.
class MainWindowTexts : public ::testing::Test {
protected:
    void SetUp() override { kzr_global_context_init(); }
    void TearDown() override { kzr_global_context_free(); }

    TempProgramFolder folder;
};

// Types 1 to 5 and 300 all give the paid text, while 200 and 400 each have their own. Any other
// type (6, -1, 201) leaves the string untouched.
TEST_F(MainWindowTexts, AccountTypeTexts)
{
    const struct {
        int32_t type;
        const char* text;
    } cases[] = {
        {0, "试用用户"},
        {1, "付费用户"},
        {2, "付费用户"},
        {3, "付费用户"},
        {4, "付费用户"},
        {5, "付费用户"},
        {300, "付费用户"},
        {200, "VIP贵宾用户"},
        {400, "网吧用户"},
        {6, "as before"},
        {-1, "as before"},
        {201, "as before"},
    };
    for (const auto& c : cases) {
        // The string is seeded with a sentinel before each call, so the table can tell "left
        // unchanged" apart from every real account text.
        std::string text = "as before";
        returnusertype(c.type, text);
        EXPECT_EQ(text, c.text) << "type " << c.type;
    }
}

TEST_F(MainWindowTexts, AccountLabelsShowTheBoundEndDateOnlyWhileBound)
{
    Tglobal_context& c = *g_context;
    c.account = "alice";
    c.userType = 200;
    c.endDate = "2027-01-01";
    c.endBind = "2026-12-20";
    c.localIp = "10.1.2.3";
    // The loop runs once with bindUnvalide 0 and once with 1. Only endTime changes: a nonzero
    // value picks endBind ("2026-12-20"), zero picks endDate ("2027-01-01").
    for (const uint8_t bound : {uint8_t{0}, uint8_t{1}}) {
        c.bindUnvalide = bound;
        const AccountTexts texts = account_texts();
        EXPECT_EQ(texts.account, "alice");
        EXPECT_EQ(texts.userType, "VIP贵宾用户");
        EXPECT_EQ(texts.endTime, bound ? "2026-12-20" : "2027-01-01");
        EXPECT_EQ(texts.localIp, "10.1.2.3");
    }
}

TEST_F(MainWindowTexts, NetworkPanelShowsAutomaticWhereTheChoiceIsAutomatic)
{
    Tglobal_context& c = *g_context;
    c.servname = "电信一区";
    c.dialname = "模式一";
    // The node and dial each follow their own auto flag. The third row has a fixed node with an
    // automatic dial, which shows that the two are chosen independently. The line text comes from
    // localnet_1, with lnauto giving the automatic text.
    const struct {
        bool servauto;
        bool dialAuto;
        uint8_t line;
        NetPanelTexts expected;
    } cases[] = {
        {true, true, lnauto, {"自动", "自动", "自动"}},
        {false, false, lntel, {"电信", "电信一区", "模式一"}},
        {false, true, lncnc, {"网通", "电信一区", "自动"}},
    };
    for (const auto& row : cases) {
        c.servauto = row.servauto;
        c.dialAuto = row.dialAuto;
        c.localnet_1 = row.line;
        const NetPanelTexts texts = net_panel_texts();
        EXPECT_EQ(texts.line, row.expected.line);
        EXPECT_EQ(texts.node, row.expected.node);
        EXPECT_EQ(texts.dial, row.expected.dial);
    }
}

TEST_F(MainWindowTexts, GamePanelCountsACustomGameAsChosen)
{
    Tglobal_context& c = *g_context;
    c.gameName = "我的游戏";
    c.localnet = "网通";
    c.servname = "网通二区";
    c.dialname = "模式三";
    // A game counts as chosen when gameId is nonzero or gameIsdefine is set; only gameId 0 with no
    // custom flag shows the prompt. A zero servid or dial shows the automatic text, and anything
    // else shows servname or dialname. The third row therefore has an automatic node but a named
    // dial.
    const struct {
        int32_t gameId;
        bool custom;
        uint8_t line;
        int32_t servid;
        int32_t dial;
        GamePanelTexts expected;
    } cases[] = {
        {0, false, lnauto, 0, 0, {"自动", "请选择游戏", "自动", "自动"}},
        {0, true, lncnc, 7, 3, {"网通", "我的游戏", "网通二区", "模式三"}},
        {42, false, lncnc, 0, 3, {"网通", "我的游戏", "自动", "模式三"}},
    };
    for (const auto& row : cases) {
        c.gameId = row.gameId;
        c.gameIsdefine = row.custom;
        c.localnet_1 = row.line;
        c.servid = row.servid;
        c.dial = row.dial;
        const GamePanelTexts texts = game_panel_texts();
        EXPECT_EQ(texts.line, row.expected.line) << "game " << row.gameId;
        EXPECT_EQ(texts.game, row.expected.game) << "game " << row.gameId;
        EXPECT_EQ(texts.node, row.expected.node) << "game " << row.gameId;
        EXPECT_EQ(texts.dial, row.expected.dial) << "game " << row.gameId;
    }
}

TEST_F(MainWindowTexts, PopupTextForEachKindOfAccount)
{
    Tglobal_context& c = *g_context;
    c.account = "bob";
    c.haveTime = 3;
    c.titleMsg = "新节点上线";
    // A trial account (type 0) with bindUnvalide set gets a remaining-days line built from
    // haveTime ("3天"). Type 400 gets no days line. A trial account with bindUnvalide 0 has
    // titleMsg replaced by the expiry message. Every text uses \r\n breaks and ends with the same
    // closing line.
    const struct {
        int32_t type;
        uint8_t bound;
        const char* text;
    } cases[] = {
        {0, 1, "用户名：bob   用户类型：试用用户\r\n剩余天数：3天！\r\n\r\n\r\n新节点上线\r\n点击查看详情。"},
        {400, 0, "用户名：bob   用户类型：网吧用户\r\n\r\n\r\n新节点上线\r\n点击查看详情。"},
        {0, 0,
         "用户名：bob   用户类型：试用用户\r\n\r\n\r\n你是免费用户，您的试用时间已经到期，请充值成为付费用户后再登录\r\n"
         "点击查看详情。"},
    };
    for (const auto& row : cases) {
        c.userType = row.type;
        c.bindUnvalide = row.bound;
        EXPECT_EQ(popup_text(), row.text) << "type " << row.type << ", bound " << int(row.bound);
    }
}

TEST_F(MainWindowTexts, ConnectVisuals)
{
    g_context->servname = "电信一区";
    g_context->servpay = "免费";
    const std::string started = "加速器开启！\r\n电信一区|免费";
    // Codes 2 and 5 give the started balloon, which joins servname and servpay with '|'. Codes 0
    // and 6 give the stopped text, and the rest give an empty balloon. Codes 3 and 4 report -1 for
    // the run picture, and code 1 reports -1 for the button.
    const struct {
        int code;
        int button;
        int run;
        std::string balloon;
    } cases[] = {
        {0, 0, 0, "加速器已停止！"},
        {1, -1, 1, ""},
        {2, 4, 2, started},
        {3, 0, -1, ""},
        {4, 8, -1, ""},
        {5, 12, 2, started},
        {6, 8, 0, "加速器已停止！"},
    };
    for (const auto& row : cases) {
        const auto look = connect_visual(row.code);
        // ASSERT rather than EXPECT, because the next lines dereference the optional and must not
        // run on an empty one.
        ASSERT_TRUE(look.has_value()) << row.code;
        EXPECT_EQ(look->first_button_image, row.button) << row.code;
        EXPECT_EQ(look->run_picture, row.run) << row.code;
        EXPECT_EQ(look->balloon, row.balloon) << row.code;
    }
    // Codes outside 0 to 6, on either side, give no look at all.
    EXPECT_FALSE(connect_visual(7).has_value());
    EXPECT_FALSE(connect_visual(-1).has_value());
}

TEST_F(MainWindowTexts, PagesOnTheWebSiteAndTheForum)
{
    const struct {
        MainPage page;
        const char* without_forum;
        const char* with_forum;
    } cases[] = {
        {MainPage::site_root, "http://site.test/", "http://site.test/"},
        {MainPage::video_help, "http://site.test/GameSpeedVideo.aspx", "http://site.test/GameSpeedVideo.aspx"},
        {MainPage::advert, "http://site.test/ad/51/index.html", "http://site.test/ad/51/index.html"},
        {MainPage::forum_root, "http://site.test/", "http://bbs.test/"},
        {MainPage::support_thread, "http://site.test/redirect.php?tid=8796&goto=lastpost",
         "http://bbs.test/redirect.php?tid=8796&goto=lastpost"},
        {MainPage::beginners_guide, "http://site.test/redirect.php?tid=8800&goto=lastpost",
         "http://bbs.test/redirect.php?tid=8800&goto=lastpost"},
        {MainPage::complaints, "http://site.test/redirect.php?tid=8799&goto=lastpost",
         "http://bbs.test/redirect.php?tid=8799&goto=lastpost"},
        {MainPage::forum_login, "http://site.test/postlogin.php", "http://bbs.test/postlogin.php"},
    };
    folder.write_file("settings.ini", "[service]\nweb_site=http://site.test\n");
    for (const auto& row : cases)
        EXPECT_EQ(main_page_url(row.page), row.without_forum);
    // The file is rewritten between the two loops with no reload call, and main_page_url still
    // sees the forum key.
    folder.write_file("settings.ini", "[service]\nweb_site=http://site.test\nforum=http://bbs.test\n");
    for (const auto& row : cases)
        EXPECT_EQ(main_page_url(row.page), row.with_forum);
}

TEST_F(MainWindowTexts, OnlyWebPagesFromTheServiceAreOpened)
{
    const struct {
        const char* link;
        bool opened;
    } cases[] = {
        {"http://site.test/news?id=3", true},
        {"https://site.test/", true},
        {"HTTP://site.test/", true},
        {"file:///etc/passwd", false},
        {"/usr/bin/xterm", false},
        {"javascript:alert(1)", false},
        {"http://", false},
        {"", false},
        {"site.test/news", false},
    };
    for (const auto& row : cases)
        EXPECT_EQ(is_web_page(row.link), row.opened) << row.link;
}

TEST_F(MainWindowTexts, ForumLoginFormKeepsEveryValueInItsField)
{
    EXPECT_EQ(forum_login_form("alice", "secret1"), "username=alice&password=secret1");
    // The reserved characters &, =, + and %, and also the space, are percent-encoded, so a value
    // can never start another field. For example "%2" becomes "%252", and "&password=y" stays
    // inside the password value.
    EXPECT_EQ(forum_login_form("a&b=c", "p=1+%2 x&password=y"),
              "username=a%26b%3Dc&password=p%3D1%2B%252%20x%26password%3Dy");
    // Empty values still produce both field names, with nothing after each '='.
    EXPECT_EQ(forum_login_form("", ""), "username=&password=");
}

}  // namespace
