// node-agent: the node side of the speed test. Answers the client's status
// probes on UDP port 53 with status 1 and the node's user count, and its echo
// probes on UDP port 1011, on one address.
#include "peers/node-agent/openvpn_users.h"
#include "peers/node-agent/probe_answer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace {

// Printed after every error in the command line, below the error itself.
constexpr const char* kUsage = "usage: node-agent [--listen ADDR] [--online N | --openvpn-management ADDR:PORT [--refresh SECONDS]]\n"
                               "                  [--status-port PORT] [--echo-port PORT]\n";

// An empty management_address means status answers report the fixed `online` count.
struct Options {
    std::string listen = "0.0.0.0";
    uint16_t status_port = 53;
    uint16_t echo_port = 1011;
    uint32_t online = 0;
    std::string management_address;  // empty: the count is `online`
    uint16_t management_port = 0;
    int refresh_seconds = 5;
};

// Accepts only when the whole text is one number within [lowest, highest]: "12x", "" or 70000 for
// a uint16_t return false and leave `value` as it was.
template <class Number>
bool parse_number(std::string_view text, Number lowest, Number highest, Number& value)
{
    Number parsed{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (error != std::errc() || end != text.data() + text.size() || parsed < lowest || parsed > highest)
        return false;
    value = parsed;
    return true;
}

bool is_dotted_ipv4(const std::string& text)
{
    in_addr ignored{};
    return inet_pton(AF_INET, text.c_str(), &ignored) == 1;
}

bool parse_management(std::string_view text, Options& options)
{
    const size_t colon = text.rfind(':');
    if (colon == std::string_view::npos)
        return false;
    options.management_address = std::string(text.substr(0, colon));
    return is_dotted_ipv4(options.management_address)
        && parse_number<uint16_t>(text.substr(colon + 1), 1, 65535, options.management_port);
}

// One option and its value; false with `error` set when either is wrong.
bool apply_option(std::string_view name, std::string_view value, Options& options, std::string& error)
{
    bool valid = false;
    if (name == "--listen") {
        options.listen = std::string(value);
        valid = is_dotted_ipv4(options.listen);
    } else if (name == "--online") {
        valid = parse_number<uint32_t>(value, 0, UINT32_MAX, options.online);
    } else if (name == "--openvpn-management") {
        valid = parse_management(value, options);
    } else if (name == "--refresh") {
        valid = parse_number(value, 1, 3600, options.refresh_seconds);
    } else if (name == "--status-port") {
        // Port 0 is accepted here: bind then gets a port from the system, which bind_to reads
        // back.
        valid = parse_number<uint16_t>(value, 0, 65535, options.status_port);
    } else if (name == "--echo-port") {
        valid = parse_number<uint16_t>(value, 0, 65535, options.echo_port);
    } else {
        error = "unknown option " + std::string(name);
        return false;
    }
    if (!valid)
        error = "invalid value \"" + std::string(value) + "\" for " + std::string(name);
    return valid;
}

std::optional<Options> parse_options(int argc, char** argv, std::string& error)
{
    Options options;
    bool online_given = false;
    // Options come as name and value pairs, so the loop steps by two and a value is never read as
    // a name.
    for (int index = 1; index < argc; index += 2) {
        const std::string_view name = argv[index];
        if (index + 1 >= argc) {
            error = "missing value for " + std::string(name);
            return std::nullopt;
        }
        if (!apply_option(name, argv[index + 1], options, error))
            return std::nullopt;
        // Remembered separately because `online` defaults to 0, which cannot tell "--online 0"
        // from no option; the clash is judged after all options, whatever their order.
        online_given = online_given || name == "--online";
    }
    if (online_given && !options.management_address.empty()) {
        error = "--online and --openvpn-management exclude each other";
        return std::nullopt;
    }
    return options;
}

// Owns one UDP socket, closed when the endpoint goes.
class UdpEndpoint {
public:
    ~UdpEndpoint()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    // Binds address:port; false with `error` set.
    bool bind_to(const std::string& address, uint16_t port, std::string& error)
    {
        // IP_PKTINFO makes each datagram report the local address it was sent to, which
        // from_itself compares with the sender's.
        m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(port);
        // The address was already checked with is_dotted_ipv4 by apply_option.
        inet_pton(AF_INET, address.c_str(), &local.sin_addr);
        const int yes = 1;
        if (m_fd < 0 || setsockopt(m_fd, IPPROTO_IP, IP_PKTINFO, &yes, sizeof yes) != 0
            || bind(m_fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
            error = "cannot bind " + address + ":" + std::to_string(port) + ": " + std::strerror(errno);
            return false;
        }
        // Reads back the bound port, which differs from `port` when 0 asked the system for one;
        // OwnPorts and the startup line use this value.
        socklen_t length = sizeof local;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &length);
        m_port = ntohs(local.sin_port);
        return true;
    }
    int fd() const { return m_fd; }
    uint16_t port() const { return m_port; }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

// The agent's own ports: a datagram from one of them on the agent's own
// address is forged, and answering it would feed the agent its own answers.
struct OwnPorts {
    uint16_t status = 0;
    uint16_t echo = 0;
};

// One datagram as it arrived: its sender and the local address it was sent to.
struct Arrival {
    size_t size = 0;
    sockaddr_in sender{};
    in_addr local{};
};

std::optional<Arrival> receive_one(int fd, uint8_t* buffer, size_t capacity)
{
    Arrival arrival;
    iovec data{buffer, capacity};
    // Room for exactly one in_pktinfo header, aligned as cmsghdr needs.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
    msghdr message{};
    message.msg_name = &arrival.sender;
    message.msg_namelen = sizeof arrival.sender;
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t size = recvmsg(fd, &message, 0);
    // A sender address of any other size than an IPv4 one is dropped.
    if (size < 0 || message.msg_namelen != sizeof arrival.sender)
        return std::nullopt;
    arrival.size = static_cast<size_t>(size);
    // Without an IP_PKTINFO header `local` stays all zeros.
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header))
        if (header->cmsg_level == IPPROTO_IP && header->cmsg_type == IP_PKTINFO)
            arrival.local = reinterpret_cast<const in_pktinfo*>(CMSG_DATA(header))->ipi_addr;
    return arrival;
}

bool from_itself(const Arrival& arrival, const OwnPorts& own)
{
    const uint16_t port = ntohs(arrival.sender.sin_port);
    return arrival.sender.sin_addr.s_addr == arrival.local.s_addr && (port == own.status || port == own.echo);
}

// Reads one datagram and sends back what `answer` makes of it, if anything;
// never to the agent itself, nor to a sender port below `lowest_port`.
template <class Answer>
void answer_one(const UdpEndpoint& endpoint, const OwnPorts& own, uint16_t lowest_port, Answer answer)
{
    // A longer datagram is cut to these 2048 bytes; arrival.size counts only what was copied.
    uint8_t datagram[2048];
    const std::optional<Arrival> arrival = receive_one(endpoint.fd(), datagram, sizeof datagram);
    if (!arrival || from_itself(*arrival, own) || ntohs(arrival->sender.sin_port) < lowest_port)
        return;
    const std::optional<Datagram> reply = answer(datagram, arrival->size);
    // Sent from the same socket, so the reply leaves from the port the probe was sent to.
    if (reply)
        sendto(endpoint.fd(), reply->data(), reply->size(), 0, reinterpret_cast<const sockaddr*>(&arrival->sender),
               sizeof arrival->sender);
}

// SIGINT and SIGTERM arrive on a descriptor, so the loop ends cleanly.
int stop_signals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // The signals must be blocked before signalfd, else their default action would end the process
    // before the descriptor could report them.
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    return signalfd(-1, &signals, SFD_CLOEXEC);
}

// Echo probes come from the client's unprivileged ports; a well-known port
// there is a service (an echo, a time server) that would answer back.
constexpr uint16_t kLowestEchoSenderPort = 1024;

void serve(const UdpEndpoint& status, const UdpEndpoint& echo, int stop, const std::atomic<uint32_t>& users)
{
    const OwnPorts own{status.port(), echo.port()};
    pollfd watched[3] = {{status.fd(), POLLIN, 0}, {echo.fd(), POLLIN, 0}, {stop, POLLIN, 0}};
    for (;;) {
        // Waits without limit; an interruption goes round again, any other poll failure ends the
        // loop and main returns 0.
        if (poll(watched, 3, -1) < 0 && errno != EINTR)
            return;
        // The stop descriptor is looked at first, so a pending signal ends the loop even while
        // probes wait.
        if (watched[2].revents)
            return;
        if (watched[0].revents)
            answer_one(status, own, 0, [&](const uint8_t* data, size_t size) { return answer_status_probe(data, size, users); });
        if (watched[1].revents)
            answer_one(echo, own, kLowestEchoSenderPort, answer_echo_probe);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    std::string error;
    const std::optional<Options> options = parse_options(argc, argv, error);
    if (!options) {
        std::fprintf(stderr, "node-agent: %s\n%s", error.c_str(), kUsage);
        return 2;
    }
    UdpEndpoint status;
    UdpEndpoint echo;
    // Both ports are bound before anything else starts; a bind failure exits with 1, a
    // command-line error with 2.
    if (!status.bind_to(options->listen, options->status_port, error)
        || !echo.bind_to(options->listen, options->echo_port, error)) {
        std::fprintf(stderr, "node-agent: %s\n", error.c_str());
        return 1;
    }
    const int stop = stop_signals();
    // Starts at the --online value; with a management address it goes by reference to
    // OpenvpnUserWatch with the refresh interval, and serve reads it for every status answer.
    std::atomic<uint32_t> users = options->online;
    std::unique_ptr<OpenvpnUserWatch> watch;
    if (!options->management_address.empty())
        watch = std::make_unique<OpenvpnUserWatch>(
            options->management_address, options->management_port, options->refresh_seconds, users);
    std::printf("node-agent: listening on %s, status port %u, echo port %u\n", options->listen.c_str(),
                unsigned{status.port()}, unsigned{echo.port()});
    // Flushed so the line appears at once even when stdout is a pipe or a file.
    std::fflush(stdout);
    serve(status, echo, stop, users);
    return 0;
}
