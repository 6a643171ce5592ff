/*
 * Wraps a message id and two integer parameters in a QEvent whose type is the id, and queues it
 * for a receiver.
 */
#include "ui/window_message.h"

#include <QCoreApplication>
#include <QPointer>

WindowMessage::WindowMessage(WindowMessageId id, intptr_t wparam, intptr_t lparam)
    : QEvent(static_cast<QEvent::Type>(id))
    , m_wparam(wparam)
    , m_lparam(lparam)
{
}

void post_window_message(QObject* receiver, WindowMessageId id, intptr_t wparam, intptr_t lparam)
{
    // postEvent takes ownership of the heap event and deletes it after delivery.
    QCoreApplication::postEvent(receiver, new WindowMessage(id, wparam, lparam));
}

namespace {

// QPointer becomes null when the window is destroyed, so later posts are dropped instead of
// reaching a dead object.
QPointer<QObject> g_main_window;

}  // namespace

void set_main_window(QObject* window)
{
    g_main_window = window;
}

void post_to_main_window(WindowMessageId id, intptr_t wparam, intptr_t lparam)
{
    if (g_main_window)
        post_window_message(g_main_window, id, wparam, lparam);
}
