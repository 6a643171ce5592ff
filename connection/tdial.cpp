#include "connection/tdial.h"

#include "connection/connection_controller.h"

Tdial::Tdial(ConnectionController& controller)
    : m_thread([this, &controller] {
        controller.btn1Click();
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
