// The game's own program, watched while connected in the game edition: once a
// second its IPv4 TCP and UDP remote ends are read, and an address that no
// tunnel route covers is learned (LearnedNetworks decides): its /24 goes
// through the tunnel at once, as a custom game's address does. The watch
// decides and reports; what a learned address leads to (the route, the cache
// row, the status text) is its owner's, handed in as OnLearned.
#pragma once

#include "games/learned_networks.h"
#include "platform/socket_diag.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// What one connection's watch is made from, taken when the tunnel's routes are in.
struct GameWatchPlan {
    std::string program;  // the game's executable, as /proc/<pid>/exe names it
    uint32_t node = 0;    // network byte order, as every address here
    std::vector<uint32_t> validationServers;
    std::vector<RoutedNetwork> routed;  // the routes through the tunnel when the watch began
};

class GameWatch {
public:
    // The remote ends of the program's sockets; 0 or an errno value.
    using EndpointSource = std::function<int(const std::string& program, std::vector<platform::RemoteEndpoint>& endpoints)>;
    // A learned address, on the watch's thread.
    using OnLearned = std::function<void(uint32_t address)>;

    GameWatch(const GameWatchPlan& plan, EndpointSource source, OnLearned onLearned);
    // Stops the thread.
    ~GameWatch();
    GameWatch(const GameWatch&) = delete;
    GameWatch& operator=(const GameWatch&) = delete;

    // One look at the program's connections: the addresses it learned, in the
    // order they were found. OnLearned is not called.
    std::vector<uint32_t> look();

    // Looks at once, then every `period`, on a thread of its own, and hands
    // each learned address to OnLearned.
    void start(std::chrono::milliseconds period);
    // Ends the thread: once it returns, no OnLearned call comes any more.
    void stop();

private:
    void watch(std::chrono::milliseconds period);
    void logVerdict(const platform::RemoteEndpoint& endpoint, LearnVerdict verdict);

    const std::string m_program;
    EndpointSource m_source;
    OnLearned m_onLearned;
    LearnedNetworks m_learned;
    int m_lastError = 0;
    bool m_boundLogged = false;

    std::mutex m_mutex;
    std::condition_variable m_stopping;
    bool m_stop = false;
    std::thread m_thread;
};
