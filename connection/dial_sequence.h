// The dial of one connect, on the dial worker: the current mode, the repairs
// of PPTP and L2TP after errors 633, 678 and 756, the fallbacks to the other
// modes and the OpenVPN driver check. The stored mode `dial` follows each
// attempt, as the dial modules read it; the steps go to the status line. The
// worker never writes the context: the mode of each attempt and the driver
// check's outcome are stored on the window's thread, and the worker goes on
// once they are.
#pragma once

#include "connection/kzr_dialer_exports.h"
#include "connection/status_queue.h"
#include "core/dial_mode.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

// The dial library's exports, bound by name; each is nullptr while unbound,
// and a PPTP or L2TP dial then fails instead of calling it.
struct DialerExports {
    decltype(&set_dial_callback) setDialCallback = nullptr;
    decltype(&dial_up) dialUp = nullptr;
    decltype(&dial_down) dialDown = nullptr;
};
DialerExports bind_dialer_exports();

class DialSequence {
public:
    using StatusPoster = std::function<void(const std::string& text, StatusKind kind)>;
    // Runs a change of the context on the window's thread and returns once it is done.
    using ContextStore = std::function<void(std::function<void()> change)>;

    // `eventHandler` is registered with the dial library before each PPTP or L2TP dial.
    DialSequence(DialerExports dialer, kzr_dial_callback eventHandler, std::function<void()> installDriver,
                 std::function<void(std::chrono::milliseconds)> pause, StatusPoster status, ContextStore store);

    // One dial with the current `dial`; 0 on success, else an error code.
    int dialCurrentMode();
    // 633, 678 and 756 run repairDial and give its result; others are returned.
    int reDialError(int error);
    int repairDial();
    // The other modes after `startMode` failed; 0 runs the automatic sequence.
    int dialWithFallback(int32_t startMode);
    // The mode the user chose, then the fallbacks; 0 or the chosen mode's
    // own error, the chosen mode stored again.
    int dialChosenMode();
    // The dial library's hang-up.
    void dialDown();

private:
    int dialLibrary(int32_t protocol);
    bool tryMode(DialMode mode, int& last);
    bool openvpnReady();
    void progress(const std::string& text);
    void outcome(const std::string& text);
    void storeMode(int32_t dial);

    DialerExports m_dialer;
    kzr_dial_callback m_eventHandler;
    std::function<void()> m_installDriver;
    std::function<void(std::chrono::milliseconds)> m_pause;
    StatusPoster m_status;
    ContextStore m_store;
};
