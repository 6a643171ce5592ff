// The IPv4 forwarding table: the kernel's main routing table, read and changed
// over rtnetlink. Metric 1 of a row is the route's priority. The priority is
// part of what identifies a route, so changing a row's metric replaces it.
// Results are 0 or the kernel's positive errno value (EEXIST for a route that
// is already there).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform {

// One unicast route. Addresses are in network byte order, as inet_addr gives them.
struct RouteRow {
    uint32_t destination = 0;
    uint32_t mask = 0;
    uint32_t next_hop = 0;  // 0: the route has no gateway
    uint32_t if_index = 0;  // when creating, 0 lets the kernel pick the interface of the next hop
    uint32_t metric = 0;
    uint8_t protocol = 0;  // who made the route (RTPROT_*)
    // The whole route as the kernel reported it: its header and every
    // attribute (preferred source, metrics such as the MTU, every hop of a
    // multipath route), so that a route re-created with another metric keeps
    // all of it. Empty for rows made here.
    std::vector<unsigned char> reported;
};

// The routing-protocol number that marks every route this program makes,
// and every default route whose metric it raised: a number of its own, used
// neither by the kernel (<linux/rtnetlink.h>) nor in iproute2's rt_protos.
// `ip route` shows it as "proto 74". Undoing after a crash touches no route
// without it, so a journal someone else wrote cannot take away theirs.
inline constexpr uint8_t kProgramRouteProtocol = 74;

// The row of every route the system creates: an indirect route through
// `next_hop`, with the program's mark. The kernel keeps no policy, age,
// next-hop AS or further metrics, so the row has none.
RouteRow program_route(uint32_t destination, uint32_t mask, uint32_t next_hop, uint32_t if_index, uint32_t metric);

// The unicast rows of the main table, in the kernel's order.
int route_table_read(std::vector<RouteRow>& rows);

// Orders rows by destination, mask and next hop, as numbers.
void route_table_sort(std::vector<RouteRow>& rows);

// The default route (0.0.0.0/0) of the lowest metric strictly below
// `metric_limit`; on a tie the earlier of `rows`.
std::optional<RouteRow> lowest_default_route(const std::vector<RouteRow>& rows, uint32_t metric_limit);

// Deletes the first of `rows` whose destination, mask and next hop are these:
// nullopt when no row has them, else the deletion's answer.
std::optional<int> route_delete_first(const std::vector<RouteRow>& rows, uint32_t destination, uint32_t mask, uint32_t next_hop);

// One line of a route file split at commas, tabs, blanks and line ends: true
// with the first two texts, false when the line holds fewer than two.
bool split_route_line(const std::string& line, std::string& destination, std::string& mask);

int route_create(const RouteRow& row);

// Creates every row, sending them in batches and reading every answer:
// `answers[i]` is row i's own result. The result is 0 unless the kernel could
// not be asked at all, in which case the rows not yet answered carry it too.
int route_create_all(std::span<const RouteRow> rows, std::vector<int>& answers);

// Puts `updated` in the place of `current`: the new row is created before the
// old one goes, so a default route never disappears in between. When only
// the metric and the protocol change, a `current` read from the table is
// re-created whole, with the new metric and protocol in place of its own.
int route_replace(const RouteRow& current, const RouteRow& updated);

int route_delete(const RouteRow& row);

// Deletes every row, in batches, like route_create_all.
int route_delete_all(std::span<const RouteRow> rows, std::vector<int>& answers);

}  // namespace platform
