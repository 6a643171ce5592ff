/*
 * Reads one interface's received and sent byte counts with a single RTM_GETLINK query for its
 * index. collect_octets copies them from IFLA_STATS64 and cuts the 64-bit values to 32 bits, so
 * they wrap as the header describes. A reply without a full stats attribute leaves Octets.found
 * false, which becomes ENODEV.
 */
#include "platform/interface_counters.h"

#include "platform/linux/rtnetlink.h"

#include <linux/if_link.h>
#include <linux/rtnetlink.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

struct Octets {
    bool found = false;
    uint32_t received = 0;
    uint32_t sent = 0;
};

// The counters come over rtnetlink rather than from /sys/class/net, whose
// view belongs to the network namespace that mounted it, not to ours.
int collect_octets(const nlmsghdr* message, void* data)
{
    auto* octets = static_cast<Octets*>(data);
    rtnl::for_each_attribute(message, sizeof(ifinfomsg), [&](const nlattr* attribute) {
        // A shorter payload is skipped, so memcpy never reads past the attribute.
        if (mnl_attr_get_type(attribute) != IFLA_STATS64 || mnl_attr_get_payload_len(attribute) < sizeof(rtnl_link_stats64))
            return;
        rtnl_link_stats64 stats{};
        // Copied out because netlink attributes are only 4-byte aligned while the struct holds
        // 64-bit fields.
        std::memcpy(&stats, mnl_attr_get_payload(attribute), sizeof stats);
        // 2^32 + 5 bytes reads as 5.
        octets->received = static_cast<uint32_t>(stats.rx_bytes);
        octets->sent = static_cast<uint32_t>(stats.tx_bytes);
        octets->found = true;
    });
    return MNL_CB_OK;
}

}  // namespace

int interface_octets(uint32_t index, uint32_t& received, uint32_t& sent)
{
    // Header and ifinfomsg take 32 bytes, within the 64 here.
    char buffer[64];
    nlmsghdr* message = mnl_nlmsg_put_header(buffer);
    message->nlmsg_type = RTM_GETLINK;
    auto* link = static_cast<ifinfomsg*>(mnl_nlmsg_put_extra_header(message, sizeof(ifinfomsg)));
    link->ifi_index = static_cast<int>(index);
    Octets octets;
    rtnl::Socket socket;
    // A query, not a dump: only the link of `index` is asked for.
    if (const int status = socket.query(message, collect_octets, &octets); status != 0)
        return status;
    if (!octets.found)
        return ENODEV;
    received = octets.received;
    sent = octets.sent;
    return 0;
}

}  // namespace platform
