// Which remote addresses of a game's program go through the tunnel. While
// connected in the game edition the program's connections are watched, and a
// remote address that no tunnel route covers opens its /24 network, as a
// custom game's address does. Addresses are in network byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The most networks one connection learns. A game talks to a handful of
// networks (login, realms, chat, voice, patches): a few tens over a long
// session at the very most. A launcher's peer-to-peer downloader or an
// embedded browser talks to hundreds, and following them would turn the
// tunnel into a full-route VPN for traffic that is not the game's and grow
// the route journal without end; 64 /24 networks leave the game ample room
// and stop that.
inline constexpr size_t kLearnedNetworksPerConnection = 64;

// A network already routed through the tunnel.
struct RoutedNetwork {
    uint32_t destination = 0;
    uint32_t mask = 0;
};

enum class LearnVerdict {
    learned,            // its /24 network is to be routed
    special_use,        // loopback, private, shared (CGNAT), link-local, multicast, broadcast, reserved, "this network"
    node,               // the node's own /24 network
    validation_server,  // the /24 network of one of the validation servers
    routed,             // a tunnel route covers it already (a learned network included)
    bound_reached,      // the connection has learned its most networks
};

// Addresses no tunnel route may take: they are not somewhere on the
// Internet, or the user's own provider answers them (shared space 100.64/10).
bool is_special_use_address(uint32_t address);

// The /24 network of an address.
uint32_t network_of(uint32_t address);

// The learned networks of one connection.
class LearnedNetworks {
public:
    // `node` and `validation_servers` are kept out, and so is their whole
    // /24 network, since a learned route covers the whole /24: through the
    // tunnel, the validation servers' traffic would depend on the tunnel and
    // the node's neighbours would be sent through the node.
    LearnedNetworks(uint32_t node, std::vector<uint32_t> validation_servers, std::vector<RoutedNetwork> routed);

    // Decides one remote address; a learned address's /24 network counts as
    // routed from then on.
    LearnVerdict learn(uint32_t address);

    // The learned /24 networks, in the order they were learned.
    const std::vector<uint32_t>& networks() const { return m_networks; }

private:
    bool is_routed(uint32_t address) const;

    uint32_t m_node;
    std::vector<uint32_t> m_validation_servers;
    std::vector<RoutedNetwork> m_routed;
    std::vector<uint32_t> m_networks;
};
