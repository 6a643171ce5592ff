// The edition load from the stored lists, and the speed list built from it.
#include "servers/server_list.h"

#include "core/kzr_global_context.h"
#include "core/library_units.h"
#include "platform/gbk.h"
#include "support/canned_http_server.h"
#include "support/log_capture.h"
#include "support/temp_program_folder.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The first node has a telecom (net 2) and a netcom (net 1) address, the second a netcom one, the
// third one on net 3, and the fourth none. An "err" of 1 is the value the load accepts.
const char* const kNetDocument = R"({"err":1,"server":[
    {"payId":1,"product":1,"id":1,"area":1,"charge":false,"userbw":"0,1,2","paramValue2":5,"maxOnline":300,
     "serverName":"上海电信1","serverType":"dx|hd|sh","paramValue1":1.25,
     "serverip":[{"ip":"10.61.2.11","net":2,"IPv6":0},{"ip":"10.61.1.11","net":1,"IPv6":0}]},
    {"payId":2,"id":2,"area":4,"charge":true,"userbw":"1,2","maxOnline":200,"serverName":"北京网通1",
     "serverType":"wt|hb|bj","serverip":[{"ip":"10.61.1.41","net":1}]},
    {"payId":3,"id":3,"area":6,"charge":true,"userbw":"200","maxOnline":100,"serverName":"香港节点",
     "serverType":"hw","serverip":[{"ip":"10.61.3.61","net":3}]},
    {"payId":1,"id":4,"serverName":"无地址","serverType":"dx"}
]})";

// The game edition's document, read when versionType is 1.
const char* const kGameDocument = R"({"err":1,"server":[
    {"payId":1,"id":101,"serverName":"游戏电信","serverType":"dx","userbw":"0","maxOnline":50,
     "serverip":[{"ip":"10.61.2.111","net":2}]}
]})";

class ServerListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kzr_global_context_init();
        // The portal library is copied from the build and loaded before any load of the lists.
        folder.copy_from_build("libkzr_portal.so");
        ASSERT_TRUE(kzr_portal_library().load());
        // Each edition reads its own file: servernet.ini for versionType 0 and servergame.ini for
        // 1.
        store("servernet.ini", kNetDocument);
        store("servergame.ini", kGameDocument);
        // Counts each freeing of the entries; a load frees the previous entries first, so two
        // loads count 2.
        server_list().on_entries_freed = [this] { ++freed; };
    }
    void TearDown() override
    {
        // The hook captures the fixture, so it is removed before the lists, which outlive the
        // test, are freed.
        server_list().on_entries_freed = nullptr;
        free_server_lists();
        kzr_portal_library().unload();
        kzr_global_context_free();
    }

    void store(const std::string& name, const std::string& document) const
    {
        // The stored form is the document converted to GBK and then zlib-compressed.
        folder.write_file(name, zlib_bytes(*platform::utf8_to_gbk(document)));
    }

    static std::vector<std::string> hosts(const std::vector<TSpeeding*>& entries)
    {
        std::vector<std::string> list;
        for (const TSpeeding* entry : entries)
            list.push_back(entry->host);
        return list;
    }

    // Every entry points at a node of the current load, and shares that node's statistics.
    static void expect_entries_point_at_current_nodes()
    {
        const ServerList& list = server_list();
        for (const auto& entry : list.entries) {
            const bool current = std::any_of(list.nodes.begin(), list.nodes.end(),
                                             [&](const auto& node) { return node.get() == entry->serv; });
            EXPECT_TRUE(current) << entry->host;
            EXPECT_EQ(entry->stat, &entry->serv->stat);
        }
    }

    TempProgramFolder folder;
    int freed = 0;
};

TEST_F(ServerListTest, TheNetworkEditionLoadsItsNodesByLine)
{
    g_context->versionType = 0;
    ASSERT_TRUE(switchServerMsg());
    const ServerList& list = server_list();
    ASSERT_EQ(list.nodes.size(), 4u);
    const Tserver_v1& first = *list.nodes[0];
    EXPECT_EQ(first.servername, "上海电信1");
    EXPECT_EQ(first.serverid, 1u);
    EXPECT_EQ(first.pay, 1u);
    EXPECT_FALSE(first.charge);
    EXPECT_EQ(first.userbw, "0,1,2");
    EXPECT_EQ(first.serverType, "dx|hd|sh");
    EXPECT_DOUBLE_EQ(first.paramvalue1, 1.25);
    EXPECT_EQ(first.paramvalue2, 5);
    ASSERT_EQ(first.ipconfig.size(), 2u);
    // Addresses keep their document order.
    EXPECT_EQ(first.ipconfig[1].ip, "10.61.1.11");
    EXPECT_TRUE(list.nodes[1]->charge);
    EXPECT_TRUE(list.nodes[3]->ipconfig.empty());  // a node without addresses gets no entry

    EXPECT_EQ(hosts(list.telecom), (std::vector<std::string>{"10.61.2.11"}));
    // The netcom list follows document order across nodes: the first node's second address comes
    // before the second node's address.
    EXPECT_EQ(hosts(list.netcom), (std::vector<std::string>{"10.61.1.11", "10.61.1.41"}));
    EXPECT_EQ(hosts(list.other_line), (std::vector<std::string>{"10.61.3.61"}));
    EXPECT_TRUE(g_speed_list->empty());  // the line is still automatic
    expect_entries_point_at_current_nodes();
}

TEST_F(ServerListTest, TheSpeedListIsTheUsersLineThenTheOtherLines)
{
    g_context->versionType = 0;
    g_context->localnet_1 = lncnc;
    ASSERT_TRUE(switchServerMsg());
    // Counters and delays are set to non-zero values so that getSpeedList can be seen to reset
    // them.
    for (const auto& entry : server_list().entries) {
        entry->totalTime = 5;
        entry->effectTime = 4;
        entry->stat->time = 77;
    }
    getSpeedList();
    // On the netcom line, the speed list holds the netcom entries and then those of other lines;
    // the telecom entry is left out.
    EXPECT_EQ(hosts(*g_speed_list), (std::vector<std::string>{"10.61.1.11", "10.61.1.41", "10.61.3.61"}));
    for (const TSpeeding* entry : *g_speed_list) {
        EXPECT_EQ(entry->totalTime, 0u);
        EXPECT_EQ(entry->effectTime, 0u);
        EXPECT_EQ(entry->stat->time, 0u);
    }
}

TEST_F(ServerListTest, TwoLoadsInARowLeaveNothingPointingAtAFreedNode)
{
    g_context->localnet_1 = lntel;
    g_context->versionType = 0;
    ASSERT_TRUE(switchServerMsg());
    // The selection holds pointers into the first load, which the second load must drop.
    server_list().selection = server_list().telecom;
    g_context->versionType = 1;
    ASSERT_TRUE(switchServerMsg());
    EXPECT_EQ(freed, 2);
    EXPECT_TRUE(server_list().selection.empty());
    ASSERT_EQ(server_list().nodes.size(), 1u);
    EXPECT_EQ(server_list().nodes[0]->servername, "游戏电信");
    EXPECT_EQ(hosts(*g_speed_list), (std::vector<std::string>{"10.61.2.111"}));
    expect_entries_point_at_current_nodes();
    // Read through every pointer the lists hold: a freed node would show under the sanitizer.
    for (const TSpeeding* entry : *g_speed_list)
        EXPECT_EQ(entry->serv->serverid, 101u);
}

TEST_F(ServerListTest, ADocumentThatIsRefusedLeavesTheListsEmpty)
{
    g_context->versionType = 0;
    ASSERT_TRUE(switchServerMsg());
    // A document with an "err" of 0 is refused, and the lists of the earlier load are emptied as
    // well.
    store("servernet.ini", R"({"err":0,"server":[{"id":1,"serverName":"x","serverip":[{"ip":"1.1.1.1","net":2}]}]})");
    EXPECT_FALSE(switchServerMsg());
    EXPECT_TRUE(server_list().nodes.empty());
    EXPECT_TRUE(server_list().telecom.empty());
    EXPECT_TRUE(server_list().entries.empty());
}

TEST_F(ServerListTest, ATextThatIsNotGbkIsLeftEmptyAndLogged)
{
    // 0x81 opens a two-byte GBK character; a space cannot end one.
    const std::string broken = "\x81 ";
    // Each case breaks one text field of the first node; that field must come out empty, and one
    // log line must name it with its byte count.
    struct Case {
        const char* field;
        std::string document;  // GBK already
        std::string Tserver_v1::*member;
    };
    const std::string good = *platform::utf8_to_gbk(R"("serverName":"上海电信1","serverType":"dx","userbw":"0,1",)");
    auto node_with = [&](const std::string& fields) {
        // Wraps the fields for node 1 and adds a second, valid node, so each case also shows that
        // one bad field leaves the other node untouched.
        return R"({"err":1,"server":[{"payId":1,"id":1,)" + fields + R"("serverip":[{"ip":"10.61.2.11","net":2}]},)"
            + R"({"payId":1,"id":2,"serverName":"ok","serverType":"dx","serverip":[{"ip":"10.61.2.12","net":2}]}]})";
    };
    const Case cases[] = {
        {"serverName", node_with(R"("serverName":")" + broken + R"(","serverType":"dx","userbw":"0,1",)"),
         &Tserver_v1::servername},
        {"userbw", node_with(R"("serverName":"n","serverType":"dx","userbw":")" + broken + R"(",)"), &Tserver_v1::userbw},
        {"serverType", node_with(R"("serverName":"n","serverType":")" + broken + R"(","userbw":"0,1",)"),
         &Tserver_v1::serverType},
    };
    g_context->versionType = 0;
    for (const Case& c : cases) {
        // The document is written without conversion because its texts are GBK already.
        folder.write_file("servernet.ini", zlib_bytes(c.document));
        LogCapture log;
        ASSERT_TRUE(switchServerMsg()) << c.field;
        ASSERT_EQ(server_list().nodes.size(), 2u) << c.field;
        EXPECT_EQ(server_list().nodes[0].get()->*c.member, "") << c.field;
        EXPECT_EQ(server_list().nodes[1]->servername, "ok") << c.field;
        EXPECT_TRUE(contains_in_order(log.lines(),
                                      {{"quillon.server", std::string("not a GBK text, left empty: ") + c.field + " (2 bytes)"}}))
            << c.field;
    }
    // A text that converts leaves no such line.
    folder.write_file("servernet.ini", zlib_bytes(node_with(good)));
    LogCapture log;
    // The good fields were converted to GBK above, so no such line is logged.
    ASSERT_TRUE(switchServerMsg());
    EXPECT_EQ(server_list().nodes[0]->servername, "上海电信1");
    for (const LogLine& line : log.lines())
        EXPECT_EQ(line.second.find("not a GBK text"), std::string::npos) << line.second;
}

}  // namespace
