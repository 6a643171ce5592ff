// The server window offscreen against the reference service and node agents.
//
//   suite process (own network namespace, everything on loopback)
//     127.0.0.1:80        validation-service: two trees of server types, four nodes
//     127.0.2.11 .12      node agents on the Telecom line (30 and 80 users)
//     127.0.1.41          node agent on the Netcom line
//     127.0.2.13          a Telecom node whose agent is not running (silent)
#include "ui/ui_server.h"

#include "core/kzr_global_context.h"
#include "core/library_units.h"
#include "servers/server_list.h"
#include "servers/speed_module.h"
#include "support/node_agent_process.h"
#include "support/recorded_boxes.h"
#include "support/service_session.h"
#include "support/wait.h"
#include "ui/screenshot.h"

#include <QApplication>
#include <QCheckBox>
#include <QJsonArray>
#include <QKeyEvent>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace {

QJsonObject node(int id, const char* name, const char* type, const char* ip, int net, int pay, const char* userbw)
{
    return QJsonObject{{"id", id}, {"serverName", name}, {"area", 1}, {"payId", pay}, {"product", 1}, {"charge", pay != 1}, {"userbw", userbw}, {"maxOnline", 100}, {"paramValue1", 1.0}, {"paramValue2", 2}, {"serverType", type}, {"serverip", QJsonArray{QJsonObject{{"ip", ip}, {"net", net}, {"IPv6", 0}}}}};
}

QJsonObject type(const char* id, const char* name, const char* pid, int level)
{
    return QJsonObject{{"id", id}, {"name", name}, {"pid", pid}, {"level", level}};
}

QJsonObject service_config()
{
    const QJsonArray types{type("dx", "电信专区", "", 1), type("dx|hd", "华东", "dx", 2),
                           type("dx|hd|sh", "上海", "dx|hd", 3), type("dx|hd|mf", "免费区", "dx|hd", 3),
                           type("wt", "网通专区", "", 1), type("wt|hb", "华北", "wt", 2),
                           type("wt|hb|bj", "北京", "wt|hb", 3)};
    const QJsonArray nodes{node(1, "上海电信1", "dx|hd|sh", "127.0.2.11", 2, 1, "0,1,2,3"),
                           node(2, "上海电信2", "dx|hd|sh", "127.0.2.12", 2, 2, "1,2,3"),
                           node(3, "上海电信3", "dx|hd|sh", "127.0.2.13", 2, 2, "1,2,3"),
                           node(4, "北京网通1", "wt|hb|bj", "127.0.1.41", 1, 1, "0,1")};
    return QJsonObject{{"siteName", "Quillon"},
                       {"accounts", QJsonArray{service_account("alice", "secret1", 1, 30)}},
                       {"serverTypes", types},
                       {"titleMessages", QJsonArray{QJsonObject{{"id", 3}, {"title", "欢迎使用"}, {"url", "http://127.0.0.1/"}, {"msg", "节点已扩容"}}}},
                       {"servers", QJsonObject{{"net", nodes}, {"game", QJsonArray{}}}}};
}

std::unique_ptr<NodeAgentProcess> start_agent(const char* address, const char* online)
{
    return std::make_unique<NodeAgentProcess>(std::vector<std::string>{"--listen", address, "--online", online});
}

std::vector<std::string> captions(QTreeWidgetItem* item)
{
    std::vector<std::string> texts;
    for (int i = 0; i < item->childCount(); ++i)
        texts.push_back(item->child(i)->text(0).toStdString());
    return texts;
}

class ServerWindowTest : public ServiceSessionTest {
protected:
    static void SetUpTestSuite()
    {
        start_service(service_config());
        for (const auto& [address, online] : {std::pair{"127.0.2.11", "30"}, {"127.0.2.12", "80"}, {"127.0.1.41", "5"}})
            agents.push_back(start_agent(address, online));
    }
    static void TearDownTestSuite()
    {
        agents.clear();
        ServiceSessionTest::TearDownTestSuite();
    }

    void SetUp() override
    {
        ServiceSessionTest::SetUp();
        folder.copy_from_build("image");
        fill_speed_module(g_context->modules.speed);
        Tglobal_context& c = *g_context;
        c.loginServer = "127.0.0.1";
        c.localnet_1 = lntel;
        c.localnet = "电信";
        c.account = "alice";
        c.userType = 1;
        init_server();
        ASSERT_TRUE(switchServerMsg());
    }
    void TearDown() override
    {
        server_list().types.clear();
        free_server_lists();
        ServiceSessionTest::TearDown();
    }

    static std::vector<std::unique_ptr<NodeAgentProcess>> agents;
    RecordedBoxes boxes;
};

std::vector<std::unique_ptr<NodeAgentProcess>> ServerWindowTest::agents;

TEST_F(ServerWindowTest, TheTitleMessageLandsInTheContext)
{
    ASSERT_TRUE(fetch_title_message());
    EXPECT_EQ(g_context->titleText, "欢迎使用");
    EXPECT_EQ(g_context->titleMsg, "节点已扩容");
    EXPECT_EQ(g_context->titleUrl, "http://127.0.0.1/");
    EXPECT_EQ(g_context->titleIsopen, 1);
}

TEST_F(ServerWindowTest, APaidAccountSeesEveryLevelOfTheTree)
{
    Tfui_server window;
    window.show();
    QTreeWidget* tree = window.type_tree();
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("电信专区"));
    EXPECT_EQ(captions(tree->topLevelItem(0)), (std::vector<std::string>{"华东"}));
    EXPECT_EQ(captions(tree->topLevelItem(0)->child(0)), (std::vector<std::string>{"免费区", "上海"}));
    window.btnServerCancelClick();
    EXPECT_EQ(window.result(), 2);
    EXPECT_FALSE(window.refreshing());
}

TEST_F(ServerWindowTest, AFreeTrialSeesTheCitiesUnderTheirZone)
{
    g_context->userType = 0;
    g_context->bindUnvalide = 1;
    Tfui_server window;
    window.show();
    QTreeWidget* tree = window.type_tree();
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_EQ(captions(tree->topLevelItem(0)), (std::vector<std::string>{"上海"}));
    EXPECT_EQ(captions(tree->topLevelItem(1)), (std::vector<std::string>{"北京"}));
    window.btnServerCancelClick();
}

TEST_F(ServerWindowTest, RowsShowLiveFiguresFromTheAgents)
{
    g_context->serverType = "dx|hd|sh";
    g_context->servname = "上海电信2";
    Tfui_server window;
    window.show();
    QTreeWidget* rows = window.node_list();
    ASSERT_EQ(rows->topLevelItemCount(), 3);
    ASSERT_EQ(rows->selectedItems().size(), 1);
    EXPECT_EQ(rows->selectedItems().front()->text(0), QStringLiteral("上海电信2"));

    // Two ticks: the first sends, the replies show on the next.
    // Both agents must have answered: one that started late on a busy machine answers a tick later.
    ASSERT_TRUE(pump_until([&] {
        return rows->topLevelItem(1)->text(3) == QStringLiteral("82/200")
            && rows->topLevelItem(0)->text(3) == QStringLiteral("32/200");  // 30 × 1.0 + 2
    })) << rows->topLevelItem(0)->text(3).toStdString()
        << ", " << rows->topLevelItem(1)->text(3).toStdString();
    // On loopback a round trip may take 0 ms, which shows as no answer; the user counts prove the replies.
    // The probe just sent is counted before its reply can be, so an answering node shows some loss at first.
    EXPECT_NE(rows->topLevelItem(0)->text(4), QStringLiteral("100%"));
    EXPECT_EQ(rows->topLevelItem(2)->text(2), QStringLiteral(">1000"));  // the silent node
    EXPECT_EQ(rows->topLevelItem(2)->text(4), QStringLiteral("100%"));
    EXPECT_EQ(rows->topLevelItem(0)->text(1), QStringLiteral("免费"));
    EXPECT_EQ(rows->topLevelItem(0)->foreground(0).color(), QColor(Qt::black));
    EXPECT_EQ(rows->topLevelItem(1)->foreground(0).color(), QColor(0x00, 0x80, 0x00));

    window.lv1ColumnClick(3);  // by users: 32, 82, then the silent node's
    EXPECT_EQ(rows->topLevelItem(0)->text(0), QStringLiteral("上海电信3"));
    save_screenshot(window, "server-window.png");
    window.btnServerCancelClick();
}

TEST_F(ServerWindowTest, OkTwiceWithinFiveSecondsClosesWithoutConnecting)
{
    g_context->serverType = "dx|hd|sh";
    g_context->servname = "上海电信1";
    Tfui_server window;
    window.show();
    ASSERT_EQ(window.node_list()->selectedItems().size(), 1);
    window.btnServerOkClick();
    // The node is checked on a worker; the window closes once the check is back.
    ASSERT_TRUE(pump_until([&] { return !window.isVisible(); }));
    EXPECT_EQ(window.result(), 1);
    EXPECT_TRUE(g_context->serverChanged);
    EXPECT_EQ(g_context->servip, "127.0.2.11");
    EXPECT_EQ(g_context->servid, 1);
    EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.shown.join(",").toStdString();

    g_context->serverChanged = false;
    window.show();
    window.btnServerOkClick();
    EXPECT_EQ(boxes.shown, QStringList({"提示|操作过于频繁，请稍后再尝试..."}));
    EXPECT_EQ(window.result(), 1);
    EXPECT_FALSE(g_context->serverChanged);
    EXPECT_FALSE(window.refreshing());
}

TEST_F(ServerWindowTest, TheAutoBoxPicksTheBestNodeOfTheLineAndShowsItsType)
{
    g_context->localnet_1 = lncnc;  // one node on this line: the choice does not hang on loopback timing
    g_context->serverType = "dx|hd|sh";
    Tfui_server window;
    window.show();
    window.auto_box()->setChecked(true);
    window.rzchckbx1Click();
    ASSERT_TRUE(pump_until([&] { return !window.busy(); }));
    EXPECT_EQ(window.type_tree()->currentItem()->text(0), QStringLiteral("北京"));
    ASSERT_EQ(window.node_list()->selectedItems().size(), 1);
    EXPECT_EQ(window.node_list()->selectedItems().front()->text(0), QStringLiteral("北京网通1"));
    EXPECT_FALSE(g_context->servauto);
    EXPECT_TRUE(window.auto_box()->isEnabled());
    window.btnServerCancelClick();
}

// The probes sent so far to the listed entries of the window.
uint32_t probes_sent()
{
    uint32_t sent = 0;
    for (const TSpeeding* entry : server_list().selection)
        sent += entry->totalTime;
    return sent;
}

TEST_F(ServerWindowTest, EveryWayOfClosingStopsTheProbesAsTheCloseButtonDoes)
{
    struct Case {
        const char* name;
        std::function<void(Tfui_server&)> close;
    };
    const Case cases[] = {
        {"the close button", [](Tfui_server& window) { window.btnServerCancelClick(); }},
        {"Escape",
         [](Tfui_server& window) {
             QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(&window, &escape);
         }},
        {"the window manager's close", [](Tfui_server& window) { window.close(); }},
    };
    g_context->serverType = "dx|hd|sh";
    for (const Case& c : cases) {
        Tfui_server window;
        window.show();
        ASSERT_EQ(window.node_list()->topLevelItemCount(), 3) << c.name;
        // A tick has probed the listed nodes: the window was probing when it was closed.
        ASSERT_TRUE(pump_until([&] { return probes_sent() > 0; })) << c.name;
        c.close(window);
        EXPECT_FALSE(window.isVisible()) << c.name;
        EXPECT_EQ(window.result(), 2) << c.name;
        EXPECT_FALSE(window.refreshing()) << c.name;
        const uint32_t sent = probes_sent();
        pump_until([] { return false; }, 2);
        EXPECT_EQ(probes_sent(), sent) << c.name << ": probes went on while the window was hidden";
    }
}

TEST_F(ServerWindowTest, ReopenedAfterTheListsWereReloadedItShowsTheRowsOfItsType)
{
    g_context->serverType = "dx|hd|sh";
    g_context->servname = "上海电信2";
    Tfui_server window;
    window.show();
    ASSERT_EQ(window.node_list()->topLevelItemCount(), 3);
    window.btnServerCancelClick();

    // The edition's lists are loaded again (as a switch of edition does): the old rows go.
    ASSERT_TRUE(switchServerMsg());
    EXPECT_EQ(window.node_list()->topLevelItemCount(), 0);

    window.show();
    EXPECT_EQ(window.type_tree()->currentItem()->text(0), QStringLiteral("上海"));
    ASSERT_EQ(window.node_list()->topLevelItemCount(), 3);
    ASSERT_EQ(window.node_list()->selectedItems().size(), 1);
    EXPECT_EQ(window.node_list()->selectedItems().front()->text(0), QStringLiteral("上海电信2"));
    // The rows hold entries of the new lists, which the probes reach.
    ASSERT_TRUE(pump_until([&] { return window.node_list()->topLevelItem(1)->text(3) == QStringLiteral("82/200"); }));
    window.btnServerCancelClick();
}

TEST_F(ServerWindowTest, TheWindowStaysResponsiveWhileTheBestNodeIsChosen)
{
    // The Telecom line holds a silent node: the choice probes for two windows of a second.
    g_context->serverType = "dx|hd|sh";
    Tfui_server window;
    window.show();
    ASSERT_EQ(window.node_list()->topLevelItemCount(), 3);

    // Counts the timer events the user-interface thread handles while the choice is under way.
    int handled_while_choosing = 0;
    QTimer heartbeat;
    heartbeat.setInterval(20);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        if (window.busy())
            ++handled_while_choosing;
    });
    heartbeat.start();

    window.auto_box()->setChecked(true);
    window.rzchckbx1Click();
    ASSERT_TRUE(window.busy()) << "the choice ended inside the click";
    // Meanwhile the user can neither change the lists nor close the window.
    EXPECT_FALSE(window.node_list()->isEnabled());
    EXPECT_FALSE(window.type_tree()->isEnabled());
    EXPECT_FALSE(window.auto_box()->isEnabled());
    EXPECT_FALSE(window.refreshing());
    window.reject();
    EXPECT_TRUE(window.isVisible());

    ASSERT_TRUE(pump_until([&] { return !window.busy(); }));
    EXPECT_GE(handled_while_choosing, 10);
    EXPECT_TRUE(window.node_list()->isEnabled());
    EXPECT_TRUE(window.auto_box()->isEnabled());
    EXPECT_TRUE(window.refreshing());
    EXPECT_FALSE(g_context->servauto);
    // The choice lands in the window: a node of the line, selected under its type.
    ASSERT_EQ(window.node_list()->selectedItems().size(), 1);
    EXPECT_EQ(window.type_tree()->currentItem()->text(0), QStringLiteral("上海"));
    window.btnServerCancelClick();
    EXPECT_EQ(window.result(), 2);
}

TEST_F(ServerWindowTest, OkChecksTheNodeOnAWorkerAndClosesWhenTheCheckIsBack)
{
    g_context->serverType = "dx|hd|sh";
    g_context->servname = "上海电信3";  // the silent node: three attempts of a second each
    Tfui_server window;
    window.show();
    ASSERT_EQ(window.node_list()->selectedItems().size(), 1);
    window.btnServerOkClick();
    ASSERT_TRUE(window.busy());
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.node_list()->isEnabled());
    ASSERT_TRUE(pump_until([&] { return !window.isVisible(); }));
    EXPECT_FALSE(window.busy());
    EXPECT_EQ(window.result(), 1);
    // Not checked (no answer) lets the node through.
    EXPECT_TRUE(g_context->serverChanged);
    EXPECT_EQ(g_context->servip, "127.0.2.13");
    EXPECT_FALSE(window.refreshing());
}

}  // namespace
