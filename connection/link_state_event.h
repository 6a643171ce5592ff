// The window's link-state message, posted to the window object: (1, 1)
// connected, (1, 2) stop the clock, (2, 2) disconnected, (2, 3) idle after a
// failure or a link-down event.
#pragma once

#include <QEvent>

inline constexpr QEvent::Type kLinkStateEvent = static_cast<QEvent::Type>(0x506);

class LinkStateEvent : public QEvent {
public:
    LinkStateEvent(int w, int l)
        : QEvent(kLinkStateEvent)
        , wParam(w)
        , lParam(l) {}
    const int wParam;
    const int lParam;
};
