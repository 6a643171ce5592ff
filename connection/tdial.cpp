/*
 * Starts the work's thread at once and sets m_finished when the work returns. wait and the
 * destructor join the thread only while it is joinable.
 */
#include "connection/tdial.h"

Tdial::Tdial(std::function<void()> work)
    : m_thread([this, work = std::move(work)] {
        work();
        m_finished = true;
    })
{
}

Tdial::~Tdial()
{
    wait();
}

void Tdial::wait()
{
    if (m_thread.joinable())
        m_thread.join();
}
