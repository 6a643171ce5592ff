/*
 * Provides the fakes behind ControllerTest. Free functions stand in for the dial library and the
 * dial modules, reading results from and recording calls into the static ControllerTest::script,
 * and RecordingView turns each view call into one line of text. SetUp points script and g_test at
 * the running test before the controller is built, and TearDown clears them after a last pump, so
 * the fakes work only between the two. pump delivers posted Qt events and then runs status ticks,
 * which is how the controller's asynchronous work becomes visible to assertions.
 */
#include "controller_fixture.h"

#include <QCoreApplication>

namespace {

// The leading space makes "connect" + on_off(true) read "connect on".
std::string on_off(bool on)
{
    return on ? " on" : " off";
}

const char* controls_name(ConnectionControls controls)
{
    switch (controls) {
    case ConnectionControls::network_choices:
        return "network";
    case ConnectionControls::game_choices:
        return "game";
    case ConnectionControls::edition_buttons:
        return "edition buttons";
    case ConnectionControls::edition_switch_label:
        return "edition label";
    }
    // Reached only for a value outside the listed enumerators.
    return "?";
}

const char* timer_name(ConnectionTimer timer)
{
    switch (timer) {
    case ConnectionTimer::duration:
        return "duration";
    case ConnectionTimer::link_watch:
        return "link watch";
    case ConnectionTimer::traffic:
        return "traffic";
    }
    return "?";
}

// Set in SetUp; status_timer_ticks reads both to decide whether it may tick.
ControllerTest* g_test = nullptr;
std::thread::id g_test_thread;

// The window's status timer ticks while a dial takes its time.
void status_timer_ticks()
{
    // Ticks only on the test's thread while a test is set up, so a dial running on a worker thread
    // never calls statusTick.
    if (std::this_thread::get_id() != g_test_thread || !g_test)
        return;
    // As many ticks as pump runs.
    for (size_t tick = 0; tick < StatusQueue::kMostWaiting; ++tick)
        g_test->tickStatus();
}

int scripted_result()
{
    // Keyed by the dial mode at the moment of the call, so each attempt after a mode change gets
    // that mode's scripted result; an unlisted mode gives 691.
    const auto found = ControllerTest::script->results.find(g_context->dial);
    return found == ControllerTest::script->results.end() ? 691 : found->second;
}

int32_t fake_set_dial_callback(uint32_t, kzr_dial_callback callback)
{
    // Kept so a test can invoke the callback as the dial library would.
    ControllerTest::script->callback = callback;
    return 0;
}

int32_t fake_dial_up(int32_t protocol, const char* user, const char* password, const char* server)
{
    status_timer_ticks();
    DialScript& script = *ControllerTest::script;
    // Recorded before the result is chosen, so failed dials are listed too.
    script.dialled.push_back(g_context->dial);
    script.dialUpTexts.push_back(std::to_string(protocol) + "|" + user + "|" + password + "|" + server);
    return scripted_result();
}

int32_t fake_dial_down()
{
    ++ControllerTest::script->dialDowns;
    return 0;
}

int fake_ovpn_dial(const std::string& user, const std::string& password, const std::string& host, int32_t port)
{
    status_timer_ticks();
    DialScript& script = *ControllerTest::script;
    // The hook runs before anything is recorded, so it sees the state the controller left at the
    // moment of the dial.
    if (script.inOvpnDial)
        script.inOvpnDial();
    script.dialled.push_back(g_context->dial);
    script.ovpnDials.push_back(user + "|" + password + "|" + host + "|" + std::to_string(port));
    const int result = scripted_result();
    // Only a successful OpenVPN dial gives the adapter an address for fake_ovpn_ip; otherwise it
    // keeps whatever the script holds, empty by default.
    if (result == 0)
        script.ovpnAddress = "10.8.0.6";
    return result;
}

void fake_ovpn_hangup()
{
    // The hook runs before the hang-up is counted.
    if (ControllerTest::script->inOvpnHangup)
        ControllerTest::script->inOvpnHangup();
    ++ControllerTest::script->ovpnHangups;
}

void fake_ovpn_ip(std::string& address)
{
    address = ControllerTest::script->ovpnAddress;
}

void fake_ovpn_gateway(std::string& gateway)
{
    gateway = ControllerTest::script->ovpnGateway;
}

// The PPTP and L2TP addresses are fixed and differ from each other and from OpenVPN's, so a route
// call shows which module's address was used.
void fake_pptp_ip(std::string& address)
{
    address = "10.9.0.2";
}

void fake_l2tp_ip(std::string& address)
{
    address = "10.10.0.2";
}

int fake_ovpn_init()
{
    ++ControllerTest::script->ovpnInits;
    return ControllerTest::script->ovpnInitResult;
}

int fake_get_traffic(const std::string& address, uint32_t& received, uint32_t& sent)
{
    DialScript& script = *ControllerTest::script;
    // The address is recorded even while the adapter is down, and then `received` and `sent` are
    // left untouched.
    script.trafficAddress = address;
    if (!script.adapterUp)
        return 0;
    received = script.adapterReceived;
    sent = script.adapterSent;
    return 1;
}

}  // namespace

// Static so that the free fake functions, which hold no test pointer, reach the running test's
// script.
DialScript* ControllerTest::script = nullptr;

void RecordingView::record(std::string call)
{
    // A call on another thread is flagged but still recorded.
    if (std::this_thread::get_id() != m_thread)
        calledOffThread = true;
    calls.push_back(std::move(call));
}

bool RecordingView::ask(const std::string& text)
{
    record("ask");
    boxes.push_back("ask|" + text);
    // The answer is answerYes, which is false unless a test sets it.
    return answerYes;
}

void RecordingView::inform(const std::string& text)
{
    record("inform");
    boxes.push_back("inform|" + text);
}

void RecordingView::open_pay_page()
{
    record("pay page");
    ++payPages;
}

void RecordingView::setConnectVisual(int code)
{
    record("visual " + std::to_string(code));
    // Only the latest code is kept; the history is in `calls`.
    connectVisual = code;
}

void RecordingView::setConnectEnabled(bool enabled)
{
    record("connect" + on_off(enabled));
    connectEnabled = enabled;
}

void RecordingView::setRelayEnabled(bool enabled)
{
    record("relay" + on_off(enabled));
}

void RecordingView::uncheckRelay()
{
    record("relay unchecked");
}

void RecordingView::setControlsEnabled(ConnectionControls controls, bool enabled)
{
    record(std::string(controls_name(controls)) + on_off(enabled));
}

void RecordingView::enableOtherEditionButton()
{
    record("other edition on");
}

void RecordingView::setEditionSwitchText(const std::string& text)
{
    record("edition text " + text);
}

std::string RecordingView::gameLabelText()
{
    return gameLabel;
}

void RecordingView::refreshPanel()
{
    record("panel");
    ++panelRefreshes;
}

void RecordingView::saveSelection()
{
    record("save");
}

void RecordingView::showStatus(const std::string& text)
{
    record("status");
    statuses.push_back(text);
}

void RecordingView::showStatusIcon(int index)
{
    record("icon " + std::to_string(index));
}

void RecordingView::message(const std::string& text)
{
    record("message");
    boxes.push_back("message|" + text);
}

void RecordingView::showTraffic(const std::string& text)
{
    record("traffic");
    traffic = text;
}

void RecordingView::showTrafficBalloon(const std::string& title, const std::string& text, int timeout_ms)
{
    record("balloon " + title + " " + std::to_string(timeout_ms) + " " + text);
}

void RecordingView::setTimerActive(ConnectionTimer timer, bool active)
{
    record(std::string("timer ") + timer_name(timer) + on_off(active));
}

void RecordingView::showGameEndpoints(const std::vector<platform::RemoteEndpoint>& endpoints)
{
    if (std::this_thread::get_id() != m_thread)
        calledOffThread = true;
    // Only the thread check and `gameEndpoints` see this call; `calls` does not.
    gameEndpoints.push_back(endpoints);
}

bool EventWindow::event(QEvent* event)
{
    if (event->type() == kLinkStateEvent) {
        const auto* link_state = static_cast<LinkStateEvent*>(event);
        // received() is called on every link-state event, and its parameters are logged before the
        // controller sees the event.
        link_state->received();
        linkStates.emplace_back(link_state->wParam, link_state->lParam);
    }
    // The controller may consume the event; otherwise default QObject handling applies.
    if (controller && controller->handleEvent(event))
        return true;
    return QObject::event(event);
}

ConnectionServices ControllerTest::fakeServices()
{
    ConnectionServices services;
    services.dialer = {fake_set_dial_callback, fake_dial_up, fake_dial_down};
    // Each service captures `this`, so it must not outlive the fixture; TearDown destroys the
    // controller first.
    services.chooseServer = [this](ServerChoiceView&, ChoiceSnapshot&) {
        ++chooseServerCalls;
        return chooseServerResult;
    };
    services.vpnLogin = [this](std::string& message) {
        // The message is overwritten only when a reply text is scripted.
        if (!vpnLoginReply.empty())
            message = vpnLoginReply;
        return vpnLoginAnswer;
    };
    services.reportHangUp = [this](const HangUpReport& report, std::string& userMessage) {
        reports.push_back(report);
        // A user message is given only when the report counts as answered.
        if (reportAnswered)
            userMessage = reportUserMessage;
        return reportAnswered;
    };
    services.installDriver = [this] { ++driverInstalls; };
    services.pause = [this](std::chrono::milliseconds time) {
        pauses.push_back(time.count());
        // A pause stands in for waiting, so the status timer ticks during it as it does during a
        // dial.
        status_timer_ticks();
    };
    // The clock is frozen at the fixture's `now`, so a test moves time by assigning to it.
    services.now = [this] { return now; };
    return services;
}

void ControllerTest::SetUp()
{
    ContextTest::SetUp();
    // Set before the controller is built, so any fake it reaches finds the script and the test.
    script = &dialScript;
    g_test = this;
    g_test_thread = std::this_thread::get_id();
    setModuleStatuses(1, 1, 1);
    g_context->modules.traffic.getTraffic = fake_get_traffic;
    controller = std::make_unique<ConnectionController>(view, routes, window, fakeServices());
    window.controller = controller.get();
}

void ControllerTest::TearDown()
{
    // Pending events are delivered while the controller still exists. window.controller is cleared
    // before the reset, so no later event is forwarded to a destroyed controller.
    pump();
    window.controller = nullptr;
    controller.reset();
    g_test = nullptr;
    script = nullptr;
    ContextTest::TearDown();
}

void ControllerTest::tickStatus()
{
    controller->statusTick();
}

void ControllerTest::resetRecords()
{
    pump();
    // Re-creating the global context drops the fake module entries and the traffic hook, so both
    // are installed again.
    kzr_global_context_free();
    kzr_global_context_init();
    setModuleStatuses(1, 1, 1);
    g_context->modules.traffic.getTraffic = fake_get_traffic;
    // Only these records are reset; chooseServerCalls and the scripted service answers keep their
    // values.
    view = RecordingView();
    routes.calls.clear();
    window.linkStates.clear();
    reports.clear();
    dialScript = DialScript();
    driverInstalls = 0;
    pauses.clear();
}

void ControllerTest::setModuleStatuses(int pptp, int l2tp, int ovpn)
{
    Tmodules& modules = g_context->modules;
    modules.pptp.handle = pptp;
    modules.l2tp.handle = l2tp;
    modules.ovpn.handle = ovpn;
    modules.pptp.getDialIp = fake_pptp_ip;
    modules.l2tp.getDialIp = fake_l2tp_ip;
    modules.ovpn.dial = fake_ovpn_dial;
    modules.ovpn.hangup = fake_ovpn_hangup;
    modules.ovpn.getDialIp = fake_ovpn_ip;
    modules.ovpn.getGateway = fake_ovpn_gateway;
    modules.ovpn.init = fake_ovpn_init;
}

void ControllerTest::pump()
{
    // Events posted to the window, including those posted from a worker thread, are delivered
    // before the ticks, so statuses queued by their handlers appear in the same pump.
    QCoreApplication::sendPostedEvents();
    for (size_t tick = 0; tick < StatusQueue::kMostWaiting; ++tick)
        controller->statusTick();
}

const std::vector<std::string>& ControllerTest::statuses()
{
    pump();
    return view.statuses;
}

void ControllerTest::chooseFixedMode(DialMode mode)
{
    Tglobal_context& c = *g_context;
    // The account keeps its surrounding spaces, so what reaches the dial shows whether they were
    // stripped. dialAuto is true only for the automatic mode.
    c.account = " kzr001 ";
    c.password = "secret";
    c.servip = "192.0.2.10";
    c.userType = 1;
    c.dialAuto = mode == DialMode::automatic;
    c.dial = dial_value(mode);
}

void ControllerTest::click()
{
    // The toggle runs on the test's thread; the pump then delivers what it posted.
    controller->btn1Click();
    pump();
}
