/*
 * Reads and changes IPv4 adapters through rtnetlink. adapters_read builds its list in three
 * passes: a link dump makes one Adapter per non-loopback link with its index and name, an address
 * dump appends IPv4 addresses to adapters found by index, and the route table adds the next hops
 * of default routes as gateways. adapter_assign and adapter_clear_addresses turn a name into an
 * index, open one route socket, and through it delete the link's IPv4 addresses; assign then sets
 * the MTU, raises the link and adds one address. adapter_is_tun asks the driver name through an
 * ethtool ioctl.
 */
#include "platform/adapters.h"

#include "platform/linux/rtnetlink.h"
#include "platform/route_table.h"

#include <arpa/inet.h>
#include <linux/ethtool.h>
#include <linux/if_addr.h>
#include <linux/rtnetlink.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <type_traits>

namespace platform {
namespace {

// The largest request built here is 40 bytes: a 16-byte netlink header, an 8- or 16-byte family
// header and up to two 8-byte u32 attributes.
constexpr size_t kRequestSize = 64;

// Dump callback with a std::vector<Adapter>* as data; the name stays empty unless IFLA_IFNAME is a
// valid NUL-terminated string.
int collect_link(const nlmsghdr* message, void* data)
{
    const auto* link = static_cast<const ifinfomsg*>(mnl_nlmsg_get_payload(message));
    // Loopback links never enter the list, so their addresses and routes are dropped later too.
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
    // Addresses of links missing from the list, loopback or ones that appeared after the link
    // dump, are skipped.
    if (address->ifa_family != AF_INET || !adapter)
        return MNL_CB_OK;
    // On a point-to-point link IFA_ADDRESS is the peer; IFA_LOCAL is always ours.
    uint32_t local = 0;
    // When neither attribute carries 4 bytes, both stay 0 and the address recorded is 0.0.0.0.
    uint32_t any = 0;
    rtnl::for_each_attribute(message, sizeof(ifaddrmsg), [&](const nlattr* attribute) {
        // A payload of any other size is skipped, so mnl_attr_get_u32 never reads past a short
        // attribute.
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

// Builds a dump request, whose family header libmnl zeroes, and hands each reply to `callback`
// with `adapters` as data.
template <class Header>
int dump(uint16_t type, mnl_cb_t callback, std::vector<Adapter>& adapters)
{
    char buffer[kRequestSize];
    nlmsghdr* message = mnl_nlmsg_put_header(buffer);
    message->nlmsg_type = type;
    auto* header = static_cast<Header*>(mnl_nlmsg_put_extra_header(message, sizeof(Header)));
    // The link request keeps family 0 so every link is listed; if constexpr lets the ifinfomsg
    // instance compile without ifa_family.
    if constexpr (std::is_same_v<Header, ifaddrmsg>)
        header->ifa_family = AF_INET;
    rtnl::Socket socket;
    return socket.dump(message, callback, &adapters);
}

// A route counts as a gateway only when destination and mask are 0 and the next hop is not; a read
// error is returned so adapters_read clears the list.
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

// One IPv4 address of an adapter as the kernel keeps it.
struct AddressRow {
    uint32_t local = 0;
    // IFA_ADDRESS as the kernel holds it, the peer on a point-to-point link, sent back unchanged
    // when the address is deleted.
    uint32_t address = 0;
    uint8_t prefix_length = 0;
};

// Data of the address dump: the link to keep rows of, and the rows gathered.
struct AddressDump {
    uint32_t index = 0;
    std::vector<AddressRow> rows;
};

int collect_own_address(const nlmsghdr* message, void* data)
{
    auto* dump = static_cast<AddressDump*>(data);
    const auto* header = static_cast<const ifaddrmsg*>(mnl_nlmsg_get_payload(message));
    // The request carries no index, so the dump returns addresses of every link and filtering
    // happens here.
    if (header->ifa_family != AF_INET || header->ifa_index != dump->index)
        return MNL_CB_OK;
    AddressRow row;
    row.prefix_length = header->ifa_prefixlen;
    rtnl::for_each_attribute(message, sizeof(ifaddrmsg), [&](const nlattr* attribute) {
        if (mnl_attr_get_payload_len(attribute) != sizeof(uint32_t))
            return;
        if (mnl_attr_get_type(attribute) == IFA_LOCAL)
            row.local = mnl_attr_get_u32(attribute);
        else if (mnl_attr_get_type(attribute) == IFA_ADDRESS)
            row.address = mnl_attr_get_u32(attribute);
    });
    dump->rows.push_back(row);
    return MNL_CB_OK;
}

// Writes into `buffer` (kRequestSize bytes), overwriting what it held; both address attributes are
// always put.
nlmsghdr* address_message(char* buffer, uint16_t type, uint16_t flags, uint32_t index, const AddressRow& row)
{
    nlmsghdr* message = mnl_nlmsg_put_header(buffer);
    message->nlmsg_type = type;
    message->nlmsg_flags = flags;
    auto* header = static_cast<ifaddrmsg*>(mnl_nlmsg_put_extra_header(message, sizeof(ifaddrmsg)));
    header->ifa_family = AF_INET;
    header->ifa_prefixlen = row.prefix_length;
    header->ifa_index = index;
    mnl_attr_put_u32(message, IFA_LOCAL, row.local);
    mnl_attr_put_u32(message, IFA_ADDRESS, row.address);
    return message;
}

int clear_addresses(rtnl::Socket& socket, uint32_t index)
{
    char buffer[kRequestSize];
    nlmsghdr* message = mnl_nlmsg_put_header(buffer);
    message->nlmsg_type = RTM_GETADDR;
    auto* header = static_cast<ifaddrmsg*>(mnl_nlmsg_put_extra_header(message, sizeof(ifaddrmsg)));
    header->ifa_family = AF_INET;
    // The whole dump is gathered before the first delete is sent on the same socket.
    AddressDump dump{index, {}};
    if (const int status = socket.dump(message, collect_own_address, &dump); status != 0)
        return status;
    for (const AddressRow& row : dump.rows) {
        // Each delete reuses the buffer of the dump request, which is no longer needed.
        const int status = socket.request(address_message(buffer, RTM_DELADDR, 0, index, row));
        // An address that went meanwhile is gone as asked.
        if (status != 0 && status != EADDRNOTAVAIL)
            return status;
    }
    return 0;
}

// The link's MTU, and up.
int raise_link(rtnl::Socket& socket, uint32_t index, uint32_t mtu)
{
    char buffer[kRequestSize];
    nlmsghdr* message = mnl_nlmsg_put_header(buffer);
    message->nlmsg_type = RTM_NEWLINK;
    auto* header = static_cast<ifinfomsg*>(mnl_nlmsg_put_extra_header(message, sizeof(ifinfomsg)));
    header->ifi_family = AF_UNSPEC;
    header->ifi_index = static_cast<int>(index);
    header->ifi_flags = IFF_UP;
    // ifi_change limits the change to IFF_UP, so the link's other flags stay as they are; the MTU
    // rides in the same request.
    header->ifi_change = IFF_UP;
    mnl_attr_put_u32(message, IFLA_MTU, mtu);
    return socket.request(message);
}

// Runs `change` on the adapter `name` through a route socket of its own;
// ENODEV when there is no such adapter.
template <typename Change>
int change_adapter(const std::string& name, Change change)
{
    const uint32_t index = if_nametoindex(name.c_str());
    // if_nametoindex gives 0 for an unknown name.
    if (index == 0)
        return ENODEV;
    rtnl::Socket socket;
    // A socket that did not open returns its status before any request is made.
    if (socket.status() != 0)
        return socket.status();
    return change(socket, index);
}

}  // namespace

int adapter_assign(const std::string& name, const TunnelAddress& address)
{
    // Steps run in order and stop at the first failure; addresses already removed stay removed.
    return change_adapter(name, [&](rtnl::Socket& socket, uint32_t index) {
        if (const int status = clear_addresses(socket, index); status != 0)
            return status;
        if (const int status = raise_link(socket, index, address.mtu); status != 0)
            return status;
        const AddressRow row{address.local, address.peer != 0 ? address.peer : address.local,
                             address.peer != 0 ? uint8_t{32} : address.prefix_length};
        char buffer[kRequestSize];
        // NLM_F_EXCL makes the add fail if the address already exists, which after the clear
        // happens only when it was added meanwhile.
        return socket.request(address_message(buffer, RTM_NEWADDR, NLM_F_CREATE | NLM_F_EXCL, index, row));
    });
}

int adapter_clear_addresses(const std::string& name)
{
    // clear_addresses already has the (socket, index) shape the change takes.
    return change_adapter(name, clear_addresses);
}

int adapters_read(std::vector<Adapter>& adapters)
{
    adapters.clear();
    // Links come first because addresses and gateways attach only to adapters found by index.
    int status = dump<ifinfomsg>(RTM_GETLINK, collect_link, adapters);
    if (status == 0)
        status = dump<ifaddrmsg>(RTM_GETADDR, collect_address, adapters);
    if (status == 0)
        status = add_gateways(adapters);
    // On any failure the list is emptied, so callers never see a partial one.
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
    // snprintf cuts names longer than IFNAMSIZ - 1 and always ends the field with a NUL.
    std::snprintf(request.ifr_name, sizeof request.ifr_name, "%s", name.c_str());
    request.ifr_data = reinterpret_cast<char*>(&info);
    // A failing ioctl, such as for an unknown name, gives false, as does a failed socket.
    const bool tun = ioctl(fd, SIOCETHTOOL, &request) == 0 && std::strcmp(info.driver, "tun") == 0;
    close(fd);
    return tun;
}

}  // namespace platform
