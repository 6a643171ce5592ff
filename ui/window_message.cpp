#include "ui/window_message.h"

#include <QCoreApplication>

WindowMessage::WindowMessage(WindowMessageId id, intptr_t wparam, intptr_t lparam)
    : QEvent(static_cast<QEvent::Type>(id))
    , m_wparam(wparam)
    , m_lparam(lparam)
{
}

void post_window_message(QObject* receiver, WindowMessageId id, intptr_t wparam, intptr_t lparam)
{
    QCoreApplication::postEvent(receiver, new WindowMessage(id, wparam, lparam));
}
