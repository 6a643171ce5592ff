/*
 * Runs a thread of its own that sends one status probe per period to a node and hands each
 * period's delay, or nullopt, to the callback. The constructor starts the thread last. The
 * destructor sets m_stopping under the mutex, wakes the period wait, shuts the socket down to end
 * a blocking receive, then joins. Each probe carries a rising sequence number, and only a reply
 * echoing it is timed.
 */
#include "servers/node_delay_watch.h"
#include "core/kzr_log.h"
#include "platform/clock.h"
#include "servers/probe_times.h"
#include "servers/speed_probe.h"

#include <array>

NodeDelayWatch::NodeDelayWatch(std::string node, Handed handed, std::chrono::milliseconds period, int32_t port)
    : m_node(std::move(node))
    , m_handed(std::move(handed))
    , m_period(period)
    , m_port(port)
    , m_thread([this] { probe_every_period(); })
{
}

NodeDelayWatch::~NodeDelayWatch()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_stop.notify_all();
    m_socket.shutdown();
    m_thread.join();
}

bool NodeDelayWatch::stopping()
{
    std::lock_guard lock(m_mutex);
    return m_stopping;
}

void NodeDelayWatch::probe_every_period()
{
    // Deadlines step from the start time, not from when a probe ended, so the time each probe
    // takes does not make the periods drift.
    auto next = std::chrono::steady_clock::now();
    for (uint32_t sequence = 1; !stopping(); ++sequence) {
        next += m_period;
        const std::optional<uint32_t> delay = probe_once(sequence);
        std::unique_lock lock(m_mutex);
        // Checked again under the lock after the probe, so the callback is not called once the
        // destructor has begun.
        if (m_stopping)
            return;
        // The callback runs unlocked, so a slow callback does not hold the mutex that the
        // destructor needs.
        lock.unlock();
        m_handed(delay);
        lock.lock();
        m_stop.wait_until(lock, next, [this] { return m_stopping; });
    }
}

// One long probe whose id is `sequence`; the reply must echo it, so a late
// reply to an earlier second never counts for this one.
std::optional<uint32_t> NodeDelayWatch::probe_once(uint32_t sequence)
{
    Tserv_stat stat;
    stat.id = sequence;
    stat.datetime = platform::ole_now();
    stat.online = 1;
    stat.time = 1;
    const LongProbe probe = encode_long_probe(stat);
    std::string error;
    platform::UdpSocket::Moment sent_at;
    if (!m_socket.send_to(m_node, m_port, probe.data(), probe.size(), error, &sent_at)) {
        log("node_delay_watch", "send: " + error);
        return std::nullopt;
    }
    // A reply is awaited for at most one period from the moment of sending. With a 1000 ms period,
    // a probe sent at t gives up at t+1000 ms.
    const auto deadline = sent_at + m_period;
    std::array<uint8_t, 512> reply{};
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        const platform::UdpSocket::Reception received = m_socket.receive(reply.data(), reply.size(), static_cast<int>(left.count()));
        if (received.outcome == platform::UdpSocket::Received::timeout)
            return std::nullopt;
        if (received.outcome == platform::UdpSocket::Received::error) {
            // An error after shutdown ends the probe. Any other error goes round again and keeps
            // waiting until the deadline.
            if (stopping())
                return std::nullopt;
            continue;
        }
        // Replies shorter than a long probe, or echoing another id, are skipped, and the wait goes
        // on.
        if (received.size >= kLongProbeSize && decode_stat(reply.data() + kProbeHeaderSize).id == sequence)
            return arrived_delay(whole_milliseconds(received.arrival - sent_at));
    }
}
