// The IPv4 sockets of this network namespace and the programs that hold them:
// the kernel's socket diagnostics (netlink sock_diag) list every TCP and UDP
// socket with its inode and remote end, and /proc tells which inodes a
// process holds ("socket:[N]" descriptors). Results are 0 or an errno value.
#pragma once

#include <compare>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace platform {

enum class SocketProtocol : uint8_t {
    tcp,
    udp,
};

// One socket as the kernel lists it. The address is in network byte order,
// the port in host order; both are 0 while the socket has no remote end
// (a listener, an unconnected UDP socket).
struct InetSocket {
    SocketProtocol protocol = SocketProtocol::tcp;
    uint64_t inode = 0;
    uint32_t remote_address = 0;
    uint16_t remote_port = 0;
};

// Every IPv4 TCP and UDP socket of the calling thread's network namespace, in
// every state.
int inet_sockets_read(std::vector<InetSocket>& sockets);

// The socket inodes held by every process whose /proc/<pid>/exe is
// `executable` (the path as the kernel resolves it: symbolic links followed).
// Processes that cannot be read, or end during the walk, are skipped.
int program_socket_inodes(const std::string& executable, std::set<uint64_t>& inodes);

struct RemoteEndpoint {
    SocketProtocol protocol = SocketProtocol::tcp;
    uint32_t address = 0;  // network byte order
    uint16_t port = 0;     // host order
    auto operator<=>(const RemoteEndpoint&) const = default;
};

// The remote ends of the IPv4 TCP and UDP sockets of the program at
// `executable`, in order, one entry per socket: an end that three sockets hold
// is listed three times, which tells the game's busiest server. Sockets
// without a remote end are left out.
int program_remote_endpoints(const std::string& executable, std::vector<RemoteEndpoint>& endpoints);

}  // namespace platform
