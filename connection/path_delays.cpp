/*
 * Picks the server to measure and finds the interface the main table would use for an address. It
 * also formats the panel's text. Counting and route choice take no lock and touch no shared state.
 */
#include "connection/path_delays.h"
#include "games/learned_networks.h"

#include <algorithm>
#include <map>

namespace {

using platform::RemoteEndpoint;
using platform::SocketProtocol;

std::optional<RemoteEndpoint> most_held(const std::vector<RemoteEndpoint>& endpoints, SocketProtocol protocol)
{
    // Holds the number of sockets seen so far for each endpoint.
    std::map<RemoteEndpoint, size_t> sockets;
    std::optional<RemoteEndpoint> busiest;
    for (const RemoteEndpoint& end : endpoints) {
        if (end.protocol != protocol || end.port == 0 || is_special_use_address(end.address))
            continue;
        const size_t held = ++sockets[end];
        // Strict > keeps the end that reached the top count first: A, B, B, A gives B.
        if (!busiest || held > sockets[*busiest])
            busiest = end;
    }
    return busiest;
}

std::string delay_text(const std::optional<uint32_t>& delay_ms)
{
    return delay_ms ? std::to_string(*delay_ms) + "ms" : "超时";
}

// A contiguous mask has as many bits set as its prefix is long, in either byte order.
int prefix_bits(uint32_t mask)
{
    // Popcount does not depend on bit order, so network and host order give the same length.
    return __builtin_popcount(mask);
}

}  // namespace

std::optional<RemoteEndpoint> busiest_game_endpoint(const std::vector<RemoteEndpoint>& endpoints)
{
    if (std::optional<RemoteEndpoint> tcp = most_held(endpoints, SocketProtocol::tcp))
        return tcp;
    return most_held(endpoints, SocketProtocol::udp);
}

std::string path_delays_text(const PathDelays& delays)
{
    const std::string direct = "直连 " + delay_text(delays.direct_ms);
    if (!delays.through_tunnel)
        return direct + " → 未经加速";
    return direct + " → 加速 " + delay_text(delays.tunnel_ms);
}

std::optional<uint32_t> route_interface_towards(const std::vector<platform::RouteRow>& rows, uint32_t address)
{
    const platform::RouteRow* chosen = nullptr;
    for (const platform::RouteRow& row : rows) {
        // A row holds the address when their masked parts match; mask 0 holds every address.
        if ((address & row.mask) != (row.destination & row.mask))
            continue;
        // A longer prefix wins, an equal mask falls back to the lower metric, and an equal metric
        // keeps the earlier row.
        if (!chosen || prefix_bits(row.mask) > prefix_bits(chosen->mask)
            || (row.mask == chosen->mask && row.metric < chosen->metric))
            chosen = &row;
    }
    if (!chosen)
        return std::nullopt;
    return chosen->if_index;
}
