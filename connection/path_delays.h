// What the running-state panel shows of a game's busiest server: its delay
// over the local line and through the tunnel, side by side, and the rules
// that pick the server and the local line.
#pragma once

#include "platform/route_table.h"
#include "platform/socket_diag.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One round of measuring: the server and the delays of both ways to it.
struct PathDelays {
    platform::RemoteEndpoint target;
    // The local line's interface, which the direct probe was bound to; empty
    // when no route leads to the node.
    std::string direct_device;
    // False when the route table sends the server's traffic over the local
    // line too: then there is no tunnel way to measure.
    bool through_tunnel = false;
    std::optional<uint32_t> direct_ms;  // nullopt: no answer
    std::optional<uint32_t> tunnel_ms;
};

// The game's busiest server among the remote ends of its program's sockets,
// one entry per socket (an end held by three sockets is listed three times):
// the end held by the most TCP sockets, or, where the program holds no TCP
// connection, by the most UDP sockets; on a tie the one listed first. Ends at
// special-use addresses (loopback, private, ...) and without a port are left
// out. nullopt when none is left.
std::optional<platform::RemoteEndpoint> busiest_game_endpoint(const std::vector<platform::RemoteEndpoint>& endpoints);

// The panel's text: "直连 86ms → 加速 41ms"; a way without an answer reads "超时",
// and a server the tunnel does not carry reads "直连 86ms → 未经加速".
std::string path_delays_text(const PathDelays& delays);

// The text while no server of the game is known.
inline constexpr const char* kNoGameServerText = "未发现游戏服务器连接";

// The interface of the route the main table takes to `address` (network byte
// order): the longest prefix that holds it, then the lowest metric. nullopt
// when no route holds it.
std::optional<uint32_t> route_interface_towards(const std::vector<platform::RouteRow>& rows, uint32_t address);
