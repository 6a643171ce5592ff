// The window's link-state message, posted to the window object. Its two
// numbers are the message's own; everything else speaks of the LinkState.
#pragma once

#include "connection/handed_over_event.h"

inline constexpr QEvent::Type kLinkStateEvent = static_cast<QEvent::Type>(0x506);

enum class LinkState {
    connected,      // (1, 1)
    clock_stopped,  // (1, 2)
    disconnected,   // (2, 2)
    idle,           // (2, 3): after a failure or a link-down event
    unknown,        // any other pair
};

class LinkStateEvent : public HandedOverEvent {
public:
    LinkStateEvent(int w, int l)
        : HandedOverEvent(kLinkStateEvent)
        , wParam(w)
        , lParam(l)
    {
        filled();
    }
    explicit LinkStateEvent(LinkState state)
        : LinkStateEvent(state == LinkState::connected || state == LinkState::clock_stopped ? 1 : 2,
                         state == LinkState::connected  ? 1
                             : state == LinkState::idle ? 3
                                                        : 2)
    {
    }
    LinkState state() const
    {
        if (wParam == 1 && (lParam == 1 || lParam == 2))
            return lParam == 1 ? LinkState::connected : LinkState::clock_stopped;
        if (wParam == 2 && (lParam == 2 || lParam == 3))
            return lParam == 2 ? LinkState::disconnected : LinkState::idle;
        return LinkState::unknown;
    }
    const int wParam;
    const int lParam;
};
