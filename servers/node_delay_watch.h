// The delay and loss to the connected node, once a second for as long as the
// connection lasts: a long status probe to the node's port 53, as the speed
// test sends it, from a socket of its own on a thread of its own. The probe
// goes to the node's own address, which the connection routes over the local
// line (its host route through the local gateway), so it measures the way
// the tunnel's packets take to the node.
#pragma once

#include "platform/udp_socket.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class NodeDelayWatch {
public:
    // Each second's figure: the delay in ms, or nullopt when no reply came
    // within the second. Called on the watch's thread.
    using Handed = std::function<void(std::optional<uint32_t> delay_ms)>;

    // Starts probing `node` (dotted address or host name) on `port`, one probe
    // every `period`, each waiting at most that long for its reply.
    NodeDelayWatch(std::string node, Handed handed, std::chrono::milliseconds period = std::chrono::seconds(1),
                   int32_t port = 53);
    // Stops at once: the wait for a reply or for the next second ends.
    ~NodeDelayWatch();
    NodeDelayWatch(const NodeDelayWatch&) = delete;
    NodeDelayWatch& operator=(const NodeDelayWatch&) = delete;

private:
    void probe_every_period();
    std::optional<uint32_t> probe_once(uint32_t sequence);
    bool stopping();

    const std::string m_node;
    const Handed m_handed;
    const std::chrono::milliseconds m_period;
    const int32_t m_port;
    platform::UdpSocket m_socket;
    std::mutex m_mutex;
    std::condition_variable m_stop;
    bool m_stopping = false;
    std::thread m_thread;  // started last, once everything above exists
};
