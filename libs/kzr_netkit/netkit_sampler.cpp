// The throughput sampler: a thread that reads one interface's byte counters,
// waits about a second, reads them again and keeps the two rates.
#include "kzr_netkit.h"
#include "netkit_internal.h"

#include "platform/interface_counters.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kInterval = std::chrono::milliseconds(980);

struct Octets {
    uint32_t received = 0;
    uint32_t sent = 0;
};

int read_octets(uint32_t if_index, Octets& octets)
{
    if (if_index == 0) {
        netkit_say("Error: PARAM, in get_net_octets()");
        return KZR_NETKIT_PARAM;
    }
    if (platform::interface_octets(if_index, octets.received, octets.sent) != 0) {
        netkit_say("Error :Failed to Call GetIfEntry in get_net_octets()");
        return KZR_NETKIT_SAMPLER;
    }
    return KZR_NETKIT_OK;
}

class Sampler {
public:
    // The thread is always ended and joined, also when the library goes
    // away with a sampler still running.
    ~Sampler() { stop(); }

    // 1 when the thread runs.
    int start(uint32_t if_index);
    // 1 when a sampler was open; waits for its thread to end.
    int stop();
    int copy_rates(uint32_t& sent, uint32_t& received);

private:
    int stop_locked();
    void run();
    bool wait_interval();
    bool store_rates(const Octets& before, Clock::time_point then);

    std::mutex m_control;  // one start or stop at a time
    uint32_t m_if_index = 0;
    std::thread m_thread;

    std::mutex m_lock;  // the sampler's lock: the rates, and whether it is open
    bool m_open = false;
    uint32_t m_sent_rate = 0;
    uint32_t m_received_rate = 0;

    std::mutex m_stop_lock;
    std::condition_variable m_stop_signal;
    bool m_stopping = false;
};

int Sampler::start(uint32_t if_index)
{
    std::lock_guard control(m_control);
    // One sampler per process: a second start replaces the first.
    stop_locked();
    m_if_index = if_index;
    m_stopping = false;
    {
        std::lock_guard guard(m_lock);
        m_open = true;
        m_sent_rate = m_received_rate = 0;
    }
    try {
        m_thread = std::thread(&Sampler::run, this);
    } catch (const std::system_error&) {
        netkit_say("Error: Failed to call CreateThread in init_net_speed()");
        std::lock_guard guard(m_lock);
        m_open = false;
        return 0;
    }
    return 1;
}

int Sampler::stop()
{
    std::lock_guard control(m_control);
    return stop_locked();
}

int Sampler::stop_locked()
{
    bool was_open = false;
    {
        std::lock_guard guard(m_lock);
        was_open = m_open;
        m_open = false;
    }
    {
        std::lock_guard guard(m_stop_lock);
        m_stopping = true;
    }
    m_stop_signal.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    return was_open ? 1 : 0;
}

int Sampler::copy_rates(uint32_t& sent, uint32_t& received)
{
    std::lock_guard guard(m_lock);
    if (!m_open)
        return KZR_NETKIT_SAMPLER;
    sent = m_sent_rate;
    received = m_received_rate;
    return KZR_NETKIT_SPEED_COPIED;
}

// False when the sampler is being stopped.
bool Sampler::wait_interval()
{
    std::unique_lock guard(m_stop_lock);
    return !m_stop_signal.wait_for(guard, kInterval, [this] { return m_stopping; });
}

// The second reading and the rates, under the sampler's lock. False when the
// counters cannot be read any more; the last rates then stay.
bool Sampler::store_rates(const Octets& before, Clock::time_point then)
{
    std::lock_guard guard(m_lock);
    Octets after;
    if (read_octets(m_if_index, after) != KZR_NETKIT_OK) {
        netkit_say("Error: Failed to call get_net_octets()  in compute_net_speed()");
        return false;
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - then).count();
    m_sent_rate = netkit_rate(before.sent, after.sent, static_cast<uint32_t>(elapsed));
    m_received_rate = netkit_rate(before.received, after.received, static_cast<uint32_t>(elapsed));
    return true;
}

void Sampler::run()
{
    for (;;) {
        Octets before;
        if (read_octets(m_if_index, before) != KZR_NETKIT_OK)
            return;
        const Clock::time_point then = Clock::now();
        if (!wait_interval() || !store_rates(before, then))
            return;
    }
}

Sampler g_sampler;

}  // namespace

int init_net_speed(uint32_t if_index)
{
    return g_sampler.start(if_index);
}

int get_net_speed(uint32_t* sent_per_second, uint32_t* received_per_second)
{
    if (!sent_per_second || !received_per_second) {
        netkit_say("Error: PARAM, in get_net_speed()");
        return KZR_NETKIT_PARAM;
    }
    *sent_per_second = 0;
    *received_per_second = 0;
    const int result = g_sampler.copy_rates(*sent_per_second, *received_per_second);
    if (result == KZR_NETKIT_SAMPLER)
        netkit_say("Error: Failed to take the lock, in get_net_speed()");
    return result;
}

int un_init_net_speed(void)
{
    return g_sampler.stop();
}
