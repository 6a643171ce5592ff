// An event that stays signalled until it is reset, for one thread to wait on
// what another one reports.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

class ManualResetEvent {
public:
    void set();
    void reset();
    // True when the event is (or becomes) signalled within `timeout`.
    bool wait(std::chrono::milliseconds timeout);

private:
    std::mutex m_mutex;
    std::condition_variable m_signalled_changed;
    bool m_signalled = false;
};
