// How the connection controller changes the main window. The controller calls
// these only on the window's thread: work done on the dial worker or on the
// dial library's threads reaches the window as posted events first.
#pragma once

#include "platform/socket_diag.h"
#include "servers/server_choice.h"

#include <string>
#include <vector>

// The window's timers that the controller starts and stops. Each one, while
// running, calls the controller's matching tick once a second.
enum class ConnectionTimer {
    duration,    // durationTick
    link_watch,  // linkWatchTick
    traffic,     // trafficTick
};

// Groups of controls that are enabled and disabled together.
enum class ConnectionControls {
    network_choices,       // line, node and dial-mode labels of the network panel
    game_choices,          // line, node, dial-mode and game labels of the game panel
    edition_buttons,       // both edition buttons
    edition_switch_label,  // the label that switches the edition
};

// The looks of the connect button and its panel, by their codes.
enum class ConnectLook {
    network_idle = 0,
    working = 1,
    network_connected = 2,
    network_idle_quiet = 3,
    game_idle_quiet = 4,
    game_connected = 5,
    game_idle = 6,
};

// ask (Yes/No, caption "提示"), inform (OK, information icon, caption "提示")
// and open_pay_page come from the server-choice rules, which the controller
// runs before a dial.
class ConnectionView : public ServerChoiceView {
public:
    // The pictures of the connect button and its panel: a ConnectLook's code.
    virtual void setConnectVisual(int code) = 0;
    virtual void setConnectEnabled(bool enabled) = 0;
    // The "服务器中转" check box.
    virtual void setRelayEnabled(bool enabled) = 0;
    virtual void uncheckRelay() = 0;
    virtual void setControlsEnabled(ConnectionControls controls, bool enabled) = 0;
    // Enables the button that switches to the other edition than the active one.
    virtual void enableOtherEditionButton() = 0;
    virtual void setEditionSwitchText(const std::string& text) = 0;
    // What the game label reads ("请选择游戏" while no game is chosen).
    virtual std::string gameLabelText() = 0;
    // The choices of the active edition's panel, shown again from the context
    // (the controller has fixed the dial choice with apply_stored_dial_mode).
    virtual void refreshPanel() = 0;
    // The current selection into the edition's profile, then the user file saved.
    virtual void saveSelection() = 0;

    virtual void showStatus(const std::string& text) = 0;
    // Icon `index` of the window's message-icon list beside the status line.
    virtual void showStatusIcon(int index) = 0;
    // A plain message box (no caption, no icon).
    virtual void message(const std::string& text) = 0;
    virtual void showTraffic(const std::string& text) = 0;
    // A tray balloon with an information icon, shown for `timeout_ms`.
    virtual void showTrafficBalloon(const std::string& title, const std::string& text, int timeout_ms) = 0;

    virtual void setTimerActive(ConnectionTimer timer, bool active) = 0;

    // The remote ends of the game's program, one entry per socket, whenever
    // the watch of its connections finds them changed.
    virtual void showGameEndpoints(const std::vector<platform::RemoteEndpoint>& endpoints) = 0;
};
