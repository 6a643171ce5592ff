/*
 * Wraps one IPv4 UDP socket that sends to a host given as a dotted address or a name, and waits
 * with a timeout for datagrams. Each received datagram gets an arrival time on the steady clock,
 * carried over from the kernel's wall-clock receive stamp. send_to can record its own send moment
 * on the same clock, so the two can be subtracted. shutdown marks the socket, so a receive whose
 * wait ends afterwards reports an error instead of reading.
 */
#include "platform/udp_socket.h"
#include "platform/ipv4.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace platform {
namespace {

std::string system_error(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

// A dotted address as it is, anything else through the resolver.
bool resolve_ipv4(const std::string& host, in_addr& address, std::string& error)
{
    // The parsed value is stored in s_addr without conversion. Only text that does not parse as a
    // dotted address goes to the resolver.
    if (const std::optional<uint32_t> dotted = parse_ipv4(host)) {
        address.s_addr = *dotted;
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const int result = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    // gai_strerror describes the resolver's code in the error text.
    if (result != 0 || found == nullptr) {
        error = "cannot resolve \"" + host + "\": " + gai_strerror(result);
        return false;
    }
    // Only the first result is used. The AF_INET hint means its address is a sockaddr_in.
    address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return true;
}

std::chrono::nanoseconds since_epoch(const timespec& time)
{
    // For example, {tv_sec 2, tv_nsec 500000000} gives 2,500,000,000 ns.
    return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

// The kernel stamps a datagram on the wall clock; this carries the stamp over
// to the steady clock by the distance between the two clocks now.
UdpSocket::Moment arrival_of(msghdr& message)
{
    const UdpSocket::Moment steady_now = std::chrono::steady_clock::now();
    // Looks for the SCM_TIMESTAMPNS message that the constructor's SO_TIMESTAMPNS asks the kernel
    // to attach.
    for (cmsghdr* control = CMSG_FIRSTHDR(&message); control; control = CMSG_NXTHDR(&message, control)) {
        if (control->cmsg_level != SOL_SOCKET || control->cmsg_type != SCM_TIMESTAMPNS)
            continue;
        timespec stamp{};
        std::memcpy(&stamp, CMSG_DATA(control), sizeof stamp);
        timespec wall_now{};
        clock_gettime(CLOCK_REALTIME, &wall_now);
        // For example, a stamp of 10.000 s with a wall clock now at 10.003 s gives a wait of 3 ms,
        // so the arrival is steady_now minus 3 ms.
        const auto waited = since_epoch(wall_now) - since_epoch(stamp);
        // A wall clock stepped back meanwhile would put the arrival after now.
        return waited > std::chrono::nanoseconds::zero() ? steady_now - waited : steady_now;
    }
    // A datagram without a stamp arrives at the moment it is read.
    return steady_now;
}

}  // namespace

UdpSocket::UdpSocket()
{
    // The socket is blocking; receive avoids blocking through poll and MSG_DONTWAIT.
    m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (m_fd < 0) {
        m_open_error = system_error("socket");
        return;
    }
    // Without time stamps the arrival is the moment of reading, which is still right, only less exact.
    const int on = 1;
    setsockopt(m_fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
}

UdpSocket::~UdpSocket()
{
    if (m_fd >= 0)
        close(m_fd);
}

bool UdpSocket::send_to(const std::string& host, int32_t port, const void* data, size_t size, std::string& error,
                        Moment* sent_at)
{
    if (m_fd < 0) {
        error = "the socket is not open";
        return false;
    }
    // The port is checked as an int32_t before it is narrowed to uint16_t, so 70000 is refused
    // rather than wrapped around.
    if (port <= 0 || port > 65535) {
        error = "invalid port " + std::to_string(port);
        return false;
    }
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<uint16_t>(port));
    if (!resolve_ipv4(host, target.sin_addr, error))
        return false;
    // The send moment is taken after resolution, so a name lookup is not counted in a round trip.
    if (sent_at)
        *sent_at = std::chrono::steady_clock::now();
    // MSG_NOSIGNAL keeps a send error from raising SIGPIPE.
    const ssize_t sent = sendto(m_fd, data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&target), sizeof target);
    if (sent < 0) {
        error = system_error("sendto");
        return false;
    }
    return true;
}

UdpSocket::Reception UdpSocket::receive(uint8_t* buffer, size_t capacity, int timeout_ms)
{
    Reception reception;
    pollfd watched{m_fd, POLLIN, 0};
    // When the wait ends with nothing, or a signal interrupts it, the Reception is returned as
    // constructed.
    const int ready = poll(&watched, 1, timeout_ms);
    if (ready == 0 || (ready < 0 && errno == EINTR))
        return reception;
    // Preset to error, so every failing branch below only has to fill in the text.
    reception.outcome = Received::error;
    if (ready < 0) {
        reception.error = system_error("poll");
        return reception;
    }
    // Checked after poll, so a shutdown during the wait is reported instead of read.
    if (m_shut_down) {
        reception.error = "recv: the socket was shut down";
        return reception;
    }
    // MSG_TRUNC makes the kernel report the datagram's real length.
    iovec data{buffer, capacity};
    // Sized for exactly one control message carrying a timespec, the receive stamp.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // MSG_DONTWAIT means a datagram gone between poll and read gives EAGAIN, which is reported as
    // a timeout rather than blocking.
    const ssize_t length = recvmsg(m_fd, &message, MSG_TRUNC | MSG_DONTWAIT);
    if (length < 0 && errno == EAGAIN) {
        reception.outcome = Received::timeout;
    } else if (length < 0) {
        reception.error = system_error("recv");
    } else if (static_cast<size_t>(length) > capacity) {
        reception.error = "recv: a datagram of " + std::to_string(length) + " bytes is longer than the buffer";
    } else {
        reception.outcome = Received::datagram;
        reception.size = static_cast<size_t>(length);
        reception.arrival = arrival_of(message);
    }
    return reception;
}

void UdpSocket::shutdown()
{
    // The flag is set before the socket is shut down, so a receive whose wait ends because of the
    // shutdown already sees it.
    m_shut_down = true;
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_RDWR);
}

}  // namespace platform
