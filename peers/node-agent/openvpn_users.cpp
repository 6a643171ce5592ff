/*
 * Counts the clients of an OpenVPN server through its management interface and keeps that count
 * current on a background thread. query_openvpn_users parses the IPv4 address and opens a
 * non-blocking TCP socket. It passes one deadline through connect_until, send_until and
 * read_status, so the timeout bounds the whole exchange rather than each step. read_status gathers
 * answer lines up to "END", dropping ">" notifications, and count_client_list counts the
 * CLIENT_LIST lines. OpenvpnUserWatch runs watch on its own thread, which queries, stores the
 * count in the shared atomic and sleeps on a condition variable that the destructor signals.
 */
#include "peers/node-agent/openvpn_users.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

// A status answer far beyond any real server's size is refused, not kept.
constexpr size_t kLargestStatus = 16 * 1024 * 1024;

// Reads errno when called, so it must run straight after the failing call, before anything else
// can overwrite errno.
std::string system_error(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

// Closes the descriptor it owns when it goes out of scope, so every early return in
// query_openvpn_users releases the socket. A negative value, as from a failed socket(), is not
// closed. Copying is deleted so two owners can never close the same descriptor.
class Descriptor {
public:
    explicit Descriptor(int fd)
        : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Waits for `events` until the deadline; false with `error` set when it passed.
bool wait_for(int fd, short events, Clock::time_point deadline, std::string& error)
{
    for (;;) {
        // Recomputed on each turn so that a retry after EINTR waits only for the time left. A
        // deadline already passed gives 0, so poll checks once without blocking and a timeout is
        // reported.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd watched{fd, events, 0};
        const int ready = poll(&watched, 1, left > 0 ? static_cast<int>(left) : 0);
        if (ready > 0)
            return true;
        if (ready == 0) {
            error = "no answer in time";
            return false;
        }
        // An interrupted poll starts the loop again; any other error ends the wait.
        if (errno != EINTR) {
            error = system_error("poll");
            return false;
        }
    }
}

// On a non-blocking socket connect usually fails with EINPROGRESS. The outcome is known once the
// socket becomes writable. An immediate success returns at once.
bool connect_until(int fd, const sockaddr_in& target, Clock::time_point deadline, std::string& error)
{
    if (connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0)
        return true;
    if (errno != EINPROGRESS) {
        error = system_error("connect");
        return false;
    }
    if (!wait_for(fd, POLLOUT, deadline, error))
        return false;
    int failure = 0;
    socklen_t length = sizeof failure;
    // Writability alone does not mean success, because a refused connection also makes the socket
    // writable; SO_ERROR tells the two apart.
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &length);
    if (failure != 0) {
        error = std::string("connect: ") + std::strerror(failure);
        return false;
    }
    return true;
}

// Waits for writability before each send and drops the prefix already sent after a partial send.
// MSG_NOSIGNAL makes a closed peer come back as a send error rather than a SIGPIPE signal.
bool send_until(int fd, std::string_view text, Clock::time_point deadline, std::string& error)
{
    while (!text.empty()) {
        if (!wait_for(fd, POLLOUT, deadline, error))
            return false;
        const ssize_t sent = send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        // EAGAIN and EINTR are not failures: the loop waits again and retries the same bytes.
        if (sent < 0 && errno != EAGAIN && errno != EINTR) {
            error = system_error("send");
            return false;
        }
        if (sent > 0)
            text.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

// One answer line: what ends the answer, what spoils it, or a line of it.
enum class LineKind { end,
                      error,
                      notification,
                      content };

LineKind classify(std::string_view line)
{
    if (line == "END")
        return LineKind::end;
    if (line.starts_with("ERROR:"))
        return LineKind::error;
    // Real-time messages such as the greeting ">INFO:..." may come between.
    if (line.starts_with(">"))
        return LineKind::notification;
    return LineKind::content;
}

// Reads answer lines up to "END" and returns them, notifications left out.
std::optional<std::string> read_status(int fd, Clock::time_point deadline, std::string& error)
{
    // pending holds received bytes whose line has not ended yet; status holds the kept content
    // lines, each ending in "\n".
    std::string pending;
    std::string status;
    for (;;) {
        // Each complete line is handled and then erased together with its newline. An unfinished
        // tail stays in pending until a later recv completes it.
        for (size_t newline; (newline = pending.find('\n')) != std::string::npos; pending.erase(0, newline + 1)) {
            std::string_view line(pending.data(), newline);
            // The interface ends its lines with "\r\n"; without this strip "END" would never
            // compare equal.
            if (line.ends_with('\r'))
                line.remove_suffix(1);
            switch (classify(line)) {
            case LineKind::end:
                return status;
            case LineKind::error:
                error = "the interface answered \"" + std::string(line) + "\"";
                return std::nullopt;
            case LineKind::notification:
                break;
            case LineKind::content:
                status.append(line).append("\n");
                break;
            }
        }
        // Checked after the complete lines are consumed, so it bounds what is actually held: kept
        // lines plus the unfinished tail. A single line growing past 16 MiB with no newline is
        // refused here.
        if (status.size() + pending.size() > kLargestStatus) {
            error = "the status answer is too long";
            return std::nullopt;
        }
        if (!wait_for(fd, POLLIN, deadline, error))
            return std::nullopt;
        char chunk[4096];
        const ssize_t received = recv(fd, chunk, sizeof chunk, 0);
        // A zero-byte read means the peer closed the connection. Reaching it before "END" makes
        // the answer incomplete.
        if (received == 0) {
            error = "the interface closed the connection before \"END\"";
            return std::nullopt;
        }
        if (received < 0 && errno != EAGAIN && errno != EINTR) {
            error = system_error("recv");
            return std::nullopt;
        }
        if (received > 0)
            pending.append(chunk, static_cast<size_t>(received));
    }
}

}  // namespace

// Counts only lines that start with "CLIENT_LIST" followed by a comma or a tab. A header line that
// merely contains the word further in is not counted. For example,
// "TITLE,x\nCLIENT_LIST,a\nCLIENT_LIST,b" gives 2, and the last line is examined even without a
// trailing newline.
uint32_t count_client_list(std::string_view status)
{
    uint32_t clients = 0;
    while (!status.empty()) {
        const size_t newline = status.find('\n');
        const std::string_view line = status.substr(0, newline);
        if (line.starts_with("CLIENT_LIST,") || line.starts_with("CLIENT_LIST\t"))
            ++clients;
        // With no further newline the rest is the last line, and consuming it all ends the loop.
        status.remove_prefix(newline == std::string_view::npos ? status.size() : newline + 1);
    }
    return clients;
}

std::optional<uint32_t> query_openvpn_users(const std::string& address, uint16_t port, int timeout_ms, std::string& error)
{
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    // inet_pton returns 1 only for a dotted IPv4 address, so host names are refused here.
    if (inet_pton(AF_INET, address.c_str(), &target.sin_addr) != 1) {
        error = "\"" + address + "\" is not a dotted IPv4 address";
        return std::nullopt;
    }
    // SOCK_NONBLOCK keeps connect, send and recv from blocking past the deadline; poll in wait_for
    // does all the waiting.
    const Descriptor connection(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (connection.get() < 0) {
        error = system_error("socket");
        return std::nullopt;
    }
    // A single deadline shared by connecting, sending, reading and quitting.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    if (!connect_until(connection.get(), target, deadline, error)
        || !send_until(connection.get(), "status 2\n", deadline, error))
        return std::nullopt;
    const std::optional<std::string> status = read_status(connection.get(), deadline, error);
    if (!status)
        return std::nullopt;
    // Asks the server to end the session. The count has already been read, so a failure here does
    // not change the result.
    send_until(connection.get(), "quit\n", deadline, error);
    return count_client_list(*status);
}

// The thread starts in the body, after every member is initialised, because watch reads them at
// once.
OpenvpnUserWatch::OpenvpnUserWatch(std::string address, uint16_t port, int period_seconds, std::atomic<uint32_t>& users)
    : m_address(std::move(address))
    , m_port(port)
    , m_period_seconds(period_seconds)
    , m_users(users)
{
    m_thread = std::thread(&OpenvpnUserWatch::watch, this);
}

// m_stopping is set under the mutex so the watch thread cannot test it and then fall asleep after
// missing the notification. join may wait for a query in progress, which its own deadline bounds.
OpenvpnUserWatch::~OpenvpnUserWatch()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void OpenvpnUserWatch::watch()
{
    constexpr int kQueryTimeoutMs = 2000;
    bool failing = false;
    // The mutex guards only m_stopping and the wait. It is released for the query, so a slow query
    // never blocks the destructor's lock.
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        lock.unlock();
        std::string error;
        const std::optional<uint32_t> users = query_openvpn_users(m_address, m_port, kQueryTimeoutMs, error);
        // On failure m_users keeps its previous value.
        if (users)
            m_users = *users;
        // Said once when the interface fails, once when it answers again.
        if (!users && !failing)
            std::fprintf(stderr, "node-agent: OpenVPN management %s:%u: %s; keeping %u users\n", m_address.c_str(),
                         unsigned{m_port}, error.c_str(), m_users.load());
        if (users && failing)
            std::fprintf(stderr, "node-agent: OpenVPN management %s:%u answers again\n", m_address.c_str(), unsigned{m_port});
        // failing remembers the last outcome so that the two messages are printed only when the
        // outcome changes, not on every period.
        failing = !users;
        lock.lock();
        // Returns early once m_stopping is set; otherwise it returns after the period. The
        // predicate is rechecked after spurious wakeups.
        m_wake.wait_for(lock, std::chrono::seconds(m_period_seconds), [this] { return m_stopping; });
    }
}
