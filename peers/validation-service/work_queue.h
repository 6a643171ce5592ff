// A bounded queue of jobs for a fixed number of worker threads: it bounds how
// much slow work (password hashes) runs at once, and lets a burst wait its
// turn instead of being refused at once. A job that cannot wait (the queue is
// full) is not taken; one that waited too long, or that is still waiting when
// the queue stops, is refused instead of run. A watch of its own refuses a job
// as soon as its wait is over, even while every worker is busy.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace validation {

class WorkQueue {
public:
    struct Job {
        std::function<void()> run;
        std::function<void()> refuse;  // instead of `run`, when the job waited too long
    };

    WorkQueue(int workers, size_t max_waiting, std::chrono::milliseconds max_wait);
    // stop()
    ~WorkQueue();
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    // False, with the job dropped untouched, when the queue is full or stopped.
    bool submit(Job job);
    // Refuses every waiting job, lets the running ones finish and ends the workers.
    void stop();

private:
    using Clock = std::chrono::steady_clock;
    struct Waiting {
        Job job;
        Clock::time_point since;
    };

    void work();
    void refuse_late();

    const size_t m_max_waiting;
    const std::chrono::milliseconds m_max_wait;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::condition_variable m_watch_wake;  // the first waiting job changed, or the queue stops
    std::deque<Waiting> m_waiting;         // guarded by m_mutex
    bool m_stopping = false;               // guarded by m_mutex
    std::vector<std::thread> m_workers;
    std::thread m_watch;
};

}  // namespace validation
