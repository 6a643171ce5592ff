// The connection controller: turns the accelerator on and off. A click on the
// connect button starts a worker that connects (node, host route, VPN login,
// account checks, dial with repairs and fallbacks) or disconnects; the dial
// library's events and the window's timers drive the rest. Nothing here
// touches a widget: the window implements ConnectionView, forwards its posted
// events to handleEvent and its timers to the ticks.
//
// Threads. The worker and the dial library's threads never call the view:
// they queue status texts (StatusQueue) and post events to the window object,
// and the window's thread turns those into view calls, among them the
// link-state message (LinkStateEvent). The window's thread never waits for a
// worker. Nor does a worker write the global context: it chooses the node on
// a snapshot taken at the click, and what it decides is stored on the
// window's thread while it waits. Routes change on the program's route thread (RouteQueue), whoever
// asks.
// The controller hosts the route policy.
#pragma once

#include "connection/connection_routes.h"
#include "connection/connection_view.h"
#include "connection/dial_sequence.h"
#include "connection/game_watch.h"
#include "connection/kzr_dialer_exports.h"
#include "connection/link_state_event.h"
#include "connection/route_queue.h"
#include "connection/status_queue.h"
#include "connection/traffic_monitor.h"
#include "connection/window_thread.h"
#include "core/dial_mode.h"
#include "routes/route_policy.h"

#include <QObject>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class Tdial;

// One CheckHangUpLink request: the account, password and node of the
// connection, the dial mode as link type and the client version (1 after a
// hang-up, 2 after a lost link).
struct HangUpReport {
    std::string account;
    std::string password;
    std::string serverIp;
    int32_t linkType = 0;
    int clientVersion = 1;
};

// What the controller asks of the rest of the program: real() gives the real
// operations; tests put fakes in their place.
struct ConnectionServices {
    DialerExports dialer;
    // The server window's rules, on the snapshot: 1 when a node is chosen and may be dialled.
    std::function<int(ServerChoiceView&, ChoiceSnapshot&)> chooseServer;
    // The VPN login; false when refused or unanswered, `message` then says why.
    std::function<bool(std::string& message)> vpnLogin;
    // Sends the report; true with `userMessage` set when a reply arrived.
    std::function<bool(const HangUpReport& report, std::string& userMessage)> reportHangUp;
    // Runs the adapter driver's installer and waits for it (at most 30 s).
    std::function<void()> installDriver;
    // The server addresses the game database holds for a game, empty ones
    // included; false when the query failed.
    std::function<bool(int32_t gameId, std::vector<std::string>& addresses)> selectGameRoutes;
    std::function<void(std::chrono::milliseconds)> pause;
    std::function<std::chrono::system_clock::time_point()> now;

    // Following the game's own program (game edition, while connected).
    // The chosen game's program, empty when none is set.
    std::function<std::string()> gameProgram;
    GameWatch::EndpointSource programEndpoints;
    // The validation servers' addresses, kept out of the tunnel.
    std::function<std::vector<uint32_t>()> validationServers;
    // The program's routes through `gateway` (see ConnectionRoutes::addLearnedRoute).
    std::function<std::vector<RoutedNetwork>(const std::string& gateway)> tunnelRoutes;
    // Keeps a learned address of a game of the game database for the upload.
    std::function<bool(const std::string& address, int32_t gameId)> cacheLearned;
    // After a disconnect: one upload pass of the cache (TULGameThread).
    std::function<void()> uploadLearned;
    std::chrono::milliseconds gameWatchPeriod{1000};

    // Every member bound to the real operation.
    static ConnectionServices real();
};

class ConnectionController {
public:
    // `window` receives the posted events; it must live on the thread that
    // runs the view and forward them to handleEvent. The connection's routes
    // come from the controller's own route policy unless `routes` is given.
    ConnectionController(ConnectionView& view, QObject& window,
                         ConnectionServices services = ConnectionServices::real(), ConnectionRoutes* routes = nullptr);
    ConnectionController(ConnectionView& view, ConnectionRoutes& routes, QObject& window,
                         ConnectionServices services = ConnectionServices::real());
    ~ConnectionController();
    ConnectionController(const ConnectionController&) = delete;
    ConnectionController& operator=(const ConnectionController&) = delete;

    // The connect button: starts a worker that runs btn1Click on the node
    // choice as it is now (or, in the game edition without a chosen game, says
    // so and starts nothing).
    void btnConnectClick();
    // The toggle: connects when off, disconnects when on. Runs on the worker,
    // or on the window's thread when the window closes while connected.
    void btn1Click(const ChoiceSnapshot& choice = ChoiceSnapshot::take());
    // 1 when a tunnel is up (OpenVPN) or a dial was started (PPTP, L2TP); else
    // 0. A node is chosen on `choice` when none is, and the choice is stored on
    // the window's thread before the connect goes on.
    int connect(ChoiceSnapshot choice = ChoiceSnapshot::take());
    void disconnect();

    // The dial, its repairs and fallbacks.
    DialSequence& dialSequence() { return m_dialSequence; }

    void hangUpAndReport();
    void reportHangUp();
    void reportLinkLost();

    // The dial library's handler; runs on the library's threads.
    void onDialEvent(uint32_t event, const void* data);

    // Queues a status text from any thread: a step on the way, or what a
    // connect or disconnect came to (never lost to a full queue).
    void postStatus(const std::string& text);
    void postOutcome(const std::string& text);

    // The tunnel's local address from the dial module of the current mode
    // (empty in the automatic mode), and the gateway in OpenVPN mode (else empty).
    std::string getTunnelIp() const;
    std::string getTunnelGateway() const;
    // The address of the last gateway event; empty once the link went down.
    std::string tunnelAddress() const;

    // The window's posted events; true when the event was the controller's.
    bool handleEvent(QEvent* event);
    // Timer ticks, on the window's thread.
    void statusTick();
    void durationTick();
    void linkWatchTick();
    void trafficTick();

    // Whether the game's program is being watched.
    bool watchingGame() const;

    // The server relay: the default route through the tunnel, added or
    // removed (asked for; the route thread applies it).
    void addRelayRoute();
    void removeRelayRoute();

    // The tray's "显示流量": every traffic update also as a balloon.
    void setShowTrafficHint(bool show) { m_showTrafficHint = show; }
    bool showTrafficHint() const { return m_showTrafficHint; }

    bool accelerating() const { return m_accelerating; }
    // Status texts not yet shown.
    size_t statusesWaiting() const { return m_statusQueue.waiting(); }
    bool linkWatch() const { return m_linkWatch; }
    std::string lastDuration() const;
    // Whether the last worker (a click's, or the ending of a lost link) still
    // runs, and waiting for it to end (never on the window's thread while the
    // worker may ask a question there).
    bool workerRunning() const;
    void waitForWorker();

private:
    class ChoiceView;
    // What the route policy asks of the connection.
    class PolicyHost : public Troute_policy_host {
    public:
        explicit PolicyHost(ConnectionController& controller)
            : m_controller(controller) {}
        std::string getTunnelIp() override { return m_controller.getTunnelIp(); }
        std::string getTunnelGateway() override { return m_controller.getTunnelGateway(); }
        std::string tunnelAddress() override { return m_controller.tunnelAddress(); }
        bool selectGameRoutes(int32_t gameId, std::vector<std::string>& addresses) override;

    private:
        ConnectionController& m_controller;
    };

    bool accountAdmitted();
    void offerPayment(const std::string& text);
    void endRefused();
    bool sendReport(int clientVersion, std::string& userMessage);
    void setTunnelAddress(const std::string& address);
    void onLinkState(LinkState state);
    void idleLook(bool disconnected);
    void showTraffic(const TrafficFigures& figures);
    void refreshPanel();
    // The OpenVPN link was lost: the client ended, the routes taken out, the
    // idle look, the report (on a worker).
    void endLostLink();
    void lostLinkLook();
    // The game's program watched once the routes through `gateway` are in;
    // the watch ends before the connection's routes go.
    void startGameWatch(const std::string& gateway);
    void stopGameWatch();
    GameWatch::EndpointSource endpointsShownToTheWindow();
    void learnGameServer(const std::string& address, const std::string& gateway, std::optional<int32_t> cachedGameId);
    // The connection's routes are gone: in the game edition the cache's upload follows.
    void afterConnectionRoutesGone();
    // Applies a change of the connection's routes on the route thread and
    // waits for it: the window's thread asks only at the close, to disconnect.
    void changeRoutes(std::function<void()> change);
    // The worker of the last piece of work must have ended.
    void startWorker(std::function<void()> work);

    // Runs `change` of the context on the window's thread; a worker waits
    // until it is done, so what it reads next is what the window stored.
    void storeOnWindowThread(std::function<void()> change);
    // The view's Yes/No question, waiting for the answer on other threads.
    bool askOnWindowThread(const std::string& text);
    void postLinkState(LinkState state);

    ConnectionView& m_view;
    WindowThread m_windowThread;
    ConnectionServices m_services;
    PolicyHost m_policyHost{*this};
    Troute_policy m_policy{m_policyHost};
    std::unique_ptr<ConnectionRoutes> m_policyRoutes;
    ConnectionRoutes& m_routes;
    // The program's route thread, shared with the start-up and the end.
    RouteQueue& m_routeQueue = program_route_queue();
    StatusQueue m_statusQueue;
    DialSequence m_dialSequence;
    TrafficMonitor m_traffic;
    std::unique_ptr<Tdial> m_dialThread;
    mutable std::mutex m_gameWatchMutex;  // guards the pointer; the watch is stopped outside it
    std::unique_ptr<GameWatch> m_gameWatch;

    std::atomic<bool> m_accelerating = false;
    std::atomic<bool> m_linkWatch = false;
    std::atomic<bool> m_showTrafficHint = false;
    mutable std::mutex m_mutex;  // guards the texts below
    std::string m_tunnelAddress;
    std::string m_lastDuration;
    std::chrono::system_clock::time_point m_connectTime;
};

// The stored dial mode made the current choice, as the panels show it: a
// mode 1 to 11 turns the automatic choice off and names the mode.
void apply_stored_dial_mode();

// The connected time: "1天", "1小时", "1分钟" parts when above 0, then always the seconds ("59秒").
std::string duration_text(int64_t seconds);
