/*
 * Wraps one std::thread. start() launches a single pass unless a thread is still joinable.
 * follow() runs passes in a loop under a mutex-guarded pair of flags, so requests made during a
 * pass collapse into one more pass.
 */
#include "core/one_pass_thread.h"

#include <utility>

OnePassThread::OnePassThread(std::function<void()> pass)
    : m_pass(std::move(pass))
{
}

OnePassThread::~OnePassThread()
{
    wait();
}

void OnePassThread::start()
{
    if (!m_thread.joinable())
        m_thread = std::thread(m_pass);
}

void OnePassThread::follow()
{
    std::lock_guard lock(m_following);
    if (m_running) {
        m_again = true;
        return;
    }
    m_running = true;
    // The last pass has ended: joining its thread takes no time.
    wait();
    m_thread = std::thread([this] { run_followed_passes(); });
}

void OnePassThread::run_followed_passes()
{
    for (;;) {
        m_pass();
        std::lock_guard lock(m_following);
        if (!m_again) {
            // Cleared under the lock, so the next follow() starts a new thread instead of setting
            // m_again.
            m_running = false;
            return;
        }
        m_again = false;
    }
}

void OnePassThread::wait()
{
    if (m_thread.joinable())
        m_thread.join();
}
