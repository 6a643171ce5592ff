#include "routes/route_policy.h"

#include "core/edition.h"
#include "core/kzr_global_context.h"
#include "core/kzr_log.h"
#include "core/library_units.h"
#include "libs/kzr_netkit/kzr_netkit.h"
#include "platform/ipv4.h"
#include "platform/program_folder.h"
#include "platform/route_table.h"
#include "platform/text.h"
#include "routes/route_journal.h"
#include "routes/route_module.h"

#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <tuple>

namespace {

constexpr int32_t kDialOpenvpn = 3;
constexpr const char* kHostMask = "255.255.255.255";
constexpr const char* kGameMask = "255.255.255.0";
constexpr const char* kAnyAddress = "0.0.0.0";

bool openvpnMode()
{
    return g_context->dial == kDialOpenvpn;
}

Tmodule_route& routeModule()
{
    return g_context->modules.route;
}

// An export of kzr_netkit, or nullptr with a log line when it is not bound.
template <class Function>
Function* netkit(const char* name)
{
    auto* function = kzr_netkit_library().function<Function>(name);
    if (!function)
        log("ui_main", std::string("kzr_netkit is not loaded; skipped ") + name);
    return function;
}

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> items;
    std::istringstream in(text);
    for (std::string item; std::getline(in, item, separator);)
        items.push_back(item);
    return items;
}

// The network of `address` in the /24 that holds it, as dotted text;
// nullopt for a text that is not a dotted address.
std::optional<std::string> network24(const std::string& address)
{
    const auto value = platform::parse_ipv4(address);
    if (!value)
        return std::nullopt;
    return platform::dotted(*value & *platform::parse_ipv4(kGameMask));
}

// The row the network library makes for these texts, for the journal;
// nullopt when the library would refuse them.
std::optional<platform::RouteRow> netkitRow(const std::string& destination, const std::string& mask, const std::string& gateway,
                                            uint32_t metric)
{
    const auto destination_value = platform::parse_ipv4(destination);
    const auto mask_value = platform::parse_ipv4(mask);
    const auto gateway_value = platform::parse_ipv4(gateway);
    if (!destination_value || !mask_value || !gateway_value)
        return std::nullopt;
    // The library picks the interface itself; the journal matches any.
    return platform::program_route(*destination_value, *mask_value, *gateway_value, 0, metric);
}

// One route through the network library, journalled first like every route
// of the connection.
void addNetkitRoute(decltype(add_item_route)* add_route, const std::string& destination, const std::string& mask, const std::string& gateway,
                    uint32_t metric)
{
    const auto row = netkitRow(destination, mask, gateway, metric);
    if (row)
        route_journal().recordRoute(*row, Troute_journal::Scope::connection);
    const int result = add_route(destination.c_str(), mask.c_str(), gateway.c_str(), gateway.c_str(), metric);
    if (row && result != 0)
        route_journal().forgetRoute(*row, Troute_journal::Scope::connection);
}

// The routes the network library will make from a route file, less those the
// table holds already: those are not the connection's to take away.
std::vector<platform::RouteRow> newRoutesOfFile(const std::string& path, const std::string& gateway, uint32_t metric)
{
    const auto key = [](const platform::RouteRow& row) { return std::make_tuple(row.destination, row.mask, row.next_hop, row.metric, row.protocol); };
    std::vector<platform::RouteRow> table;
    platform::route_table_read(table);
    std::set<decltype(key(table.front()))> present;
    for (const platform::RouteRow& row : table)
        present.insert(key(row));
    std::vector<platform::RouteRow> routes;
    std::ifstream in(path);
    for (std::string line, destination, mask; std::getline(in, line);) {
        if (!platform::split_route_line(line, destination, mask))
            continue;
        const auto row = netkitRow(destination, mask, gateway, metric);
        if (row && !present.count(key(*row)))
            routes.push_back(*row);
    }
    return routes;
}

}  // namespace

std::string regionRouteFile(const std::string& servname, uint8_t localnet_1)
{
    static const std::pair<const char*, const char*> regions[] = {
        {"韩国", "hg.rut"},
        {"日本", "rb.rut"},
        {"台湾", "tw.rut"},
        {"香港", "xg.rut"},
    };
    for (const auto& [word, file] : regions)
        if (servname.find(word) != std::string::npos)
            return file;
    // The other backbone is the slow one: a Netcom user sends the Telecom
    // ranges through the tunnel, a Telecom user the Netcom ranges.
    if (localnet_1 == lncnc)
        return "dx.rut";
    if (localnet_1 == lntel)
        return "wt.rut";
    return "df.rut";
}

void Troute_policy::addRemoteServerRoute(const std::string& serverIp)
{
    std::string gateway;
    uint32_t ifIndex = 0;
    routeModule().getDefaultGateway(gateway, ifIndex);
    routeModule().addRoute(serverIp, kHostMask, gateway, kzr_metric_host_route);
    log("quillon.ui_main", "Add route for remote server. ip:" + serverIp + ",gw:" + gateway + ",if:" + std::to_string(ifIndex));
}

void Troute_policy::addOpenvpnRoutes()
{
    const std::string gateway = m_host.getTunnelGateway();
    std::vector<std::string> servers;
    routeModule().getDnsbyIp(gateway, servers);
    for (const std::string& server : servers)
        if (!server.empty())
            routeModule().addRoute(server, kHostMask, gateway, kzr_metric_host_route);
    if (active_edition() == Edition::network)
        kzr_addRoute_net(gateway);
    else
        kzr_addRoute_game(gateway);
}

int Troute_policy::kzr_addRoute_net(const std::string& gateway)
{
    const std::string path = platform::program_path(regionRouteFile(g_context->servname, g_context->localnet_1));
    if (openvpnMode())
        return addFileRoute(path);
    if (auto* add_routes = netkit<decltype(add_route_by_file)>("add_route_by_file")) {
        int added = 0;
        int failed = 0;
        route_journal().recordRoutes(newRoutesOfFile(path, gateway, kzr_metric_tunnel_route), Troute_journal::Scope::connection);
        // The tunnel address finds the interface and is the next hop too.
        add_routes(path.c_str(), gateway.c_str(), gateway.c_str(), kzr_metric_tunnel_route, &added, &failed);
    }
    return 1;
}

int Troute_policy::addFileRoute(const std::string& path)
{
    const std::string gateway = m_host.getTunnelGateway();
    const auto ifIndex = static_cast<uint32_t>(routeModule().getIfbyIp(m_host.getTunnelIp()));
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        const std::vector<std::string> items = split(line, ',');
        // A line without a comma is no route; the next line is still tried.
        if (items.size() < 2)
            continue;
        const int result = routeModule().addRoute1(items[0], items[1], gateway, ifIndex, kzr_metric_tunnel_route);
        if (result != 0)
            log("ui_main", "addroute failed! err=" + std::to_string(result) + ",gw=" + gateway + ",if=" + std::to_string(ifIndex));
    }
    return 1;
}

int Troute_policy::kzr_addRoute_game(const std::string& gateway)
{
    std::vector<std::string> addresses;
    if (g_context->gameIsdefine) {
        for (const std::string& item : split(g_context->gameServIPs, ','))
            addresses.push_back(platform::trimmed(item));
    } else {
        std::vector<std::string> found;
        if (!m_host.selectGameRoutes(g_context->gameId, found))
            log("ui_marsel.connect", "select game route fail!");
        log("ui_marsel.connect", "after select from db file !");
        for (const std::string& address : found) {
            if (address.empty())
                continue;
            log("ui_marsel.connect", "ip=" + address);
            addresses.push_back(address);
        }
    }
    addGameRoute(addresses, gateway);
    return 1;
}

void Troute_policy::addGameRoute(const std::vector<std::string>& addresses, const std::string& gateway)
{
    const std::string tunnelGateway = m_host.getTunnelGateway();
    const auto ifIndex = static_cast<uint32_t>(routeModule().getIfbyIp(m_host.getTunnelIp()));
    auto* add_route = openvpnMode() ? nullptr : netkit<decltype(add_item_route)>("add_item_route");
    for (const std::string& entry : addresses) {
        const std::string address = platform::trimmed(entry);
        if (address.empty())
            continue;
        // Each server opens its whole /24; a second server of the same /24
        // asks for the same route again, which fails and is ignored.
        const std::optional<std::string> destination = network24(address);
        if (!destination) {
            log("ui_marsel.connect", "not an address: " + address);
            continue;
        }
        if (openvpnMode())
            routeModule().addRoute1(*destination, kGameMask, tunnelGateway, ifIndex, kzr_metric_tunnel_route);
        else if (add_route)
            addNetkitRoute(add_route, *destination, kGameMask, gateway, kzr_metric_tunnel_route);
    }
}

void Troute_policy::addGatewayModeRoute()
{
    if (openvpnMode()) {
        const auto ifIndex = static_cast<uint32_t>(routeModule().getIfbyIp(m_host.getTunnelIp()));
        routeModule().addRoute1(kAnyAddress, kAnyAddress, m_host.getTunnelGateway(), ifIndex, kzr_metric_relay_openvpn);
    } else if (auto* add_route = netkit<decltype(add_item_route)>("add_item_route")) {
        addNetkitRoute(add_route, kAnyAddress, kAnyAddress, m_host.tunnelAddress(), kzr_metric_relay_dialup);
    }
}

void Troute_policy::deleteGatewayModeRoute()
{
    if (openvpnMode()) {
        routeModule().deleteRoute(kAnyAddress, kAnyAddress, m_host.getTunnelGateway());
    } else if (auto* remove_route = netkit<decltype(delete_route)>("delete_route")) {
        remove_route(kAnyAddress, kAnyAddress, m_host.tunnelAddress().c_str());
    }
}
