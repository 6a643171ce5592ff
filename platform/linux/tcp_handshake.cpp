/*
 * Measures how long a TCP server takes to answer a connection attempt, from the call to connect
 * until the socket turns writable. An eventfd lets cancel wake the wait. A refusal counts as
 * answered, because a reset is still the server's answer. Every socket opened here is closed with
 * a reset once the result is known.
 */
#include "platform/tcp_handshake.h"

#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// Builds a failed Result whose text is "what: " followed by the errno's description.
TcpHandshakeTimer::Result failure(const char* what, int error)
{
    return {TcpHandshakeTimer::Outcome::failed, {}, std::string(what) + ": " + std::strerror(error)};
}

// Closing with a zero linger sends a reset instead of a FIN: the server's
// side of the connection goes at once, and ours leaves no TIME_WAIT behind.
void close_at_once(int fd)
{
    const linger abort{1, 0};
    // The setsockopt result is not checked; if it fails, the close is an ordinary one.
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    close(fd);
}

}  // namespace

// Non-blocking, so cancel's write never waits. If eventfd fails, m_wakeup is negative and time()
// reports the failure.
TcpHandshakeTimer::TcpHandshakeTimer()
    : m_wakeup(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

TcpHandshakeTimer::~TcpHandshakeTimer()
{
    if (m_wakeup >= 0)
        close(m_wakeup);
}

void TcpHandshakeTimer::cancel()
{
    // Adding 1 to the eventfd counter makes it readable, which wakes a poll in time().
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(m_wakeup, &one, sizeof one);
}

TcpHandshakeTimer::Result TcpHandshakeTimer::time(uint32_t address, uint16_t port, const std::string& device, int timeout_ms)
{
    if (m_wakeup < 0)
        return {Outcome::failed, {}, "no wake-up descriptor"};
    // Non-blocking, so connect returns EINPROGRESS at once instead of waiting for the handshake.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0)
        return failure("socket", errno);
    if (!device.empty() && setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, device.c_str(), static_cast<socklen_t>(device.size())) != 0) {
        const int error = errno;
        close(fd);
        return failure(("bind to " + device).c_str(), error);
    }
    sockaddr_in server{};
    server.sin_family = AF_INET;
    // The address is taken as already in network order, while the port is converted.
    server.sin_addr.s_addr = address;
    server.sin_port = htons(port);

    // The start is taken just before connect, so the measured time includes sending the SYN.
    const Clock::time_point started = Clock::now();
    if (connect(fd, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0 && errno != EINPROGRESS) {
        const int error = errno;
        close(fd);
        // A reset can come back before connect returns (a local server).
        if (error == ECONNREFUSED)
            return {Outcome::answered, Clock::now() - started, {}};
        return failure("connect", error);
    }
    pollfd watched[2] = {{fd, POLLOUT, 0}, {m_wakeup, POLLIN, 0}};
    int ready = 0;
    // A poll interrupted by a signal is started again.
    do
        ready = poll(watched, 2, timeout_ms);
    while (ready < 0 && errno == EINTR);
    const Clock::time_point answered_at = Clock::now();

    Result result;
    if (ready < 0) {
        result = failure("poll", errno);
    } else if (watched[1].revents) {
        result = {Outcome::failed, {}, "cancelled"};
    } else if (ready == 0) {
        result = {Outcome::silent, {}, {}};
    } else {
        int error = 0;
        socklen_t size = sizeof error;
        // Once the socket is writable, SO_ERROR holds the connect outcome. ECONNREFUSED means the
        // server sent a reset, which is timed as an answer.
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
        if (error == 0 || error == ECONNREFUSED)
            result = {Outcome::answered, answered_at - started, {}};
        else
            result = failure("connect", error);
    }
    // Also reached on a timeout or a cancel, which abandons the half-open attempt.
    close_at_once(fd);
    return result;
}

}  // namespace platform
