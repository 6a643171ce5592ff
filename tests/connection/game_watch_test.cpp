// Following the game's own program: the watch's decisions over a scripted
// list of remote ends, its thread, and the controller that starts it while
// connected in the game edition and ends it, with the upload, at disconnect.
#include "connection/game_watch.h"
#include "controller_fixture.h"

#include "connection/route_queue.h"
#include "platform/ipv4.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

using platform::RemoteEndpoint;
using platform::SocketProtocol;

// The parse result is used unchecked; every caller here passes a valid dotted address.
uint32_t ip(const char* text)
{
    return *platform::parse_ipv4(text);
}

RemoteEndpoint tcp(const char* address, uint16_t port = 443)
{
    return {SocketProtocol::tcp, ip(address), port};
}

RemoteEndpoint udp(const char* address, uint16_t port = 3724)
{
    return {SocketProtocol::udp, ip(address), port};
}

// The remote ends the program holds, changed by the test while a watch reads them.
class ScriptedEndpoints {
public:
    // Taken under the mutex because a watch's thread may be reading the list at the same time.
    void set(std::vector<RemoteEndpoint> endpoints, int error = 0)
    {
        std::lock_guard lock(m_mutex);
        m_endpoints = std::move(endpoints);
        m_error = error;
    }
    GameWatch::EndpointSource source()
    {
        // Each look records the program it was asked about and gets a copy of the current list
        // along with the scripted error. The lambda holds this, so the object must outlive any
        // watch using it.
        return [this](const std::string& program, std::vector<RemoteEndpoint>& endpoints) {
            std::lock_guard lock(m_mutex);
            m_programs.push_back(program);
            endpoints = m_endpoints;
            return m_error;
        };
    }
    std::vector<std::string> programs()
    {
        std::lock_guard lock(m_mutex);
        return m_programs;
    }

private:
    std::mutex m_mutex;
    std::vector<RemoteEndpoint> m_endpoints;
    int m_error = 0;
    std::vector<std::string> m_programs;
};

// The node 61.152.10.20, the validation server 122.224.5.6, the game's route 101.226.0.0/16.
GameWatchPlan plan()
{
    // The fields are the program followed, the node address, the validation servers, and the
    // game's routes as address and mask pairs.
    return {"/opt/games/wow/Wow.exe", ip("61.152.10.20"), {ip("122.224.5.6")}, {{ip("101.226.0.0"), ip("255.255.0.0")}}};
}

// Polls every 5 ms and returns false if the condition is still false after 10 s.
template <class Condition>
bool eventually(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(GameWatch, EachLookLearnsOnlyNewServersOnTheInternet)
{
    struct Look {
        std::vector<RemoteEndpoint> endpoints;
        int error;
        std::vector<uint32_t> learned;
    };
    const Look looks[] = {
        {{tcp("203.0.113.9", 3724), udp("127.0.0.1", 53), udp("192.168.1.1", 53), udp("61.152.10.99", 53),
          tcp("122.224.5.7", 80), tcp("101.226.3.4"), udp("224.0.0.251", 5353), udp("255.255.255.255", 67)},
         0,
         {ip("203.0.113.9")}},
        // The learned /24 is routed now, a second address in it too; another network is new.
        {{tcp("203.0.113.9", 3724), udp("203.0.113.200"), udp("198.51.100.30", 27015)}, 0, {ip("198.51.100.30")}},
        {{}, EACCES, {}},
        {{tcp("198.51.100.30"), tcp("203.0.113.9")}, 0, {}},
    };
    ScriptedEndpoints endpoints;
    // look() only returns what it learns; handing addresses on is left to the thread.
    GameWatch watch(plan(), endpoints.source(), [](uint32_t) { ADD_FAILURE() << "a look hands nothing on"; });
    for (const Look& look : looks) {
        endpoints.set(look.endpoints, look.error);
        EXPECT_EQ(watch.look(), look.learned);
    }
    // Every look, including the failed one, asks about the plan's program.
    EXPECT_EQ(endpoints.programs(), std::vector<std::string>(std::size(looks), "/opt/games/wow/Wow.exe"));
}

TEST(GameWatch, AProgramTalkingToTooManyNetworksIsFollowedNoFurtherThanTheBound)
{
    std::vector<RemoteEndpoint> many;
    // The 70 addresses fall in 70 different /24 networks, and htonl gives them in network order.
    for (int network = 0; network < 70; ++network)
        many.push_back({SocketProtocol::udp, htonl(0xCB007100u + (uint32_t(network) << 8) + 9), 6881});  // 203.0.113+n.9
    ScriptedEndpoints endpoints;
    endpoints.set(many);
    LogCapture log;
    GameWatch watch(plan(), endpoints.source(), [](uint32_t) {});
    const std::vector<uint32_t> learned = watch.look();
    // Only the first kLearnedNetworksPerConnection networks are learned, in the order they were
    // seen.
    ASSERT_EQ(learned.size(), kLearnedNetworksPerConnection);
    EXPECT_EQ(learned.front(), many.front().address);
    EXPECT_EQ(learned.back(), many[kLearnedNetworksPerConnection - 1].address);
    // Past the bound, later looks learn nothing.
    EXPECT_TRUE(watch.look().empty());
    // The log names only the first address refused by the bound.
    const std::string bound_line = "not learned " + platform::dotted(many[kLearnedNetworksPerConnection].address)
        + " (udp 6881): 64 networks learned already";
    std::vector<LogLine> bound_lines;
    for (const LogLine& line : log.lines())
        if (line.second.starts_with("not learned"))
            bound_lines.push_back(line);
    EXPECT_EQ(bound_lines, (std::vector<LogLine>{{"quillon.game_watch", bound_line}})) << "said once, not at every look";
}

TEST(GameWatch, ItsThreadHandsOnWhatItLearnsUntilItIsStopped)
{
    ScriptedEndpoints endpoints;
    std::mutex mutex;
    std::vector<uint32_t> handed;
    const auto handed_now = [&] {
        std::lock_guard lock(mutex);
        return handed;
    };
    GameWatch watch(plan(), endpoints.source(), [&](uint32_t address) {
        std::lock_guard lock(mutex);
        handed.push_back(address);
    });
    // With a 5 ms period the thread keeps looking until stopped.
    watch.start(std::chrono::milliseconds(5));
    // Two looks at an empty list hand nothing on.
    ASSERT_TRUE(eventually([&] { return endpoints.programs().size() >= 2; }));
    EXPECT_TRUE(handed_now().empty());

    endpoints.set({udp("203.0.113.9")});
    ASSERT_TRUE(eventually([&] { return !handed_now().empty(); }));
    EXPECT_EQ(handed_now(), std::vector<uint32_t>{ip("203.0.113.9")});

    watch.stop();
    const size_t looks = endpoints.programs().size();
    endpoints.set({udp("198.51.100.30")});
    // 50 ms is ten periods, enough for a look if the thread were still running.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(endpoints.programs().size(), looks) << "no look after the stop";
    EXPECT_EQ(handed_now(), std::vector<uint32_t>{ip("203.0.113.9")});
}

TEST(GameWatch, AStopDoesNotWaitForTheNextLook)
{
    ScriptedEndpoints endpoints;
    GameWatch watch(plan(), endpoints.source(), [](uint32_t) {});
    // With a one-hour period, stop() has to wake the thread instead of sleeping out the period.
    watch.start(std::chrono::hours(1));
    ASSERT_TRUE(eventually([&] { return endpoints.programs().size() == 1; }));
    watch.stop();  // the suite's time-out catches a stop that waits the hour
    EXPECT_EQ(endpoints.programs().size(), 1u);
}

// The controller over the fakes, with the game's program followed.
class GameWatchControllerTest : public ControllerTest {
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        window.controller = nullptr;
        // The window is pointed away from the fixture's controller while it is replaced by one
        // with the watching services.
        controller = std::make_unique<ConnectionController>(view, routes, window, watchingServices());
        window.controller = controller.get();
        endpoints.set({tcp("192.0.2.77"), tcp("122.224.5.9"), tcp("185.12.214.20"), udp("127.0.0.1"),
                       tcp("198.51.100.30", 7000)});
        // Edition 1 is the watched one (see the cases at the end); 45 is the id the cache rows
        // carry.
        g_context->versionType = 1;
        g_context->gameId = 45;
        g_context->gameName = "坦克世界";
    }

    ConnectionServices watchingServices()
    {
        ConnectionServices services = fakeServices();
        // The program is read at each call, so a case can change it between connections.
        services.gameProgram = [this] { return program; };
        services.programEndpoints = endpoints.source();
        services.validationServers = [] { return std::vector<uint32_t>{ip("122.224.5.6")}; };
        services.tunnelRoutes = [this](const std::string& gateway) {
            std::lock_guard lock(mutex);
            routedAsked.push_back(gateway);
            return std::vector<RoutedNetwork>{{ip("185.12.214.0"), ip("255.255.255.0")}};
        };
        services.cacheLearned = [this](const std::string& address, int32_t gameId) {
            std::lock_guard lock(mutex);
            cached.push_back(address + " " + std::to_string(gameId));
            return true;
        };
        services.uploadLearned = [this] { ++uploads; };
        services.gameWatchPeriod = std::chrono::milliseconds(5);
        return services;
    }

    // The route changes applied so far, read on the route thread, where the
    // watch's changes keep coming.
    std::vector<std::string> routeCalls()
    {
        std::vector<std::string> calls;
        // Run on the route queue so the read comes after every queued change and never overlaps
        // one.
        program_route_queue().run([&] { calls = routes.calls; });
        return calls;
    }

    // Polls until the route change appears or the 10 s limit passes.
    bool learned(const std::string& call)
    {
        return eventually([&] {
            const auto calls = routeCalls();
            return std::find(calls.begin(), calls.end(), call) != calls.end();
        });
    }

    std::vector<std::string> cachedRows()
    {
        std::lock_guard lock(mutex);
        return cached;
    }

    std::string program = "/opt/games/tanks/WorldOfTanks.exe";
    ScriptedEndpoints endpoints;
    std::mutex mutex;
    std::vector<std::string> routedAsked;
    std::vector<std::string> cached;
    std::atomic<int> uploads = 0;
};

TEST_F(GameWatchControllerTest, AnOpenvpnConnectionRoutesCachesAndShowsALearnedServerAndUploadsAfterTheDisconnect)
{
    chooseFixedMode(DialMode::openvpn);
    dialScript.results = {{3, 0}};
    // OpenVPN reports its gateway at connect, so the watch starts right away.
    dialScript.ovpnGateway = "10.8.0.5";
    click();
    ASSERT_TRUE(controller->watchingGame());

    ASSERT_TRUE(learned("learned 198.51.100.30 10.8.0.5")) << testing::PrintToString(routeCalls());
    // The tunnel's routes are asked for once, with the gateway.
    EXPECT_EQ(routedAsked, std::vector<std::string>{"10.8.0.5"});
    EXPECT_TRUE(eventually([&] { return !cachedRows().empty(); }));
    EXPECT_EQ(cachedRows(), std::vector<std::string>{"198.51.100.30 45"});
    // The learned server is also shown as a status, queued from the watch's side.
    EXPECT_TRUE(eventually([&] { return controller->statusesWaiting() > 0; }));
    const auto shown = statuses();
    EXPECT_NE(std::find(shown.begin(), shown.end(), "已学习游戏服务器 198.51.100.30"), shown.end());
    // Nothing is uploaded while the link is up.
    EXPECT_EQ(uploads, 0);

    click();
    EXPECT_FALSE(controller->watchingGame());
    // The learned route lies between the connection's own routes and their removal.
    EXPECT_EQ(routeCalls(), (std::vector<std::string>{"server 192.0.2.10", "openvpn", "learned 198.51.100.30 10.8.0.5", "remove"}));
    EXPECT_EQ(uploads, 1);
    EXPECT_EQ(cachedRows().size(), 1u) << "the node's and the validation server's networks, the game's own routes and the loopback are never learned";
}

TEST_F(GameWatchControllerTest, ADialUpLinkIsWatchedFromItsGatewayEventUntilItGoes)
{
    chooseFixedMode(DialMode::pptp);
    dialScript.results = {{1, 0}};
    click();
    // A dial-up link is not watched until its gateway is reported.
    EXPECT_FALSE(controller->watchingGame()) << "no routes through the tunnel yet";

    char address[17] = "10.9.0.2";
    // The report comes from another thread, as the library's would. watchingGame holds right after
    // the join, with no events pumped.
    std::thread([&] { dialScript.callback(0, KZR_GATEWAY, address); }).join();
    ASSERT_TRUE(controller->watchingGame());
    ASSERT_TRUE(learned("learned 198.51.100.30 10.9.0.2"));

    // The disconnect on another thread has stopped the watch, removed the routes and uploaded by
    // the time the join returns.
    std::thread([&] { dialScript.callback(0, KZR_DISCONNECTED, nullptr); }).join();
    EXPECT_FALSE(controller->watchingGame());
    const auto calls = routeCalls();
    EXPECT_EQ(calls.back(), "remove");
    EXPECT_EQ(uploads, 1);
    // Delivers the events the callbacks posted.
    pump();
}

// The running-state panel measures the busiest of the program's ends: the
// window gets them on its own thread, and only when they changed.
TEST_F(GameWatchControllerTest, TheWindowGetsTheProgramsEndsOnItsThreadWhenTheyChange)
{
    // The view is updated only through posted events, so the wait pumps them between checks.
    const auto shownSoon = [&](size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (view.gameEndpoints.size() < count && std::chrono::steady_clock::now() < deadline) {
            pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return view.gameEndpoints.size() >= count;
    };
    // Two equal ends, handed over as they are.
    const std::vector<RemoteEndpoint> first = {tcp("198.51.100.30", 7000), tcp("198.51.100.30", 7000)};
    endpoints.set(first);
    chooseFixedMode(DialMode::openvpn);
    dialScript.results = {{3, 0}};
    dialScript.ovpnGateway = "10.8.0.5";
    click();
    ASSERT_TRUE(shownSoon(1));
    EXPECT_EQ(view.gameEndpoints.front(), first);

    // Many looks at the same ends hand nothing more over.
    const size_t looks = endpoints.programs().size();
    // Five more looks at unchanged ends.
    ASSERT_TRUE(eventually([&] { return endpoints.programs().size() >= looks + 5; }));
    pump();
    EXPECT_EQ(view.gameEndpoints.size(), 1u);

    const std::vector<RemoteEndpoint> second = {udp("198.51.100.31")};
    endpoints.set(second);
    ASSERT_TRUE(shownSoon(2));
    EXPECT_EQ(view.gameEndpoints.back(), second);
    // Every update reached the view on the main thread.
    EXPECT_FALSE(view.calledOffThread);
    click();
}

TEST_F(GameWatchControllerTest, OnlyTheGameEditionWithAProgramOfTheChosenGameIsWatched)
{
    struct Case {
        const char* name;
        uint8_t edition;
        const char* program;
        bool custom;
        bool watched;
        std::vector<std::string> cached;
        int uploads;
    };
    // A custom game is watched and routed but cached under no id. Every watched case uploads once
    // at disconnect, and the network edition neither watches nor uploads.
    const Case cases[] = {
        {"a game of the database", 1, "/opt/games/tanks/WorldOfTanks.exe", false, true, {"198.51.100.30 45"}, 1},
        // The service knows no id for a custom game: routed, not reported.
        {"a custom game", 1, "/home/alice/game.bin", true, true, {}, 1},
        {"no program set", 1, "", false, false, {}, 1},
        {"the network edition", 0, "/opt/games/tanks/WorldOfTanks.exe", false, false, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        chooseFixedMode(DialMode::openvpn);
        g_context->versionType = c.edition;
        g_context->gameIsdefine = c.custom;
        g_context->gameId = 45;
        program = c.program;
        dialScript.results = {{3, 0}};
        dialScript.ovpnGateway = "10.8.0.5";
        click();
        EXPECT_EQ(controller->watchingGame(), c.watched);
        if (c.watched) {
            EXPECT_TRUE(learned("learned 198.51.100.30 10.8.0.5"));
        }
        click();
        EXPECT_FALSE(controller->watchingGame());
        const auto calls = routeCalls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "learned 198.51.100.30 10.8.0.5"), c.watched ? 1 : 0);
        EXPECT_EQ(cachedRows(), c.cached);
        EXPECT_EQ(uploads, c.uploads);
        // The records, cache rows and upload count are reset, so each case is checked on its own.
        resetRecords();
        cached.clear();
        uploads = 0;
    }
}

}  // namespace
