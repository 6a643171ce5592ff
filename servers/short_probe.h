// The server window's probing: one UDP socket, its receive thread TSpeed and
// the probe slot table. The window sends a short probe per listed entry once
// a second; TSpeed takes the replies and writes the figures of the entry that
// the reply's id (the node's serverid) names in the slot table.
#pragma once

#include "platform/udp_socket.h"
#include "servers/server_list.h"

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

class ShortProber {
public:
    // Slots exist for the serverids 0..kLastSlot; other nodes are never probed.
    static constexpr uint32_t kLastSlot = 1000;

    // Opens the socket and starts TSpeed; ok() is false when the socket cannot be opened.
    ShortProber();
    // Ends TSpeed's wait by shutting the socket down, and joins it.
    ~ShortProber();
    ShortProber(const ShortProber&) = delete;
    ShortProber& operator=(const ShortProber&) = delete;

    bool ok() const { return m_socket.is_open(); }

    // Enters `entry` in the slot table under its node's serverid (when <= 1000),
    // sends a short probe with id = serverid to address:53 and adds 1 to
    // entry.totalTime. Nothing is sent for an empty address.
    void send(TSpeeding& entry, const std::string& address);

    // TSpeed takes no reply until resume(); replies wait in the socket meanwhile.
    void suspend();
    void resume();
    // Empties the slot table; once it returns, no reply touches an entry it held.
    void clear_slots();

    // The lock under which TSpeed writes the figures (effectTime, stat and the
    // node's statistics); the window holds it while it reads them. The other
    // members take it themselves: do not call them while holding it.
    std::mutex& figures_lock() { return m_figures; }

    // The receive path, also called by TSpeed for every datagram: a reply of at
    // least 31 bytes whose id has an entry counts for that entry; `now_tick` is
    // the tick count at its arrival.
    void take_reply(const uint8_t* data, size_t size, uint32_t now_tick);

private:
    void receive_replies();
    void apply_reply(const uint8_t* data, size_t size, uint32_t now_tick);

    platform::UdpSocket m_socket;
    std::mutex m_figures;
    std::condition_variable m_resumed;
    bool m_suspended = false;
    bool m_stopping = false;
    std::array<TSpeeding*, kLastSlot + 1> m_slots{};
    std::thread m_tspeed;  // started last, once everything above exists
};
