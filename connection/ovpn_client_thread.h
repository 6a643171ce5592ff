// TThreadOpenvpn: runs the OpenVPN client for one dial on a thread of its own,
// from the template to the end of the client, and signals `done` when it ends,
// however it ends. The thread frees itself.
#pragma once

#include "connection/manual_reset_event.h"
#include <atomic>

#include <cstdint>
#include <string>

class TThreadOpenvpn {
public:
    // `running` counts the client threads that have not ended yet.
    TThreadOpenvpn(ManualResetEvent& done, std::atomic<int>& running)
        : m_done(done)
        , m_running(running) {}

    void setIp(std::string ip) { FIp = std::move(ip); }
    void setPort(int32_t port) { FPort = port; }
    void setUsername(std::string user) { FUsername = std::move(user); }
    void setPassword(std::string password) { FPassword = std::move(password); }

    // Starts the thread with a copy of the fields.
    void start() const;

private:
    void execute() const;
    void run_client() const;

    ManualResetEvent& m_done;
    std::atomic<int>& m_running;
    std::string FIp;
    int32_t FPort = 0;
    std::string FUsername;
    std::string FPassword;
};
