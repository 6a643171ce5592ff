// The worker of one click on the connect button: runs the controller's
// toggle once and ends. Each click makes a new one.
#pragma once

#include <thread>

class ConnectionController;

class Tdial {
public:
    explicit Tdial(ConnectionController& controller);
    // Waits for the toggle to end.
    ~Tdial();
    Tdial(const Tdial&) = delete;
    Tdial& operator=(const Tdial&) = delete;

    void wait();

private:
    std::thread m_thread;
};
