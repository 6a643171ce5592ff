/*
 * Keeps a flag under a mutex with a condition variable: set wakes every waiter, reset only clears
 * the flag, and wait checks the flag before sleeping.
 */
#include "connection/manual_reset_event.h"

void ManualResetEvent::set()
{
    {
        std::lock_guard lock(m_mutex);
        m_signalled = true;
    }
    m_signalled_changed.notify_all();
}

void ManualResetEvent::reset()
{
    std::lock_guard lock(m_mutex);
    m_signalled = false;
}

bool ManualResetEvent::wait(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    return m_signalled_changed.wait_for(lock, timeout, [this] { return m_signalled; });
}
