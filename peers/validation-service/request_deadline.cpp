/*
 * Runs one sweeper thread that, every kSweepInterval, walks the watched connections under the
 * mutex and cuts each one past its deadline with a 408 reply and a shutdown. The event loop makes
 * a Watch for each connection with watch() and moves it forward with head_arrived() and
 * body_arrived(). It must forget() the Watch before the socket closes. The sweeper only shuts
 * sockets down and never closes them, so each descriptor stays with the event loop.
 */
#include "peers/validation-service/request_deadline.h"

#include "peers/validation-service/service_log.h"

#include <sys/socket.h>

namespace validation {
namespace {

// How often late requests are looked for: the deadlines hold to within this.
constexpr std::chrono::milliseconds kSweepInterval{100};

std::string timed_out_reply()
{
    const std::string body = "request timed out\n";
    // Built once and shared by every cut. "Connection: close" matches the shutdown that follows
    // it.
    return "HTTP/1.1 408 Request Timeout\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace

RequestDeadline::RequestDeadline(std::chrono::milliseconds head_limit, std::chrono::milliseconds body_limit)
    : m_head_limit(head_limit)
    , m_body_limit(body_limit)
    , m_sweeper(&RequestDeadline::sweep, this) {}

RequestDeadline::~RequestDeadline()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_wake.notify_all();
    }
    m_sweeper.join();
    // Watches that were never forgotten are freed here, once the sweeper has stopped and can no
    // longer reach them.
    for (Watch* watch : m_watched)
        delete watch;
}

RequestDeadline::Watch* RequestDeadline::watch(int fd, std::string peer)
{
    auto* watch = new Watch{fd, std::move(peer), std::chrono::steady_clock::now() + m_head_limit};
    const std::lock_guard lock(m_mutex);
    m_watched.insert(watch);
    return watch;
}

bool RequestDeadline::head_arrived(Watch* watch)
{
    return advance(watch, Awaiting::body, m_body_limit);
}

bool RequestDeadline::body_arrived(Watch* watch)
{
    return advance(watch, Awaiting::nothing, {});
}

bool RequestDeadline::advance(Watch* watch, Awaiting next, std::chrono::milliseconds limit)
{
    if (!watch)
        return true;
    const std::lock_guard lock(m_mutex);
    // A state only moves forward, so a repeated head_arrived() does not restart the body's clock.
    // Example: with a 3000 ms head limit and a 5000 ms body limit, a head done at 1200 ms gives a
    // body deadline of 6200 ms. Awaiting::nothing is skipped by the sweeper, so its zero limit
    // never cuts.
    if (watch->awaiting < next) {
        watch->awaiting = next;
        watch->deadline = std::chrono::steady_clock::now() + limit;
    }
    return !watch->cut;
}

void RequestDeadline::forget(Watch* watch)
{
    {
        const std::lock_guard lock(m_mutex);
        m_watched.erase(watch);
    }
    // Deleted outside the lock, because once it is erased the sweeper can no longer reach it.
    delete watch;
}

void RequestDeadline::sweep()
{
    std::unique_lock lock(m_mutex);
    while (!m_wake.wait_for(lock, kSweepInterval, [this] { return m_stopping; })) {
        // Unlocked because cut_late_connections() takes the same non-recursive mutex itself.
        lock.unlock();
        cut_late_connections();
        lock.lock();
    }
}

// Under the lock, so that no socket is closed (and its number reused) while it is cut.
void RequestDeadline::cut_late_connections()
{
    const auto now = std::chrono::steady_clock::now();
    const std::lock_guard lock(m_mutex);
    for (Watch* watch : m_watched) {
        if (watch->awaiting == Awaiting::nothing || watch->cut || now < watch->deadline)
            continue;
        // Marked so that each connection is answered and shut down only once, and so that a later
        // advance() returns false for it.
        watch->cut = true;
        const char* what = watch->awaiting == Awaiting::head ? "head" : "body";
        log_line(watch->peer + " refused: 408 request " + what + " not received in time");
        static const std::string reply = timed_out_reply();
        // Non-blocking and without SIGPIPE, so a full or closed socket cannot stall the sweep or
        // end the process. shutdown() rather than close() keeps the descriptor number owned by the
        // event loop.
        [[maybe_unused]] const ssize_t ignored = send(watch->fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        shutdown(watch->fd, SHUT_RDWR);
    }
}

}  // namespace validation
