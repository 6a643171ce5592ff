// An event that one thread fills and posts and the window's thread handles.
// Qt's event queue hands it over under a lock of its own, which
// ThreadSanitizer cannot see (Qt is not built with it). The hand-over is
// therefore also stated here, where the sanitizer sees it: a release once the
// event is filled, an acquire before it is read.
#pragma once

#include <QEvent>

#include <atomic>

class HandedOverEvent : public QEvent {
public:
    // On the receiving thread, before the event's contents are read.
    void received() const { (void)m_filled.load(std::memory_order_acquire); }

protected:
    explicit HandedOverEvent(QEvent::Type type)
        : QEvent(type) {}
    // At the end of the constructor that filled the event.
    void filled() { m_filled.store(true, std::memory_order_release); }

private:
    std::atomic<bool> m_filled = false;
};
