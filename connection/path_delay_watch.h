// The delay to the game's busiest server over the local line and through the
// tunnel, measured side by side every few seconds on a thread of its own.
//
// Each round times one TCP handshake to the server's port each way. The
// tunnel way is the ordinary one: the connection routes the server's network
// through the tunnel in the main table. The direct way binds the socket to
// the local line's interface (SO_BINDTODEVICE), the interface of the route to
// the node: the kernel then passes over every route through another
// interface, the tunnel's, and takes the local default route. So nothing is
// added to the route table or the rules for it, and a crash leaves nothing
// to undo.
#pragma once

#include "connection/path_delays.h"
#include "platform/tcp_handshake.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class PathDelayWatch {
public:
    // Each round's figures, or nullopt while no server of the game is known.
    // Called on the watch's thread.
    using Handed = std::function<void(const std::optional<PathDelays>& delays)>;

    // Starts measuring every `period`; `node` (network byte order) is the
    // node's address, whose route names the local line. Each handshake waits
    // at most `timeout`.
    PathDelayWatch(uint32_t node, Handed handed, std::chrono::milliseconds period = std::chrono::seconds(3),
                   std::chrono::milliseconds timeout = std::chrono::seconds(1));
    // Stops at once: a handshake or the wait for the next round ends.
    ~PathDelayWatch();
    PathDelayWatch(const PathDelayWatch&) = delete;
    PathDelayWatch& operator=(const PathDelayWatch&) = delete;

    // The remote ends of the game program's sockets, one entry per socket, as
    // they are now (from any thread): the next round measures the busiest, at
    // once when the last round knew of no server.
    void setGameEndpoints(std::vector<platform::RemoteEndpoint> endpoints);

private:
    void measure_every_period();
    std::optional<PathDelays> measure(const std::vector<platform::RemoteEndpoint>& endpoints);
    std::optional<uint32_t> handshake(const platform::RemoteEndpoint& target, const std::string& device);

    const uint32_t m_node;
    const Handed m_handed;
    const std::chrono::milliseconds m_period;
    const std::chrono::milliseconds m_timeout;
    platform::TcpHandshakeTimer m_timer;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<platform::RemoteEndpoint> m_endpoints;
    bool m_endpoints_new = false;  // since the last round took them
    bool m_stopping = false;
    std::thread m_thread;  // started last, once everything above exists
};
