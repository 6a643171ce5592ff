/*
 * Serves scripted UDP answers on a thread of its own. The constructor binds the socket and opens a
 * stop pipe, then starts serve, which polls both. serve passes each datagram to the script and
 * queues every answer with its own due time and the sender's address. Answers are sent once they
 * are due. The destructor writes a stop byte and joins the thread before it closes the
 * descriptors.
 */
#include "support/udp_answerer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace {

using Clock = std::chrono::steady_clock;

struct Pending {
    Clock::time_point due;
    std::vector<uint8_t> bytes;
    sockaddr_in to;
};

// Gives poll's timeout. It is -1, meaning wait forever, when nothing is queued. Otherwise it is
// the whole milliseconds until the earliest due answer, clamped to 0 once that answer is overdue.
// An answer due in 3.7 ms gives 3, so poll can wake early and the loop simply polls again.
int milliseconds_until(const std::vector<Pending>& pending)
{
    if (pending.empty())
        return -1;
    const auto next = std::min_element(
        pending.begin(), pending.end(), [](const Pending& a, const Pending& b) { return a.due < b.due; });
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next->due - Clock::now()).count();
    return static_cast<int>(std::max<int64_t>(left, 0));
}

}  // namespace

UdpAnswerer::UdpAnswerer(const std::string& address, uint16_t port, Script script)
    : m_script(std::move(script))
{
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Any failing step leaves m_fd at -1, so ok() is false and no thread starts.
    if (fd < 0 || inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1
        || bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 || pipe2(m_stop, O_CLOEXEC) != 0) {
        if (fd >= 0)
            close(fd);
        return;
    }
    m_fd = fd;
    m_thread = std::thread(&UdpAnswerer::serve, this);
}

UdpAnswerer::~UdpAnswerer()
{
    if (m_thread.joinable()) {
        const char stop = 1;
        [[maybe_unused]] const ssize_t written = write(m_stop[1], &stop, 1);
        m_thread.join();
    }
    for (const int fd : {m_fd, m_stop[0], m_stop[1]})
        if (fd >= 0)
            close(fd);
}

void UdpAnswerer::serve()
{
    std::vector<Pending> pending;
    pollfd watched[2] = {{m_fd, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
    // Either a poll error or the stop byte ends serving, and answers still queued are dropped.
    while (poll(watched, 2, milliseconds_until(pending)) >= 0 && !watched[1].revents) {
        if (watched[0].revents & POLLIN) {
            uint8_t datagram[2048];
            sockaddr_in sender{};
            socklen_t length = sizeof sender;
            const ssize_t size = recvfrom(m_fd, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&sender), &length);
            if (size >= 0) {
                ++m_received;
                for (ScriptedAnswer& answer : m_script(std::vector<uint8_t>(datagram, datagram + size)))
                    pending.push_back(Pending{Clock::now() + answer.delay, std::move(answer.bytes), sender});
            }
        }
        // A single time stamp drives both the send pass and the erase, so exactly the answers sent
        // are removed.
        const Clock::time_point now = Clock::now();
        for (const Pending& answer : pending)
            if (answer.due <= now)
                sendto(m_fd, answer.bytes.data(), answer.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&answer.to),
                       sizeof answer.to);
        std::erase_if(pending, [&](const Pending& answer) { return answer.due <= now; });
    }
}
