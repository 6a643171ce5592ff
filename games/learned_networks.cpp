/*
 * Decides, for one connection, whether a remote address opens a new /24 network through the
 * tunnel. learn() runs the address through fixed checks in order and records its network only when
 * every check passes, after which is_routed() counts that network as covered. Addresses stay in
 * network byte order; only the special-range test converts to host order.
 */
#include "games/learned_networks.h"

#include <arpa/inet.h>

#include <algorithm>
#include <utility>

namespace {

struct SpecialRange {
    uint32_t first;  // host byte order
    int prefix;
};

// IANA's special-purpose ranges that never hold a game's server.
constexpr SpecialRange kSpecialRanges[] = {
    {0x00000000, 8},   // 0.0.0.0/8, "this network"
    {0x0A000000, 8},   // 10.0.0.0/8, private
    {0x64400000, 10},  // 100.64.0.0/10, shared address space of the provider
    {0x7F000000, 8},   // 127.0.0.0/8, loopback
    {0xA9FE0000, 16},  // 169.254.0.0/16, link-local
    {0xAC100000, 12},  // 172.16.0.0/12, private
    {0xC0A80000, 16},  // 192.168.0.0/16, private
    {0xE0000000, 4},   // 224.0.0.0/4, multicast
    {0xF0000000, 4},   // 240.0.0.0/4, reserved, 255.255.255.255 broadcast included
};

bool in_range(uint32_t host_address, const SpecialRange& range)
{
    // Every prefix in the table lies between 4 and 16, so the shift stays below 32; a /12 prefix
    // gives 0xFFF00000.
    const uint32_t mask = ~uint32_t{0} << (32 - range.prefix);
    return (host_address & mask) == range.first;
}

}  // namespace

bool is_special_use_address(uint32_t address)
{
    const uint32_t host_address = ntohl(address);
    return std::any_of(std::begin(kSpecialRanges), std::end(kSpecialRanges),
                       [&](const SpecialRange& range) { return in_range(host_address, range); });
}

uint32_t network_of(uint32_t address)
{
    return address & htonl(0xFFFFFF00);
}

LearnedNetworks::LearnedNetworks(uint32_t node, std::vector<uint32_t> validation_servers, std::vector<RoutedNetwork> routed)
    : m_node(node)
    , m_validation_servers(std::move(validation_servers))
    , m_routed(std::move(routed))
{
}

bool LearnedNetworks::is_routed(uint32_t address) const
{
    const bool in_routed = std::any_of(m_routed.begin(), m_routed.end(), [&](const RoutedNetwork& network) {
        // A tunnel route matches when the address and the route's destination agree under the
        // route's own mask.
        return (address & network.mask) == (network.destination & network.mask);
    });
    return in_routed || std::find(m_networks.begin(), m_networks.end(), network_of(address)) != m_networks.end();
}

LearnVerdict LearnedNetworks::learn(uint32_t address)
{
    const uint32_t network = network_of(address);
    if (is_special_use_address(address))
        return LearnVerdict::special_use;
    if (network_of(m_node) == network)
        return LearnVerdict::node;
    if (std::any_of(m_validation_servers.begin(), m_validation_servers.end(), [&](uint32_t server) { return network_of(server) == network; }))
        return LearnVerdict::validation_server;
    if (is_routed(address))
        return LearnVerdict::routed;
    // The bound is checked last, so an address already covered still reports routed after 64
    // networks have been learned.
    if (m_networks.size() >= kLearnedNetworksPerConnection)
        return LearnVerdict::bound_reached;
    m_networks.push_back(network);
    return LearnVerdict::learned;
}
