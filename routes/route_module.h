// The route module: operations on the IPv4 forwarding table and the adapter
// list, published in the route entry of the module table, and the traffic
// module's byte counters. Each operation reads the table or the adapters
// afresh, holds nothing between calls, and reports failure by its result.
#pragma once

#include "core/module_table.h"
#include "platform/route_table.h"

#include <cstdint>
#include <string>
#include <vector>

// The metrics the system gives its routes.
constexpr uint32_t kzr_metric_host_route = 100;     // DNS servers and the VPN server
constexpr uint32_t kzr_metric_tunnel_route = 100;   // ranges and game servers through the tunnel
constexpr uint32_t kzr_metric_default_raise = 100;  // added to every default route at start-up
constexpr uint32_t kzr_metric_relay_dialup = 10;    // default route through a PPTP or L2TP tunnel
// Default route through the OpenVPN tunnel: below 100, since a default route of
// metric 0 stands at 100 once raised, and Linux gives a tie to the older route.
constexpr uint32_t kzr_metric_relay_openvpn = 99;

void fill_route_module(Tmodule_route& entry);
void fill_traffic_module(Tmodule_traffic& entry);

// The route entry's operations. The two add operations return the kernel's
// answer (0 or its errno value) and -1 when an exception ended them or an
// address text is not a dotted address; the others return 0 on failure.
// Every route added here is held in the route journal first, as a route of
// the connection: it goes at disconnect.
int ks_kzr_route_addRoute(const std::string& destination, const std::string& mask, const std::string& gateway, uint32_t metric);
int ks_kzr_route_addRoute1(const std::string& destination, const std::string& mask, const std::string& gateway, uint32_t ifIndex,
                           uint32_t metric);
// 1 when a row with this destination, mask and next hop was found (whatever its deletion answered).
int ks_kzr_route_deleteRoute(const std::string& destination, const std::string& mask, const std::string& gateway);
// 1 with the next hop and interface of the default route, 0 when there is none.
int ks_kzr_route_getDefaultGateway(std::string& gateway, uint32_t& ifIndex);
// Index of the first adapter whose first address (gateway) is the text; 0 when none.
int ks_kzr_route_getIfbyIp(const std::string& address);
int ks_kzr_route_getIfGateWay(const std::string& gateway);
// Appends the DNS servers of every adapter whose first address (gateway)
// matches; 1 when anything was appended.
int ks_kzr_route_getDnsbyIp(const std::string& address, std::vector<std::string>& servers);
int ks_kzr_route_getDnsbyGateWay(const std::string& gateway, std::vector<std::string>& servers);

// The start-up step's parts.
// 1 with the default route of the lowest metric (the first of the sorted table on a tie).
int getDefaultRoute(platform::RouteRow& row);
// Raises the metric of every default route by `delta`, stopping at the
// largest metric; 1 when any was changed. Each raise is journalled first; a
// route the journal holds as raised already is left as it is.
int incDefaultMetric(uint32_t delta);
// Host routes to the local DNS servers through the default gateway, journalled
// as routes of the program: they go at exit.
void addDnsRoute();

// The traffic entry's operation: 1 with the 32-bit byte counters of the
// adapter whose first address is `address`, else 0.
int getTraffic(const std::string& address, uint32_t& received, uint32_t& sent);
