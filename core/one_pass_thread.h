// A worker thread that runs one pass of its work each time it is started:
// the line query at start-up, the upload of learned game addresses.
#pragma once

#include <functional>
#include <thread>

class OnePassThread {
public:
    explicit OnePassThread(std::function<void()> pass);
    // Waits for a started pass: what the pass uses goes only after it.
    ~OnePassThread();
    OnePassThread(const OnePassThread&) = delete;
    OnePassThread& operator=(const OnePassThread&) = delete;

    // Starts a pass; does nothing while one has been started and not waited for.
    void start();
    // Waits for a started pass to end; returns at once when none was started.
    void wait();

private:
    std::function<void()> m_pass;
    std::thread m_thread;
};
