// The network adapters: every interface but loopback, with its IPv4
// addresses and gateways, read afresh on each call over rtnetlink.
#pragma once

#include "platform/ipv4.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct Adapter {
    uint32_t index = 0;
    std::string name;
    // Dotted IPv4 addresses, the primary first, in the kernel's order.
    std::vector<std::string> addresses;
    // Next hops of the default routes that leave through this adapter, in
    // the order of the forwarding table.
    std::vector<std::string> gateways;
};

// Adapters in the kernel's order. 0, or the kernel's errno value.
int adapters_read(std::vector<Adapter>& adapters);

// The interface `name` exists in this network namespace and is a TUN device.
bool adapter_is_tun(const std::string& name);

// The IPv4 side of a tunnel as its server assigns it. Addresses are in
// network byte order.
struct TunnelAddress {
    uint32_t local = 0;
    uint8_t prefix_length = 32;
    uint32_t peer = 0;  // the far end of a point-to-point link; 0 on a subnet
    uint32_t mtu = 1500;
};

// Gives the adapter `name` this address as its only IPv4 address, its MTU,
// and brings it up. 0, or the kernel's errno value (ENODEV: no such adapter).
int adapter_assign(const std::string& name, const TunnelAddress& address);

// Takes every IPv4 address off the adapter `name`. 0, or the kernel's errno value.
int adapter_clear_addresses(const std::string& name);

}  // namespace platform
