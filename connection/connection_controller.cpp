/*
 * Runs the accelerator's connect and disconnect for the window. A click starts a worker thread
 * that chooses a server, logs in, checks the account and dials. Every change to the view goes to
 * the window's thread through m_windowThread, and every route change goes through m_routeQueue.
 * Status texts wait in m_statusQueue until statusTick shows them, and link states travel as posted
 * events that handleEvent passes to onLinkState. The dial library's events reach onDialEvent
 * through one global receiver. In the game edition, a GameWatch learns the game's servers once the
 * tunnel is up and routes them through its gateway.
 */
#include "connection/connection_controller.h"

#include "connection/dial_choice.h"
#include "connection/policy_routes.h"
#include "connection/tdial.h"
#include "core/edition.h"
#include "core/kzr_global_context.h"
#include "core/kzr_log.h"
#include "games/game_database.h"
#include "games/game_program.h"
#include "games/ul_game_thread.h"
#include "platform/ipv4.h"
#include "platform/route_table.h"
#include "platform/text.h"
#include "service/login_requests.h"
#include "service/proto_http.h"
#include "service/server_hosts.h"

#include <cstring>
#include <exception>
#include <thread>

namespace {

constexpr const char* kLogLabel = "quillon.ui_main";
constexpr const char* kStoppedText = "加速器已停止！上次用时：";
constexpr size_t kMaxGatewayText = 64;

// The controller whose onDialEvent receives the dial library's events. The
// library hands back only a 32-bit context, too small for a pointer.
std::atomic<ConnectionController*> g_dialEventReceiver = nullptr;

// The context is ignored; the event goes to whichever controller registered itself last, or
// nowhere once that one has been destroyed.
void dial_event_handler(uint32_t /*context*/, uint32_t event, void* data)
{
    if (ConnectionController* controller = g_dialEventReceiver.load())
        controller->onDialEvent(event, data);
}

bool is_game_edition()
{
    return active_edition() == Edition::game;
}

ConnectLook idle_look()
{
    return is_game_edition() ? ConnectLook::game_idle : ConnectLook::network_idle;
}

ConnectLook connected_look()
{
    return is_game_edition() ? ConnectLook::game_connected : ConnectLook::network_connected;
}

void show_look(ConnectionView& view, ConnectLook look)
{
    view.setConnectVisual(static_cast<int>(look));
}

// What a reply read through a C string can never be: tells "no reply" apart
// from a reply without a user message.
const std::string kNoReply(1, '\0');

bool send_hang_up_report(const HangUpReport& report, std::string& user_message)
{
    // The shared request object belongs to the window's thread; reports also
    // come from the worker, so each one goes out on a clone.
    Tproto_http* object = proto_http_clone(g_proto_http_obj_login);
    if (!object)
        return false;
    // The reply is written into user_message, so an unchanged kNoReply afterwards means nothing
    // came back.
    user_message = kNoReply;
    check_hangup_link_msg(*object, report.account, report.password, user_message, 0, report.clientVersion,
                          report.linkType, report.serverIp);
    const bool answered = user_message != kNoReply;
    proto_http_free(object);
    return answered;
}

bool select_game_routes(int32_t game_id, std::vector<std::string>& addresses)
{
    if (!g_db_query_game)
        return false;
    std::vector<Tgame_route> routes;
    // Addresses found are appended even when the query reports failure; the return value is only
    // the query's.
    const bool ran = db_game_select_gameRoute(*g_db_query_game, routes, game_id);
    for (const Tgame_route& route : routes)
        addresses.push_back(route.ip);
    return ran;
}

std::string chosen_game_program()
{
    const Tglobal_context& c = *g_context;
    // A custom game is looked up by its name, any other by its id.
    const std::string section = c.gameIsdefine ? custom_game_program_section(c.gameName) : game_program_section(c.gameId);
    return read_game_program(c.account, section);
}

// The addresses of loginurl.ini and the one in use (a host may carry its port).
std::vector<uint32_t> validation_server_addresses()
{
    std::vector<std::string> hosts;
    load_server_hosts(kLoginUrlFile, hosts);
    // The host in use is added after those from the file, so the same address may appear twice.
    if (g_proto_http_obj_login)
        hosts.push_back(g_proto_http_obj_login->host);
    std::vector<uint32_t> addresses;
    // A port after a colon is cut off before parsing, and hosts that are not dotted addresses are
    // skipped.
    for (const std::string& host : hosts)
        if (const auto address = platform::parse_ipv4(host.substr(0, host.find(':'))))
            addresses.push_back(*address);
    return addresses;
}

// The routes the program made through `gateway`: the game's, the tunnel's DNS
// host routes, the relay route when it is on.
std::vector<RoutedNetwork> program_routes_through(const std::string& gateway)
{
    const auto next_hop = platform::parse_ipv4(gateway);
    std::vector<platform::RouteRow> rows;
    // An unparsable gateway or a failed table read gives no routes at all.
    if (!next_hop || platform::route_table_read(rows) != 0)
        return {};
    std::vector<RoutedNetwork> routed;
    for (const platform::RouteRow& row : rows)
        if (row.protocol == platform::kProgramRouteProtocol && row.next_hop == *next_hop)
            routed.push_back({row.destination, row.mask});
    return routed;
}

bool cache_learned_address(const std::string& address, int32_t game_id)
{
    // False without a cache database as well as when the insert fails.
    return g_db_query_gamecache && db_game_insert_gameipcache(*g_db_query_gamecache, address, game_id);
}

}  // namespace

ConnectionServices ConnectionServices::real()
{
    // Wires each service to the program's own implementation; gameWatchPeriod is not set here and
    // keeps the value ConnectionServices gives it.
    ConnectionServices services;
    services.dialer = bind_dialer_exports();
    services.chooseServer = try_connect_server;
    services.vpnLogin = service_vpn_login;
    services.reportHangUp = send_hang_up_report;
    services.installDriver = [] { run_driver_installer(DriverAction::install); };
    services.selectGameRoutes = select_game_routes;
    services.pause = [](std::chrono::milliseconds time) { std::this_thread::sleep_for(time); };
    services.now = [] { return std::chrono::system_clock::now(); };
    services.gameProgram = chosen_game_program;
    services.programEndpoints = platform::program_remote_endpoints;
    services.validationServers = validation_server_addresses;
    services.tunnelRoutes = program_routes_through;
    services.cacheLearned = cache_learned_address;
    services.uploadLearned = start_ul_game_pass;
    return services;
}

// The server-choice rules' questions, asked on the window's thread.
class ConnectionController::ChoiceView : public ServerChoiceView {
public:
    explicit ChoiceView(ConnectionController& controller)
        : m_controller(controller) {}
    // The worker asking waits for the answer, because askOnWindowThread returns the view's reply.
    bool ask(const std::string& text) override { return m_controller.askOnWindowThread(text); }
    // The posted work outlives this view, so it holds the controller's view.
    void inform(const std::string& text) override
    {
        ConnectionView* view = &m_controller.m_view;
        m_controller.m_windowThread.run([view, text] { view->inform(text); });
    }
    void open_pay_page() override
    {
        ConnectionView* view = &m_controller.m_view;
        m_controller.m_windowThread.run([view] { view->open_pay_page(); });
    }

private:
    ConnectionController& m_controller;
};

// Without given routes, the controller makes its own PolicyRoutes over m_policy and m_routes
// refers to it; with given routes, m_policyRoutes stays empty.
ConnectionController::ConnectionController(ConnectionView& view, QObject& window, ConnectionServices services,
                                           ConnectionRoutes* routes)
    : m_view(view)
    , m_windowThread(window)
    , m_services(std::move(services))
    , m_policyRoutes(routes ? nullptr : std::make_unique<PolicyRoutes>(m_policy))
    , m_routes(routes ? *routes : *m_policyRoutes)
    , m_dialSequence(
          m_services.dialer, dial_event_handler, m_services.installDriver, m_services.pause,
          [this](const std::string& text, StatusKind kind) { m_statusQueue.post(text, kind); },
          [this](std::function<void()> change) { storeOnWindowThread(std::move(change)); })
{
    // Registered last, so events reach a fully built controller; a second controller takes over as
    // receiver.
    g_dialEventReceiver = this;
}

ConnectionController::ConnectionController(ConnectionView& view, ConnectionRoutes& routes, QObject& window,
                                           ConnectionServices services)
    : ConnectionController(view, window, std::move(services), &routes)
{
}

bool ConnectionController::PolicyHost::selectGameRoutes(int32_t gameId, std::vector<std::string>& addresses)
{
    const auto& select = m_controller.m_services.selectGameRoutes;
    // False when no route selection service was given.
    return select && select(gameId, addresses);
}

void ConnectionController::addRelayRoute()
{
    // Posted, so the caller does not wait for the relay route; changeRoutes runs instead, and
    // connect and disconnect go on only after their routes have changed.
    m_routeQueue.post([this] { m_policy.addGatewayModeRoute(); });
}

void ConnectionController::removeRelayRoute()
{
    m_routeQueue.post([this] { m_policy.deleteGatewayModeRoute(); });
}

void ConnectionController::changeRoutes(std::function<void()> change)
{
    m_routeQueue.run(std::move(change));
}

ConnectionController::~ConnectionController()
{
    // The game watch and the worker go first, since both call back into this controller. The
    // receiver is cleared only if it is still this controller, so a newer one keeps its events.
    stopGameWatch();
    m_dialThread.reset();
    ConnectionController* self = this;
    g_dialEventReceiver.compare_exchange_strong(self, nullptr);
    // What is still asked for may call back into the controller: applied
    // while every member is there.
    m_routeQueue.run([] {});
}

void ConnectionController::btnConnectClick()
{
    m_view.uncheckRelay();
    // In the game edition, a click without a chosen game only shows a message, judged by the label
    // still holding its prompt text.
    if (is_game_edition() && m_view.gameLabelText() == "请选择游戏") {
        m_view.message("还没有选择游戏，请先选择游戏再启动加速");
        return;
    }
    // One worker at a time, and the window never waits for one: a click that
    // comes before the button is seen disabled is not taken.
    if (workerRunning()) {
        log(kLogLabel, "btnConnectClick: the last click's work still runs");
        return;
    }
    // Disabled before the worker starts; idleLook, the OpenVPN branch of btn1Click or a dial event
    // enables it again.
    m_view.setConnectEnabled(false);
    // Cleared before the worker starts, so that a quick success is not undone.
    m_linkWatch = false;
    // The choice is taken at the click and handed to the worker by value.
    startWorker([this, choice = ChoiceSnapshot::take()] { btn1Click(choice); });
}

void ConnectionController::startWorker(std::function<void()> work)
{
    // The last worker has finished its work: joining it takes no time.
    m_dialThread.reset();
    m_dialThread = std::make_unique<Tdial>(std::move(work));
}

bool ConnectionController::workerRunning() const
{
    return m_dialThread && m_dialThread->running();
}

void ConnectionController::waitForWorker()
{
    if (m_dialThread)
        m_dialThread->wait();
}

void ConnectionController::btn1Click(const ChoiceSnapshot& choice)
{
    // Every choice is disabled at once, before the slow work; link-state events give the controls
    // back.
    m_windowThread.run([this] {
        show_look(m_view, ConnectLook::working);
        m_view.setConnectEnabled(false);
        m_view.setRelayEnabled(false);
        for (auto controls : {ConnectionControls::network_choices, ConnectionControls::game_choices,
                              ConnectionControls::edition_buttons, ConnectionControls::edition_switch_label})
            m_view.setControlsEnabled(controls, false);
    });
    try {
        // The same button toggles: while accelerating it disconnects, otherwise it connects.
        if (m_accelerating) {
            postLinkState(LinkState::clock_stopped);
            disconnect();
            m_accelerating = false;
            m_linkWatch = false;
        } else {
            // Only a connect result of 1 counts as accelerating; an exception below leaves
            // m_accelerating as it was.
            m_accelerating = connect(choice) == 1;
            if (m_accelerating) {
                refreshPanel();
                g_context->serverChanged = false;
                m_linkWatch = true;
            }
        }
    } catch (const std::exception& error) {
        log(kLogLabel, std::string("btn1Click: ") + error.what());
    }
    // Only the OpenVPN mode settles the look and the button here; for other modes, onDialEvent
    // does so when the library reports.
    if (g_context->dial == dial_value(DialMode::openvpn)) {
        if (m_accelerating)
            postLinkState(LinkState::connected);
        else
            postLinkState(LinkState::disconnected);
        m_windowThread.run([this] { m_view.setConnectEnabled(true); });
    }
}

int ConnectionController::connect(ChoiceSnapshot choice)
{
    Tglobal_context& c = *g_context;
    ChoiceView choice_view(*this);
    // A server is chosen only when the user has not changed it and no address is set. The choice
    // is then stored on the window thread even when choosing failed.
    if (!c.serverChanged && platform::trimmed(choice.servip).empty()) {
        const int chosen = m_services.chooseServer(choice_view, choice);
        storeOnWindowThread([choice] { apply_choice(choice); });
        if (chosen != 1) {
            postLinkState(LinkState::idle);
            return 0;
        }
    }
    // c.servip is copied now, so the route goes to the address in use at this point, before login
    // and dialing.
    changeRoutes([this, server = c.servip] { m_routes.addServerRoute(server); });

    // vpnLogin may replace this default text; whatever it holds is shown when login is refused.
    std::string message = "重新选择服务器！";
    if (!m_services.vpnLogin(message)) {
        m_windowThread.run([this, message] { m_view.inform(message); });
        endRefused();
        return 0;
    }
    if (!accountAdmitted())
        return 0;

    postStatus("正在启动加速...");
    m_traffic.start();
    // A dial result of 0 is success. With dialAuto, dialing starts from the automatic mode value
    // through dialWithFallback; otherwise only the chosen mode is dialed.
    const int result = c.dialAuto ? m_dialSequence.dialWithFallback(dial_value(DialMode::automatic))
                                  : m_dialSequence.dialChosenMode();
    if (c.dial == dial_value(DialMode::openvpn) && result == 0) {
        // The adapter outlives the connection; its counters count from here.
        m_traffic.start(getTunnelIp());
        changeRoutes([this] { m_routes.addOpenvpnRoutes(); });
        startGameWatch(getTunnelGateway());
    }
    // A failed dial shows its code, for example "err:5", and returns 0, so btn1Click keeps
    // m_accelerating false.
    if (result != 0) {
        postOutcome("服务器无响应，请选择其他服务器！err:" + std::to_string(result));
        m_windowThread.run([this] { m_view.showStatusIcon(0); });
        postLinkState(LinkState::idle);
        return 0;
    }
    return 1;
}

bool ConnectionController::accountAdmitted()
{
    const Tglobal_context& c = *g_context;
    // A paid user (userType not 0) whose account has expired is refused. A free user passes only
    // while bindUnvalide is not 0.
    if (c.expired && c.userType != 0) {
        offerPayment("该付费用户已经过期，请充值！");
        return false;
    }
    if (c.userType != 0 || c.bindUnvalide != 0)
        return true;
    offerPayment("免费用户试用到期，请充值！");
    return false;
}

void ConnectionController::offerPayment(const std::string& text)
{
    // The question waits for the user; the pay page opens only on yes, and the connect is ended
    // either way.
    if (askOnWindowThread(text))
        m_windowThread.run([this] { m_view.open_pay_page(); });
    endRefused();
}

void ConnectionController::endRefused()
{
    m_windowThread.run([this] { m_view.setConnectEnabled(true); });
    postLinkState(LinkState::idle);
}

void ConnectionController::disconnect()
{
    postStatus("正在断开连接...");
    // OpenVPN is hung up and reported to the service; other modes are only dialed down through the
    // sequence.
    if (g_context->dial == dial_value(DialMode::openvpn))
        hangUpAndReport();
    else
        m_dialSequence.dialDown();
    // The watch stops before the connection's routes go, and the upload of learned servers follows
    // their removal. The stopped message uses the last text durationTick stored.
    stopGameWatch();
    changeRoutes([this] { m_routes.removeConnectionRoutes(); });
    afterConnectionRoutesGone();
    postOutcome(kStoppedText + lastDuration());
}

void ConnectionController::startGameWatch(const std::string& gateway)
{
    // Only the game edition, with both services present and a chosen program, is watched.
    if (!is_game_edition() || !m_services.gameProgram || !m_services.programEndpoints)
        return;
    const std::string program = m_services.gameProgram();
    if (program.empty())
        return;
    const Tglobal_context& c = *g_context;
    // A server address that does not parse is given as 0.
    GameWatchPlan plan{program, platform::parse_ipv4(c.servip).value_or(0), {}, {}};
    if (m_services.validationServers)
        plan.validationServers = m_services.validationServers();
    if (m_services.tunnelRoutes)
        plan.routed = m_services.tunnelRoutes(gateway);
    // A custom game's servers are the user's own list, and the service knows
    // no id for them: they are routed, but not reported.
    const std::optional<int32_t> cachedGameId = c.gameIsdefine ? std::nullopt : std::optional<int32_t>(c.gameId);
    // The new watch is built before the old one stops, then stored under the lock, so watchingGame
    // sees the old watch, none, or the new one.
    auto watch = std::make_unique<GameWatch>(plan, endpointsShownToTheWindow(), [this, gateway, cachedGameId](uint32_t address) {
        learnGameServer(platform::dotted(address), gateway, cachedGameId);
    });
    stopGameWatch();
    log(kLogLabel, "watching the game's program " + program);
    watch->start(m_services.gameWatchPeriod);
    std::lock_guard lock(m_gameWatchMutex);
    m_gameWatch = std::move(watch);
}

// Each look's ends also go to the window, whose running-state panel measures
// the busiest of them; only a change is handed over.
GameWatch::EndpointSource ConnectionController::endpointsShownToTheWindow()
{
    // shown lives inside the closure and is compared after every read, so identical reads post
    // nothing; the read's status is returned unchanged.
    return [this, read = m_services.programEndpoints, shown = std::vector<platform::RemoteEndpoint>()](
               const std::string& program, std::vector<platform::RemoteEndpoint>& endpoints) mutable {
        const int status = read(program, endpoints);
        if (endpoints != shown) {
            shown = endpoints;
            m_windowThread.run([this, endpoints] { m_view.showGameEndpoints(endpoints); });
        }
        return status;
    };
}

void ConnectionController::stopGameWatch()
{
    std::unique_ptr<GameWatch> watch;
    {
        std::lock_guard lock(m_gameWatchMutex);
        watch = std::move(m_gameWatch);
    }
    // Joined outside the lock: a look in progress ends within moments, and
    // what it learned is asked of the route thread before the connection's
    // routes are taken away.
    watch.reset();
}

bool ConnectionController::watchingGame() const
{
    std::lock_guard lock(m_gameWatchMutex);
    return m_gameWatch != nullptr;
}

void ConnectionController::learnGameServer(const std::string& address, const std::string& gateway,
                                           std::optional<int32_t> cachedGameId)
{
    // Posted, so the watch's look does not wait for the route. Only games with an id are cached,
    // and a failed cache write is only logged.
    m_routeQueue.post([this, address, gateway] { m_routes.addLearnedRoute(address, gateway); });
    if (cachedGameId && m_services.cacheLearned && !m_services.cacheLearned(address, *cachedGameId))
        log(kLogLabel, "learned game server " + address + " not cached");
    postStatus("已学习游戏服务器 " + address);
}

void ConnectionController::afterConnectionRoutesGone()
{
    // After every disconnect of the game edition, not only one that learned
    // something: rows an earlier upload could not deliver get their next
    // chance, and an empty cache sends nothing.
    if (is_game_edition() && m_services.uploadLearned)
        m_services.uploadLearned();
}

void ConnectionController::hangUpAndReport()
{
    // Modes are grouped by dial_protocol. Any other protocol is not hung up here but is still
    // reported.
    switch (dial_protocol(g_context->dial)) {
    case DialMode::pptp:
    case DialMode::l2tp:
        m_dialSequence.dialDown();
        break;
    case DialMode::openvpn:
        if (g_context->modules.ovpn.hangup)
            g_context->modules.ovpn.hangup();
        break;
    default:
        break;
    }
    reportHangUp();
}

void ConnectionController::reportHangUp()
{
    // The reply's text is not shown for a hang-up the user asked for.
    std::string ignored;
    sendReport(1, ignored);
}

void ConnectionController::reportLinkLost()
{
    std::string user_message;
    // A lost link shows the service's text only when a reply came back.
    if (sendReport(2, user_message))
        postOutcome(user_message);
}

bool ConnectionController::sendReport(int clientVersion, std::string& userMessage)
{
    const Tglobal_context& c = *g_context;
    // clientVersion carries 1 for a hang-up and 2 for a lost link. A throwing service counts as no
    // reply.
    const HangUpReport report{c.account, c.password, c.servip, c.dial, clientVersion};
    try {
        return m_services.reportHangUp(report, userMessage);
    } catch (const std::exception& error) {
        log(kLogLabel, std::string("CheckHangUpLink: ") + error.what());
        return false;
    }
}

void ConnectionController::onDialEvent(uint32_t event, const void* data)
{
    switch (event) {
    case KZR_CONNECTED:
        postOutcome("加速器已经连接成功！");
        refreshPanel();
        g_context->serverChanged = false;
        m_windowThread.run([this] { m_view.setConnectEnabled(true); });
        postLinkState(LinkState::connected);
        break;
    case KZR_DISCONNECTED:
        // The tunnel address is cleared, then the watch stops and the routes go, in the same order
        // as disconnect, before the idle look is posted.
        setTunnelAddress({});
        stopGameWatch();
        changeRoutes([this] { m_routes.removeConnectionRoutes(); });
        afterConnectionRoutesGone();
        m_windowThread.run([this] { m_view.setConnectEnabled(true); });
        postLinkState(LinkState::idle);
        postOutcome(kStoppedText + lastDuration());
        m_accelerating = false;
        break;
    case KZR_UPDATE_SPEED:
        if (data) {
            // data points at two 32-bit rates, handed to onRates in that order.
            const auto* rates = static_cast<const uint32_t*>(data);
            const TrafficFigures figures = m_traffic.onRates(rates[0], rates[1]);
            m_windowThread.run([this, figures] { showTraffic(figures); });
        }
        break;
    case KZR_GATEWAY:
        if (data) {
            const auto* text = static_cast<const char*>(data);
            // At most 64 characters are read, so text without a terminating zero still ends.
            const std::string address(text, strnlen(text, kMaxGatewayText));
            setTunnelAddress(address);
            changeRoutes([this, address] { m_routes.addTunnelRoutes(address); });
            // Each gateway event starts a new watch, replacing any running one.
            startGameWatch(address);
        }
        break;
    case KZR_ERROR:
        stopGameWatch();
        postOutcome("拨号出现错误，请重新选择服务器节点！");
        m_windowThread.run([this] { m_view.setConnectEnabled(true); });
        // An error posts the disconnected state, so idleLook leaves the button to the call just
        // before and unchecks the relay.
        postLinkState(LinkState::disconnected);
        m_accelerating = false;
        break;
    default:
        break;
    }
}

void ConnectionController::postStatus(const std::string& text)
{
    m_statusQueue.post(text, StatusKind::progress);
}

void ConnectionController::postOutcome(const std::string& text)
{
    m_statusQueue.post(text, StatusKind::outcome);
}

std::string ConnectionController::getTunnelIp() const
{
    const Tmodules& modules = g_context->modules;
    const Tmodule_dial* module = nullptr;
    // Empty for modes other than PPTP, L2TP or OpenVPN, or when the module has no getDialIp.
    switch (dial_protocol(g_context->dial)) {
    case DialMode::pptp:
        module = &modules.pptp;
        break;
    case DialMode::l2tp:
        module = &modules.l2tp;
        break;
    case DialMode::openvpn:
        module = &modules.ovpn;
        break;
    default:
        return {};
    }
    std::string address;
    if (module->getDialIp)
        module->getDialIp(address);
    return address;
}

std::string ConnectionController::getTunnelGateway() const
{
    std::string gateway;
    const Tmodule_ovpn& ovpn = g_context->modules.ovpn;
    // Only OpenVPN is asked for its gateway this way; other modes deliver theirs through a
    // KZR_GATEWAY event.
    if (g_context->dial == dial_value(DialMode::openvpn) && ovpn.getGateway)
        ovpn.getGateway(gateway);
    return gateway;
}

std::string ConnectionController::tunnelAddress() const
{
    // m_tunnelAddress and m_lastDuration are shared between threads, and read or written only
    // under m_mutex.
    std::lock_guard lock(m_mutex);
    return m_tunnelAddress;
}

void ConnectionController::setTunnelAddress(const std::string& address)
{
    std::lock_guard lock(m_mutex);
    m_tunnelAddress = address;
}

std::string ConnectionController::lastDuration() const
{
    std::lock_guard lock(m_mutex);
    return m_lastDuration;
}

bool ConnectionController::handleEvent(QEvent* event)
{
    // Link-state events are answered here; every other event goes to the window-thread helper.
    if (event->type() == kLinkStateEvent) {
        const auto* link_state = static_cast<LinkStateEvent*>(event);
        link_state->received();
        onLinkState(link_state->state());
        return true;
    }
    return WindowThread::handle(event);
}

void ConnectionController::onLinkState(LinkState state)
{
    switch (state) {
    case LinkState::connected:
        m_view.setControlsEnabled(ConnectionControls::network_choices, false);
        m_view.setRelayEnabled(true);
        m_view.setTimerActive(ConnectionTimer::traffic, true);
        m_view.setTimerActive(ConnectionTimer::link_watch, true);
        m_view.saveSelection();
        show_look(m_view, connected_look());
        // The duration clock starts at the connected state, so durationTick counts from here.
        m_connectTime = m_services.now();
        m_view.setTimerActive(ConnectionTimer::duration, true);
        break;
    case LinkState::clock_stopped:
        m_view.setTimerActive(ConnectionTimer::duration, false);
        break;
    case LinkState::disconnected:
    case LinkState::idle:
        idleLook(state == LinkState::disconnected);
        break;
    case LinkState::unknown:
        break;
    }
}

void ConnectionController::idleLook(bool disconnected)
{
    // Disconnected differs from idle by leaving the connect button alone, unchecking the relay and
    // resetting the edition switch text.
    if (!disconnected)
        m_view.setConnectEnabled(true);
    m_view.setRelayEnabled(false);
    if (disconnected)
        m_view.uncheckRelay();
    for (auto controls : {ConnectionControls::network_choices, ConnectionControls::game_choices,
                          ConnectionControls::edition_switch_label})
        m_view.setControlsEnabled(controls, true);
    m_view.setTimerActive(ConnectionTimer::duration, false);
    show_look(m_view, idle_look());
    m_view.enableOtherEditionButton();
    if (disconnected)
        m_view.setEditionSwitchText(is_game_edition() ? "切换到网络加速器" : "切换到网游加速器");
}

void ConnectionController::statusTick()
{
    // One queued text is shown per tick.
    if (const auto text = m_statusQueue.take())
        m_view.showStatus(*text);
}

void ConnectionController::durationTick()
{
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(m_services.now() - m_connectTime);
    const std::string text = duration_text(elapsed.count());
    {
        std::lock_guard lock(m_mutex);
        // Stored for the stopped message, which disconnect and onDialEvent read through
        // lastDuration.
        m_lastDuration = text;
    }
    m_view.showStatus("您已经连接上了: " + text);
}

void ConnectionController::linkWatchTick()
{
    // While a worker runs, the dial mode is its own (and the connect's worker
    // may still be on its way out): the next tick looks again.
    if (workerRunning() || g_context->dial != dial_value(DialMode::openvpn) || !m_linkWatch)
        return;
    const std::string address = getTunnelIp();
    // A non-blank tunnel address means the link is still up.
    if (!platform::trimmed(address).empty())
        return;
    // Timers and the button stop before the worker starts, so no further tick begins a second end.
    m_linkWatch = false;
    m_view.setTimerActive(ConnectionTimer::link_watch, false);
    m_view.setTimerActive(ConnectionTimer::duration, false);
    m_view.setConnectEnabled(false);
    m_accelerating = false;
    startWorker([this] { endLostLink(); });
}

void ConnectionController::endLostLink()
{
    // The client would go on trying the lost node, and the library refuses a
    // new dial while it runs: it is ended before the window shows idle.
    const Tmodule_ovpn& ovpn = g_context->modules.ovpn;
    if (ovpn.hangup)
        ovpn.hangup();
    stopGameWatch();
    changeRoutes([this] { m_routes.removeConnectionRoutes(); });
    afterConnectionRoutesGone();
    m_windowThread.run([this] { lostLinkLook(); });
    // The report comes last, after the window has been asked to show idle.
    reportLinkLost();
}

void ConnectionController::lostLinkLook()
{
    m_view.setControlsEnabled(ConnectionControls::network_choices, true);
    m_view.setRelayEnabled(false);
    m_view.uncheckRelay();
    show_look(m_view, idle_look());
    m_view.setConnectEnabled(true);
}

void ConnectionController::trafficTick()
{
    // While a worker runs, the dial mode is its own.
    if (workerRunning() || g_context->dial != dial_value(DialMode::openvpn))
        return;
    showTraffic(m_traffic.onTimer(getTunnelIp()));
}

void ConnectionController::showTraffic(const TrafficFigures& figures)
{
    const std::string text = figures.text();
    m_view.showTraffic(text);
    // The balloon appears only while m_showTrafficHint is set.
    if (m_showTrafficHint)
        m_view.showTrafficBalloon(TrafficMonitor::kBalloonTitle, text, TrafficMonitor::kBalloonTimeoutMs);
}

void ConnectionController::refreshPanel()
{
    m_windowThread.run([this] {
        // Runs on the window thread before the panel is redrawn, so the panel shows the stored
        // mode.
        apply_stored_dial_mode();
        m_view.refreshPanel();
    });
}

void ConnectionController::storeOnWindowThread(std::function<void()> change)
{
    // Waits until the change is made; the answer is always true and is not used.
    m_windowThread.ask([change = std::move(change)] {
        change();
        return true;
    });
}

bool ConnectionController::askOnWindowThread(const std::string& text)
{
    ConnectionView* view = &m_view;
    return m_windowThread.ask([view, text] { return view->ask(text); });
}

void ConnectionController::postLinkState(LinkState state)
{
    m_windowThread.post(new LinkStateEvent(state));
}

void apply_stored_dial_mode()
{
    Tglobal_context& c = *g_context;
    // Values outside 1 to the last L2TP repair mode leave the context unchanged; inside that
    // range, the stored mode replaces automatic dialing.
    if (c.dial < 1 || c.dial > dial_value(DialMode::l2tp_repair_4))
        return;
    c.dialAuto = false;
    c.dialname = dial_mode_name(c.dial);
}

std::string duration_text(int64_t seconds)
{
    // Zero parts are left out, but seconds always show. For example, 90061 gives "1天1小时1分钟1秒",
    // 3600 gives "1小时0秒" and 59 gives "59秒".
    const int64_t days = seconds / 86400;
    const int64_t hours = seconds % 86400 / 3600;
    const int64_t minutes = seconds % 3600 / 60;
    std::string text;
    if (days > 0)
        text += std::to_string(days) + "天";
    if (hours > 0)
        text += std::to_string(hours) + "小时";
    if (minutes > 0)
        text += std::to_string(minutes) + "分钟";
    return text + std::to_string(seconds % 60) + "秒";
}
