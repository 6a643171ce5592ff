/*
 * Reads and changes the IPv4 routes of the kernel's main table through rtnetlink. Reading dumps
 * every route and keeps unicast IPv4 routes of the main table as RouteRow values, each with its
 * raw rtmsg payload in `reported`. Single changes open their own socket and send one acknowledged
 * request. The _all variants share one socket, send up to kBatchRoutes requests per datagram and
 * fill `answers` with one code per row, 0 for success, else a positive errno. route_replace
 * creates before it deletes, and when only metric and protocol change it rebuilds the request from
 * `reported` so the route's other attributes survive.
 */
#include "platform/route_table.h"

#include "platform/ipv4.h"
#include "platform/linux/rtnetlink.h"

#include <arpa/inet.h>
#include <linux/rtnetlink.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <tuple>

namespace platform {
namespace {

// Routes per datagram: the acknowledgements of one batch must fit into the
// socket's receive queue, which the kernel fills before we read any of them.
constexpr size_t kBatchRoutes = 64;
// Room for the largest message put_route_message writes: a 16-byte header, a 12-byte rtmsg and
// four 8-byte u32 attributes, 60 bytes in all.
constexpr size_t kRouteMessageSize = 128;

// Flags of a route or hop that only the kernel sets; it refuses them in a request.
constexpr unsigned kReportedOnlyFlags = RTNH_F_DEAD | RTNH_F_LINKDOWN | RTNH_F_OFFLOAD | RTNH_F_TRAP | RTNH_F_UNRESOLVED;

// Writes one route message for `row` into `buffer`; nullptr for a mask that
// the kernel cannot hold.
nlmsghdr* put_route_message(char* buffer, uint16_t type, uint16_t flags, const RouteRow& row)
{
    const std::optional<int> length = prefix_length(row.mask);
    if (!length)
        return nullptr;
    nlmsghdr* message = mnl_nlmsg_put_header(buffer);
    message->nlmsg_type = type;
    // NLM_F_ACK makes the kernel answer even on success, which the socket code counts on to match
    // answers to requests.
    message->nlmsg_flags = static_cast<uint16_t>(NLM_F_REQUEST | NLM_F_ACK | flags);
    auto* route = static_cast<rtmsg*>(mnl_nlmsg_put_extra_header(message, sizeof(rtmsg)));
    route->rtm_family = AF_INET;
    route->rtm_dst_len = static_cast<unsigned char>(*length);
    route->rtm_table = RT_TABLE_MAIN;
    route->rtm_protocol = row.protocol;
    route->rtm_type = RTN_UNICAST;
    // A deletion matches any scope; a creation through a gateway is universal.
    route->rtm_scope = type == RTM_DELROUTE ? RT_SCOPE_NOWHERE : (row.next_hop != 0 ? RT_SCOPE_UNIVERSE : RT_SCOPE_LINK);
    // Addresses go out as the row holds them, in network byte order; the route table sort converts
    // them with ntohl for comparing.
    mnl_attr_put_u32(message, RTA_DST, row.destination);
    mnl_attr_put_u32(message, RTA_PRIORITY, row.metric);
    // Zero means none for both next hop and interface, and the attribute is then left out.
    if (row.next_hop != 0)
        mnl_attr_put_u32(message, RTA_GATEWAY, row.next_hop);
    if (row.if_index != 0)
        mnl_attr_put_u32(message, RTA_OIF, row.if_index);
    return message;
}

// Creation appends beside routes of the same destination and metric, so two
// routes that differ only in their next hop may both exist; an identical
// route is refused with EEXIST.
constexpr uint16_t kCreateFlags = NLM_F_CREATE | NLM_F_APPEND;

// EINVAL stands for a mask put_route_message refused; otherwise the result is the kernel's answer
// through a fresh socket.
int send_one(uint16_t type, uint16_t flags, const RouteRow& row)
{
    char buffer[kRouteMessageSize];
    nlmsghdr* message = put_route_message(buffer, type, flags, row);
    if (!message)
        return EINVAL;
    rtnl::Socket socket;
    return socket.request(message);
}

// The hops of a multipath attribute with the kernel's own flags taken out.
std::vector<unsigned char> requested_hops(const nlattr* multipath)
{
    const auto* payload = static_cast<const unsigned char*>(mnl_attr_get_payload(multipath));
    // The hops are copied so the flags can be cleared without changing the reported bytes.
    std::vector<unsigned char> hops(payload, payload + mnl_attr_get_payload_len(multipath));
    for (size_t offset = 0; offset + sizeof(rtnexthop) <= hops.size();) {
        auto* hop = reinterpret_cast<rtnexthop*>(hops.data() + offset);
        // A hop shorter than its own header would never advance `offset` (a length of 0 would loop
        // forever), so the walk stops there.
        if (hop->rtnh_len < sizeof(rtnexthop))
            break;
        hop->rtnh_flags &= static_cast<unsigned char>(~kReportedOnlyFlags);
        offset += RTNH_ALIGN(hop->rtnh_len);
    }
    return hops;
}

// A creation request for the route `reported` describes, with `metric` as its
// priority, `protocol` as its maker and everything else as the kernel reported it.
std::vector<char> recreation_message(const std::vector<unsigned char>& reported, uint32_t metric, uint8_t protocol)
{
    // Room for the header, the whole reported payload and one new priority attribute. This is
    // enough because the copy drops priority and cache info and keeps hop lists at their reported
    // size.
    std::vector<char> buffer(MNL_ALIGN(sizeof(nlmsghdr)) + reported.size() + MNL_ALIGN(sizeof(nlattr) + sizeof(uint32_t)));
    nlmsghdr* message = mnl_nlmsg_put_header(buffer.data());
    message->nlmsg_type = RTM_NEWROUTE;
    message->nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK | kCreateFlags;
    auto* route = static_cast<rtmsg*>(mnl_nlmsg_put_extra_header(message, sizeof(rtmsg)));
    std::memcpy(route, reported.data(), sizeof(rtmsg));
    route->rtm_flags &= ~kReportedOnlyFlags;
    route->rtm_protocol = protocol;
    const size_t header = MNL_ALIGN(sizeof(rtmsg));
    rtnl::for_each_attribute_in(reported.data() + header, reported.size() - header, [&](const nlattr* attribute) {
        switch (mnl_attr_get_type(attribute)) {
        // The reported priority is dropped and the new metric is appended at the end; cache info
        // holds statistics that a request does not carry.
        case RTA_PRIORITY:
        case RTA_CACHEINFO:
            return;
        case RTA_MULTIPATH: {
            const std::vector<unsigned char> hops = requested_hops(attribute);
            mnl_attr_put(message, attribute->nla_type, hops.size(), hops.data());
            return;
        }
        default:
            mnl_attr_put(message, attribute->nla_type, mnl_attr_get_payload_len(attribute), mnl_attr_get_payload(attribute));
        }
    });
    mnl_attr_put_u32(message, RTA_PRIORITY, metric);
    return buffer;
}

int recreate(const RouteRow& current, uint32_t metric, uint8_t protocol)
{
    // The reported bytes must hold at least the rtmsg that recreation_message copies.
    if (current.reported.size() < MNL_ALIGN(sizeof(rtmsg)))
        return EINVAL;
    std::vector<char> buffer = recreation_message(current.reported, metric, protocol);
    rtnl::Socket socket;
    return socket.request(reinterpret_cast<nlmsghdr*>(buffer.data()));
}

void read_first_hop(const nlattr* multipath, RouteRow& row)
{
    // Only the first hop of a multipath route fills if_index and next_hop; the other hops are
    // ignored.
    const auto* hop = static_cast<const rtnexthop*>(mnl_attr_get_payload(multipath));
    if (mnl_attr_get_payload_len(multipath) < sizeof(rtnexthop) || hop->rtnh_len < sizeof(rtnexthop))
        return;
    row.if_index = static_cast<uint32_t>(hop->rtnh_ifindex);
    // The hop's own length is clamped to the attribute's payload, so a hop claiming more bytes
    // than are there is read only up to the payload's end.
    const size_t length = std::min<size_t>(hop->rtnh_len, mnl_attr_get_payload_len(multipath)) - RTNH_LENGTH(0);
    rtnl::for_each_attribute_in(reinterpret_cast<const char*>(hop) + RTNH_LENGTH(0), length, [&](const nlattr* attribute) {
        if (mnl_attr_get_type(attribute) == RTA_GATEWAY && mnl_attr_get_payload_len(attribute) == sizeof(uint32_t))
            row.next_hop = mnl_attr_get_u32(attribute);
    });
}

void read_route_attribute(const nlattr* attribute, RouteRow& row, uint32_t& table)
{
    const auto u32 = [&](uint32_t& field) {
        // A payload of any size other than four bytes leaves the field as it was, so malformed
        // attributes are ignored rather than misread.
        if (mnl_attr_get_payload_len(attribute) == sizeof(uint32_t))
            field = mnl_attr_get_u32(attribute);
    };
    switch (mnl_attr_get_type(attribute)) {
    case RTA_DST: u32(row.destination); break;
    case RTA_GATEWAY: u32(row.next_hop); break;
    case RTA_OIF: u32(row.if_index); break;
    case RTA_PRIORITY: u32(row.metric); break;
    // RTA_TABLE overrides the rtm_table byte, which cannot hold table numbers above 255.
    case RTA_TABLE: u32(table); break;
    case RTA_MULTIPATH: read_first_hop(attribute, row); break;
    }
}

// Callback for mnl_cb_run; returning MNL_CB_OK for skipped routes keeps the dump going.
int collect_route(const nlmsghdr* message, void* data)
{
    const auto* route = static_cast<const rtmsg*>(mnl_nlmsg_get_payload(message));
    if (route->rtm_family != AF_INET || route->rtm_type != RTN_UNICAST)
        return MNL_CB_OK;
    RouteRow row;
    row.mask = mask_of_prefix(route->rtm_dst_len);
    row.protocol = route->rtm_protocol;
    uint32_t table = route->rtm_table;
    rtnl::for_each_attribute(message, sizeof(rtmsg), [&](const nlattr* attribute) { read_route_attribute(attribute, row, table); });
    // The table filter comes after the attributes because RTA_TABLE may change `table`.
    if (table != RT_TABLE_MAIN)
        return MNL_CB_OK;
    const auto* payload = static_cast<const unsigned char*>(mnl_nlmsg_get_payload(message));
    // The whole payload, rtmsg plus attributes, is kept so route_replace can rebuild the route
    // exactly.
    row.reported.assign(payload, payload + mnl_nlmsg_get_payload_len(message));
    static_cast<std::vector<RouteRow>*>(data)->push_back(std::move(row));
    return MNL_CB_OK;
}

// Sends `rows` as `type` requests in one datagram; a row whose mask the
// kernel cannot hold is answered here and not sent.
int send_batch(rtnl::Socket& socket, uint16_t type, uint16_t flags, std::span<const RouteRow> rows, std::span<int> answers)
{
    // Each row gets a full kRouteMessageSize slot, so the packed messages can never overrun the
    // buffer.
    std::vector<char> batch(rows.size() * kRouteMessageSize);
    size_t used = 0;
    size_t count = 0;
    // Numbers are reserved for every row, refused ones included, so row i always carries first_seq
    // + i, and Socket::send_batch maps each acknowledgement back to answers[i]. Refused rows are
    // left out of `count`, so no acknowledgement is awaited for them.
    const uint32_t first_seq = socket.reserve_seq(static_cast<uint32_t>(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        nlmsghdr* message = put_route_message(batch.data() + used, type, flags, rows[i]);
        if (!message) {
            answers[i] = EINVAL;
            continue;
        }
        message->nlmsg_seq = first_seq + static_cast<uint32_t>(i);
        used += message->nlmsg_len;
        ++count;
    }
    // When every row was refused, nothing is sent and the batch counts as done.
    return count == 0 ? 0 : socket.send_batch({batch.data(), used}, count, first_seq, answers);
}

int send_all(uint16_t type, uint16_t flags, std::span<const RouteRow> rows, std::vector<int>& answers)
{
    // Rows still at -1 when a batch fails have had no answer from the kernel.
    constexpr int unanswered = -1;
    answers.assign(rows.size(), unanswered);
    rtnl::Socket socket;
    for (size_t first = 0; first < rows.size(); first += kBatchRoutes) {
        const size_t count = std::min(kBatchRoutes, rows.size() - first);
        const int status = send_batch(socket, type, flags, rows.subspan(first, count), std::span<int>(answers).subspan(first, count));
        if (status != 0) {
            // The failing status goes to every unanswered row: the unacknowledged rows of this
            // batch and every row of the batches never sent.
            std::replace(answers.begin(), answers.end(), unanswered, status);
            return status;
        }
    }
    return 0;
}

bool is_default_route(const RouteRow& row)
{
    return row.destination == 0 && row.mask == 0;
}

}  // namespace

RouteRow program_route(uint32_t destination, uint32_t mask, uint32_t next_hop, uint32_t if_index, uint32_t metric)
{
    // An empty `reported` means route_replace can only create this route afresh, never rebuild it
    // from kernel bytes.
    return {destination, mask, next_hop, if_index, metric, kProgramRouteProtocol, {}};
}

int route_table_read(std::vector<RouteRow>& rows)
{
    rows.clear();
    char buffer[kRouteMessageSize];
    // A dump request needs only the header and the address family; the kernel answers with every
    // IPv4 route, which collect_route filters.
    nlmsghdr* message = mnl_nlmsg_put_header(buffer);
    message->nlmsg_type = RTM_GETROUTE;
    auto* route = static_cast<rtmsg*>(mnl_nlmsg_put_extra_header(message, sizeof(rtmsg)));
    route->rtm_family = AF_INET;
    rtnl::Socket socket;
    return socket.dump(message, collect_route, &rows);
}

void route_table_sort(std::vector<RouteRow>& rows)
{
    const auto key = [](const RouteRow& row) { return std::make_tuple(ntohl(row.destination), ntohl(row.mask), ntohl(row.next_hop)); };
    std::stable_sort(rows.begin(), rows.end(), [&](const RouteRow& a, const RouteRow& b) { return key(a) < key(b); });
}

std::optional<RouteRow> lowest_default_route(const std::vector<RouteRow>& rows, uint32_t metric_limit)
{
    const RouteRow* best = nullptr;
    for (const RouteRow& row : rows)
        if (is_default_route(row) && row.metric < (best ? best->metric : metric_limit))
            best = &row;
    if (!best)
        return std::nullopt;
    return *best;
}

std::optional<int> route_delete_first(const std::vector<RouteRow>& rows, uint32_t destination, uint32_t mask, uint32_t next_hop)
{
    const auto found = std::find_if(rows.begin(), rows.end(), [&](const RouteRow& row) {
        // Interface and metric are ignored, so of two rows differing only in those the earlier one
        // is deleted.
        return row.destination == destination && row.mask == mask && row.next_hop == next_hop;
    });
    if (found == rows.end())
        return std::nullopt;
    return route_delete(*found);
}

bool split_route_line(const std::string& line, std::string& destination, std::string& mask)
{
    constexpr const char* separators = ",\t\n\r ";
    std::vector<std::string> texts;
    size_t start = line.find_first_not_of(separators);
    while (start != std::string::npos && texts.size() < 2) {
        const size_t end = line.find_first_of(separators, start);
        texts.push_back(line.substr(start, end - start));
        start = line.find_first_not_of(separators, end);
    }
    if (texts.size() < 2)
        return false;
    destination = texts[0];
    mask = texts[1];
    return true;
}

int route_create(const RouteRow& row)
{
    return send_one(RTM_NEWROUTE, kCreateFlags, row);
}

int route_create_all(std::span<const RouteRow> rows, std::vector<int>& answers)
{
    return send_all(RTM_NEWROUTE, kCreateFlags, rows, answers);
}

int route_replace(const RouteRow& current, const RouteRow& updated)
{
    const auto same = [](const RouteRow& a, const RouteRow& b) {
        return std::tie(a.destination, a.mask, a.next_hop, a.if_index, a.metric, a.protocol)
            == std::tie(b.destination, b.mask, b.next_hop, b.if_index, b.metric, b.protocol);
    };
    // `reported` takes no part in the comparison, so identical fields mean nothing is sent.
    if (same(current, updated))
        return 0;
    RouteRow marks_only = current;
    marks_only.metric = updated.metric;
    marks_only.protocol = updated.protocol;
    // Rebuilding is used only when the kernel's bytes are at hand and nothing but metric and
    // protocol changes.
    const bool whole = !current.reported.empty() && same(marks_only, updated);
    // Creating first means a failed creation leaves the current route in place; the old route is
    // deleted only after the new one exists.
    const int created = whole ? recreate(current, updated.metric, updated.protocol) : route_create(updated);
    if (created != 0)
        return created;
    return route_delete(current);
}

int route_delete(const RouteRow& row)
{
    return send_one(RTM_DELROUTE, 0, row);
}

int route_delete_all(std::span<const RouteRow> rows, std::vector<int>& answers)
{
    return send_all(RTM_DELROUTE, 0, rows, answers);
}

}  // namespace platform
