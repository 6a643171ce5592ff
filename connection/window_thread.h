// The way from any thread to the window's thread: work runs there at once
// when already there, else it is posted to the window object, whose event
// handler hands it back through handle(). Nothing here waits on the window's
// thread.
#pragma once

#include <QObject>

#include <functional>

class QEvent;

class WindowThread {
public:
    explicit WindowThread(QObject& window)
        : m_window(window) {}

    bool isCurrent() const;
    // Runs `work` on the window's thread: now when already there, else posted.
    void run(std::function<void()> work);
    // The answer of `question` run on the window's thread; other threads wait
    // for it (the window's thread never waits for them).
    bool ask(std::function<bool()> question);
    // Posts an event to the window object.
    void post(QEvent* event);
    // True when `event` was work posted by run or ask, which has now run.
    static bool handle(QEvent* event);

private:
    QObject& m_window;
};
