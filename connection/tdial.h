// The worker of one click on the connect button: runs the controller's
// toggle once and ends. Each click makes a new one.
#pragma once

#include <atomic>
#include <thread>

class ConnectionController;

class Tdial {
public:
    explicit Tdial(ConnectionController& controller);
    // Waits for the toggle to end.
    ~Tdial();
    Tdial(const Tdial&) = delete;
    Tdial& operator=(const Tdial&) = delete;

    bool running() const { return !m_finished; }
    void wait();

private:
    std::atomic<bool> m_finished = false;
    std::thread m_thread;
};
