#include "routes/route_module.h"

#include "core/kzr_log.h"
#include "platform/adapters.h"
#include "platform/dns_servers.h"
#include "platform/interface_counters.h"
#include "platform/ipv4.h"
#include "routes/route_journal.h"

#include <exception>
#include <limits>
#include <optional>

namespace {

constexpr const char* kHostMask = "255.255.255.255";
// A default route counts only below this metric.
constexpr uint32_t kDefaultRouteMetricLimit = 1000000;

// Runs an operation; an exception is logged under the operation's name and
// gives its failure value.
template <class Result, class Body>
Result guarded(const char* operation, Result failure, Body body)
{
    try {
        return body();
    } catch (const std::exception& error) {
        log(operation, error.what());
        return failure;
    }
}

// The row of three dotted texts; nullopt when any of them is not one, so an
// empty or broken text never becomes the broadcast address.
std::optional<platform::RouteRow> route_row(const std::string& destination, const std::string& mask, const std::string& gateway,
                                            uint32_t ifIndex, uint32_t metric)
{
    const auto destination_value = platform::parse_ipv4(destination);
    const auto mask_value = platform::parse_ipv4(mask);
    const auto gateway_value = platform::parse_ipv4(gateway);
    if (!destination_value || !mask_value || !gateway_value)
        return std::nullopt;
    return platform::program_route(*destination_value, *mask_value, *gateway_value, ifIndex, metric);
}

bool is_default_route(const platform::RouteRow& row)
{
    return row.destination == 0 && row.mask == 0;
}

// Creates a route that the journal holds first; a route the kernel refuses
// (one that was there already, above all) is not ours to take away later.
int add_journalled(const std::optional<platform::RouteRow>& row, Troute_journal::Scope scope)
{
    if (!row) {
        log("route", "refused a route whose address is not a dotted address");
        return -1;
    }
    Troute_journal& journal = route_journal();
    journal.recordRoute(*row, scope);
    const int result = platform::route_create(*row);
    if (result != 0)
        journal.forgetRoute(*row, scope);
    return result;
}

// A raised metric stops at the largest metric instead of wrapping round to a
// small one, which would put a backup route before the primary.
uint32_t raised_metric(uint32_t metric, uint32_t delta)
{
    return metric > std::numeric_limits<uint32_t>::max() - delta ? std::numeric_limits<uint32_t>::max() : metric + delta;
}

std::vector<platform::Adapter> read_adapters()
{
    std::vector<platform::Adapter> adapters;
    platform::adapters_read(adapters);
    return adapters;
}

// Index of the first adapter whose first entry of `list` equals `text`; 0 when none.
int first_adapter_where(const std::vector<platform::Adapter>& adapters, std::vector<std::string> platform::Adapter::*list,
                        const std::string& text)
{
    for (const platform::Adapter& adapter : adapters)
        if (!(adapter.*list).empty() && (adapter.*list).front() == text)
            return static_cast<int>(adapter.index);
    return 0;
}

// Appends the DNS servers of every adapter whose first entry of `list` is `text`.
int append_dns_where(std::vector<std::string> platform::Adapter::*list, const std::string& text, std::vector<std::string>& servers)
{
    const size_t before = servers.size();
    std::vector<std::string> system_servers;
    platform::dns_servers_read(system_servers);
    for (const platform::Adapter& adapter : read_adapters()) {
        if ((adapter.*list).empty() || (adapter.*list).front() != text)
            continue;
        // Linux keeps one list for all adapters. An adapter without servers
        // still gives one empty entry, the empty head of its server chain.
        if (system_servers.empty())
            servers.emplace_back();
        servers.insert(servers.end(), system_servers.begin(), system_servers.end());
    }
    return servers.size() > before ? 1 : 0;
}

}  // namespace

int ks_kzr_route_addRoute(const std::string& destination, const std::string& mask, const std::string& gateway, uint32_t metric)
{
    return guarded("ks_kzr_route_addRoute", -1, [&] {
        const auto ifIndex = static_cast<uint32_t>(ks_kzr_route_getIfGateWay(gateway));
        return add_journalled(route_row(destination, mask, gateway, ifIndex, metric), Troute_journal::Scope::connection);
    });
}

int ks_kzr_route_addRoute1(const std::string& destination, const std::string& mask, const std::string& gateway, uint32_t ifIndex,
                           uint32_t metric)
{
    return guarded("ks_kzr_route_addRoute1", -1,
                   [&] { return add_journalled(route_row(destination, mask, gateway, ifIndex, metric), Troute_journal::Scope::connection); });
}

int ks_kzr_route_deleteRoute(const std::string& destination, const std::string& mask, const std::string& gateway)
{
    return guarded("ks_kzr_route_deleteRoute", 0, [&] {
        const auto wanted = route_row(destination, mask, gateway, 0, 0);
        if (!wanted)
            return 0;
        std::vector<platform::RouteRow> rows;
        platform::route_table_read(rows);
        platform::route_table_sort(rows);
        return platform::route_delete_first(rows, wanted->destination, wanted->mask, wanted->next_hop) ? 1 : 0;
    });
}

int ks_kzr_route_getDefaultGateway(std::string& gateway, uint32_t& ifIndex)
{
    return guarded("ks_kzr_route_getDefaultGateway", 0, [&] {
        platform::RouteRow row;
        if (getDefaultRoute(row) != 1)
            return 0;
        gateway = platform::dotted(row.next_hop);
        ifIndex = row.if_index;
        return 1;
    });
}

int ks_kzr_route_getIfbyIp(const std::string& address)
{
    return guarded("ks_kzr_route_getIfbyIp", 0, [&] { return first_adapter_where(read_adapters(), &platform::Adapter::addresses, address); });
}

int ks_kzr_route_getIfGateWay(const std::string& gateway)
{
    return guarded("ks_kzr_route_getIfGateWay", 0, [&] { return first_adapter_where(read_adapters(), &platform::Adapter::gateways, gateway); });
}

int ks_kzr_route_getDnsbyIp(const std::string& address, std::vector<std::string>& servers)
{
    return guarded("ks_kzr_route_getDnsbyIp", 0, [&] { return append_dns_where(&platform::Adapter::addresses, address, servers); });
}

int ks_kzr_route_getDnsbyGateWay(const std::string& gateway, std::vector<std::string>& servers)
{
    return guarded("ks_kzr_route_getDnsbyGateWay", 0, [&] { return append_dns_where(&platform::Adapter::gateways, gateway, servers); });
}

int getDefaultRoute(platform::RouteRow& row)
{
    return guarded("getDefaultRoute", 0, [&] {
        std::vector<platform::RouteRow> rows;
        platform::route_table_read(rows);
        platform::route_table_sort(rows);
        const auto best = platform::lowest_default_route(rows, kDefaultRouteMetricLimit);
        if (!best)
            return 0;
        row = *best;
        return 1;
    });
}

int incDefaultMetric(uint32_t delta)
{
    return guarded("incDefaultMetric", 0, [&] {
        std::vector<platform::RouteRow> rows;
        platform::route_table_read(rows);
        Troute_journal& journal = route_journal();
        int changed = 0;
        for (const platform::RouteRow& row : rows) {
            // A route this program made, or raised and has not put back yet,
            // is not raised again.
            if (!is_default_route(row) || row.protocol == platform::kProgramRouteProtocol || journal.holdsRaised(row))
                continue;
            // The raised route carries the program's mark, so that only it
            // is ever put back; the journal keeps its own protocol.
            platform::RouteRow raised = row;
            raised.metric = raised_metric(row.metric, delta);
            raised.protocol = platform::kProgramRouteProtocol;
            if (raised.metric == row.metric)
                continue;
            journal.recordRaise(raised, row);
            platform::route_replace(row, raised);
            changed = 1;
        }
        return changed;
    });
}

void addDnsRoute()
{
    guarded("addDnsRoute", 0, [] {
        std::string gateway;
        uint32_t ifIndex = 0;
        std::vector<std::string> servers;
        if (ks_kzr_route_getDefaultGateway(gateway, ifIndex) != 1 || ks_kzr_route_getDnsbyGateWay(gateway, servers) != 1)
            return 0;
        // Added as ks_kzr_route_addRoute adds, but these stay for the
        // program's life; the connection's routes go at disconnect.
        const auto gatewayIf = static_cast<uint32_t>(ks_kzr_route_getIfGateWay(gateway));
        for (const std::string& server : servers)
            add_journalled(route_row(server, kHostMask, gateway, gatewayIf, kzr_metric_host_route), Troute_journal::Scope::program);
        return 0;
    });
}

int getTraffic(const std::string& address, uint32_t& received, uint32_t& sent)
{
    return guarded("getTraffic", 0, [&] {
        std::vector<platform::Adapter> adapters;
        int ifIndex = -1;
        if (platform::adapters_read(adapters) == 0)
            ifIndex = first_adapter_where(adapters, &platform::Adapter::addresses, address);
        if (ifIndex <= 0)
            return 0;
        return platform::interface_octets(static_cast<uint32_t>(ifIndex), received, sent) == 0 ? 1 : 0;
    });
}

namespace {

// The route module's initialisation: keeps name resolution on the local line
// and puts the existing default routes behind any the tunnel may bring.
int route_module_init()
{
    addDnsRoute();
    incDefaultMetric(kzr_metric_default_raise);
    return 1;
}

}  // namespace

void fill_route_module(Tmodule_route& entry)
{
    fill_common_members(entry, route_module_init);
    entry.addRoute = ks_kzr_route_addRoute;
    entry.getDefaultGateway = ks_kzr_route_getDefaultGateway;
    entry.deleteRoute = ks_kzr_route_deleteRoute;
    entry.getDnsbyIp = ks_kzr_route_getDnsbyIp;
    entry.getDnsbyGateWay = ks_kzr_route_getDnsbyGateWay;
    entry.addRoute1 = ks_kzr_route_addRoute1;
    entry.getIfbyIp = ks_kzr_route_getIfbyIp;
}

void fill_traffic_module(Tmodule_traffic& entry)
{
    fill_common_members(entry, module_init_ready);
    entry.getTraffic = getTraffic;
}
