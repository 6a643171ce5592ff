// The private messages the windows exchange, as Qt events with the same
// numbers. Posting is safe from any thread; the receiver handles the event on
// its own thread.
#pragma once

#include <QEvent>

#include <cstdint>

class QObject;

enum WindowMessageId : int {
    kMsgRefreshSelection = 1280,  // to the main window: wParam 3 = refresh the selection labels
    kMsgLoginResult = 1283,       // the login window to itself: wParam 3, lParam = login result
    kMsgLinkState = 1286,         // to the main window: wParam 1 = link up, 2 = down; lParam = step
};

class WindowMessage : public QEvent {
public:
    WindowMessage(WindowMessageId id, intptr_t wparam, intptr_t lparam);

    WindowMessageId id() const { return static_cast<WindowMessageId>(type()); }
    intptr_t wparam() const { return m_wparam; }
    intptr_t lparam() const { return m_lparam; }

private:
    intptr_t m_wparam;
    intptr_t m_lparam;
};

void post_window_message(QObject* receiver, WindowMessageId id, intptr_t wparam, intptr_t lparam);

// The main window receives the messages of the choice windows; until it
// exists, they go nowhere.
void set_main_window(QObject* window);
void post_to_main_window(WindowMessageId id, intptr_t wparam, intptr_t lparam);
