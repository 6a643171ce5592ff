// One `openvpn` client at a time: what the caller handed over for the next
// run, the run itself, and what the running client has told about its tunnel.
#pragma once

#include "kzr_ovpn_lib.h"

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kzr_ovpn {

class ClientSession {
public:
    static ClientSession& instance();

    void select_adapter(std::string adapter);
    bool adapter_ready() const;
    void set_lines(std::vector<std::string> lines);
    void set_credentials(std::string user, std::string password);
    void set_handler(kzr_ovpn_line_handler handler);

    // Blocks for the client's whole life; see ksfun1. A run left from before
    // (its caller never stopped it) is ended first.
    int run(char** arguments);
    void stop();

    // While the tunnel is up: its local address (host order) and gateway.
    std::optional<uint32_t> address() const;
    std::optional<std::string> gateway() const;

private:
    friend class ClientRun;

    void deliver_line(const std::string& line);
    bool end_leftover_run(std::unique_lock<std::mutex>& lock);
    void forget_credentials(uint64_t handed_over);

    mutable std::mutex m_mutex;
    std::string m_adapter = "kestrunvpn";
    std::vector<std::string> m_lines;
    std::string m_user;
    std::string m_password;
    uint64_t m_credentials_handed_over = 0;  // counts set_credentials calls
    bool m_running = false;
    bool m_stop_requested = false;
    uint64_t m_runs_asked = 0;   // counts run calls
    uint64_t m_stops_asked = 0;  // counts stop calls
    std::condition_variable m_run_ended;
    pid_t m_child = 0;
    std::string m_local_address;  // empty while the tunnel is not up
    std::string m_pushed_gateway;

    // Held while the handler runs, so that removing it waits for a call in flight.
    std::mutex m_handler_mutex;
    kzr_ovpn_line_handler m_handler = nullptr;
};

}  // namespace kzr_ovpn
