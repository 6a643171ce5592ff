/*
 * Gives each connection a fixed deadline from its start to the end of its request head. A
 * background thread wakes every kSweepInterval and answers 408 to, then shuts down, each watched
 * connection still without its head past that deadline. One mutex guards the watch set and every
 * watch's flags, so head_arrived() and a cut cannot race. forget() removes and frees a watch, and
 * the destructor stops the sweeper before freeing those left.
 */
#include "peers/validation-service/head_deadline.h"

#include "peers/validation-service/service_log.h"

#include <sys/socket.h>

namespace validation {
namespace {

// How often late heads are looked for: the deadline holds to within this.
constexpr std::chrono::milliseconds kSweepInterval{100};

std::string timed_out_reply()
{
    const std::string body = "request timed out\n";
    return "HTTP/1.1 408 Request Timeout\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace

HeadDeadline::HeadDeadline(std::chrono::milliseconds limit)
    : m_limit(limit)
    , m_sweeper(&HeadDeadline::sweep, this) {}

HeadDeadline::~HeadDeadline()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_wake.notify_all();
    }
    m_sweeper.join();
    for (Watch* watch : m_watched)
        delete watch;
}

HeadDeadline::Watch* HeadDeadline::watch(int fd, std::string peer)
{
    // The deadline is fixed here, so bytes trickling in later never extend it.
    auto* watch = new Watch{fd, std::move(peer), std::chrono::steady_clock::now() + m_limit};
    const std::lock_guard lock(m_mutex);
    m_watched.insert(watch);
    return watch;
}

bool HeadDeadline::head_arrived(Watch* watch)
{
    const std::lock_guard lock(m_mutex);
    watch->head_arrived = true;
    // A false result means the 408 went out already, and the caller must stop handling the
    // request.
    return !watch->cut;
}

void HeadDeadline::forget(Watch* watch)
{
    {
        const std::lock_guard lock(m_mutex);
        m_watched.erase(watch);
    }
    delete watch;
}

void HeadDeadline::sweep()
{
    std::unique_lock lock(m_mutex);
    // The lock is dropped around each sweep because cut_late_connections() takes the same
    // non-recursive mutex itself.
    while (!m_wake.wait_for(lock, kSweepInterval, [this] { return m_stopping; })) {
        lock.unlock();
        cut_late_connections();
        lock.lock();
    }
}

// Under the lock, so that no socket is closed (and its number reused) while it is cut.
void HeadDeadline::cut_late_connections()
{
    const auto now = std::chrono::steady_clock::now();
    const std::lock_guard lock(m_mutex);
    for (Watch* watch : m_watched) {
        if (watch->head_arrived || watch->cut || now < watch->deadline)
            continue;
        watch->cut = true;
        log_line(watch->peer + " refused: 408 request head not received in time");
        static const std::string reply = timed_out_reply();
        // MSG_NOSIGNAL keeps a vanished peer from raising SIGPIPE. MSG_DONTWAIT keeps a full
        // socket from stalling the sweep with the lock held.
        [[maybe_unused]] const ssize_t ignored = send(watch->fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        // The socket is shut down, not closed, because the event loop still owns it and closes it.
        shutdown(watch->fd, SHUT_RDWR);
    }
}

}  // namespace validation
