// The module table: one function table per internal module, filled at start-up.
// Callers reach a module only through its entry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TEchoEntry;
struct TSpeeding;
struct Tserv_stat;

// The four members every entry begins with.
struct Tmodule_common {
    int32_t handle = 0;          // what init returned; 1 = ready
    int (*version)() = nullptr;  // returns 1
    int (*init)() = nullptr;     // returns the new handle
    void (*free)() = nullptr;
};

// The dial modules (PPTP, L2TP, OpenVPN) share one shape. PPTP and L2TP are
// dialled through the dial library; their dial and hang-up stay empty.
struct Tmodule_dial : Tmodule_common {
    // 0 when the tunnel came up, -1 otherwise.
    int (*dial)(const std::string& user, const std::string& password, const std::string& host, int32_t port) = nullptr;
    void (*hangup)() = nullptr;
    // The tunnel's local address as dotted text; empty when there is none.
    void (*getDialIp)(std::string& address) = nullptr;
    // The tunnel's gateway as dotted text; empty when there is none.
    void (*getGateway)(std::string& gateway) = nullptr;
    // The tunnel client's last output line.
    std::string (*lastLine)() = nullptr;
};

struct Tmodule_pptp : Tmodule_dial {};
struct Tmodule_l2tp : Tmodule_dial {};
struct Tmodule_ovpn : Tmodule_dial {};

// The UDP speed test: the echo test, the probe of a whole list, and the single
// status probe of one host.
struct Tmodule_speed : Tmodule_common {
    int (*test)(std::vector<TEchoEntry>& entries) = nullptr;
    int (*speeding)(std::vector<TSpeeding*>& list) = nullptr;
    int (*getstat1)(const std::string& host, int32_t port, Tserv_stat* stat) = nullptr;
};

// Operations on the IPv4 forwarding table and the adapters. Addresses are
// dotted texts; results as the route manager gives them.
struct Tmodule_route : Tmodule_common {
    int (*addRoute)(const std::string& destination, const std::string& mask, const std::string& gateway, uint32_t metric) = nullptr;
    int (*getDefaultGateway)(std::string& gateway, uint32_t& ifIndex) = nullptr;
    int (*deleteRoute)(const std::string& destination, const std::string& mask, const std::string& gateway) = nullptr;
    int (*getDnsbyIp)(const std::string& address, std::vector<std::string>& servers) = nullptr;
    int (*getDnsbyGateWay)(const std::string& gateway, std::vector<std::string>& servers) = nullptr;
    int (*addRoute1)(const std::string& destination, const std::string& mask, const std::string& gateway, uint32_t ifIndex,
                     uint32_t metric) = nullptr;
    int (*getIfbyIp)(const std::string& address) = nullptr;
};

struct Tmodule_traffic : Tmodule_common {
    int (*getTraffic)(const std::string& address, uint32_t& received, uint32_t& sent) = nullptr;
};

// The line-query module is the only one bound from an outside library.
struct Tmodule_icp : Tmodule_common {
    int (*query)() = nullptr;
};

struct Tmodule_core : Tmodule_common {};

struct Tmodules {
    Tmodule_pptp pptp;
    Tmodule_l2tp l2tp;
    Tmodule_ovpn ovpn;
    Tmodule_speed speed;
    Tmodule_route route;
    Tmodule_traffic traffic;
    Tmodule_icp icp;
    Tmodule_core core;
};

// The common members most modules share: version 1, init ready, free nothing.
int module_version();
int module_init_ready();
void module_free_nothing();

// Sets the common members of `entry`, with the module's own init.
void fill_common_members(Tmodule_common& entry, int (*init)());
