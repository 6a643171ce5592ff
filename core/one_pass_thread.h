// A worker thread that runs one pass of its work each time it is started:
// the line query at start-up, the upload of learned game addresses.
#pragma once

#include <functional>
#include <mutex>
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
    // Starts a pass from any thread and never waits for one: asked while a
    // pass runs, it has that pass followed by one more (however often it is
    // asked meanwhile), which takes what the running pass came too early for.
    void follow();
    // Waits for a started pass to end; returns at once when none was started.
    void wait();

private:
    void run_followed_passes();

    std::function<void()> m_pass;
    std::thread m_thread;
    std::mutex m_following;  // guards the two flags and, in follow(), the thread
    bool m_running = false;  // a pass of follow() runs
    bool m_again = false;    // and one more is asked for
};
