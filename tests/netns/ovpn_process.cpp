/*
 * Wraps the system calls the OpenVPN tests need: spawning a program and collecting its exit code,
 * scanning /proc for this process's children, asking a driver its name through ethtool, looking a
 * route up, and a UDP request with retries. The network helpers each open their own Socket and
 * close it on return, so no state carries over from one call to the next.
 */
#include "netns/ovpn_process.h"

#include <arpa/inet.h>
#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

// Handed to posix_spawn so the child inherits this process's current environment, including
// variables set just before the call.
extern char** environ;

namespace {

// Owns one IPv4 datagram socket. If socket() fails, m_fd is -1: calls made with it then fail, and
// the destructor skips close. Copying is deleted so that exactly one object closes the descriptor.
class Socket {
public:
    Socket()
        : m_fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
    ~Socket()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// Yields nullopt unless `address` is a dotted IPv4 address. The port is narrowed to 16 bits before
// the byte swap.
std::optional<sockaddr_in> endpoint(const std::string& address, int port)
{
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, address.c_str(), &target.sin_addr) != 1)
        return std::nullopt;
    return target;
}

}  // namespace

int run_program(const std::string& program, const std::vector<std::string>& arguments)
{
    // argv[0] is the program path itself. The pointers stay valid because `program` and
    // `arguments` outlive the spawn.
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    // posix_spawn reports failure through its return value rather than errno, so anything other
    // than zero means no child was started.
    if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    // A signal that interrupts the wait is retried. A child killed by a signal gives -1 below.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Finds the children by reading the parent pid, the fourth field of /proc/PID/stat.
std::vector<std::vector<std::string>> child_command_lines()
{
    std::vector<std::vector<std::string>> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat_file(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
        // pid (name) state ppid ...: the name may hold spaces, so read after its ')'.
        const size_t name_end = stat.rfind(')');
        // A process that exits between the listing and the read leaves `stat` empty and is skipped
        // here.
        if (name_end == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(name_end + 1));
        std::string state;
        int parent = 0;
        if (!(rest >> state >> parent) || parent != getpid())
            continue;
        std::ifstream cmdline(entry.path() / "cmdline");
        std::vector<std::string> arguments;
        // cmdline holds NUL-separated arguments. A child whose cmdline reads empty yields an empty
        // list.
        for (std::string argument; std::getline(cmdline, argument, '\0');)
            arguments.push_back(argument);
        found.push_back(arguments);
    }
    return found;
}

// Asks the driver behind the name for its name. An unknown name makes the ioctl fail, and an
// existing adapter of another driver, such as lo, gives false.
bool tun_adapter_exists(const std::string& name)
{
    const Socket probe;
    ethtool_drvinfo info{};
    info.cmd = ETHTOOL_GDRVINFO;
    ifreq request{};
    // snprintf cuts the name to fit ifr_name and always terminates it.
    std::snprintf(request.ifr_name, sizeof request.ifr_name, "%s", name.c_str());
    request.ifr_data = reinterpret_cast<char*>(&info);
    return ioctl(probe.fd(), SIOCETHTOOL, &request) == 0 && std::strcmp(info.driver, "tun") == 0;
}

// No datagram is sent. connect fails when the table has no route to the address.
bool routable(const std::string& address)
{
    const Socket probe;
    const std::optional<sockaddr_in> target = endpoint(address, 9);
    // Connecting a datagram socket only looks the route up.
    return target && connect(probe.fd(), reinterpret_cast<const sockaddr*>(&*target), sizeof *target) == 0;
}

// Connecting first makes the socket accept only datagrams from that peer. Each of the three
// attempts sends again and waits up to 1000 ms, so a silent peer costs about three seconds. A send
// error ends the call at once.
std::optional<std::string> udp_exchange(const std::string& address, int port, const std::string& datagram)
{
    const Socket exchange;
    const std::optional<sockaddr_in> target = endpoint(address, port);
    if (!target || connect(exchange.fd(), reinterpret_cast<const sockaddr*>(&*target), sizeof *target) != 0)
        return std::nullopt;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (send(exchange.fd(), datagram.data(), datagram.size(), 0) < 0)
            return std::nullopt;
        pollfd readable{exchange.fd(), POLLIN, 0};
        // A timeout or an error moves on to the next attempt.
        if (poll(&readable, 1, 1000) != 1)
            continue;
        char answer[512];
        // A datagram longer than 512 bytes comes back cut to 512. An empty one gives an empty
        // string.
        const ssize_t received = recv(exchange.fd(), answer, sizeof answer, 0);
        if (received >= 0)
            return std::string(answer, static_cast<size_t>(received));
    }
    return std::nullopt;
}
