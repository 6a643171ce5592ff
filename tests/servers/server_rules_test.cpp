// The rules on node records, the type tree and the figures of the server window.
#include "servers/line_detection.h"
#include "servers/server_list.h"
#include "servers/server_view.h"

#include "core/kzr_global_context.h"
#include "support/log_capture.h"
#include "support/temp_program_folder.h"

#include <gtest/gtest.h>

namespace {

// Items are matched whole with spaces ignored: "20" does not match "200", "01" does not match "1",
// and '|' does not separate items. An empty type is admitted by an empty list, but "0" is not.
TEST(ServerRules, UserTypesAreMatchedItemByItem)
{
    const struct {
        const char* type;
        const char* list;
        int admitted;
    } cases[] = {
        {"0", "0, 1,2", 1},
        {"1", "0, 1,2", 1},
        {"2", "0, 1,2", 1},
        {"3", "0, 1,2", 0},
        {"1", "01,2", 0},
        {"200", "1,200 ", 1},
        {"20", "1,200", 0},
        {"", "", 1},
        {"gw", "dx|gw", 0},
        {"gw", "gw", 1},
        {"0", "", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(checkUserTypeServer(c.type, c.list), c.admitted) << c.type << " in [" << c.list << "]";
}

TEST(ServerRules, TextsOfCodes)
{
    const struct {
        uint32_t pay;
        const char* text;
    } pays[] = {{1, "免费"}, {2, "付费"}, {3, "VIP"}, {4, "unchanged"}};
    // servpay2str and returnServerType leave the text unchanged for a code they do not know.
    for (const auto& c : pays) {
        std::string text = "unchanged";
        servpay2str(c.pay, text);
        EXPECT_EQ(text, c.text);
    }
    const struct {
        int32_t code;
        const char* text;
    } types[] = {{0, "试用用户"}, {1, "包月用户"}, {5, "半年用户"}, {200, "VIP贵宾用户"}, {300, "二十天用户"}, {400, "unchanged"}};
    for (const auto& c : types) {
        std::string text = "unchanged";
        returnServerType(c.code, text);
        EXPECT_EQ(text, c.text);
    }
    EXPECT_EQ(getServerTypeParent("dx|hd|sh"), "dx|hd");
    EXPECT_EQ(getServerTypeParent("dx|hd"), "dx");
    EXPECT_EQ(getServerTypeParent("dx"), "");
    std::string net = "kept";
    // net2str gives code 7 the same text as code 2.
    net2str(2, net);
    EXPECT_EQ(net, "电信");
    net2str(7, net);
    EXPECT_EQ(net, "电信");
}

TEST(ServerRules, AnAddressForEitherLineServesBoth)
{
    Tserver_v1 node;
    node.ipconfig = {{"10.0.0.1", 1, 0}, {"10.0.0.3", 3, 0}, {"10.0.0.2", 2, 0}};
    std::string address = "kept";
    address_for_line(node, kLineTelecom, address);
    EXPECT_EQ(address, "10.0.0.3");  // the first that fits
    address_for_line(node, kLineNetcom, address);
    EXPECT_EQ(address, "10.0.0.1");
    node.ipconfig = {{"10.0.0.1", 1, 0}};
    address = "kept";
    address_for_line(node, kLineTelecom, address);
    // With no address on the line, the output is left as it was.
    EXPECT_EQ(address, "kept");
    EXPECT_EQ(probe_address(node, lntel), "");
    EXPECT_EQ(probe_address(node, lncnc), "10.0.0.1");
}

// Each type has an id whose levels are split by '|', a name, its parent's id and its level.
std::vector<Tserver_type> catalogue()
{
    return {
        {"dx", "电信专区", "", 1},
        {"dx|hd", "华东", "dx", 2},
        {"dx|hd|sh", "上海", "dx|hd", 3},
        {"dx|hd|mf", "免费", "dx|hd", 3},
        {"dx|hn", "华南", "dx", 2},
        {"dx|hn|gz", "广州", "dx|hn", 3},
        {"wt", "网通专区", "", 1},
        {"wt|hb", "华北", "wt", 2},
        {"wt|hb|bj", "北京", "wt|hb", 3},
    };
}

// Renders a tree as ids, each followed by its children in parentheses.
std::string shape(const std::vector<TypeTreeNode>& nodes)
{
    std::string text;
    for (const TypeTreeNode& node : nodes)
        text += node.type.id + (node.children.empty() ? "" : "(" + shape(node.children) + ")") + " ";
    return text;
}

TEST(TypeTree, PaidAccountsSeeEveryLevelInReverseOrder)
{
    // Siblings come out in reverse catalogue order at every level, for example dx|hn before dx|hd.
    EXPECT_EQ(shape(build_type_tree(catalogue(), false)),
              "dx(dx|hn(dx|hn|gz ) dx|hd(dx|hd|mf dx|hd|sh ) ) wt(wt|hb(wt|hb|bj ) ) ");
}

TEST(TypeTree, AFreeTrialSeesTheCitiesUnderTheirZoneWithoutTheFreeOnes)
{
    // For a free trial, the level-2 types drop out, the level-3 types hang directly under their
    // top-level type, and dx|hd|mf is left out.
    EXPECT_EQ(shape(build_type_tree(catalogue(), true)), "dx(dx|hn|gz dx|hd|sh ) wt(wt|hb|bj ) ");
}

TEST(ServerFigures, RowTexts)
{
    // A delay of 300 is shown as 100 when the row is built and as 150 on a tick; 1000 or more, and
    // 0 on a tick, shows ">1000".
    EXPECT_EQ(delay_when_built(300), "100");
    EXPECT_EQ(delay_when_built(1000), ">1000");
    EXPECT_EQ(delay_on_tick(300), "150");
    EXPECT_EQ(delay_on_tick(0), ">1000");
    EXPECT_EQ(delay_on_tick(1000), ">1000");

    Tserver_v1 node;
    node.pay = 2;
    node.maxonline = 150;
    node.paramvalue1 = 1.5;
    node.paramvalue2 = 3;
    // For a paid node, the capacity shown is twice maxonline.
    EXPECT_EQ(users_text(node, 10), "18/300");  // trunc(10 * 1.5 + 3)
    node.maxonline = 0;
    // A capacity of 0 on a paid node shows "0/1000" whatever the user count.
    EXPECT_EQ(users_text(node, 10), "0/1000");
    node.pay = 1;
    EXPECT_EQ(users_text(node, 0), "0/1000");
    EXPECT_EQ(users_text(node, 10), "18/0");  // a free node with users shows them

    const struct {
        uint32_t total, effect;
        const char *built, *tick;
    } losses[] = {{0, 0, "0%", "0%"}, {4, 0, "100%", "100%"}, {3, 2, "33%", "33%"}, {3, 1, "67%", "66%"}, {2, 2, "0%", "0%"}, {2, 5, "-150%", "100%"}};
    // The built figure rounds (1 of 3 lost gives 67%) and goes negative when effect exceeds total;
    // the tick figure truncates (66%) and caps at 100%.
    for (const auto& c : losses) {
        EXPECT_EQ(loss_when_built(c.total, c.effect), c.built) << c.total << "/" << c.effect;
        EXPECT_EQ(loss_on_tick(c.total, c.effect), c.tick) << c.total << "/" << c.effect;
    }
}

class LineDetection : public ::testing::Test {
protected:
    void SetUp() override { kzr_global_context_init(); }
    void TearDown() override { kzr_global_context_free(); }
    TempProgramFolder folder;
};

TEST_F(LineDetection, AnAddressInsideARangeIsTelecomAndOutsideNetcom)
{
    folder.write_file("dx.rut", "58.32.0.0,255.224.0.0\r\n\r\ngarbage line\n114.80.0.0,255.255.0.0\n");
    const struct {
        const char* address;
        uint8_t line;
        const char* name;
    } cases[] = {
        {"58.40.1.2", lntel, "电信"},
        {"114.80.255.1", lntel, "电信"},
        {"58.64.0.1", lncnc, "网通"},
        {"123.112.0.1", lncnc, "网通"},
        {"", lncnc, "网通"},
        {"not an address", lncnc, "网通"},
    };
    for (const auto& c : cases) {
        g_context->localIp = c.address;
        g_context->localnet_1 = lnauto;
        EXPECT_EQ(line_of_address(c.address), c.line) << c.address;
        // line_of_address only reads; detect_line takes localIp and writes both the line and its
        // name.
        EXPECT_EQ(g_context->localnet_1, lnauto) << "the address alone is read";
        detect_line();
        EXPECT_EQ(g_context->localnet_1, c.line) << c.address;
        EXPECT_EQ(g_context->localnet, c.name) << c.address;
    }
}

TEST_F(LineDetection, AnUnreadableRangeFileDecidesNetcomAndSaysSo)
{
    LogCapture log;
    g_context->localIp = "58.40.1.2";
    // The folder holds no dx.rut, so detection falls back to netcom and the last log line names
    // the file.
    init_net();
    EXPECT_EQ(g_context->localnet_1, lncnc);
    ASSERT_FALSE(log.lines().empty());
    EXPECT_NE(log.lines().back().second.find("dx.rut"), std::string::npos);

    g_context->localnet_1 = lntel;  // a chosen line is kept at start-up
    // With the line already set to telecom, init_net keeps it.
    init_net();
    EXPECT_EQ(g_context->localnet_1, lntel);
}

}  // namespace
