// The window's link-state message, posted to the window object: (1, 1)
// connected, (1, 2) stop the clock, (2, 2) disconnected, (2, 3) idle after a
// failure or a link-down event.
#pragma once

#include "connection/handed_over_event.h"

inline constexpr QEvent::Type kLinkStateEvent = static_cast<QEvent::Type>(0x506);

class LinkStateEvent : public HandedOverEvent {
public:
    LinkStateEvent(int w, int l)
        : HandedOverEvent(kLinkStateEvent)
        , wParam(w)
        , lParam(l)
    {
        filled();
    }
    const int wParam;
    const int lParam;
};
