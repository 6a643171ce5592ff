// A connection controller over fakes: a view that records what it is told, a
// window object that forwards posted events, recorded routes and services,
// and dial modules and a dial library whose results each test scripts.
#pragma once

#include "connection/connection_controller.h"
#include "core/context_fixture.h"

#include <QObject>

#include <functional>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

class RecordingView : public ConnectionView {
public:
    bool ask(const std::string& text) override;
    void inform(const std::string& text) override;
    void open_pay_page() override;
    void setConnectVisual(int code) override;
    void setConnectEnabled(bool enabled) override;
    void setRelayEnabled(bool enabled) override;
    void uncheckRelay() override;
    void setControlsEnabled(ConnectionControls controls, bool enabled) override;
    void enableOtherEditionButton() override;
    void setEditionSwitchText(const std::string& text) override;
    std::string gameLabelText() override;
    void refreshPanel() override;
    void saveSelection() override;
    void showStatus(const std::string& text) override;
    void showStatusIcon(int index) override;
    void message(const std::string& text) override;
    void showTraffic(const std::string& text) override;
    void showTrafficBalloon(const std::string& title, const std::string& text, int timeout_ms) override;
    void setTimerActive(ConnectionTimer timer, bool active) override;
    void showGameEndpoints(const std::vector<platform::RemoteEndpoint>& endpoints) override;

    bool answerYes = false;
    std::string gameLabel = "请选择游戏";
    // Every call as one line, e.g. "visual 2", "connect on", "timer duration on".
    std::vector<std::string> calls;
    std::vector<std::string> statuses;
    std::vector<std::string> boxes;  // "ask|text", "inform|text", "message|text"
    std::string traffic;
    // What each showGameEndpoints brought, in order (kept apart from `calls`:
    // it comes whenever the game's connections change).
    std::vector<std::vector<platform::RemoteEndpoint>> gameEndpoints;
    int payPages = 0;
    int panelRefreshes = 0;
    int connectVisual = -1;
    bool connectEnabled = true;
    // Set when any call came on another thread than the one that made the view.
    bool calledOffThread = false;

private:
    void record(std::string call);
    std::thread::id m_thread = std::this_thread::get_id();
};

class RecordingRoutes : public ConnectionRoutes {
public:
    void addServerRoute(const std::string& serverIp) override { record("server " + serverIp); }
    void addOpenvpnRoutes() override { record("openvpn"); }
    void addTunnelRoutes(const std::string& address) override { record("tunnel " + address); }
    void addLearnedRoute(const std::string& address, const std::string& gateway) override
    {
        record("learned " + address + " " + gateway);
    }
    void removeConnectionRoutes() override { record("remove"); }
    std::vector<std::string> calls;
    // The threads the changes came on.
    std::set<std::thread::id> threads;

private:
    void record(std::string call)
    {
        calls.push_back(std::move(call));
        threads.insert(std::this_thread::get_id());
    }
};

class ControllerTest;

// Forwards posted events to the controller, as the main window does.
class EventWindow : public QObject {
public:
    bool event(QEvent* event) override;
    ConnectionController* controller = nullptr;
    std::vector<std::pair<int, int>> linkStates;
};

// What the fake dial modules and the fake dial library do and saw.
struct DialScript {
    // The result of a dial by the value of `dial` at the time of the call;
    // modes not listed fail with 691 (not repaired).
    std::map<int32_t, int> results;
    std::vector<int32_t> dialled;          // `dial` at each dial
    std::vector<std::string> dialUpTexts;  // "protocol|user|password|server" of dial_up
    std::vector<std::string> ovpnDials;    // "user|password|server|port"
    kzr_dial_callback callback = nullptr;
    int dialDowns = 0;
    int ovpnHangups = 0;
    std::string ovpnAddress;
    std::string ovpnGateway;
    int ovpnInitResult = 0;
    int ovpnInits = 0;
    // Counters of the OpenVPN adapter; getTraffic fails while `adapterUp` is false.
    bool adapterUp = false;
    uint32_t adapterReceived = 0;
    uint32_t adapterSent = 0;
    std::string trafficAddress;
    // Run inside the OpenVPN module's dial and hang-up, on the caller's thread.
    std::function<void()> inOvpnDial;
    std::function<void()> inOvpnHangup;
};

class ControllerTest : public ContextTest {
public:
    // One tick of the window's status timer.
    void tickStatus();
    static DialScript* script;

protected:
    void SetUp() override;
    void TearDown() override;

    // The module statuses (1 = usable) and fake entries of the three dial modules.
    void setModuleStatuses(int pptp, int l2tp, int ovpn);
    // Delivers the posted events, then the status texts one tick at a time.
    void pump();
    // The status line's texts shown so far, after a pump.
    const std::vector<std::string>& statuses();
    // A logged-in paid account with a chosen node and a fixed dial mode.
    void chooseFixedMode(DialMode mode);
    // Runs the toggle on the test's thread and delivers what it posted.
    void click();
    // A fresh context and no records, for the next case of a table.
    void resetRecords();

    RecordingView view;
    RecordingRoutes routes;
    EventWindow window;
    int chooseServerResult = 0;
    int chooseServerCalls = 0;
    bool vpnLoginAnswer = true;
    std::string vpnLoginReply;  // the service's message, when it answers
    std::vector<HangUpReport> reports;
    bool reportAnswered = true;
    std::string reportUserMessage;
    int driverInstalls = 0;
    std::vector<int64_t> pauses;
    std::chrono::system_clock::time_point now{std::chrono::hours(24 * 365 * 50)};
    DialScript dialScript;
    std::unique_ptr<ConnectionController> controller;

    ConnectionServices fakeServices();
};
