// The rules of the delay comparison: which server of the game is measured,
// which interface is the local line, and what the panel reads.
#include "connection/path_delays.h"
#include "platform/ipv4.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using platform::RemoteEndpoint;
using platform::SocketProtocol;

uint32_t ip(const char* text)
{
    // The result is dereferenced directly; every address given to this helper is a dotted literal.
    return *platform::parse_ipv4(text);
}

RemoteEndpoint tcp(const char* address, uint16_t port)
{
    return {SocketProtocol::tcp, ip(address), port};
}

RemoteEndpoint udp(const char* address, uint16_t port)
{
    return {SocketProtocol::udp, ip(address), port};
}

// The table sets out these rules: most sockets wins, a tie goes to the first listed, any public
// TCP end beats UDP ends even when UDP ends are more numerous, loopback and private addresses are
// skipped, port 0 is never a server, and nothing left gives nullopt.
TEST(PathDelaysTest, TheBusiestServerIsTheEndHeldByMostSockets)
{
    const struct {
        const char* name;
        std::vector<RemoteEndpoint> endpoints;
        std::optional<RemoteEndpoint> busiest;
    } cases[] = {
        {"nothing known", {}, std::nullopt},
        {"one connection", {tcp("203.0.113.7", 8000)}, tcp("203.0.113.7", 8000)},
        {"most sockets win over the order",
         {tcp("203.0.113.7", 8000), tcp("198.18.0.1", 443), tcp("203.0.113.9", 3724), tcp("203.0.113.9", 3724)},
         tcp("203.0.113.9", 3724)},
        {"the same address on another port is another end",
         {tcp("203.0.113.9", 80), tcp("203.0.113.9", 3724), tcp("203.0.113.9", 3724)},
         tcp("203.0.113.9", 3724)},
        {"a tie goes to the end listed first", {tcp("203.0.113.7", 8000), tcp("203.0.113.9", 3724)}, tcp("203.0.113.7", 8000)},
        {"a TCP connection before more UDP sockets",
         {udp("203.0.113.20", 5000), udp("203.0.113.20", 5000), tcp("203.0.113.7", 8000)},
         tcp("203.0.113.7", 8000)},
        {"UDP only", {udp("203.0.113.20", 5000), udp("203.0.113.21", 5001), udp("203.0.113.21", 5001)}, udp("203.0.113.21", 5001)},
        {"local and private ends are no game server",
         {tcp("127.0.0.1", 9000), tcp("127.0.0.1", 9000), tcp("192.168.1.5", 80), tcp("10.0.0.2", 80),
          tcp("203.0.113.7", 8000)},
         tcp("203.0.113.7", 8000)},
        {"only local ends", {tcp("127.0.0.1", 9000), udp("192.168.1.1", 53)}, std::nullopt},
        {"an end without a port", {tcp("203.0.113.7", 0), tcp("203.0.113.7", 0)}, std::nullopt},
    };
    // The case name is printed with each failure, since one loop covers every rule.
    for (const auto& c : cases)
        EXPECT_EQ(busiest_game_endpoint(c.endpoints), c.busiest) << c.name;
}

TEST(PathDelaysTest, ThePanelReadsBothDelaysSideBySide)
{
    // Builds a PathDelays from the three fields the panel text reads.
    const auto delays = [](bool through_tunnel, std::optional<uint32_t> direct, std::optional<uint32_t> tunnel) {
        PathDelays d;
        d.through_tunnel = through_tunnel;
        d.direct_ms = direct;
        d.tunnel_ms = tunnel;
        return d;
    };
    // A missing delay reads 超时. Off the tunnel the right side reads 未经加速 whatever the tunnel value
    // is. A slower tunnel (1ms → 120ms) is shown in the same form without comment.
    const struct {
        PathDelays delays;
        const char* text;
    } cases[] = {
        {delays(true, 86, 41), "直连 86ms → 加速 41ms"},
        {delays(true, 1, 120), "直连 1ms → 加速 120ms"},
        {delays(true, std::nullopt, 41), "直连 超时 → 加速 41ms"},
        {delays(true, 86, std::nullopt), "直连 86ms → 加速 超时"},
        {delays(false, 86, std::nullopt), "直连 86ms → 未经加速"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(path_delays_text(c.delays), c.text);
}

// Only destination, mask, interface and metric are set; the other RouteRow fields keep their
// defaults.
platform::RouteRow row(const char* destination, const char* mask, uint32_t if_index, uint32_t metric)
{
    platform::RouteRow made;
    made.destination = ip(destination);
    made.mask = ip(mask);
    made.if_index = if_index;
    made.metric = metric;
    return made;
}

TEST(PathDelaysTest, TheWayToAnAddressIsTheLongestPrefixThenTheLowestMetric)
{
    // The interface indices are arbitrary; only which row wins matters.
    constexpr uint32_t local = 2, tunnel = 7, other = 3;
    // As while connected: the local default route raised by 100, the node's
    // host route over the local line, a game network and the relay's default
    // route through the tunnel.
    const std::vector<platform::RouteRow> rows = {
        row("0.0.0.0", "0.0.0.0", local, 100),
        row("0.0.0.0", "0.0.0.0", tunnel, 0),
        row("192.0.2.0", "255.255.255.0", local, 0),
        row("198.51.100.8", "255.255.255.255", local, 0),
        row("203.0.113.0", "255.255.255.0", tunnel, 0),
        row("203.0.113.0", "255.255.255.0", other, 5),
        row("203.0.113.128", "255.255.255.128", other, 0),
    };
    const struct {
        const char* address;
        std::optional<uint32_t> way;
    } cases[] = {
        {"198.51.100.8", local},   // the node's host route
        {"198.51.100.9", tunnel},  // its neighbour: the lowest default route
        {"203.0.113.7", tunnel},   // the game's /24, the lower metric of two
        {"203.0.113.200", other},  // a longer prefix inside it
        {"192.0.2.1", local},      // the local network
    };
    for (const auto& c : cases)
        EXPECT_EQ(route_interface_towards(rows, ip(c.address)), c.way) << c.address;
    // With no matching row and no default route, there is no way to the address, so the result is
    // nullopt.
    EXPECT_EQ(route_interface_towards({row("192.0.2.0", "255.255.255.0", local, 0)}, ip("203.0.113.7")), std::nullopt);
}

}  // namespace
