// Cuts connections whose request head does not arrive in time. The event
// loop's own time-out counts only idle time, so a client that trickles a
// byte now and then would hold its connection for ever; here every connection
// gets a fixed time from its start to the end of its request head, after
// which it is answered 408 and shut down (the event loop then closes it).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace validation {

class HeadDeadline {
public:
    // One watched connection.
    struct Watch {
        int fd;
        std::string peer;
        std::chrono::steady_clock::time_point deadline;
        bool head_arrived = false;  // guarded by the owner's mutex
        bool cut = false;           // guarded by the owner's mutex
    };

    explicit HeadDeadline(std::chrono::milliseconds limit);
    ~HeadDeadline();
    HeadDeadline(const HeadDeadline&) = delete;
    HeadDeadline& operator=(const HeadDeadline&) = delete;

    // Starts watching a new connection; forget() it before its socket closes.
    Watch* watch(int fd, std::string peer);
    // The head is complete: false when the connection was cut already.
    bool head_arrived(Watch* watch);
    void forget(Watch* watch);

private:
    void sweep();
    void cut_late_connections();

    const std::chrono::milliseconds m_limit;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::set<Watch*> m_watched;  // guarded by m_mutex
    bool m_stopping = false;     // guarded by m_mutex
    std::thread m_sweeper;
};

}  // namespace validation
