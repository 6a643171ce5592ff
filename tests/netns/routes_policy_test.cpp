// The route policy in the OpenVPN and the PPTP/L2TP dial modes, checked
// against the kernel's table: the host route to the node, the routes after a
// dial, the region files, the game servers and the server-relay option.
#include "netns/routes_support.h"
#include "routes/route_module.h"
#include "routes/route_policy.h"
#include "support/log_capture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

namespace {

TEST_F(RoutePolicy, TheHostRouteToTheNodeGoesThroughTheLocalGateway)
{
    // The capture starts before either call, so both "Add route for remote server" lines are
    // recorded in order.
    LogCapture log;
    policy.addRemoteServerRoute("203.0.113.7");
    EXPECT_THAT(ip_routes({"proto", kOurProtocol}), ElementsAre("203.0.113.7 via 10.66.1.1 dev lan0 metric 100"));

    // With no default route there is no local gateway, so the second host route is never added and
    // its log line shows an empty gateway and interface 0.
    ip({"route", "del", "default"});
    policy.addRemoteServerRoute("203.0.113.8");
    EXPECT_THAT(ip_routes({"203.0.113.8"}), IsEmpty());
    const std::string lan0 = std::to_string(interface_index("lan0"));
    EXPECT_TRUE(contains_in_order(log.lines(), {{"quillon.ui_main", "Add route for remote server. ip:203.0.113.7,gw:10.66.1.1,if:" + lan0}, {"quillon.ui_main", "Add route for remote server. ip:203.0.113.8,gw:,if:0"}}));
}

TEST_F(RoutePolicy, AfterAnOpenvpnDialTheRegionGoesThroughTheTunnel)
{
    useDialMode(kDialOpenvpn);
    g_context->servname = "韩国-首尔1";
    folder.write_file("hg.rut", "198.51.100.0,255.255.255.0\n198.51.100.0,255.255.255.0\n\n203.0.113.0,255.255.255.0\n");
    LogCapture log;

    policy.addOpenvpnRoutes();

    EXPECT_THAT(ip_routes({"proto", kOurProtocol}), ElementsAre("198.51.100.0/24 via 10.66.8.1 dev kestrunvpn metric 100", "203.0.113.0/24 via 10.66.8.1 dev kestrunvpn metric 100"));
    const std::string tunnel = std::to_string(interface_index("kestrunvpn"));
    EXPECT_TRUE(contains_in_order(log.lines(), {{"ui_main", "addroute failed! err=17,gw=10.66.8.1,if=" + tunnel}}));
}

TEST_F(RoutePolicy, TheRegionFileFollowsTheServerNameThenTheLine)
{
    // Each case pairs a server name and a line with the range of the one region file that must be
    // read.
    struct Case {
        const char* servname;
        uint8_t line;
        const char* range;  // the range of the file that must be chosen
    };
    const std::pair<const char*, const char*> files[] = {
        {"hg.rut", "198.51.100.0"},
        {"rb.rut", "198.51.101.0"},
        {"tw.rut", "198.51.102.0"},
        {"xg.rut", "198.51.103.0"},
        {"dx.rut", "198.51.104.0"},
        {"wt.rut", "198.51.105.0"},
        {"df.rut", "198.51.106.0"},
    };
    // Every region file holds a single distinct /24, so the destination found in the table tells
    // which file was chosen.
    for (const auto& [file, range] : files)
        folder.write_file(file, std::string(range) + ",255.255.255.0\n");
    const Case cases[] = {
        {"韩国日本加速", lntel, "198.51.100.0/24"},
        {"日本东京", lnauto, "198.51.101.0/24"},
        {"台湾", lncnc, "198.51.102.0/24"},
        {"香港2", lnauto, "198.51.103.0/24"},
        {"美国", lncnc, "198.51.104.0/24"},
        {"美国", lntel, "198.51.105.0/24"},
        {"美国", lnauto, "198.51.106.0/24"},
    };
    // PPTP passes the tunnel address and OpenVPN the tunnel gateway, and both modes must pick the
    // same file; the three 美国 cases differ only in line, so for that name the line decides.
    for (const int32_t dial : {kDialPptp, kDialOpenvpn}) {
        useDialMode(dial);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.servname) + " line " + std::to_string(c.line) + " dial " + std::to_string(dial));
            g_context->servname = c.servname;
            g_context->localnet_1 = c.line;
            // A return of 1 means the routes of the chosen file were added.
            EXPECT_EQ(policy.kzr_addRoute_net(dial == kDialOpenvpn ? kTunnelGateway : kTunnelIp), 1);
            EXPECT_THAT(tunnelRoutes(), ElementsAre(c.range));
            // Flushing the program's routes between cases keeps tunnelRoutes at one entry per
            // case.
            ip({"route", "flush", "proto", kOurProtocol});
        }
    }
}

TEST_F(RoutePolicy, GameServersOpenTheirWhole24AndRepeatsAreHarmless)
{
    const std::vector<std::string> servers{"198.51.100.7", " 198.51.100.9 ", "", "203.0.113.5", "198.51.100.7"};
    for (const int32_t dial : {kDialPptp, kDialOpenvpn}) {
        SCOPED_TRACE(dial);
        useDialMode(dial);
        policy.addGameRoute(servers, kTunnelIp);
        // OpenVPN routes via the tunnel gateway the host reports, PPTP via the tunnel address
        // passed in.
        const char* via = dial == kDialOpenvpn ? "via 10.66.8.1" : "via 10.66.8.2";
        EXPECT_THAT(ip_routes({"proto", kOurProtocol}),
                    ElementsAre(std::string("198.51.100.0/24 ") + via + " dev kestrunvpn metric 100", std::string("203.0.113.0/24 ") + via + " dev kestrunvpn metric 100"));
        ip({"route", "flush", "proto", kOurProtocol});
    }
}

TEST_F(RoutePolicy, GameAddressesComeFromTheCustomListOrTheDatabase)
{
    useDialMode(kDialPptp);
    // versionType 1 with gameIsdefine set makes kzr_addRoute_game read the comma-separated
    // gameServIPs, where blanks and a trailing comma are tolerated.
    g_context->versionType = 1;
    g_context->gameIsdefine = true;
    g_context->gameServIPs = " 198.51.100.7 , 203.0.113.5,";
    EXPECT_EQ(policy.kzr_addRoute_game(kTunnelIp), 1);
    EXPECT_THAT(tunnelRoutes(), UnorderedElementsAre("198.51.100.0/24", "203.0.113.0/24"));
    ip({"route", "flush", "proto", kOurProtocol});

    // With the custom list off the addresses come from host.selectGameRoutes for gameId; even with
    // queryWorks false the addresses it filled are used, the empty one skipped.
    g_context->gameIsdefine = false;
    g_context->gameId = 77;
    host.gameAddresses = {"", "192.0.2.10"};
    host.queryWorks = false;
    LogCapture log;
    EXPECT_EQ(policy.kzr_addRoute_game(kTunnelIp), 1);
    EXPECT_EQ(host.askedGame, 77);
    EXPECT_THAT(tunnelRoutes(), ElementsAre("192.0.2.0/24"));
    // The log shows the query failing, then the fallback, then each address that was routed.
    EXPECT_THAT(log.lines(), ElementsAre(LogLine{"ui_marsel.connect", "select game route fail!"}, LogLine{"ui_marsel.connect", "after select from db file !"}, LogLine{"ui_marsel.connect", "ip=192.0.2.10"}));
}

TEST_F(RoutePolicy, TheServerRelayRouteComesAndGoesInBothModes)
{
    struct Case {
        int32_t dial;
        const char* relay;
    };
    // The relay is a second default route through the tunnel, marked with the program's protocol,
    // at metric 10 in PPTP mode and 99 in OpenVPN mode.
    const Case cases[] = {
        {kDialPptp, "default via 10.66.8.2 dev kestrunvpn proto 74 metric 10"},
        {kDialOpenvpn, "default via 10.66.8.1 dev kestrunvpn proto 74 metric 99"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dial);
        useDialMode(c.dial);
        policy.addGatewayModeRoute();
        EXPECT_THAT(ip_routes({"exact", "0/0"}), ElementsAre("default via 10.66.1.1 dev lan0", c.relay));
        // Deleting removes only the relay and leaves the topology's default route in place.
        policy.deleteGatewayModeRoute();
        EXPECT_THAT(ip_routes({"exact", "0/0"}), ElementsAre("default via 10.66.1.1 dev lan0"));
    }
}

// Linux gives a tie between two default routes to the older one, and a
// default route of metric 0 raised at start-up stands at 100: the relay must
// stay below that to carry anything.
TEST_F(RoutePolicy, TheServerRelayOutranksTheDefaultRouteRaisedAtStartUp)
{
    // The raise moves the topology's default route from metric 0 to 100, as the clean-up at the
    // end shows, and returns 1 when it raised one.
    ASSERT_EQ(incDefaultMetric(kzr_metric_default_raise), 1);
    for (const int32_t dial : {kDialPptp, kDialOpenvpn}) {
        SCOPED_TRACE(dial);
        useDialMode(dial);
        policy.addGatewayModeRoute();
        // `ip route get` reports the route the kernel would use for an address that only default
        // routes cover.
        EXPECT_NE(run_program({"ip", "-4", "route", "get", "198.18.0.1"}).find("dev kestrunvpn"), std::string::npos);
        policy.deleteGatewayModeRoute();
        EXPECT_NE(run_program({"ip", "-4", "route", "get", "198.18.0.1"}).find("dev lan0"), std::string::npos);
    }
    // Puts back the unraised default route of the topology in place of the raised one.
    ip({"route", "del", "default", "via", "10.66.1.1", "metric", "100"});
    ip({"route", "add", "default", "via", "10.66.1.1", "dev", "lan0"});
}

}  // namespace
