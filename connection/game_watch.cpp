/*
 * Reads the game program's remote endpoints through the injected source, lets LearnedNetworks
 * judge each address and logs the verdicts. look does one pass; start runs passes on a thread of
 * its own, which hands learned addresses to OnLearned. Between passes the thread waits on a
 * condition variable, so stop wakes it at once instead of waiting out the period.
 */
#include "connection/game_watch.h"

#include "core/kzr_log.h"
#include "platform/ipv4.h"

#include <cstring>
#include <utility>

namespace {

constexpr const char* kLogLabel = "quillon.game_watch";

const char* protocol_name(platform::SocketProtocol protocol)
{
    return protocol == platform::SocketProtocol::tcp ? "tcp" : "udp";
}

}  // namespace

GameWatch::GameWatch(const GameWatchPlan& plan, EndpointSource source, OnLearned onLearned)
    : m_program(plan.program)
    , m_source(std::move(source))
    , m_onLearned(std::move(onLearned))
    , m_learned(plan.node, plan.validationServers, plan.routed)
{
}

GameWatch::~GameWatch()
{
    stop();
}

std::vector<uint32_t> GameWatch::look()
{
    std::vector<platform::RemoteEndpoint> endpoints;
    const int error = m_source(m_program, endpoints);
    // An error is logged only when it differs from the previous one, so a lasting failure appears
    // once until it changes.
    if (error != m_lastError && error != 0)
        log(kLogLabel, "the connections of " + m_program + " cannot be read: " + std::strerror(error));
    m_lastError = error;
    std::vector<uint32_t> learned;
    for (const platform::RemoteEndpoint& endpoint : endpoints) {
        const LearnVerdict verdict = m_learned.learn(endpoint.address);
        logVerdict(endpoint, verdict);
        if (verdict == LearnVerdict::learned)
            learned.push_back(endpoint.address);
    }
    return learned;
}

void GameWatch::logVerdict(const platform::RemoteEndpoint& endpoint, LearnVerdict verdict)
{
    const std::string where = platform::dotted(endpoint.address) + " (" + protocol_name(endpoint.protocol) + " "
        + std::to_string(endpoint.port) + ")";
    if (verdict == LearnVerdict::learned) {
        log(kLogLabel, "learned " + where);
    } else if (verdict == LearnVerdict::bound_reached && !m_boundLogged) {
        // Said once: a program that talks to this many networks is not only a game.
        m_boundLogged = true;
        log(kLogLabel, "not learned " + where + ": " + std::to_string(kLearnedNetworksPerConnection) + " networks learned already");
    }
}

void GameWatch::start(std::chrono::milliseconds period)
{
    std::lock_guard lock(m_mutex);
    if (m_thread.joinable())
        return;
    m_stop = false;
    m_thread = std::thread([this, period] { watch(period); });
}

void GameWatch::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_stopping.notify_all();
    // A stop called from the watch's own thread cannot join itself, so it only sets the flag, and
    // the loop ends after the current pass.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

void GameWatch::watch(std::chrono::milliseconds period)
{
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        // The lock is released for the pass, so a slow read or OnLearned call does not block start
        // or stop.
        lock.unlock();
        for (const uint32_t address : look())
            m_onLearned(address);
        lock.lock();
        m_stopping.wait_for(lock, period, [this] { return m_stop; });
    }
}
