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

void OnePassThread::wait()
{
    if (m_thread.joinable())
        m_thread.join();
}
