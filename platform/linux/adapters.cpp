#include "platform/adapters.h"

#include "platform/linux/rtnetlink.h"
#include "platform/route_table.h"

#include <arpa/inet.h>
#include <linux/ethtool.h>
#include <linux/if.h>
#include <linux/if_addr.h>
#include <linux/rtnetlink.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <type_traits>

namespace platform {
namespace {

constexpr size_t kRequestSize = 64;

int collect_link(const nlmsghdr* message, void* data)
{
    const auto* link = static_cast<const ifinfomsg*>(mnl_nlmsg_get_payload(message));
    if (link->ifi_flags & IFF_LOOPBACK)
        return MNL_CB_OK;
    Adapter adapter;
    adapter.index = static_cast<uint32_t>(link->ifi_index);
    rtnl::for_each_attribute(message, sizeof(ifinfomsg), [&](const nlattr* attribute) {
        if (mnl_attr_get_type(attribute) == IFLA_IFNAME && mnl_attr_validate(attribute, MNL_TYPE_NUL_STRING) == 0)
            adapter.name = mnl_attr_get_str(attribute);
    });
    static_cast<std::vector<Adapter>*>(data)->push_back(std::move(adapter));
    return MNL_CB_OK;
}

Adapter* find_adapter(std::vector<Adapter>& adapters, uint32_t index)
{
    const auto found = std::find_if(adapters.begin(), adapters.end(), [&](const Adapter& a) { return a.index == index; });
    return found == adapters.end() ? nullptr : &*found;
}

int collect_address(const nlmsghdr* message, void* data)
{
    const auto* address = static_cast<const ifaddrmsg*>(mnl_nlmsg_get_payload(message));
    Adapter* adapter = find_adapter(*static_cast<std::vector<Adapter>*>(data), address->ifa_index);
    if (address->ifa_family != AF_INET || !adapter)
        return MNL_CB_OK;
    // On a point-to-point link IFA_ADDRESS is the peer; IFA_LOCAL is always ours.
    uint32_t local = 0;
    uint32_t any = 0;
    rtnl::for_each_attribute(message, sizeof(ifaddrmsg), [&](const nlattr* attribute) {
        if (mnl_attr_get_payload_len(attribute) != sizeof(uint32_t))
            return;
        if (mnl_attr_get_type(attribute) == IFA_LOCAL)
            local = mnl_attr_get_u32(attribute);
        else if (mnl_attr_get_type(attribute) == IFA_ADDRESS)
            any = mnl_attr_get_u32(attribute);
    });
    adapter->addresses.push_back(dotted(local != 0 ? local : any));
    return MNL_CB_OK;
}

template <class Header>
int dump(uint16_t type, mnl_cb_t callback, std::vector<Adapter>& adapters)
{
    char buffer[kRequestSize];
    nlmsghdr* message = mnl_nlmsg_put_header(buffer);
    message->nlmsg_type = type;
    auto* header = static_cast<Header*>(mnl_nlmsg_put_extra_header(message, sizeof(Header)));
    if constexpr (std::is_same_v<Header, ifaddrmsg>)
        header->ifa_family = AF_INET;
    rtnl::Socket socket;
    return socket.dump(message, callback, &adapters);
}

int add_gateways(std::vector<Adapter>& adapters)
{
    std::vector<RouteRow> rows;
    if (const int status = route_table_read(rows); status != 0)
        return status;
    for (const RouteRow& row : rows) {
        Adapter* adapter = find_adapter(adapters, row.if_index);
        if (row.destination == 0 && row.mask == 0 && row.next_hop != 0 && adapter)
            adapter->gateways.push_back(dotted(row.next_hop));
    }
    return 0;
}

}  // namespace

int adapters_read(std::vector<Adapter>& adapters)
{
    adapters.clear();
    int status = dump<ifinfomsg>(RTM_GETLINK, collect_link, adapters);
    if (status == 0)
        status = dump<ifaddrmsg>(RTM_GETADDR, collect_address, adapters);
    if (status == 0)
        status = add_gateways(adapters);
    if (status != 0)
        adapters.clear();
    return status;
}

// Asked of the kernel, not of /sys, which may show another network namespace.
bool adapter_is_tun(const std::string& name)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ethtool_drvinfo info{};
    info.cmd = ETHTOOL_GDRVINFO;
    ifreq request{};
    std::snprintf(request.ifr_name, sizeof request.ifr_name, "%s", name.c_str());
    request.ifr_data = reinterpret_cast<char*>(&info);
    const bool tun = ioctl(fd, SIOCETHTOOL, &request) == 0 && std::strcmp(info.driver, "tun") == 0;
    close(fd);
    return tun;
}

}  // namespace platform
