/*
 * Holds the dial library's single state behind one mutex, so registering, dialling and delivering
 * events are serialized. Each set_dial_callback raises the registration number, and deliver drops
 * events and monitors tagged with an older one. Callbacks run with the lock released, while the
 * delivering thread ids are recorded so register_callback can wait them out. Monitors stay listed
 * until they finish and are joined by reap_monitors or shut_down.
 */
#include "dialer_state.h"

#include <algorithm>
#include <cstring>

DialerState& DialerState::instance()
{
    static DialerState state;
    return state;
}

DialerState::DialerState()
{
    // The dial layer's own state comes into being first, so it is destroyed
    // after this one, whose destructor still needs it.
    platform::ppp_hang_up_all();
}

// When the library is unloaded or the process ends, the monitors and links
// end too: no thread runs on in code that is gone, and no pppd outlives us.
DialerState::~DialerState()
{
    shut_down();
}

void DialerState::register_callback(uint32_t context, kzr_dial_callback callback)
{
    std::shared_ptr<Monitor> old_monitor;
    {
        std::unique_lock lock(m_mutex);
        ++m_registration;
        // Calls of the old registration still running elsewhere finish first;
        // from here on deliver() refuses them.
        const auto self = std::this_thread::get_id();
        // Only other threads' entries are waited for, so a callback that calls set_dial_callback
        // from inside itself does not wait on itself forever.
        m_idle.wait(lock, [&] { return std::all_of(m_delivering.begin(), m_delivering.end(), [&](auto id) { return id == self; }); });
        m_callback = callback;
        m_context = context;
        // The link is forgotten, not hung up; its monitor is told to stop below but is not joined.
        m_connection = 0;
        std::memset(m_ip_address, 0, sizeof m_ip_address);
        m_index = 0;
        m_rates[0] = m_rates[1] = 0;
        old_monitor.swap(m_monitor);
    }
    stop_monitor(old_monitor, false);
    reap_monitors();
}

uint64_t DialerState::registration()
{
    std::lock_guard lock(m_mutex);
    return m_registration;
}

platform::PppHandle DialerState::connection()
{
    std::lock_guard lock(m_mutex);
    return m_connection;
}

uint32_t DialerState::replace_connection(const std::function<uint32_t(platform::PppHandle&)>& dial)
{
    std::shared_ptr<Monitor> old_monitor;
    {
        std::lock_guard lock(m_mutex);
        // The monitor is joined only after the lock is released, since a running monitor's deliver
        // calls take this same lock.
        if (m_connection != 0)
            platform::ppp_hang_up(m_connection);
        old_monitor.swap(m_monitor);
    }
    stop_monitor(old_monitor, true);
    reap_monitors();
    // Holding the lock through the dial makes a notification on the link's thread wait until
    // m_connection holds the new handle, so start_monitor's check can find it.
    std::lock_guard lock(m_mutex);
    platform::PppHandle handle = 0;
    const uint32_t status = dial(handle);
    if (status == platform::kPppOk)
        m_connection = handle;
    return status;
}

bool DialerState::deliver(uint64_t registration, uint32_t event, void* data, const std::function<void()>& publish)
{
    std::unique_lock lock(m_mutex);
    if (registration != m_registration)
        return false;
    if (publish)
        publish();
    const kzr_dial_callback callback = m_callback;
    const uint32_t context = m_context;
    if (!callback)
        return true;
    const auto self = std::this_thread::get_id();
    m_delivering.push_back(self);
    // The lock is dropped so the callback may call into the library; this thread's id stays
    // recorded until it returns.
    lock.unlock();
    callback(context, event, data);
    lock.lock();
    // Only one entry of this id is erased, so nested deliveries on the same thread unwind one at a
    // time.
    m_delivering.erase(std::find(m_delivering.begin(), m_delivering.end(), self));
    m_idle.notify_all();
    return true;
}

void DialerState::start_monitor(uint64_t registration, platform::PppHandle connection)
{
    auto monitor = std::make_shared<Monitor>();
    monitor->connection = connection;
    monitor->registration = registration;
    std::lock_guard lock(m_mutex);
    // A stale registration or a replaced connection gets no monitor, and the new object is simply
    // dropped.
    if (registration != m_registration || connection != m_connection)
        return;
    try {
        monitor->thread = std::thread(run_monitor, monitor);
    } catch (const std::system_error&) {
        dialer_say("Error: Failed to create the thread");
        return;
    }
    m_monitor = monitor;
    m_monitors.push_back(monitor);
}

void DialerState::stop_monitor(const std::shared_ptr<Monitor>& monitor, bool wait)
{
    if (!monitor)
        return;
    {
        std::lock_guard lock(monitor->mutex);
        monitor->stop = true;
    }
    monitor->wake.notify_all();
    // A thread never joins itself; joining one's own thread throws.
    if (wait && monitor->thread.joinable() && monitor->thread.get_id() != std::this_thread::get_id())
        monitor->thread.join();
}

// Joins the monitors that have ended, so threads do not pile up over many dials.
void DialerState::reap_monitors()
{
    std::vector<std::shared_ptr<Monitor>> done;
    {
        std::lock_guard lock(m_mutex);
        // stable_partition moves finished monitors to the end while the running ones keep their
        // order.
        const auto first_done = std::stable_partition(m_monitors.begin(), m_monitors.end(), [](const auto& m) { return !m->finished; });
        done.assign(first_done, m_monitors.end());
        m_monitors.erase(first_done, m_monitors.end());
    }
    for (const auto& monitor : done)
        if (monitor->thread.joinable() && monitor->thread.get_id() != std::this_thread::get_id())
            monitor->thread.join();
        else if (monitor->thread.joinable())
            monitor->thread.detach();
}

void DialerState::shut_down()
{
    std::vector<std::shared_ptr<Monitor>> monitors;
    {
        std::lock_guard lock(m_mutex);
        // Nothing more reaches the callback.
        ++m_registration;
        m_monitor.reset();
        monitors.swap(m_monitors);
    }
    for (const auto& monitor : monitors) {
        stop_monitor(monitor, true);
        if (monitor->thread.joinable())
            monitor->thread.detach();
    }
    platform::ppp_hang_up_all();
}
