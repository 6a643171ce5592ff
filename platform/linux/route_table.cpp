#include "platform/route_table.h"

#include "platform/linux/rtnetlink.h"

#include <arpa/inet.h>
#include <linux/rtnetlink.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <tuple>

namespace platform {
namespace {

// Routes per datagram: the acknowledgements of one batch must fit into the
// socket's receive queue, which the kernel fills before we read any of them.
constexpr size_t kBatchRoutes = 64;
constexpr size_t kRouteMessageSize = 128;

// The prefix length of a contiguous mask; -1 for any other mask.
int prefix_length(uint32_t mask)
{
    const uint32_t host_order = ntohl(mask);
    const int length = std::countl_one(host_order);
    return std::countr_zero(host_order) == 32 - length ? length : -1;
}

uint32_t mask_of(int length)
{
    return htonl(length == 0 ? 0 : ~uint32_t{0} << (32 - length));
}

// Writes one route message for `row` into `buffer`; nullptr for a mask that
// the kernel cannot hold.
nlmsghdr* put_route_message(char* buffer, uint16_t type, uint16_t flags, const RouteRow& row)
{
    const int length = prefix_length(row.mask);
    if (length < 0)
        return nullptr;
    nlmsghdr* message = mnl_nlmsg_put_header(buffer);
    message->nlmsg_type = type;
    message->nlmsg_flags = static_cast<uint16_t>(NLM_F_REQUEST | NLM_F_ACK | flags);
    auto* route = static_cast<rtmsg*>(mnl_nlmsg_put_extra_header(message, sizeof(rtmsg)));
    route->rtm_family = AF_INET;
    route->rtm_dst_len = static_cast<unsigned char>(length);
    route->rtm_table = RT_TABLE_MAIN;
    route->rtm_protocol = row.protocol;
    route->rtm_type = RTN_UNICAST;
    // A deletion matches any scope; a creation through a gateway is universal.
    route->rtm_scope = type == RTM_DELROUTE ? RT_SCOPE_NOWHERE : (row.next_hop != 0 ? RT_SCOPE_UNIVERSE : RT_SCOPE_LINK);
    mnl_attr_put_u32(message, RTA_DST, row.destination);
    mnl_attr_put_u32(message, RTA_PRIORITY, row.metric);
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

int send_one(uint16_t type, uint16_t flags, const RouteRow& row)
{
    char buffer[kRouteMessageSize];
    nlmsghdr* message = put_route_message(buffer, type, flags, row);
    if (!message)
        return EINVAL;
    rtnl::Socket socket;
    return socket.request(message);
}

void read_first_hop(const nlattr* multipath, RouteRow& row)
{
    const auto* hop = static_cast<const rtnexthop*>(mnl_attr_get_payload(multipath));
    if (mnl_attr_get_payload_len(multipath) < sizeof(rtnexthop) || hop->rtnh_len < sizeof(rtnexthop))
        return;
    row.if_index = static_cast<uint32_t>(hop->rtnh_ifindex);
    const size_t length = std::min<size_t>(hop->rtnh_len, mnl_attr_get_payload_len(multipath)) - RTNH_LENGTH(0);
    rtnl::for_each_attribute_in(reinterpret_cast<const char*>(hop) + RTNH_LENGTH(0), length, [&](const nlattr* attribute) {
        if (mnl_attr_get_type(attribute) == RTA_GATEWAY && mnl_attr_get_payload_len(attribute) == sizeof(uint32_t))
            row.next_hop = mnl_attr_get_u32(attribute);
    });
}

void read_route_attribute(const nlattr* attribute, RouteRow& row, uint32_t& table)
{
    const auto u32 = [&](uint32_t& field) {
        if (mnl_attr_get_payload_len(attribute) == sizeof(uint32_t))
            field = mnl_attr_get_u32(attribute);
    };
    switch (mnl_attr_get_type(attribute)) {
    case RTA_DST: u32(row.destination); break;
    case RTA_GATEWAY: u32(row.next_hop); break;
    case RTA_OIF: u32(row.if_index); break;
    case RTA_PRIORITY: u32(row.metric); break;
    case RTA_TABLE: u32(table); break;
    case RTA_MULTIPATH: read_first_hop(attribute, row); break;
    }
}

int collect_route(const nlmsghdr* message, void* data)
{
    const auto* route = static_cast<const rtmsg*>(mnl_nlmsg_get_payload(message));
    if (route->rtm_family != AF_INET || route->rtm_type != RTN_UNICAST)
        return MNL_CB_OK;
    RouteRow row;
    row.mask = mask_of(route->rtm_dst_len);
    row.protocol = route->rtm_protocol;
    uint32_t table = route->rtm_table;
    rtnl::for_each_attribute(message, sizeof(rtmsg), [&](const nlattr* attribute) { read_route_attribute(attribute, row, table); });
    if (table == RT_TABLE_MAIN)
        static_cast<std::vector<RouteRow>*>(data)->push_back(row);
    return MNL_CB_OK;
}

// Sends `rows` in one datagram; a row whose mask the kernel cannot hold is
// answered here and not sent.
int create_batch(rtnl::Socket& socket, std::span<const RouteRow> rows, std::span<int> answers)
{
    std::vector<char> batch(rows.size() * kRouteMessageSize);
    size_t used = 0;
    size_t count = 0;
    const uint32_t first_seq = socket.reserve_seq(static_cast<uint32_t>(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        nlmsghdr* message = put_route_message(batch.data() + used, RTM_NEWROUTE, kCreateFlags, rows[i]);
        if (!message) {
            answers[i] = EINVAL;
            continue;
        }
        message->nlmsg_seq = first_seq + static_cast<uint32_t>(i);
        used += message->nlmsg_len;
        ++count;
    }
    return count == 0 ? 0 : socket.send_batch({batch.data(), used}, count, first_seq, answers);
}

}  // namespace

RouteRow static_route(uint32_t destination, uint32_t mask, uint32_t next_hop, uint32_t if_index, uint32_t metric)
{
    return {destination, mask, next_hop, if_index, metric, RTPROT_STATIC};
}

int route_table_read(std::vector<RouteRow>& rows)
{
    rows.clear();
    char buffer[kRouteMessageSize];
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

int route_create(const RouteRow& row)
{
    return send_one(RTM_NEWROUTE, kCreateFlags, row);
}

int route_create_all(std::span<const RouteRow> rows, std::vector<int>& answers)
{
    constexpr int unanswered = -1;
    answers.assign(rows.size(), unanswered);
    rtnl::Socket socket;
    for (size_t first = 0; first < rows.size(); first += kBatchRoutes) {
        const size_t count = std::min(kBatchRoutes, rows.size() - first);
        const int status = create_batch(socket, rows.subspan(first, count), std::span<int>(answers).subspan(first, count));
        if (status != 0) {
            std::replace(answers.begin(), answers.end(), unanswered, status);
            return status;
        }
    }
    return 0;
}

int route_replace(const RouteRow& current, const RouteRow& updated)
{
    const auto same = [](const RouteRow& a, const RouteRow& b) {
        return std::tie(a.destination, a.mask, a.next_hop, a.if_index, a.metric, a.protocol)
            == std::tie(b.destination, b.mask, b.next_hop, b.if_index, b.metric, b.protocol);
    };
    if (same(current, updated))
        return 0;
    if (const int created = route_create(updated); created != 0)
        return created;
    return route_delete(current);
}

int route_delete(const RouteRow& row)
{
    return send_one(RTM_DELROUTE, 0, row);
}

}  // namespace platform
