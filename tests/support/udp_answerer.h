// A scripted UDP host for tests: bound to address:port, it hands every
// datagram it receives to its script and sends back what the script returns,
// each answer after its own delay. Stands in for hosts that misbehave.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

struct ScriptedAnswer {
    std::vector<uint8_t> bytes;
    std::chrono::milliseconds delay{0};
};

class UdpAnswerer {
public:
    using Script = std::function<std::vector<ScriptedAnswer>(const std::vector<uint8_t>& datagram)>;

    UdpAnswerer(const std::string& address, uint16_t port, Script script);
    ~UdpAnswerer();
    UdpAnswerer(const UdpAnswerer&) = delete;
    UdpAnswerer& operator=(const UdpAnswerer&) = delete;

    bool ok() const { return m_fd >= 0; }
    // Datagrams received so far.
    int received() const { return m_received; }

private:
    void serve();

    int m_fd = -1;
    int m_stop[2] = {-1, -1};
    Script m_script;
    std::atomic<int> m_received = 0;
    std::thread m_thread;
};
