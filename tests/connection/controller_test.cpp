// Connecting and disconnecting: the refusals before a dial, the toggle, the
// dial library's events, the link-state message and the OpenVPN link watch.
#include "controller_fixture.h"

#include "connection/route_queue.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace {

using LinkStates = std::vector<std::pair<int, int>>;

// Raises a dial-library event on a thread of its own, as the library does.
void raise_on_library_thread(uint32_t event, void* data)
{
    // Reads the callback stored in the shared script; the fatal assertion ends this helper early
    // when none is stored, so no thread ever calls a null pointer.
    kzr_dial_callback callback = ControllerTest::script->callback;
    ASSERT_NE(callback, nullptr);
    // Joining makes the event synchronous for the test. Whatever the handler does at once is done
    // on return: the acceleration flag, the routes and the tunnel address. Anything it posts to
    // the window waits until the event loop is pumped.
    std::thread([callback, event, data] { callback(0, event, data); }).join();
}

bool contains(const std::vector<std::string>& texts, const std::string& text)
{
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Holds a fake dial or hang-up until the test opens it.
class Gate {
public:
    // Runs on the dialling thread: it counts the arrival and wakes a waiting test, then blocks
    // until open() is called. One condition variable serves both directions, so each side
    // re-checks its own predicate after every wake-up.
    void pass()
    {
        std::unique_lock lock(m_mutex);
        ++m_arrived;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
    }
    // The flag is set under the mutex before notifying, so a pass() that checks its predicate
    // afterwards cannot miss it and block for good.
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    // Returns false if no pass() arrived within ten seconds, so the test fails instead of hanging.
    // An arrival before this call counts too, because the predicate is checked before any wait.
    bool waitForArrival()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_arrived > 0; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_arrived = 0;
    bool m_open = false;
};

// The worker hands its questions and results to the window's thread and waits for them, so events
// must keep being processed while it lives; a bare join would leave those hand-backs unhandled.
// waitForWorker then joins the finished worker.
void run_worker_to_its_end(ConnectionController& controller)
{
    while (controller.workerRunning())
        QCoreApplication::processEvents();
    controller.waitForWorker();
}

// Declared ahead so that RefusalCase can hold a setup function taking the fixture that is defined
// below it.
class ConnectRefusalTest;

// One row of the refusal table. It holds a setup that breaks one precondition of a connect and the
// message boxes expected as "kind|text" records. It also holds how often the pay page should open
// and whether the route to the stored node is laid before the refusal.
struct RefusalCase {
    const char* name;
    void (*setUp)(ConnectRefusalTest& test);
    std::vector<std::string> boxes;
    int payPages;
    bool nodeRoute;
};

// Lets gtest print a parameter by its name instead of dumping the struct's bytes in failure
// output.
void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

class ConnectRefusalTest : public ControllerTest, public ::testing::WithParamInterface<RefusalCase> {
public:
    // A refused login with an empty reply stands for a service that gave no reason; the table
    // expects the generic text for that case.
    void setVpnLogin(bool answer, std::string reply)
    {
        vpnLoginAnswer = answer;
        vpnLoginReply = std::move(reply);
    }
    // The trial argument goes to bindUnvalide. answerYes is what the fake view returns to a yes/no
    // question, which decides whether the pay page opens.
    void setAccount(int32_t type, bool expired, uint8_t trial, bool answerYes)
    {
        g_context->userType = type;
        g_context->expired = expired;
        g_context->bindUnvalide = trial;
        view.answerYes = answerYes;
    }
};

// The first row's whitespace-only servip counts as no node, and no node comes back from the server
// window, so nothing is routed or shown. Every later row passes node selection with the stored
// node, so its route is laid before the refusal. A paid type 2 account is refused when expired,
// with trial flag 0 or 1. A free account is refused when its trial flag is 0, expired or not.
const RefusalCase kRefusals[] = {
    {"no_node_and_none_can_be_chosen", [](ConnectRefusalTest&) { g_context->servip = "  "; }, {}, 0, false},
    {"VPN_login_refused_with_the_services_reason", [](ConnectRefusalTest& t) { t.setVpnLogin(false, "该服务器已满"); }, {"inform|该服务器已满"}, 0, true},
    {"VPN_login_unanswered", [](ConnectRefusalTest& t) { t.setVpnLogin(false, ""); }, {"inform|重新选择服务器！"}, 0, true},
    {"paid_account_expired_pay_page_wanted", [](ConnectRefusalTest& t) { t.setAccount(2, true, 0, true); }, {"ask|该付费用户已经过期，请充值！"}, 1, true},
    {"paid_account_expired_pay_page_declined", [](ConnectRefusalTest& t) { t.setAccount(2, true, 1, false); }, {"ask|该付费用户已经过期，请充值！"}, 0, true},
    {"free_accounts_trial_over", [](ConnectRefusalTest& t) { t.setAccount(0, false, 0, true); }, {"ask|免费用户试用到期，请充值！"}, 1, true},
    {"free_account_expired_and_its_trial_over", [](ConnectRefusalTest& t) { t.setAccount(0, true, 0, false); }, {"ask|免费用户试用到期，请充值！"}, 0, true},
};

// Every refusal must leave the same idle state. That means the idle-after-failure link state {2,
// 3}, no dial, the watch and acceleration off, the button enabled with look 0, and no status text.
TEST_P(ConnectRefusalTest, EndsIdleWithItsTextAndNoDial)
{
    const RefusalCase& c = GetParam();
    chooseFixedMode(DialMode::pptp);
    // A PPTP success is scripted, so only the refusal itself can keep the dial from happening.
    dialScript.results = {{1, 0}};
    c.setUp(*this);

    click();

    EXPECT_EQ(view.boxes, c.boxes);
    EXPECT_EQ(view.payPages, c.payPages);
    EXPECT_EQ(routes.calls, c.nodeRoute ? std::vector<std::string>{"server 192.0.2.10"} : std::vector<std::string>{});
    EXPECT_EQ(window.linkStates, (LinkStates{{2, 3}}));
    EXPECT_TRUE(dialScript.dialled.empty());
    EXPECT_FALSE(controller->accelerating());
    EXPECT_FALSE(controller->linkWatch());
    EXPECT_TRUE(view.connectEnabled);
    EXPECT_EQ(view.connectVisual, 0);
    EXPECT_TRUE(view.statuses.empty());
}

// The generator turns each row's name into the test's name, so the names must stay unique and
// valid as identifiers.
INSTANTIATE_TEST_SUITE_P(Table, ConnectRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<RefusalCase>& param_info) {
                             return std::string(param_info.param.name);
                         });

TEST_F(ControllerTest, TheNodeComesFromTheServerWindowOnlyWhenNoneIsSet)
{
    struct NodeCase {
        const char* name;
        std::string servip;
        bool serverChanged;
        int chooseResult;
        int chooseCalls;
        bool dialled;
    };
    // The server window is asked only when servip is blank and serverChanged is false; a changed
    // node dials with an empty servip and no question. A single space counts as blank, and a
    // result of 0 from the window refuses the connect.
    const NodeCase cases[] = {
        {"a stored node", "192.0.2.10", false, 0, 0, true},
        {"a changed node", "", true, 0, 0, true},
        {"chosen by the server window", "", false, 1, 1, true},
        {"refused by the server window", " ", false, 0, 1, false},
    };
    // The fixture is not rebuilt between rows, so each row resets what the previous row left
    // behind: the dialled list, the call counter and the scripted results.
    for (const NodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        chooseFixedMode(DialMode::pptp);
        g_context->servip = c.servip;
        g_context->serverChanged = c.serverChanged;
        chooseServerResult = c.chooseResult;
        chooseServerCalls = 0;
        dialScript.dialled.clear();
        dialScript.results = {{1, 0}};

        // connect() gives 1 when a dial went ahead and 0 when it was refused before dialling.
        EXPECT_EQ(controller->connect(), c.dialled ? 1 : 0);
        EXPECT_EQ(chooseServerCalls, c.chooseCalls);
        EXPECT_EQ(!dialScript.dialled.empty(), c.dialled);
    }
}

TEST_F(ControllerTest, AFreeAccountInItsTrialAndAPaidAccountMayDial)
{
    struct AccountCase {
        int32_t userType;
        bool expired;
        uint8_t trial;
    };
    // A free type 0 account with trial flag 1 may dial, expired or not. A paid type 3 account that
    // has not expired needs no trial flag.
    for (const AccountCase& c : {AccountCase{0, false, 1}, AccountCase{0, true, 1}, AccountCase{3, false, 0}}) {
        SCOPED_TRACE(c.userType);
        chooseFixedMode(DialMode::pptp);
        g_context->userType = c.userType;
        g_context->expired = c.expired;
        g_context->bindUnvalide = c.trial;
        dialScript.results = {{1, 0}};
        EXPECT_EQ(controller->connect(), 1);
        EXPECT_TRUE(view.boxes.empty());
    }
}

TEST_F(ControllerTest, PptpRepairedByItsSecondAttemptKeepsTheAttemptsMode)
{
    chooseFixedMode(DialMode::pptp);
    g_context->serverChanged = true;
    // Dial 1 fails with 678, which brings in the PPTP repair values. Value 4 fails too and 5
    // succeeds, so the dialled list is 1, 4, 5.
    dialScript.results = {{1, 678}, {4, 678}, {5, 0}};

    click();

    EXPECT_TRUE(controller->accelerating());
    EXPECT_TRUE(controller->linkWatch());
    // A successful dial clears serverChanged, so the next connect does not treat the node as newly
    // changed.
    EXPECT_FALSE(g_context->serverChanged);
    EXPECT_EQ(dialScript.dialled, (std::vector<int32_t>{1, 4, 5}));
    // dial records the repair value that worked, while dialname keeps the PPTP mode's name and
    // dialAuto stays off.
    EXPECT_EQ(g_context->dial, 5);
    EXPECT_EQ(g_context->dialname, "模式一");
    EXPECT_FALSE(g_context->dialAuto);
    EXPECT_EQ(view.panelRefreshes, 1);
    EXPECT_EQ(routes.calls, std::vector<std::string>{"server 192.0.2.10"});
    // One status text per attempt, three texts for three dials.
    EXPECT_EQ(view.statuses,
              (std::vector<std::string>{"正在启动加速...", "启动失败，尝试修复链接...", "启动失败，尝试修复链接1..."}));
    // The dial is under way: the look changes with the library's events.
    EXPECT_TRUE(window.linkStates.empty());
    EXPECT_FALSE(view.connectEnabled);
    EXPECT_EQ(view.connectVisual, 1);
}

TEST_F(ControllerTest, AnAutomaticConnectFixesTheModeThatWorked)
{
    // In automatic mode, dial 1 has no success scripted, so dial 2 answers. The controller then
    // stores 2 as a fixed mode, turns dialAuto off and takes mode 2's name.
    chooseFixedMode(DialMode::automatic);
    g_context->dialname = "自动";
    dialScript.results = {{2, 0}};

    click();

    EXPECT_TRUE(controller->accelerating());
    EXPECT_EQ(dialScript.dialled, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(g_context->dial, 2);
    EXPECT_FALSE(g_context->dialAuto);
    EXPECT_EQ(g_context->dialname, "模式二");
}

TEST_F(ControllerTest, WhenEveryDialFailsTheErrorIsShownAndTheWindowIdles)
{
    chooseFixedMode(DialMode::l2tp);
    // The module statuses read as PPTP, L2TP and OpenVPN in the tables below. The 0 for OpenVPN
    // leaves dial 3 out of the fallbacks, so only 2 and then 1 are tried.
    setModuleStatuses(1, 1, 0);
    dialScript.results = {{2, 691}, {1, 692}};

    click();

    EXPECT_FALSE(controller->accelerating());
    EXPECT_EQ(dialScript.dialled, (std::vector<int32_t>{2, 1}));
    // The chosen mode's own error, not that of the last fallback.
    EXPECT_TRUE(contains(view.statuses, "服务器无响应，请选择其他服务器！err:691"));
    EXPECT_TRUE(contains(view.calls, "icon 0"));
    // A failed connect of a dialled mode posts only the idle-after-failure state, not the
    // disconnected one.
    EXPECT_EQ(window.linkStates, (LinkStates{{2, 3}}));
    EXPECT_TRUE(view.connectEnabled);
}

TEST_F(ControllerTest, AChosenModeThatFailsStaysChosenAndReportsItsOwnError)
{
    struct ChosenCase {
        const char* name;
        DialMode chosen;
        int l2tpStatus;
        std::map<int32_t, int> results;
        std::vector<int32_t> dialled;
        std::string error;
    };
    // After 678 or 633, a mode's repair values follow in order: 4 to 7 for PPTP and 8 to 11 for
    // L2TP. After 691, 692 or -1, the next mode is tried at once. An L2TP status of 0 keeps dial 2
    // out, as in the first row. The expected error is always the chosen mode's code.
    const ChosenCase cases[] = {
        {"OpenVPN refused, PPTP repaired in vain", DialMode::openvpn, 0, {{3, -1}, {1, 633}, {4, 633}, {5, 633}, {6, 633}, {7, 633}}, {3, 1, 4, 5, 6, 7}, "err:-1"},
        {"PPTP, then L2TP and OpenVPN fail too", DialMode::pptp, 1, {{1, 691}, {2, 692}, {3, -1}}, {1, 2, 3}, "err:691"},
        {"L2TP repaired in vain", DialMode::l2tp, 1, {{2, 678}, {8, 678}, {9, 678}, {10, 678}, {11, 678}, {1, 691}, {3, -1}}, {2, 8, 9, 10, 11, 1, 3}, "err:678"},
    };
    for (const ChosenCase& c : cases) {
        SCOPED_TRACE(c.name);
        chooseFixedMode(c.chosen);
        // dialname is set to match the chosen mode, so the later check proves that the failed
        // fallbacks did not rename it.
        g_context->dialname = dial_mode_name(dial_value(c.chosen));
        setModuleStatuses(1, c.l2tpStatus, 1);
        dialScript.results = c.results;

        click();

        EXPECT_FALSE(controller->accelerating());
        EXPECT_EQ(dialScript.dialled, c.dialled);
        EXPECT_EQ(view.statuses.back(), "服务器无响应，请选择其他服务器！" + c.error);
        EXPECT_EQ(g_context->dial, dial_value(c.chosen)) << "the user's choice stays";
        EXPECT_EQ(g_context->dialname, dial_mode_name(dial_value(c.chosen)));
        EXPECT_FALSE(g_context->dialAuto);

        // The second click reuses the same scripted results; only its first dial matters here.
        dialScript.dialled.clear();
        click();
        ASSERT_FALSE(dialScript.dialled.empty());
        EXPECT_EQ(dialScript.dialled.front(), dial_value(c.chosen)) << "the next click dials the chosen mode first";
        resetRecords();
    }
}

TEST_F(ControllerTest, TheOutcomeOfALongFailingSequenceIsShown)
{
    chooseFixedMode(DialMode::automatic);
    // Every PPTP and L2TP value fails with 633 and OpenVPN with -1, so all eleven values are
    // dialled and each adds status texts before the final error.
    dialScript.results = {{1, 633}, {4, 633}, {5, 633}, {6, 633}, {7, 633}, {2, 633}, {8, 633}, {9, 633}, {10, 633}, {11, 633}, {3, -1}};

    // On the worker nothing takes texts while it dials: sixteen texts meet a
    // queue of nine.
    controller->btnConnectClick();
    // The worker is started directly and drained without pumping in between, so nothing takes
    // texts off the status queue while it fills past its limit.
    run_worker_to_its_end(*controller);

    const std::vector<std::string>& shown = statuses();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), "服务器无响应，请选择其他服务器！err:-1");
    // The oldest step gave way to it.
    EXPECT_EQ(shown.size(), StatusQueue::kMostWaiting);
    EXPECT_EQ(shown.front(), "初始化模式1...");
}

TEST_F(ControllerTest, ASecondClickWhileTheWorkerRunsNeitherWaitsNorStartsAnother)
{
    // The gate holds the worker inside the OpenVPN dial, so the second click lands while the first
    // worker is still running.
    chooseFixedMode(DialMode::openvpn);
    dialScript.results = {{3, 0}};
    Gate dialling;
    dialScript.inOvpnDial = [&dialling] { dialling.pass(); };

    controller->btnConnectClick();
    ASSERT_TRUE(dialling.waitForArrival());
    EXPECT_FALSE(view.connectEnabled) << "the click itself disables the button";
    // Should the second click wait for the first worker, the gate opens
    // after a while and the test sees it.
    std::atomic<bool> opened = false;
    // If the second click blocked on the worker, it could only return after this thread opened the
    // gate two seconds later, and opened would then read true.
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        opened = true;
        dialling.open();
    });
    controller->btnConnectClick();
    EXPECT_FALSE(opened) << "the window's thread waited for the worker";
    EXPECT_TRUE(controller->workerRunning());
    opener.join();
    // The opener is joined first, so the gate is open and the drained worker can finish its dial.
    run_worker_to_its_end(*controller);
    pump();

    EXPECT_EQ(dialScript.ovpnDials.size(), 1u);
    EXPECT_TRUE(controller->accelerating()) << "the second click did not disconnect";
    EXPECT_EQ(dialScript.ovpnHangups, 0);
}

TEST_F(ControllerTest, AnOpenvpnConnectRoutesAtOnceAndShowsTheConnectedLook)
{
    chooseFixedMode(DialMode::openvpn);
    dialScript.results = {{3, 0}};
    // OpenVPN needs no library events. Its tunnel route follows the node route at once, and the
    // connect itself posts the connected state {1, 1} with look 2.
    dialScript.ovpnGateway = "10.8.0.5";

    click();

    EXPECT_TRUE(controller->accelerating());
    EXPECT_EQ(routes.calls, (std::vector<std::string>{"server 192.0.2.10", "openvpn"}));
    EXPECT_EQ(window.linkStates, (LinkStates{{1, 1}}));
    EXPECT_TRUE(view.connectEnabled);
    EXPECT_EQ(view.connectVisual, 2);
    EXPECT_EQ(controller->getTunnelIp(), "10.8.0.6");
    EXPECT_EQ(controller->getTunnelGateway(), "10.8.0.5");
    EXPECT_EQ(g_context->dialname, "模式三");
}

TEST_F(ControllerTest, AFailedOpenvpnConnectPostsDisconnected)
{
    chooseFixedMode(DialMode::openvpn);
    // Only OpenVPN is available, so there is no fallback. Its failure posts idle-after-failure and
    // then disconnected, unlike a dialled mode's failure, which posts only the first.
    setModuleStatuses(0, 0, 1);
    dialScript.results = {{3, -1}};

    click();

    EXPECT_FALSE(controller->accelerating());
    EXPECT_EQ(routes.calls, std::vector<std::string>{"server 192.0.2.10"});
    EXPECT_EQ(window.linkStates, (LinkStates{{2, 3}, {2, 2}}));
    EXPECT_TRUE(view.connectEnabled);
}

TEST_F(ControllerTest, AnExceptionEndsTheToggleButItsLastStepStillRuns)
{
    // The window is detached before the controller is replaced, so the old controller is destroyed
    // while the window no longer refers to it; the new one is attached afterwards.
    window.controller = nullptr;
    ConnectionServices services = fakeServices();
    // The throw comes from the VPN login, after node selection and before any dial.
    services.vpnLogin = [](std::string&) -> bool { throw std::runtime_error("no memory"); };
    controller = std::make_unique<ConnectionController>(view, routes, window, services);
    window.controller = controller.get();
    chooseFixedMode(DialMode::openvpn);
    dialScript.results = {{3, 0}};

    click();

    // The exception stops the connect before any dial, yet the closing step still runs: it posts
    // the disconnected state {2, 2} and re-enables the button.
    EXPECT_FALSE(controller->accelerating());
    EXPECT_TRUE(dialScript.dialled.empty());
    EXPECT_EQ(window.linkStates, (LinkStates{{2, 2}}));
    EXPECT_TRUE(view.connectEnabled);
}

TEST_F(ControllerTest, DisconnectHangsUpByMode)
{
    struct DisconnectCase {
        DialMode mode;
        int dialDowns;
        int ovpnHangups;
        size_t reports;
        LinkStates linkStates;
    };
    // PPTP and the L2TP repair value hang up through dial-down without a report. OpenVPN ends its
    // own client, files one hang-up report and posts disconnected after the clock-stop state {1,
    // 2}.
    const DisconnectCase cases[] = {
        {DialMode::pptp, 1, 0, 0, {{1, 2}}},
        {DialMode::l2tp_repair_2, 1, 0, 0, {{1, 2}}},
        {DialMode::openvpn, 0, 1, 1, {{1, 2}, {2, 2}}},
    };
    for (const DisconnectCase& c : cases) {
        SCOPED_TRACE(dial_value(c.mode));
        chooseFixedMode(c.mode);
        // Each mode is scripted to succeed on its own value, so the first click connects in that
        // mode.
        dialScript.results = {{dial_value(c.mode), 0}};
        click();
        ASSERT_TRUE(controller->accelerating());
        // The connect's records are cleared, so only the disconnect's effects are compared.
        window.linkStates.clear();
        view.statuses.clear();
        routes.calls.clear();

        click();

        EXPECT_FALSE(controller->accelerating());
        EXPECT_FALSE(controller->linkWatch());
        EXPECT_EQ(routes.calls, std::vector<std::string>{"remove"}) << "the connection's routes go with it";
        EXPECT_EQ(dialScript.dialDowns, c.dialDowns);
        EXPECT_EQ(dialScript.ovpnHangups, c.ovpnHangups);
        EXPECT_EQ(reports.size(), c.reports);
        EXPECT_EQ(window.linkStates, c.linkStates);
        EXPECT_EQ(view.statuses, (std::vector<std::string>{"正在断开连接...", "加速器已停止！上次用时："}));
        resetRecords();
    }
}

TEST_F(ControllerTest, HangUpAndReportHangsUpByModeAndReportsTheLink)
{
    struct HangUpCase {
        int32_t dial;
        int dialDowns;
        int ovpnHangups;
    };
    // Dial values 1 and 10 go through dial-down, 3 through the OpenVPN hang-up, and 0 through
    // neither. A report is sent in every case, carrying the current dial value as linkType and
    // clientVersion 1.
    for (const HangUpCase& c : {HangUpCase{1, 1, 0}, HangUpCase{10, 1, 0}, HangUpCase{3, 0, 1}, HangUpCase{0, 0, 0}}) {
        SCOPED_TRACE(c.dial);
        chooseFixedMode(DialMode::pptp);
        g_context->dial = c.dial;
        // The fixture persists across rows, so the counters and reports are reset per row.
        dialScript.dialDowns = 0;
        dialScript.ovpnHangups = 0;
        reports.clear();

        controller->hangUpAndReport();

        EXPECT_EQ(dialScript.dialDowns, c.dialDowns);
        EXPECT_EQ(dialScript.ovpnHangups, c.ovpnHangups);
        ASSERT_EQ(reports.size(), 1u);
        // The account goes into the report with its surrounding spaces, untrimmed.
        EXPECT_EQ(reports[0].account, " kzr001 ");
        EXPECT_EQ(reports[0].password, "secret");
        EXPECT_EQ(reports[0].serverIp, "192.0.2.10");
        EXPECT_EQ(reports[0].linkType, c.dial);
        EXPECT_EQ(reports[0].clientVersion, 1);
    }
    // The reply of a hang-up report is not shown.
    EXPECT_TRUE(statuses().empty());
}

TEST_F(ControllerTest, AFailingReportIsSwallowed)
{
    window.controller = nullptr;
    ConnectionServices services = fakeServices();
    // The report service throws. Both the hang-up path and the link-lost path must absorb the
    // exception, and the OpenVPN hang-up that comes before the report still happens.
    services.reportHangUp = [](const HangUpReport&, std::string&) -> bool { throw std::runtime_error("no service"); };
    controller = std::make_unique<ConnectionController>(view, routes, window, services);
    window.controller = controller.get();
    chooseFixedMode(DialMode::openvpn);

    EXPECT_NO_THROW(controller->hangUpAndReport());
    EXPECT_NO_THROW(controller->reportLinkLost());
    EXPECT_EQ(dialScript.ovpnHangups, 1);
    EXPECT_TRUE(statuses().empty());
}

class DialEventTest : public ControllerTest {
protected:
    // A PPTP dial started by a click: the state before the library's events.
    void SetUp() override
    {
        ControllerTest::SetUp();
        chooseFixedMode(DialMode::pptp);
        dialScript.results = {{1, 0}};
        click();
        // The controller counts as accelerating once the dial has started, before any library
        // event arrives.
        ASSERT_TRUE(controller->accelerating());
        view.calls.clear();
        view.statuses.clear();
    }
};

TEST_F(DialEventTest, AnErrorAfterAStartedDialReturnsToIdle)
{
    // The error event carries a pointer to the codes; only the first, 691, is nonzero here.
    uint32_t errors[2] = {691, 0};
    raise_on_library_thread(KZR_ERROR, errors);
    // Nothing reaches the window before its thread delivers the events.
    EXPECT_TRUE(view.calls.empty());
    // The flag changes on the library thread at once, while the view changes wait for the window's
    // thread.
    EXPECT_FALSE(controller->accelerating());

    pump();
    EXPECT_FALSE(view.calledOffThread);
    EXPECT_EQ(view.statuses, std::vector<std::string>{"拨号出现错误，请重新选择服务器节点！"});
    EXPECT_EQ(window.linkStates, (LinkStates{{2, 2}}));
    EXPECT_TRUE(view.connectEnabled);
    EXPECT_EQ(view.connectVisual, 0);
    EXPECT_TRUE(contains(view.calls, "edition text 切换到网游加速器"));
    EXPECT_TRUE(contains(view.calls, "relay unchecked"));
}

TEST_F(DialEventTest, ConnectedThenGatewayThenRatesThenDisconnected)
{
    // The connected event brings look 2, the success text and a second panel refresh (the click
    // made the first). It also turns on the timers, a save and the relay.
    raise_on_library_thread(KZR_CONNECTED, nullptr);
    pump();
    EXPECT_EQ(view.statuses, std::vector<std::string>{"加速器已经连接成功！"});
    EXPECT_EQ(window.linkStates, (LinkStates{{1, 1}}));
    EXPECT_TRUE(view.connectEnabled);
    EXPECT_EQ(view.connectVisual, 2);
    EXPECT_EQ(view.panelRefreshes, 2);
    for (const char* call : {"timer traffic on", "timer link watch on", "timer duration on", "save", "relay on"})
        EXPECT_TRUE(contains(view.calls, call)) << call;

    char address[17] = "10.9.0.2";
    // The gateway event is handled on the library thread, so the address and the tunnel route are
    // in place on return without pumping.
    raise_on_library_thread(KZR_GATEWAY, address);
    EXPECT_EQ(controller->tunnelAddress(), "10.9.0.2");
    EXPECT_EQ(routes.calls.back(), "tunnel 10.9.0.2");

    uint32_t rates[2] = {1000, 0};
    raise_on_library_thread(KZR_UPDATE_SPEED, rates);
    pump();
    EXPECT_EQ(view.traffic, "上传速度:1.5KB,下载速度:0B\r\n上传流量:1.5KB,下载流量:0B");

    // The disconnected event drops the tunnel address, removes the routes and posts
    // idle-after-failure {2, 3}.
    raise_on_library_thread(KZR_DISCONNECTED, nullptr);
    pump();
    EXPECT_FALSE(controller->accelerating());
    EXPECT_EQ(controller->tunnelAddress(), "");
    EXPECT_EQ(routes.calls.back(), "remove");
    EXPECT_EQ(window.linkStates, (LinkStates{{1, 1}, {2, 3}}));
    EXPECT_EQ(view.statuses.back(), "加速器已停止！上次用时：");
    EXPECT_EQ(view.connectVisual, 0);
    EXPECT_FALSE(view.calledOffThread);
}

TEST_F(DialEventTest, EveryRouteChangeIsAppliedOnOneThreadOfItsOwn)
{
    // Route changes here come from a library thread (gateway and disconnect), the worker (node and
    // OpenVPN routes) and the window's thread (the disconnecting click). All of them must run on
    // one thread that is not the test's.
    char address[17] = "10.9.0.2";
    raise_on_library_thread(KZR_GATEWAY, address);
    raise_on_library_thread(KZR_DISCONNECTED, nullptr);
    chooseFixedMode(DialMode::openvpn);
    dialScript.results = {{3, 0}};
    click();
    click();

    EXPECT_EQ(routes.calls, (std::vector<std::string>{"server 192.0.2.10", "tunnel 10.9.0.2", "remove", "server 192.0.2.10", "openvpn", "remove"}));
    ASSERT_EQ(routes.threads.size(), 1u) << "the dial library's threads, the worker and the window each changed routes";
    EXPECT_NE(*routes.threads.begin(), std::this_thread::get_id());

    // The start-up's and the end's route work goes to the same thread.
    std::thread::id program_thread;
    // The id is read right after run returns, so run completes the task before returning. Matching
    // ids show that the controller uses the program-wide queue.
    program_route_queue().run([&program_thread] { program_thread = std::this_thread::get_id(); });
    EXPECT_EQ(program_thread, *routes.threads.begin());
}

TEST_F(DialEventTest, EventsWithoutDataOrOfUnknownCodesChangeNothing)
{
    // The gateway and speed events need data, so null data is ignored; the other two codes are not
    // handled at all. Only the connect's node route remains, and acceleration stays on.
    for (uint32_t event : {uint32_t{KZR_GATEWAY}, uint32_t{KZR_UPDATE_SPEED}, uint32_t{0x2005}, uint32_t{0}})
        raise_on_library_thread(event, nullptr);
    pump();
    EXPECT_TRUE(view.calls.empty());
    EXPECT_TRUE(window.linkStates.empty());
    EXPECT_EQ(routes.calls, std::vector<std::string>{"server 192.0.2.10"});
    EXPECT_TRUE(controller->accelerating());
}

TEST_F(DialEventTest, AGatewayTextIsReadNoFurtherThanItsLimit)
{
    // With no terminator in 200 bytes, the handler still stops after 64 characters.
    std::vector<char> unterminated(200, '1');
    raise_on_library_thread(KZR_GATEWAY, unterminated.data());
    EXPECT_EQ(controller->tunnelAddress(), std::string(64, '1'));
}

TEST_F(DialEventTest, GameEditionRoutesThroughTheGatewayAndShowsItsLooks)
{
    // versionType 1 selects the game edition: connected look 5, idle look 6, and the label
    // offering the other edition. An error event with null data is still handled, unlike the data
    // events.
    g_context->versionType = 1;
    raise_on_library_thread(KZR_CONNECTED, nullptr);
    pump();
    EXPECT_EQ(view.connectVisual, 5);
    raise_on_library_thread(KZR_ERROR, nullptr);
    pump();
    EXPECT_EQ(view.connectVisual, 6);
    EXPECT_TRUE(contains(view.calls, "edition text 切换到网络加速器"));
}

class LinkWatchTest : public ControllerTest {
protected:
    // A connected OpenVPN tunnel.
    void SetUp() override
    {
        ControllerTest::SetUp();
        chooseFixedMode(DialMode::openvpn);
        dialScript.results = {{3, 0}};
        click();
        ASSERT_TRUE(controller->accelerating());
        // The watch is armed by the OpenVPN connect itself, without any library event.
        ASSERT_TRUE(controller->linkWatch());
        view.calls.clear();
        view.statuses.clear();
    }
};

TEST_F(LinkWatchTest, ALostLinkIsReportedWithTheServicesMessage)
{
    // While the client still reports an address, a tick neither reports nor removes routes.
    controller->linkWatchTick();
    EXPECT_TRUE(reports.empty()) << "the link is still up";
    EXPECT_TRUE(routes.calls.empty() || routes.calls.back() != "remove");

    // A blank address from the OpenVPN client counts as a lost link.
    dialScript.ovpnAddress = " ";
    reportUserMessage = "您的连接已断开，请重新连接";
    int lookAtHangUp = -1;
    // The hook records the look at hang-up time. Value 2 shows the connected look is still up when
    // the client is ended.
    dialScript.inOvpnHangup = [&] { lookAtHangUp = view.connectVisual; };
    controller->linkWatchTick();
    // The lost link is handled off the tick's call, so the test joins the worker and pumps before
    // checking.
    controller->waitForWorker();
    pump();

    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(routes.calls.back(), "remove") << "no route is left pointing into a lost tunnel";
    // A link-lost report carries clientVersion 2, while a hang-up report carries 1.
    EXPECT_EQ(reports[0].clientVersion, 2);
    EXPECT_EQ(reports[0].linkType, 3);
    EXPECT_EQ(reports[0].serverIp, "192.0.2.10");
    EXPECT_EQ(statuses(), std::vector<std::string>{"您的连接已断开，请重新连接"});
    EXPECT_FALSE(controller->accelerating());
    EXPECT_FALSE(controller->linkWatch());
    // The client would try the lost node again and again and refuse the next
    // dial: it is ended, and only then the window shows the idle look.
    EXPECT_EQ(dialScript.ovpnHangups, 1);
    EXPECT_EQ(lookAtHangUp, 2);
    EXPECT_EQ(view.connectVisual, 0);
    EXPECT_TRUE(view.connectEnabled);
    for (const char* call :
         {"network on", "relay off", "relay unchecked", "timer duration off", "timer link watch off"})
        EXPECT_TRUE(contains(view.calls, call)) << call;

    // Disarmed: the next tick reports nothing more.
    controller->linkWatchTick();
    EXPECT_EQ(reports.size(), 1u);
}

TEST_F(LinkWatchTest, WhatTheStatusLineShowsByTheReportsReply)
{
    struct ReplyCase {
        const char* name;
        bool answered;
        std::string userMessage;
        std::vector<std::string> statuses;
    };
    const ReplyCase cases[] = {
        {"no reply", false, "ignored", {}},
        {"a reply without a message", true, "", {""}},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        view.statuses.clear();
        // With no reply nothing is shown; an answered report with an empty message still puts one
        // empty text on the status line.
        reportAnswered = c.answered;
        reportUserMessage = c.userMessage;
        controller->reportLinkLost();
        EXPECT_EQ(statuses(), c.statuses);
    }
}

TEST_F(LinkWatchTest, TheWatchLooksOnlyAtAnArmedOpenvpnLink)
{
    // The address is blank but the dial is 1, so the tick must ignore a link that is not OpenVPN.
    dialScript.ovpnAddress.clear();
    g_context->dial = 1;
    controller->linkWatchTick();
    // Dial is restored to 3, so the click disconnects OpenVPN and files the only report, with
    // clientVersion 1.
    g_context->dial = 3;
    controller->btnConnectClick();  // a click disarms the watch before its worker runs
    controller->waitForWorker();
    pump();
    controller->linkWatchTick();
    // Only the disconnect's report.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].clientVersion, 1);
}

TEST_F(LinkWatchTest, TheGameEditionShowsItsIdleLook)
{
    g_context->versionType = 1;
    dialScript.ovpnAddress.clear();
    controller->linkWatchTick();
    controller->waitForWorker();
    pump();
    EXPECT_EQ(view.connectVisual, 6);
}

// wParam and lParam of one link-state message, the edition, and the view calls expected in order.
struct LinkStateCase {
    const char* name;
    int wParam, lParam;
    uint8_t edition;
    std::vector<std::string> calls;
};

TEST_F(ControllerTest, TheLinkStateMessageChangesTheLooks)
{
    // (1, 1) is connected and (1, 2) only stops the duration timer. (2, 2) is disconnected,
    // unchecking the relay and setting the edition text. (2, 3) is idle after a failure: it
    // enables connect but leaves the relay check and edition text alone. Any other pair changes
    // nothing. The whole vector is compared, so order matters.
    const LinkStateCase cases[] = {
        {"connected", 1, 1, 0, {"network off", "relay on", "timer traffic on", "timer link watch on", "save", "visual 2", "timer duration on"}},
        {"connected, game edition", 1, 1, 1, {"network off", "relay on", "timer traffic on", "timer link watch on", "save", "visual 5", "timer duration on"}},
        {"stop the clock", 1, 2, 0, {"timer duration off"}},
        {"disconnected", 2, 2, 0, {"relay off", "relay unchecked", "network on", "game on", "edition label on", "timer duration off", "visual 0", "other edition on", "edition text 切换到网游加速器"}},
        {"disconnected, game edition", 2, 2, 1, {"relay off", "relay unchecked", "network on", "game on", "edition label on", "timer duration off", "visual 6", "other edition on", "edition text 切换到网络加速器"}},
        {"idle after a failure", 2, 3, 0, {"connect on", "relay off", "network on", "game on", "edition label on", "timer duration off", "visual 0", "other edition on"}},
        {"unknown", 3, 1, 0, {}},
    };
    for (const LinkStateCase& c : cases) {
        SCOPED_TRACE(c.name);
        g_context->versionType = c.edition;
        view.calls.clear();
        // The event is posted rather than sent, so it passes through the window's event handling
        // as messages from other threads do.
        QCoreApplication::postEvent(&window, new LinkStateEvent(c.wParam, c.lParam));
        pump();
        EXPECT_EQ(view.calls, c.calls);
    }
}

TEST_F(ControllerTest, TheConnectButtonStartsAWorkerThatNeverTouchesTheView)
{
    chooseFixedMode(DialMode::pptp);
    dialScript.results = {{1, 0}};

    controller->btnConnectClick();
    while (controller->workerRunning())
        QCoreApplication::processEvents();
    controller->waitForWorker();
    pump();

    EXPECT_TRUE(controller->accelerating());
    EXPECT_FALSE(view.calledOffThread);
    // The click unchecks the relay on the window's thread before the worker starts; the worker's
    // progress reaches the view only through hand-backs.
    EXPECT_EQ(view.calls.front(), "relay unchecked");
    EXPECT_TRUE(contains(view.calls, "visual 1"));
    EXPECT_EQ(view.panelRefreshes, 1);
    EXPECT_EQ(dialScript.dialled, std::vector<int32_t>{1});
}

TEST_F(ControllerTest, TheWorkerWaitsForTheAnswerToItsQuestion)
{
    chooseFixedMode(DialMode::pptp);
    // The expired account makes the worker ask through the window's thread and wait for the yes
    // before the pay page opens.
    g_context->expired = true;
    view.answerYes = true;

    controller->btnConnectClick();
    while (controller->workerRunning())
        QCoreApplication::processEvents();
    pump();

    EXPECT_EQ(view.boxes, std::vector<std::string>{"ask|该付费用户已经过期，请充值！"});
    EXPECT_EQ(view.payPages, 1);
    EXPECT_FALSE(view.calledOffThread);
    EXPECT_FALSE(controller->accelerating());
}

TEST_F(ControllerTest, TheServerWindowsRulesTalkThroughTheWindowsThread)
{
    window.controller = nullptr;
    ConnectionServices services = fakeServices();
    // The server window's questions go through ServerChoiceView and reach the view on the window's
    // thread while the worker waits. Returning 0 refuses the connect, which ends idle after a
    // failure.
    services.chooseServer = [](ServerChoiceView& choice, ChoiceSnapshot&) {
        if (choice.ask("该服务器只对付费用户开放，是否充值？"))
            choice.open_pay_page();
        choice.inform("请重新选择服务器");
        return 0;
    };
    controller = std::make_unique<ConnectionController>(view, routes, window, services);
    window.controller = controller.get();
    chooseFixedMode(DialMode::pptp);
    g_context->servip.clear();
    view.answerYes = true;

    controller->btnConnectClick();
    while (controller->workerRunning())
        QCoreApplication::processEvents();
    pump();

    EXPECT_EQ(view.boxes, (std::vector<std::string>{"ask|该服务器只对付费用户开放，是否充值？", "inform|请重新选择服务器"}));
    EXPECT_EQ(view.payPages, 1);
    EXPECT_FALSE(view.calledOffThread);
    EXPECT_EQ(window.linkStates, (LinkStates{{2, 3}}));
}

// The connect worker chooses the node on a snapshot and never writes the
// context: the choice reaches it when the window's thread handles what the
// worker handed back, and the connect goes on only then. So does the mode of
// each dial attempt.
TEST_F(ControllerTest, TheConnectWorkerHandsItsResultsBackToTheWindowsThread)
{
    // Set on the worker by the fake server choice, so the test knows a choice exists before
    // anything has been handed back.
    std::atomic<bool> chosen = false;
    ConnectionServices services = fakeServices();
    // The choice goes into the snapshot only; ChosenNode pairs the node with its address.
    services.chooseServer = [&chosen](ServerChoiceView&, ChoiceSnapshot& choice) {
        Tserver_v1 node;
        node.serverid = 7;
        node.servername = "节点7";
        choice.chosen = ChosenNode{node, "192.0.2.77"};
        choice.servip = "192.0.2.77";
        chosen = true;
        return 1;
    };
    window.controller = nullptr;
    controller = std::make_unique<ConnectionController>(view, routes, window, services);
    window.controller = controller.get();
    chooseFixedMode(DialMode::pptp);
    setModuleStatuses(1, 1, 0);
    g_context->servip.clear();
    g_context->servid = 0;
    // Module statuses 1, 1, 0 keep OpenVPN out, so dial 1 fails and dial 2 is the last fallback
    // tried.
    dialScript.results = {{2, 0}};  // PPTP fails, L2TP answers

    controller->btnConnectClick();
    // The test thread waits without processing events, so nothing the worker handed back can be
    // handled yet.
    while (!chosen)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Time enough for a worker that would store the choice itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(g_context->servip.empty());
    EXPECT_EQ(g_context->servid, 0);
    EXPECT_EQ(g_context->dial, dial_value(DialMode::pptp));
    EXPECT_TRUE(controller->workerRunning()) << "the worker waits for the hand-back";

    // Draining the events applies the choice to the context, and only then do the node route and
    // the dials follow.
    while (controller->workerRunning())
        QCoreApplication::processEvents();
    pump();
    EXPECT_EQ(g_context->servip, "192.0.2.77");
    EXPECT_EQ(g_context->servid, 7);
    EXPECT_EQ(g_context->servname, "节点7");
    EXPECT_EQ(routes.calls.front(), "server 192.0.2.77");
    EXPECT_EQ(dialScript.dialled, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(g_context->dial, dial_value(DialMode::l2tp));
    EXPECT_TRUE(controller->accelerating());
}

TEST_F(ControllerTest, TheGameEditionWithoutAGameStartsNoWorker)
{
    chooseFixedMode(DialMode::pptp);
    // The game edition with an empty game label is refused on the click itself: a message box and
    // no worker.
    g_context->versionType = 1;

    controller->btnConnectClick();

    EXPECT_FALSE(controller->workerRunning());
    EXPECT_EQ(view.calls, (std::vector<std::string>{"relay unchecked", "message"}));
    EXPECT_EQ(view.boxes, std::vector<std::string>{"message|还没有选择游戏，请先选择游戏再启动加速"});

    // Once a game label is set, the same click goes ahead and dials.
    view.gameLabel = "魔兽世界";
    dialScript.results = {{1, 0}};
    controller->btnConnectClick();
    controller->waitForWorker();
    EXPECT_EQ(dialScript.dialled, std::vector<int32_t>{1});
}

TEST_F(ControllerTest, TheTunnelAddressComesFromTheModuleOfTheMode)
{
    struct AddressCase {
        int32_t dial;
        std::string address;
        std::string gateway;
    };
    dialScript.ovpnAddress = "10.8.0.6";
    dialScript.ovpnGateway = "10.8.0.5";
    // Dial values 1 and 6 give one address and 2 and 11 another. Value 3 gives the OpenVPN
    // client's address and gateway. Values 0 and 12 give empty strings. Only OpenVPN supplies a
    // gateway.
    const AddressCase cases[] = {
        {0, "", ""},
        {1, "10.9.0.2", ""},
        {6, "10.9.0.2", ""},
        {2, "10.10.0.2", ""},
        {11, "10.10.0.2", ""},
        {3, "10.8.0.6", "10.8.0.5"},
        {12, "", ""},
    };
    for (const AddressCase& c : cases) {
        g_context->dial = c.dial;
        EXPECT_EQ(controller->getTunnelIp(), c.address) << c.dial;
        EXPECT_EQ(controller->getTunnelGateway(), c.gateway) << c.dial;
    }
}

TEST_F(ControllerTest, TheDurationRunsFromTheConnectedLook)
{
    // The connected state starts the duration clock at the fixture's fake time.
    QCoreApplication::postEvent(&window, new LinkStateEvent(1, 1));
    pump();
    // 3661.999 s is 3600 + 60 + 1 s; the 999 ms are dropped rather than rounded up.
    now += std::chrono::seconds(3661) + std::chrono::milliseconds(999);
    view.statuses.clear();

    controller->durationTick();

    EXPECT_EQ(view.statuses, std::vector<std::string>{"您已经连接上了: 1小时1分钟1秒"});
    EXPECT_EQ(controller->lastDuration(), "1小时1分钟1秒");
    chooseFixedMode(DialMode::pptp);
    // The disconnect appends the last duration to the stop text.
    controller->disconnect();
    EXPECT_EQ(statuses().back(), "加速器已停止！上次用时：1小时1分钟1秒");
}

TEST(DurationText, PartsAboveZeroThenTheSeconds)
{
    // Zero parts are left out, but seconds always appear. 3605 = 3600 + 5 gives hours and seconds
    // without minutes, and 86400 gives one day with zero seconds. 90061 = 86400 + 3600 + 60 + 1
    // fills all four parts. Days are not capped: 864059 gives ten days and 59 seconds.
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0秒"},
        {59, "59秒"},
        {60, "1分钟0秒"},
        {3605, "1小时5秒"},
        {3661, "1小时1分钟1秒"},
        {86400, "1天0秒"},
        {90061, "1天1小时1分钟1秒"},
        {864000 + 59, "10天59秒"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(duration_text(seconds), text) << seconds;
}

}  // namespace
