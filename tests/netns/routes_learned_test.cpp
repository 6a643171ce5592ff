// A server that the game's program talks to, learned by the real watch from
// the kernel's socket list and routed through the OpenVPN tunnel of
// routes.sh, journalled, and taken away with the connection's routes.
#include "connection/game_watch.h"
#include "connection/policy_routes.h"
#include "connection/route_queue.h"
#include "netns/routes_support.h"
#include "platform/ipv4.h"
#include "routes/route_journal.h"
#include "support/child_process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Holds a UDP socket connected to 203.0.113.9:3724 and a TCP connection to a listener of ours.
const std::string kGameProgram = std::string(QUILLON_TEST_BIN_DIR) + "socket_holder";

// A listener on the loopback, which the watch never learns; its port.
uint16_t listen_on_loopback(int& listener)
{
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof local;
    if (listener < 0 || bind(listener, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 || listen(listener, 4) != 0
        || getsockname(listener, reinterpret_cast<sockaddr*>(&local), &size) != 0)
        return 0;
    return ntohs(local.sin_port);
}

template <class Condition>
bool eventually(Condition condition)
{
    for (int tenth = 0; tenth < 100; ++tenth) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return condition();
}

TEST_F(RoutePolicy, AServerTheGamesProgramTalksToGoesThroughTheTunnelUntilTheDisconnect)
{
    useDialMode(kDialOpenvpn);
    int listener = -1;
    const uint16_t port = listen_on_loopback(listener);
    ASSERT_NE(port, 0);
    ChildProcess game(kGameProgram, {"127.0.0.1", std::to_string(port)});
    ASSERT_TRUE(game.wait_for_output("ready", 10)) << game.output();

    PolicyRoutes routes(policy);
    const GameWatchPlan plan{kGameProgram, *platform::parse_ipv4("10.66.1.1"), {}, {}};
    GameWatch watch(plan, platform::program_remote_endpoints, [&routes](uint32_t address) {
        program_route_queue().post([&routes, address] { routes.addLearnedRoute(platform::dotted(address), kTunnelGateway); });
    });
    watch.start(std::chrono::milliseconds(100));
    const std::string learned = "203.0.113.0/24 via 10.66.8.1 dev kestrunvpn metric 100";
    EXPECT_TRUE(eventually([&] { return ip_routes({"proto", kOurProtocol}) == std::vector<std::string>{learned}; }))
        << testing::PrintToString(ip_routes());
    watch.stop();
    program_route_queue().run([] {});

    const auto journal = route_journal().entries();
    EXPECT_TRUE(std::any_of(journal.begin(), journal.end(), [](const Troute_journal::Entry& entry) {
        return entry.kind == Troute_journal::Entry::Kind::route && entry.scope == Troute_journal::Scope::connection
            && platform::dotted(entry.route.destination) == "203.0.113.0" && platform::dotted(entry.route.mask) == "255.255.255.0";
    }));

    program_route_queue().run([&routes] { routes.removeConnectionRoutes(); });
    EXPECT_THAT(ip_routes({"proto", kOurProtocol}), IsEmpty());
    close(listener);
}

}  // namespace
