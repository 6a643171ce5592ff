// The route journal against the kernel's table: what the program changes is
// undone at disconnect and at exit, and after a crash at the next start;
// default metrics do not grow from start to start; routes that were there
// before are never taken away; address texts that do not parse change nothing.
#include "libs/kzr_netkit/kzr_netkit.h"
#include "netns/routes_support.h"
#include "platform/process.h"
#include "routes/route_journal.h"
#include "routes/route_module.h"
#include "support/wait.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

constexpr const char* kJournal = "user/route.journal";

using RouteJournal = RoutePolicy;

std::vector<std::string> whole_table()
{
    return ip_routes({"table", "all"});
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += "    " + line + "\n";
    return text;
}

// The lines of the whole table that name `text`, the kernel's own routes of
// the interfaces apart.
std::vector<std::string> routes_naming(const std::string& text)
{
    std::vector<std::string> found;
    for (const std::string& line : whole_table())
        if (line.find(text) != std::string::npos && line.find("proto kernel") == std::string::npos)
            found.push_back(line);
    return found;
}

// What a connection asks of the route policy in `dial` mode: the host route
// to the node, the tunnel's routes for the region and a game, the relay route.
void connect_routes(Troute_policy& policy, int32_t dial)
{
    g_context->versionType = 0;
    g_context->servname = "美国";
    g_context->localnet_1 = lnauto;
    policy.addRemoteServerRoute("203.0.113.7");
    const std::string gateway = dial == kDialOpenvpn ? kTunnelGateway : kTunnelIp;
    if (dial == kDialOpenvpn)
        policy.addOpenvpnRoutes();
    else
        policy.kzr_addRoute_net(gateway);
    policy.addGameRoute({"192.0.2.77"}, gateway);
    policy.addGatewayModeRoute();
}

TEST_F(RouteJournal, DisconnectLeavesNoRouteThroughTheTunnelNorToTheNode)
{
    folder.write_file("df.rut", "198.51.100.0,255.255.255.0\n198.51.101.0,255.255.255.0\n");
    Tmodule_route& route = g_context->modules.route;
    for (const int32_t dial : {kDialOpenvpn, kDialPptp}) {
        SCOPED_TRACE(dial == kDialOpenvpn ? "OpenVPN" : "PPTP");
        ASSERT_EQ(route.init(), 1);
        const std::vector<std::string> started = whole_table();
        useDialMode(dial);
        connect_routes(policy, dial);
        ASSERT_THAT(routes_naming("kestrunvpn"), Not(IsEmpty()));
        ASSERT_THAT(ip_routes({"203.0.113.7"}), Not(IsEmpty()));

        route_journal().undoConnection();
        EXPECT_THAT(routes_naming("kestrunvpn"), IsEmpty());
        EXPECT_THAT(routes_naming("10.66.8.1"), IsEmpty());
        EXPECT_THAT(routes_naming("10.66.8.2"), IsEmpty());
        EXPECT_THAT(ip_routes({"203.0.113.7"}), IsEmpty());
        // What the start changed stays until the exit.
        EXPECT_EQ(whole_table(), started);
        EXPECT_THAT(ip_routes({"exact", "0/0"}), ElementsAre("default via 10.66.1.1 dev lan0 proto 74 metric 100"));

        route_journal().undoAll();
        EXPECT_THAT(ip_routes({"proto", kOurProtocol}), IsEmpty());
        EXPECT_THAT(ip_routes({"exact", "0/0"}), ElementsAre("default via 10.66.1.1 dev lan0"));
        EXPECT_FALSE(std::filesystem::exists(folder.file(kJournal)));
    }
}

TEST_F(RouteJournal, TenStartsAndExitsLeaveTheTableAsItWas)
{
    ip({"route", "add", "default", "via", "10.66.2.1", "dev", "lan1", "metric", "20"});
    const std::vector<std::string> before = whole_table();
    for (int start = 1; start <= 10; ++start) {
        SCOPED_TRACE(start);
        route_journal().recover();
        ASSERT_EQ(g_context->modules.route.init(), 1);
        EXPECT_THAT(ip_routes({"exact", "0/0"}),
                    ElementsAre("default via 10.66.1.1 dev lan0 proto 74 metric 100", "default via 10.66.2.1 dev lan1 proto 74 metric 120"));
        route_journal().undoAll();
        EXPECT_EQ(whole_table(), before);
    }
}

TEST_F(RouteJournal, RoutesThatWereThereBeforeAreNeverTakenAway)
{
    // The user's own routes, the same as routes the connection asks for.
    ip({"route", "add", "203.0.113.7", "via", "10.66.1.1", "dev", "lan0", "proto", "static", "metric", "100"});
    ip({"route", "add", "198.51.100.0/24", "via", "10.66.8.2", "dev", "kestrunvpn", "proto", "static", "metric", "100"});
    ip({"route", "add", "192.0.2.0/24", "via", "10.66.8.2", "dev", "kestrunvpn", "proto", "static", "metric", "100"});
    const std::vector<std::string> before = whole_table();
    folder.write_file("df.rut", "198.51.100.0,255.255.255.0\n198.51.101.0,255.255.255.0\n");
    useDialMode(kDialPptp);
    connect_routes(policy, kDialPptp);
    ASSERT_THAT(ip_routes({"198.51.101.0/24"}), Not(IsEmpty()));

    route_journal().undoConnection();
    EXPECT_EQ(whole_table(), before);
}

TEST_F(RouteJournal, RaisingAndLoweringKeepEveryAttributeOfTheRoute)
{
    ip({"route", "flush", "exact", "0/0"});
    ip({"route", "add", "default", "via", "10.66.1.1", "dev", "lan0", "src", "10.66.1.3", "mtu", "1400", "advmss", "1360"});
    ip({"route", "add", "default", "metric", "50", "nexthop", "via", "10.66.1.1", "dev", "lan0", "weight", "1", "nexthop", "via",
        "10.66.2.1", "dev", "lan1", "weight", "2"});
    const std::vector<std::string> before = ip_routes({"exact", "0/0"});
    ASSERT_THAT(before, ElementsAre("default via 10.66.1.1 dev lan0 src 10.66.1.3 mtu 1400 advmss 1360", "default metric 50", HasSubstr("nexthop via 10.66.1.1 dev lan0 weight 1"), HasSubstr("nexthop via 10.66.2.1 dev lan1 weight 2")));

    EXPECT_EQ(incDefaultMetric(100), 1);
    EXPECT_THAT(ip_routes({"exact", "0/0"}),
                ElementsAre("default via 10.66.1.1 dev lan0 proto 74 src 10.66.1.3 metric 100 mtu 1400 advmss 1360", "default proto 74 metric 150",
                            HasSubstr("nexthop via 10.66.1.1 dev lan0 weight 1"), HasSubstr("nexthop via 10.66.2.1 dev lan1 weight 2")));

    route_journal().undoAll();
    EXPECT_EQ(ip_routes({"exact", "0/0"}), before);
}

TEST_F(RouteJournal, ARaisedMetricStopsAtTheLargestInsteadOfWrapping)
{
    ip({"route", "add", "default", "via", "10.66.2.1", "dev", "lan1", "metric", "4294967250"});
    EXPECT_EQ(incDefaultMetric(100), 1);
    // The backup stays behind the primary route.
    EXPECT_THAT(ip_routes({"exact", "0/0"}),
                ElementsAre("default via 10.66.1.1 dev lan0 proto 74 metric 100", "default via 10.66.2.1 dev lan1 proto 74 metric 4294967295"));
    std::string gateway;
    uint32_t ifIndex = 0;
    EXPECT_EQ(ks_kzr_route_getDefaultGateway(gateway, ifIndex), 1);
    EXPECT_EQ(gateway, "10.66.1.1");

    // At the largest metric already, there is nothing left to raise.
    route_journal().undoAll();
    ip({"route", "flush", "exact", "0/0"});
    ip({"route", "add", "default", "via", "10.66.2.1", "dev", "lan1", "metric", "4294967295"});
    EXPECT_EQ(incDefaultMetric(100), 0);
    EXPECT_THAT(ip_routes({"exact", "0/0"}), ElementsAre("default via 10.66.2.1 dev lan1 metric 4294967295"));
}

TEST_F(RouteJournal, AMetricGoesBackOnlyWhileTheRouteIsTheOneRaised)
{
    ASSERT_EQ(incDefaultMetric(100), 1);
    // Someone else replaced the raised route meanwhile: it is theirs now.
    ip({"route", "flush", "exact", "0/0"});
    ip({"route", "add", "default", "via", "10.66.2.1", "dev", "lan1", "metric", "100"});
    route_journal().undoAll();
    EXPECT_THAT(ip_routes({"exact", "0/0"}), ElementsAre("default via 10.66.2.1 dev lan1 metric 100"));

    // The route came back at its old metric beside the raised one: the raised copy goes.
    ip({"route", "flush", "exact", "0/0"});
    ip({"route", "add", "default", "via", "10.66.1.1", "dev", "lan0"});
    ASSERT_EQ(incDefaultMetric(100), 1);
    ip({"route", "add", "default", "via", "10.66.1.1", "dev", "lan0"});
    route_journal().undoAll();
    EXPECT_THAT(ip_routes({"exact", "0/0"}), ElementsAre("default via 10.66.1.1 dev lan0"));
    EXPECT_FALSE(std::filesystem::exists(folder.file(kJournal)));
}

TEST_F(RouteJournal, AJournalCutShortOrNamingGoneRoutesIsUndoneWithoutError)
{
    ip({"route", "add", "198.51.100.0/24", "via", "10.66.1.1", "dev", "lan0", "proto", kOurProtocol, "metric", "100"});
    // A route whose record was being written when the run died: never added by it.
    ip({"route", "add", "203.0.113.0/24", "via", "10.66.1.1", "dev", "lan0", "proto", kOurProtocol, "metric", "100"});
    folder.write_file(kJournal,
                      "route connection 198.51.100.0 255.255.255.0 10.66.1.1 0 100 74\n"
                      "route program 192.0.2.0 255.255.255.0 10.66.1.1 0 100 74\n"
                      "raise 0.0.0.0 0.0.0.0 10.66.2.1 0 74 120 20 4\n"
                      "rubbish that is no record\n"
                      "route connection 255.255.255.255 255.255.255.255 1.2.3 0 100 74\n"
                      "process 999999999 0-0-0/1 0123456789abcdef0123456789abcdef\n"
                      "route connection 203.0.113.0 255.255.255.0 10.66");
    const std::vector<std::string> others = {"203.0.113.0/24 via 10.66.1.1 dev lan0 metric 100"};

    route_journal().recover();
    EXPECT_EQ(ip_routes({"proto", kOurProtocol}), others);
    EXPECT_THAT(ip_routes({"exact", "0/0"}), ElementsAre("default via 10.66.1.1 dev lan0"));
    EXPECT_FALSE(std::filesystem::exists(folder.file(kJournal)));

    // An empty journal, and none at all.
    folder.write_file(kJournal, "");
    route_journal().recover();
    route_journal().recover();
    EXPECT_EQ(ip_routes({"proto", kOurProtocol}), others);
}

// Whoever can write the journal cannot steer the program: a hand-written one
// naming an administrator's routes and processes the program never started
// (with their true identities, which anyone can read) changes none of them.
TEST_F(RouteJournal, AHandWrittenJournalTouchesNothingThatLacksTheProgramsMarks)
{
    ip({"route", "flush", "exact", "0/0"});
    ip({"route", "add", "default", "via", "10.66.1.1", "dev", "lan0", "proto", "static"});
    ip({"route", "add", "10.99.0.0/16", "via", "10.66.1.1", "dev", "lan0", "proto", "static", "metric", "100"});
    ip({"route", "add", "198.51.100.0/24", "via", "10.66.2.1", "dev", "lan1", "metric", "50"});
    for (const char* name : {"openvpn", "pppd"})
        std::filesystem::copy_file("/bin/sleep", folder.file(name));
    std::vector<int> foreign;
    // The records as this program writes them and as earlier versions did.
    std::string journal = "route connection 0.0.0.0 0.0.0.0 10.66.1.1 0 0 4\n"
                          "route program 10.99.0.0 255.255.0.0 10.66.1.1 0 100 4\n"
                          "raise 198.51.100.0 255.255.255.0 10.66.2.1 0 50 3 10 3\n"
                          "raise 198.51.100.0 255.255.255.0 10.66.2.1 0 50 3 10\n";
    for (const char* name : {"openvpn", "pppd"}) {
        // Started as any other program of the machine would be: without a token of the program's.
        const int pid = platform::spawn_detached(folder.file(name), {"300"}).value_or(-1);
        ASSERT_GT(pid, 0);
        foreign.push_back(pid);
        const std::string record = "process " + std::to_string(pid) + " " + platform::process_identity(pid);
        journal += record + " 0123456789abcdef0123456789abcdef\n" + record + "\n";
    }
    folder.write_file(kJournal, journal);
    const std::vector<std::string> before = whole_table();

    route_journal().recover();
    EXPECT_EQ(whole_table(), before);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (const int pid : foreign) {
        EXPECT_TRUE(process_running(pid)) << "a process the program never started was ended";
        kill(pid, SIGKILL);
    }
}

TEST_F(RouteJournal, AddressTextsThatDoNotParseChangeNothing)
{
    // Before, each of these made a route to or through 255.255.255.255.
    useDialMode(kDialPptp);
    EXPECT_EQ(ks_kzr_route_addRoute("", "255.255.255.255", "10.66.1.1", 100), -1);
    EXPECT_EQ(ks_kzr_route_addRoute("10.66.3.53", "255.255.255.255", "", 100), -1);
    EXPECT_EQ(ks_kzr_route_addRoute1("1.2.3", "255.255.255.0", "10.66.1.1", interface_index("lan0"), 100), -1);
    EXPECT_EQ(ks_kzr_route_deleteRoute("", "", ""), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(add_item_route("", "255.255.255.255", "10.66.1.2", "10.66.1.1", 100), KZR_NETKIT_PARAM);
    EXPECT_EQ(add_item_route("198.51.100.0", "255.255.255.0", "10.66.1.2", "", 100), KZR_NETKIT_PARAM);
    EXPECT_EQ(delete_route("0x0.0.0.0", "0.0.0.0", "10.66.1.1"), KZR_NETKIT_PARAM);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error: PARAM, in add_item_route()\nError: PARAM, in add_item_route()\nError: PARAM, in delete_route()\n");
    policy.addRemoteServerRoute("");
    policy.addGameRoute({"not an address", "192.0.2"}, kTunnelIp);
    folder.write_file("bad.rut", ",255.255.255.255\n198.51.100.0,\n1.2.3,255.255.255.0\n");
    int added = -1;
    int failed = -1;
    EXPECT_EQ(add_route_by_file(folder.file("bad.rut").c_str(), "10.66.1.2", "10.66.1.1", 100, &added, &failed), KZR_NETKIT_PARAM);
    EXPECT_EQ(added, 0);
    EXPECT_EQ(failed, 3);

    EXPECT_THAT(ip_routes({"proto", kOurProtocol}), IsEmpty());
    EXPECT_THAT(ip_routes({"exact", "0/0"}), ElementsAre("default via 10.66.1.1 dev lan0"));
    // The literal broadcast address is still an address.
    EXPECT_EQ(ks_kzr_route_addRoute("255.255.255.255", "255.255.255.255", "10.66.1.1", 100), 0);
    EXPECT_THAT(ip_routes({"proto", kOurProtocol}), ElementsAre("255.255.255.255 via 10.66.1.1 dev lan0 metric 100"));
}

// A tunnel process as the spawn starts one: with a token in its
// environment, recorded in the journal.
int start_recorded_tunnel(const std::string& program, std::string* token = nullptr)
{
    std::string recorded;
    const platform::SpawnOptions options{.record = [&](int pid, const std::string& given) {
        recorded = given;
        route_journal().recordTunnelProcess(pid, given);
    }};
    const int pid = platform::spawn_detached(program, {"300"}, options).value_or(-1);
    if (token)
        *token = recorded;
    return pid;
}

TEST_F(RouteJournal, OnlyTheVeryTunnelProcessRecordedIsEnded)
{
    std::filesystem::copy_file("/bin/sleep", folder.file("openvpn"));
    struct Case {
        const char* name;
        bool same_identity;  // false: a later process that got the recorded id
        bool same_token;     // false: a record that names another token
        bool ended;
    };
    const Case cases[] = {
        {"the process started", true, true, true},
        {"a later process of the same id", false, true, false},
        {"a process without the recorded token", true, false, false},
    };
    std::vector<int> pids;
    std::string journal;
    for (const Case& c : cases) {
        std::string token;
        const int pid = start_recorded_tunnel(folder.file("openvpn"), &token);
        ASSERT_GT(pid, 0);
        pids.push_back(pid);
        const std::string identity = platform::process_identity(pid);
        ASSERT_FALSE(identity.empty());
        if (!c.same_token)
            token = std::string(token.rbegin(), token.rend());
        journal += "process " + std::to_string(pid) + " " + (c.same_identity ? identity : identity + "0") + " " + token + "\n";
    }
    folder.write_file(kJournal, journal);

    route_journal().recover();
    for (size_t i = 0; i < pids.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        for (int tries = 0; tries < 250 && process_running(pids[i]) == cases[i].ended; ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(process_running(pids[i]), !cases[i].ended);
        kill(pids[i], SIGKILL);
    }
    EXPECT_FALSE(std::filesystem::exists(folder.file(kJournal)));
}

TEST_F(RouteJournal, ADisconnectLeavesTheTunnelProcessToTheDialAndKeepsItOnRecord)
{
    std::filesystem::copy_file("/bin/sleep", folder.file("openvpn"));
    const int tunnel = start_recorded_tunnel(folder.file("openvpn"));
    ASSERT_GT(tunnel, 0);
    folder.write_file(kJournal, folder.read_file(kJournal) + "process 999999999 0-0-0/1 0123456789abcdef0123456789abcdef\n");

    route_journal().undoConnection();
    EXPECT_TRUE(process_running(tunnel));
    const std::vector<Troute_journal::Entry> kept = route_journal().entries();
    ASSERT_EQ(kept.size(), 1u) << "only the process that still runs stays on record";
    EXPECT_EQ(kept[0].pid, tunnel);

    // Ended by the dial in the ordinary way, it goes off the record at the
    // next disconnect.
    kill(tunnel, SIGKILL);
    ASSERT_TRUE(wait_until([&] { return !process_running(tunnel); }));
    route_journal().undoConnection();
    EXPECT_TRUE(route_journal().entries().empty());
}

// Waits for `pid`, a child of this process, to end; its status, or -1 when it
// still runs after five seconds.
int ended(pid_t pid)
{
    for (int tries = 0; tries < 250; ++tries) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

TEST_F(RouteJournal, AfterACrashTheNextStartPutsTheTableBackAndEndsTheTunnelProcess)
{
    // A stand-in for a tunnel process that a dead run left behind; the
    // orphans of the killed run come to this test, which sees how they end.
    std::filesystem::copy_file("/bin/sleep", folder.file("openvpn"));
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    folder.write_file("df.rut", "198.51.100.0,255.255.255.0\n198.51.101.0,255.255.255.0\n");
    ip({"route", "add", "default", "via", "10.66.2.1", "dev", "lan1", "metric", "20"});
    const std::vector<std::string> before = whole_table();
    useDialMode(kDialOpenvpn);

    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t run = fork();
    if (run == 0) {
        // The run: starts, connects, and dies without any clean-up.
        route_journal().recover();
        g_context->modules.route.init();
        connect_routes(policy, kDialOpenvpn);
        const int tunnel = start_recorded_tunnel(folder.file("openvpn"));
        [[maybe_unused]] const ssize_t written = write(ready[1], &tunnel, sizeof tunnel);
        for (;;)
            pause();
    }
    close(ready[1]);
    int tunnel = -1;
    ASSERT_EQ(read(ready[0], &tunnel, sizeof tunnel), static_cast<ssize_t>(sizeof tunnel));
    close(ready[0]);
    ASSERT_GT(tunnel, 0);
    const std::vector<std::string> connected = whole_table();
    kill(run, SIGKILL);
    waitpid(run, nullptr, 0);
    ASSERT_NE(connected, before);

    route_journal().recover();
    const std::vector<std::string> after = whole_table();
    EXPECT_EQ(after, before);
    const int status = ended(tunnel);
    EXPECT_TRUE(status != -1 && WIFSIGNALED(status)) << "the tunnel process still runs";
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    if (status == -1) {
        kill(tunnel, SIGKILL);
        waitpid(tunnel, nullptr, 0);
    }
    std::cout << "before the first start:\n"
              << joined(before) << "connected when killed:\n"
              << joined(connected)
              << "after the next start:\n"
              << joined(after);
}

}  // namespace
