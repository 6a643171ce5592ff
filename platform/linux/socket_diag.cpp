/*
 * Lists the machine's TCP and UDP sockets over the socket-diagnostics netlink bus and ties them to
 * the processes running a given executable. inet_sockets_read dumps IPv4 and then IPv6 sockets for
 * each protocol into one vector through on_socket, which keeps only sockets whose remote end is an
 * IPv4 address, mapped ones included. program_socket_inodes walks /proc, compares each process's
 * exe link with the resolved executable path and collects the inodes of that process's
 * "socket:[N]" descriptors. program_remote_endpoints joins the two by inode and returns the remote
 * ends in RemoteEndpoint's order, duplicates kept.
 */
#include "platform/socket_diag.h"

#include "platform/linux/rtnetlink.h"

#include <dirent.h>
#include <linux/inet_diag.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

namespace platform {
namespace {

// Carries the protocol label and the output vector to on_socket through the dump's void* data.
struct DumpTarget {
    SocketProtocol protocol;
    std::vector<InetSocket>* sockets;
};

// An IPv6 socket's remote end, when it is an IPv4 address mapped into IPv6
// (a dual-stack socket talking IPv4).
std::optional<uint32_t> mapped_ipv4(const uint32_t (&address)[4])
{
    // The mapped form is ::ffff:a.b.c.d, with two zero words and then 0x0000ffff in network order;
    // the fourth word is the IPv4 address, still in network order.
    if (address[0] != 0 || address[1] != 0 || address[2] != htonl(0xffff))
        return std::nullopt;
    return address[3];
}

// Called once per dump message; it returns MNL_CB_OK even for messages it skips, so one odd
// message does not end the dump.
int on_socket(const nlmsghdr* message, void* data)
{
    auto& target = *static_cast<DumpTarget*>(data);
    // Messages of another type, or too short to hold an inet_diag_msg, are passed over rather than
    // read past their end.
    if (message->nlmsg_type != SOCK_DIAG_BY_FAMILY || mnl_nlmsg_get_payload_len(message) < sizeof(inet_diag_msg))
        return MNL_CB_OK;
    const auto* diag = static_cast<const inet_diag_msg*>(mnl_nlmsg_get_payload(message));
    // The inode is what later matches a process's descriptor. The remote address stays in network
    // order, while the port is turned to host order.
    InetSocket socket{target.protocol, diag->idiag_inode, 0, ntohs(diag->id.idiag_dport)};
    if (diag->idiag_family == AF_INET) {
        // For AF_INET only the first word of idiag_dst holds the address.
        socket.remote_address = diag->id.idiag_dst[0];
    } else {
        const std::optional<uint32_t> mapped = mapped_ipv4(diag->id.idiag_dst);
        // IPv6 sockets with a real IPv6 remote end, or none at all (all zeros), are left out.
        if (!mapped)
            return MNL_CB_OK;
        socket.remote_address = *mapped;
    }
    target.sockets->push_back(socket);
    return MNL_CB_OK;
}

int dump_sockets(rtnl::Socket& netlink, uint8_t family, SocketProtocol protocol, std::vector<InetSocket>& sockets)
{
    // Zeroed, so the request fields not set below (ports, cookie, extensions) are zero. It is
    // aligned so its start can be used as an nlmsghdr.
    alignas(nlmsghdr) char buffer[MNL_NLMSG_HDRLEN + MNL_ALIGN(sizeof(inet_diag_req_v2))] = {};
    nlmsghdr* request = mnl_nlmsg_put_header(buffer);
    request->nlmsg_type = SOCK_DIAG_BY_FAMILY;
    auto* ask = static_cast<inet_diag_req_v2*>(mnl_nlmsg_put_extra_header(request, sizeof(inet_diag_req_v2)));
    ask->sdiag_family = family;
    ask->sdiag_protocol = protocol == SocketProtocol::tcp ? IPPROTO_TCP : IPPROTO_UDP;
    ask->idiag_states = ~0U;  // every state: a UDP socket with a remote end counts as established
    DumpTarget target{protocol, &sockets};
    return netlink.dump(request, on_socket, &target);
}

bool all_digits(std::string_view text)
{
    // An empty text does not count as a number, and "." and ".." fail the test, so only pid
    // folders and descriptor numbers pass.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::string> link_target(const std::string& path)
{
    char target[PATH_MAX];
    // readlink adds no terminating zero. A result that fills the whole buffer may have been cut
    // short, so it is refused.
    const ssize_t length = readlink(path.c_str(), target, sizeof target);
    if (length < 0 || static_cast<size_t>(length) == sizeof target)
        return std::nullopt;
    return std::string(target, static_cast<size_t>(length));
}

// The inode of a descriptor's link text "socket:[N]".
std::optional<uint64_t> socket_inode(std::string_view link)
{
    constexpr std::string_view prefix = "socket:[";
    // At least one character must lie between the brackets. For example, "socket:[4821]" gives the
    // digits "4821".
    if (link.size() <= prefix.size() + 1 || link.substr(0, prefix.size()) != prefix || link.back() != ']')
        return std::nullopt;
    const std::string_view digits = link.substr(prefix.size(), link.size() - prefix.size() - 1);
    if (!all_digits(digits))
        return std::nullopt;
    // The copy gives strtoull a zero-terminated text, which a string_view need not be.
    return std::strtoull(std::string(digits).c_str(), nullptr, 10);
}

struct CloseDirectory {
    void operator()(DIR* directory) const { closedir(directory); }
};
using Directory = std::unique_ptr<DIR, CloseDirectory>;

Directory open_directory(const std::string& path)
{
    return Directory(opendir(path.c_str()));
}

// A process that ends meanwhile leaves an empty or partial list, which is
// what it held while it was there.
void add_process_sockets(const std::string& process_folder, std::set<uint64_t>& inodes)
{
    // A process whose fd folder cannot be opened (another user's, or already gone) adds nothing.
    const Directory descriptors = open_directory(process_folder + "/fd");
    if (!descriptors)
        return;
    while (const dirent* entry = readdir(descriptors.get())) {
        if (!all_digits(entry->d_name))
            continue;
        if (const auto link = link_target(process_folder + "/fd/" + entry->d_name))
            if (const auto inode = socket_inode(*link))
                inodes.insert(*inode);
    }
}

std::string resolved_path(const std::string& path)
{
    struct Free {
        void operator()(char* text) const { std::free(text); }
    };
    // realpath with a null buffer allocates its result, which Free releases. A path that cannot be
    // resolved is compared as given.
    const std::unique_ptr<char, Free> resolved(realpath(path.c_str(), nullptr));
    return resolved ? std::string(resolved.get()) : path;
}

}  // namespace

int inet_sockets_read(std::vector<InetSocket>& sockets)
{
    // On failure the vector keeps what the earlier dumps added.
    sockets.clear();
    rtnl::Socket netlink(NETLINK_SOCK_DIAG);
    for (const SocketProtocol protocol : {SocketProtocol::tcp, SocketProtocol::udp}) {
        if (const int status = dump_sockets(netlink, AF_INET, protocol, sockets); status != 0)
            return status;
        // A kernel without IPv6 has no IPv6 sockets to list.
        const int status = dump_sockets(netlink, AF_INET6, protocol, sockets);
        // ENOENT and EAFNOSUPPORT from an IPv6 dump mean no IPv6 here. Any other error stops the
        // listing.
        if (status != 0 && status != ENOENT && status != EAFNOSUPPORT)
            return status;
    }
    return 0;
}

int program_socket_inodes(const std::string& executable, std::set<uint64_t>& inodes)
{
    inodes.clear();
    // The exe link holds a path with its symbolic links resolved, so the wanted path is resolved
    // the same way before comparing.
    const std::string wanted = resolved_path(executable);
    const Directory processes = open_directory("/proc");
    if (!processes)
        return errno;
    while (const dirent* entry = readdir(processes.get())) {
        if (!all_digits(entry->d_name))
            continue;
        const std::string folder = std::string("/proc/") + entry->d_name;
        // A process whose exe link cannot be read gives nullopt, which never equals the wanted
        // path.
        if (link_target(folder + "/exe") == wanted)
            add_process_sockets(folder, inodes);
    }
    return 0;
}

int program_remote_endpoints(const std::string& executable, std::vector<RemoteEndpoint>& endpoints)
{
    endpoints.clear();
    std::set<uint64_t> inodes;
    if (const int status = program_socket_inodes(executable, inodes); status != 0)
        return status;
    // When the program has no sockets, the netlink dumps are not run at all.
    if (inodes.empty())
        return 0;
    std::vector<InetSocket> sockets;
    if (const int status = inet_sockets_read(sockets); status != 0)
        return status;
    // A multiset keeps two sockets to the same endpoint as two entries and sorts them.
    std::multiset<RemoteEndpoint> found;
    for (const InetSocket& socket : sockets)
        if (socket.remote_address != 0 && inodes.contains(socket.inode))
            found.insert({socket.protocol, socket.remote_address, socket.remote_port});
    endpoints.assign(found.begin(), found.end());
    return 0;
}

}  // namespace platform
