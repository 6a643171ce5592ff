/*
 * Probes the nodes listed in the server window over one UDP socket. send records the entry in the
 * slot table under its serverid and sends a short probe to port 53. The receive thread blocks on
 * the socket, waits on the condition variable while suspended, and hands each datagram to
 * apply_reply. apply_reply matches the reply's id to a slot and writes the delay and online count
 * into the node's statistics. Every slot and figure is read and written under m_figures.
 */
#include "servers/short_probe.h"

#include "core/kzr_log.h"
#include "platform/clock.h"
#include "servers/speed_probe.h"

namespace {

constexpr int32_t kStatusPort = 53;
// Every probe sends 1000 as its online field.
constexpr uint32_t kProbeOnline = 1000;
// Larger than any reply; a longer datagram is dropped by the socket.
constexpr size_t kReceiveBuffer = 512;

}  // namespace

ShortProber::ShortProber()
{
    // The thread is started only when the socket opened; without it, send does nothing and no
    // reply is taken.
    if (ok())
        m_tspeed = std::thread(&ShortProber::receive_replies, this);
}

ShortProber::~ShortProber()
{
    {
        std::lock_guard lock(m_figures);
        // Set under the lock so the thread's wait predicate cannot miss it.
        m_stopping = true;
    }
    // Wakes the thread if it is suspended; the shutdown then ends a blocking receive.
    m_resumed.notify_all();
    m_socket.shutdown();
    if (m_tspeed.joinable())
        m_tspeed.join();
}

void ShortProber::send(TSpeeding& entry, const std::string& address)
{
    // serverid is the slot index; the table has slots 0 to 1000, so a larger id is never probed.
    if (!ok() || entry.serv == nullptr || entry.serv->serverid > kLastSlot)
        return;
    const uint32_t serverid = entry.serv->serverid;
    {
        std::lock_guard lock(m_figures);
        // The slot is filled before sending, so even a very quick reply finds its entry.
        m_slots[serverid] = &entry;
    }
    if (address.empty())
        return;
    const ShortProbe probe = encode_short_probe(Tserv_stat{serverid, platform::ole_now(), kProbeOnline, platform::tick_count()});
    std::string error;
    if (!m_socket.send_to(address, kStatusPort, probe.data(), probe.size(), error))
        log("quillon.ui_server", "sendto " + address + ": " + error);
    std::lock_guard lock(m_figures);
    // Counted even when send_to failed; it is incremented under the lock because the window reads
    // it under the lock.
    ++entry.totalTime;
}

void ShortProber::suspend()
{
    std::lock_guard lock(m_figures);
    m_suspended = true;
}

void ShortProber::resume()
{
    {
        std::lock_guard lock(m_figures);
        m_suspended = false;
    }
    m_resumed.notify_all();
}

void ShortProber::clear_slots()
{
    std::lock_guard lock(m_figures);
    m_slots.fill(nullptr);
}

void ShortProber::take_reply(const uint8_t* data, size_t size, uint32_t now_tick)
{
    std::lock_guard lock(m_figures);
    apply_reply(data, size, now_tick);
}

// TSpeed: blocks on the socket until the destructor shuts it down.
void ShortProber::receive_replies()
{
    uint8_t reply[kReceiveBuffer];
    for (;;) {
        // A timeout of -1 blocks until a datagram arrives or the destructor shuts the socket down.
        const platform::UdpSocket::Reception reception = m_socket.receive(reply, sizeof reply, -1);
        // The arrival is read before the lock is taken, so time spent waiting for the lock or for
        // resume() is not added to the delay.
        const uint32_t arrival = platform::tick_count();
        std::unique_lock lock(m_figures);
        // The check and the writing share the lock, so suspend() holds from its return on.
        m_resumed.wait(lock, [this] { return !m_suspended || m_stopping; });
        if (m_stopping)
            return;
        // Any other outcome, such as the wake-up after shutdown, is dropped.
        if (reception.outcome == platform::UdpSocket::Received::datagram)
            apply_reply(reply, reception.size, arrival);
    }
}

void ShortProber::apply_reply(const uint8_t* data, size_t size, uint32_t now_tick)
{
    const std::optional<ShortReply> reply = decode_short_reply(data, size);
    // Also the body of take_reply; both callers hold m_figures.
    if (!reply || reply->id > kLastSlot || m_slots[reply->id] == nullptr)
        return;
    TSpeeding& entry = *m_slots[reply->id];
    Tserv_stat& node_stat = entry.serv->stat;
    ++entry.effectTime;
    // Unsigned arithmetic: right across the tick count's 32-bit wrap.
    node_stat.time = arrived_delay(now_tick - reply->tick);
    node_stat.online = reply->online;
    entry.stat = &node_stat;
}
