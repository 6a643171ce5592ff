/*
 * Work from other threads travels as a WindowWorkEvent posted to the window object. The window's
 * event handler passes its events to handle, which runs that work. ask wraps the question so its
 * answer fills a promise the caller blocks on.
 */
#include "connection/window_thread.h"

#include "connection/handed_over_event.h"

#include <QCoreApplication>
#include <QThread>

#include <future>
#include <memory>

namespace {

// A piece of window work posted from another thread.
class WindowWorkEvent : public HandedOverEvent {
public:
    explicit WindowWorkEvent(std::function<void()> task)
        : HandedOverEvent(type())
        , work(std::move(task))
    {
        filled();
    }
    static QEvent::Type type()
    {
        // Registration happens once, so every such event carries the one type that handle
        // compares.
        static const auto registered = static_cast<QEvent::Type>(QEvent::registerEventType());
        return registered;
    }
    std::function<void()> work;
};

}  // namespace

bool WindowThread::isCurrent() const
{
    return QThread::currentThread() == m_window.thread();
}

void WindowThread::run(std::function<void()> work)
{
    // Running at once on the window's thread keeps it from posting to its own queue.
    if (isCurrent())
        work();
    else
        post(new WindowWorkEvent(std::move(work)));
}

bool WindowThread::ask(std::function<bool()> question)
{
    // Answering directly keeps the window's thread from blocking on an event only it can deliver.
    if (isCurrent())
        return question();
    // The promise is move-only; the shared pointer makes the lambda copyable, as std::function
    // requires.
    auto answer = std::make_shared<std::promise<bool>>();
    std::future<bool> answered = answer->get_future();
    post(new WindowWorkEvent([question = std::move(question), answer] { answer->set_value(question()); }));
    return answered.get();
}

void WindowThread::post(QEvent* event)
{
    // Qt takes ownership of a posted event and deletes it after delivery.
    QCoreApplication::postEvent(&m_window, event);
}

bool WindowThread::handle(QEvent* event)
{
    if (event->type() != WindowWorkEvent::type())
        return false;
    auto* work_event = static_cast<WindowWorkEvent*>(event);
    work_event->received();
    work_event->work();
    return true;
}
