/*
 * Each ask appends a change and gives it a number. One thread applies the changes in order and
 * counts each one done. run waits until the done count reaches its number. Because order is kept,
 * that count means the change and every earlier one are finished.
 */
#include "connection/route_queue.h"

#include "core/kzr_log.h"

#include <exception>

RouteQueue::RouteQueue()
    : m_thread([this] { applyInTurn(); })
{
}

RouteQueue::~RouteQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void RouteQueue::run(std::function<void()> change)
{
    const uint64_t number = ask(std::move(change));
    std::unique_lock lock(m_mutex);
    // The third change asked gets number 3, so run returns once m_doneCount is 3. Calling run from
    // inside a change would wait on the very thread that must finish it.
    m_changed.wait(lock, [this, number] { return m_doneCount >= number; });
}

void RouteQueue::post(std::function<void()> change)
{
    ask(std::move(change));
}

uint64_t RouteQueue::ask(std::function<void()> change)
{
    uint64_t number = 0;
    {
        std::lock_guard lock(m_mutex);
        m_asked.push_back(std::move(change));
        number = ++m_askedCount;
    }
    m_changed.notify_all();
    return number;
}

void RouteQueue::applyInTurn()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_ending || !m_asked.empty(); });
        // The queue is only empty here when ending, so changes still queued are applied before the
        // thread ends.
        if (m_asked.empty())
            return;
        std::function<void()> change = std::move(m_asked.front());
        m_asked.pop_front();
        lock.unlock();
        // A change that throws a std::exception is logged and still counted done, so its run
        // caller returns.
        try {
            change();
        } catch (const std::exception& error) {
            log("quillon.routes", std::string("a route change failed: ") + error.what());
        }
        lock.lock();
        ++m_doneCount;
        m_changed.notify_all();
    }
}

RouteQueue& program_route_queue()
{
    static RouteQueue queue;
    return queue;
}
