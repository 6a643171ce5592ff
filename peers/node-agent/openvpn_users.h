// The number of users connected to a local OpenVPN server, read from its
// management interface: the "status 2" command over TCP, one CLIENT_LIST line
// per connected client.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

// The CLIENT_LIST lines of a status answer (formats 2 and 3).
uint32_t count_client_list(std::string_view status);

// Connects to the management interface at address:port, asks for the status
// and counts its clients. nullopt with `error` set when the interface cannot
// be reached, answers with an error, or does not finish within `timeout_ms`.
std::optional<uint32_t> query_openvpn_users(const std::string& address, uint16_t port, int timeout_ms, std::string& error);

// Asks the interface every `period_seconds` on a thread of its own and keeps
// the last count in `users`; a failed query keeps the previous count and is
// reported on standard error.
class OpenvpnUserWatch {
public:
    OpenvpnUserWatch(std::string address, uint16_t port, int period_seconds, std::atomic<uint32_t>& users);
    ~OpenvpnUserWatch();
    OpenvpnUserWatch(const OpenvpnUserWatch&) = delete;
    OpenvpnUserWatch& operator=(const OpenvpnUserWatch&) = delete;

private:
    void watch();

    std::string m_address;
    uint16_t m_port;
    int m_period_seconds;
    std::atomic<uint32_t>& m_users;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_thread;
};
