// The library's one set of state: the registration, the held connection, the
// link's address and rates, and the monitors. Events go out through deliver(),
// which drops every event of a registration that set_dial_callback replaced.
#pragma once

#include "dialer_internal.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The watch over one connected link; see dialer_monitor.cpp.
struct Monitor {
    platform::PppHandle connection = 0;
    uint64_t registration = 0;
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    std::atomic<bool> finished = false;
    std::thread thread;
};

class DialerState {
public:
    static DialerState& instance();
    ~DialerState();

    // set_dial_callback: a new registration; the old one's monitor is told to stop.
    void register_callback(uint32_t context, kzr_dial_callback callback);

    uint64_t registration();
    platform::PppHandle connection();

    // Under the state's lock: the held connection is hung up and replaced by
    // what `dial` gives. Returns `dial`'s result. The monitor of the replaced
    // connection is stopped and waited for first.
    uint32_t replace_connection(const std::function<uint32_t(platform::PppHandle&)>& dial);

    // Hands `event` to the callback when `registration` is still the current
    // one; `publish` runs first, under the lock, to fill the data the event
    // points at. False when the registration was replaced.
    bool deliver(uint64_t registration, uint32_t event, void* data, const std::function<void()>& publish = {});

    // Starts the monitor of `connection` when it is still the held one.
    void start_monitor(uint64_t registration, platform::PppHandle connection);

    char* ip_address() { return m_ip_address; }
    uint32_t* rates() { return m_rates; }
    uint32_t& index() { return m_index; }

    // Stops and joins every monitor, and ends every link; at unload.
    void shut_down();

private:
    DialerState();
    void stop_monitor(const std::shared_ptr<Monitor>& monitor, bool wait);
    void reap_monitors();

    std::mutex m_mutex;
    std::condition_variable m_idle;
    kzr_dial_callback m_callback = nullptr;
    uint32_t m_context = 0;
    uint64_t m_registration = 0;
    platform::PppHandle m_connection = 0;
    char m_ip_address[17] = {};
    uint32_t m_index = 0;
    uint32_t m_rates[2] = {};
    std::vector<std::thread::id> m_delivering;
    std::shared_ptr<Monitor> m_monitor;
    std::vector<std::shared_ptr<Monitor>> m_monitors;
};

// The monitor thread's body.
void run_monitor(const std::shared_ptr<Monitor>& monitor);
