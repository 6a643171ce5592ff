/*
 * Runs jobs on worker threads in the order they came. submit appends a job under the mutex and
 * wakes one worker. A worker runs the front job, or refuses it if its wait is already over. The
 * watch thread refuses the front job once its wait runs out. stop refuses whatever is still
 * waiting and joins every thread.
 */
#include "peers/validation-service/work_queue.h"

namespace validation {

WorkQueue::WorkQueue(int workers, size_t max_waiting, std::chrono::milliseconds max_wait)
    : m_max_waiting(max_waiting)
    , m_max_wait(max_wait)
{
    // The threads start only in the body, after the mutex, the condition variables and the queue
    // they use are built.
    for (int i = 0; i < workers; ++i)
        m_workers.emplace_back(&WorkQueue::work, this);
    m_watch = std::thread(&WorkQueue::refuse_late, this);
}

WorkQueue::~WorkQueue()
{
    stop();
}

bool WorkQueue::submit(Job job)
{
    const std::lock_guard lock(m_mutex);
    if (m_stopping || m_waiting.size() >= m_max_waiting)
        return false;
    m_waiting.push_back({std::move(job), Clock::now()});
    m_ready.notify_one();
    // Only a job that enters an empty queue becomes the first; later jobs leave the watch's
    // deadline unchanged.
    if (m_waiting.size() == 1)
        m_watch_wake.notify_one();
    return true;
}

void WorkQueue::stop()
{
    std::deque<Waiting> left;
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
        // Emptying the queue under the lock gives the workers nothing to take, so they return; the
        // jobs taken out are refused after the lock is released.
        left.swap(m_waiting);
        m_ready.notify_all();
        m_watch_wake.notify_all();
    }
    for (Waiting& waiting : left)
        waiting.job.refuse();
    for (std::thread& worker : m_workers)
        if (worker.joinable())
            worker.join();
    if (m_watch.joinable())
        m_watch.join();
}

void WorkQueue::work()
{
    for (;;) {
        std::unique_lock lock(m_mutex);
        m_ready.wait(lock, [this] { return m_stopping || !m_waiting.empty(); });
        if (m_waiting.empty())
            return;
        Waiting next = std::move(m_waiting.front());
        m_waiting.pop_front();
        lock.unlock();
        // The wait is checked again here because the watch may not yet have refused a job whose
        // wait has only just ended.
        if (Clock::now() - next.since > m_max_wait)
            next.job.refuse();
        else
            next.job.run();
    }
}

// Jobs wait in the order they came, all for the same longest time: the first
// one is always the next to be late.
void WorkQueue::refuse_late()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        if (m_waiting.empty()) {
            m_watch_wake.wait(lock);
            continue;
        }
        const Clock::time_point due = m_waiting.front().since + m_max_wait;
        if (Clock::now() <= due) {
            m_watch_wake.wait_until(lock, due);
            continue;
        }
        Waiting late = std::move(m_waiting.front());
        m_waiting.pop_front();
        // The lock is released while refuse runs, so submit and the workers are not held up by it.
        lock.unlock();
        late.job.refuse();
        lock.lock();
    }
}

}  // namespace validation
