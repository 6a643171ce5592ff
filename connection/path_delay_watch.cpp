/*
 * Runs a thread that measures the game's busiest server once each period. It copies the latest
 * endpoints, times a handshake directly and through the tunnel, and hands the result to the
 * callback. setGameEndpoints and the destructor share m_endpoints, m_endpoints_new and m_stopping
 * under m_mutex and wake the thread through m_changed. The destructor also cancels m_timer so a
 * running handshake returns.
 */
#include "connection/path_delay_watch.h"
#include "core/kzr_log.h"
#include "servers/probe_times.h"
#include "servers/speed_probe.h"

#include <net/if.h>

PathDelayWatch::PathDelayWatch(uint32_t node, Handed handed, std::chrono::milliseconds period,
                               std::chrono::milliseconds timeout)
    : m_node(node)
    , m_handed(std::move(handed))
    , m_period(period)
    , m_timeout(timeout)
    , m_thread([this] { measure_every_period(); })
{
}

PathDelayWatch::~PathDelayWatch()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    // Without the cancel, join could wait out a handshake's whole timeout.
    m_timer.cancel();
    m_thread.join();
}

void PathDelayWatch::setGameEndpoints(std::vector<platform::RemoteEndpoint> endpoints)
{
    {
        std::lock_guard lock(m_mutex);
        m_endpoints = std::move(endpoints);
        m_endpoints_new = true;
    }
    m_changed.notify_all();
}

void PathDelayWatch::measure_every_period()
{
    // Rounds keep a fixed schedule: with a 3 s period and a 1.2 s round, the wait is 1.8 s.
    auto next = std::chrono::steady_clock::now();
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        next += m_period;
        // The copy lets the handshakes run unlocked, so setGameEndpoints never waits for a round.
        const std::vector<platform::RemoteEndpoint> endpoints = m_endpoints;
        m_endpoints_new = false;
        lock.unlock();
        const std::optional<PathDelays> delays = measure(endpoints);
        lock.lock();
        // Once destruction has begun, the round's result is not handed on.
        if (m_stopping)
            return;
        // The callback runs unlocked, so it may call setGameEndpoints without deadlock.
        lock.unlock();
        m_handed(delays);
        lock.lock();
        // While no server is known, the first one the game's watcher finds is
        // measured at once rather than a period later.
        m_changed.wait_until(lock, next, [&] { return m_stopping || (!delays && m_endpoints_new); });
        // After a round with no server, the next scheduled round is a full period from this
        // wake-up.
        if (!delays)
            next = std::chrono::steady_clock::now();
    }
}

namespace {

// The local line: the interface of the route to the node, by name.
std::string device_of(uint32_t if_index)
{
    char name[IF_NAMESIZE] = {};
    return if_indextoname(if_index, name) ? name : "";
}

}  // namespace

std::optional<PathDelays> PathDelayWatch::measure(const std::vector<platform::RemoteEndpoint>& endpoints)
{
    const std::optional<platform::RemoteEndpoint> target = busiest_game_endpoint(endpoints);
    if (!target)
        return std::nullopt;
    PathDelays delays;
    delays.target = *target;
    std::vector<platform::RouteRow> rows;
    // A failed read is logged only; the rows that were read are still used.
    if (const int error = platform::route_table_read(rows); error != 0)
        log("path_delay_watch", "route table: " + std::to_string(error));
    const std::optional<uint32_t> local_line = route_interface_towards(rows, m_node);
    const std::optional<uint32_t> server_way = route_interface_towards(rows, target->address);
    // With no route to the node, direct_ms stays nullopt and direct_device stays empty.
    if (local_line) {
        delays.direct_device = device_of(*local_line);
        delays.direct_ms = handshake(*target, delays.direct_device);
    }
    // With no route to the node, any route to the server counts as different, so only the tunnel
    // way is measured.
    delays.through_tunnel = server_way && server_way != local_line;
    if (delays.through_tunnel)
        delays.tunnel_ms = handshake(*target, {});
    return delays;
}

std::optional<uint32_t> PathDelayWatch::handshake(const platform::RemoteEndpoint& target, const std::string& device)
{
    const platform::TcpHandshakeTimer::Result result =
        m_timer.time(target.address, target.port, device, static_cast<int>(m_timeout.count()));
    // Only failures are logged; every outcome other than answered gives nullopt.
    if (result.outcome == platform::TcpHandshakeTimer::Outcome::failed)
        log("path_delay_watch", result.error);
    if (result.outcome != platform::TcpHandshakeTimer::Outcome::answered)
        return std::nullopt;
    return arrived_delay(whole_milliseconds(result.round_trip));
}
