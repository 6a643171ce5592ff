// Cuts connections whose request does not arrive in time. The event loop's
// own time-out counts only idle time, so a client that trickles a byte now
// and then would hold its connection for ever; here every connection gets a
// fixed time from its start to the end of its request head, and then a fixed
// time to the end of its body, after which it is answered 408 and shut down
// (the event loop then closes it).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace validation {

class RequestDeadline {
public:
    // What a watched connection waits for.
    enum class Awaiting { head,
                          body,
                          nothing };

    // One watched connection.
    struct Watch {
        int fd;
        std::string peer;
        std::chrono::steady_clock::time_point deadline;  // guarded by the owner's mutex
        Awaiting awaiting = Awaiting::head;              // guarded by the owner's mutex
        bool cut = false;                                // guarded by the owner's mutex
    };

    RequestDeadline(std::chrono::milliseconds head_limit, std::chrono::milliseconds body_limit);
    ~RequestDeadline();
    RequestDeadline(const RequestDeadline&) = delete;
    RequestDeadline& operator=(const RequestDeadline&) = delete;

    // Starts watching a new connection; forget() it before its socket closes.
    Watch* watch(int fd, std::string peer);
    // The head is complete and the body's time starts: false when the connection was cut already.
    // A connection without a watch (nullptr) is never cut.
    bool head_arrived(Watch* watch);
    // The body is complete, or will not be read: false when the connection was cut already.
    bool body_arrived(Watch* watch);
    void forget(Watch* watch);

private:
    bool advance(Watch* watch, Awaiting next, std::chrono::milliseconds limit);
    void sweep();
    void cut_late_connections();

    const std::chrono::milliseconds m_head_limit;
    const std::chrono::milliseconds m_body_limit;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::set<Watch*> m_watched;  // guarded by m_mutex
    bool m_stopping = false;     // guarded by m_mutex
    std::thread m_sweeper;
};

}  // namespace validation
