// The controller's worker: runs one piece of connection work off the window's
// thread (the toggle of a click on the connect button, or the ending of a
// lost OpenVPN link) and ends. Each piece of work gets a new one.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

class Tdial {
public:
    explicit Tdial(std::function<void()> work);
    // Waits for the work to end.
    ~Tdial();
    Tdial(const Tdial&) = delete;
    Tdial& operator=(const Tdial&) = delete;

    bool running() const { return !m_finished; }
    void wait();

private:
    std::atomic<bool> m_finished = false;
    std::thread m_thread;
};
