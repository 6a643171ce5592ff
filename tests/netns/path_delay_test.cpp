// The delay comparison against a local line and a tunnel-like link of known
// delays (path_delay.sh builds them): each way measures the delay its link
// was given, and the direct probe leaves through the local line although the
// server's network is routed through the tunnel.
#include "connection/path_delay_watch.h"
#include "platform/interface_counters.h"
#include "platform/ipv4.h"
#include "platform/tcp_handshake.h"

#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr uint16_t kGamePort = 7000;

uint32_t ip(const char* text)
{
    return *platform::parse_ipv4(text);
}

int given_ms(const char* variable)
{
    const char* value = std::getenv(variable);
    return value ? std::atoi(value) : -1;
}

// A listening socket opened inside the far namespace: it stays there when
// this thread comes back.
int listen_far(const char* address, uint16_t port)
{
    const char* far = std::getenv("QUILLON_FAR_NETNS");
    const int own = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    const int far_fd = far ? open(far, O_RDONLY | O_CLOEXEC) : -1;
    int listener = -1;
    if (own >= 0 && far_fd >= 0 && setns(far_fd, CLONE_NEWNET) == 0) {
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in bound{};
        bound.sin_family = AF_INET;
        bound.sin_addr.s_addr = ip(address);
        bound.sin_port = htons(port);
        if (bind(listener, reinterpret_cast<const sockaddr*>(&bound), sizeof bound) != 0 || listen(listener, SOMAXCONN) != 0) {
            close(listener);
            listener = -1;
        }
        setns(own, CLONE_NEWNET);
    }
    if (own >= 0)
        close(own);
    if (far_fd >= 0)
        close(far_fd);
    return listener;
}

uint32_t sent_octets(const char* device)
{
    uint32_t received = 0, sent = 0;
    EXPECT_EQ(platform::interface_octets(if_nametoindex(device), received, sent), 0) << device;
    return sent;
}

// The rounds a watch hands back, for the test's thread to wait for.
class Rounds {
public:
    void take(const std::optional<PathDelays>& delays)
    {
        std::lock_guard lock(m_mutex);
        m_rounds.push_back(delays);
        m_added.notify_all();
    }
    // The first `count` rounds, waiting for them up to 30 s.
    std::vector<std::optional<PathDelays>> first(size_t count)
    {
        std::unique_lock lock(m_mutex);
        m_added.wait_for(lock, std::chrono::seconds(30), [&] { return m_rounds.size() >= count; });
        return {m_rounds.begin(), m_rounds.begin() + static_cast<long>(std::min(count, m_rounds.size()))};
    }

    // Every round handed back so far.
    std::vector<std::optional<PathDelays>> all()
    {
        std::lock_guard lock(m_mutex);
        return m_rounds;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_added;
    std::vector<std::optional<PathDelays>> m_rounds;
};

uint32_t median(std::vector<uint32_t> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

class PathDelayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_GT(direct_ms, 0) << "run through path_delay.sh";
        ASSERT_GT(tunnel_ms, 0) << "run through path_delay.sh";
        ASSERT_GE(listener, 0) << "no listener in the far namespace";
    }
    void TearDown() override { close(listener); }

    const int direct_ms = given_ms("QUILLON_DIRECT_MS");
    const int tunnel_ms = given_ms("QUILLON_TUNNEL_MS");
    const int listener = listen_far("198.51.100.7", kGamePort);
    const uint32_t node = ip("192.0.2.10");
    const platform::RemoteEndpoint game_server{platform::SocketProtocol::tcp, ip("198.51.100.7"), kGamePort};
};

TEST_F(PathDelayTest, EachWayMeasuresTheDelayItsLinkWasGiven)
{
    Rounds rounds;
    {
        PathDelayWatch watch(
            node, [&](const std::optional<PathDelays>& delays) { rounds.take(delays); },
            std::chrono::milliseconds(300));
        // A second end of fewer sockets is not the one measured.
        watch.setGameEndpoints({game_server, {platform::SocketProtocol::tcp, ip("198.51.100.8"), 80}, game_server});
        const auto taken = rounds.first(7);
        ASSERT_EQ(taken.size(), 7u);
        std::vector<uint32_t> direct, tunnel;
        // The first round may come before the endpoints.
        for (size_t i = 1; i < taken.size(); ++i) {
            ASSERT_TRUE(taken[i].has_value()) << "round " << i;
            const PathDelays& delays = *taken[i];
            EXPECT_EQ(delays.target, game_server);
            EXPECT_EQ(delays.direct_device, "lan0");
            EXPECT_TRUE(delays.through_tunnel);
            ASSERT_TRUE(delays.direct_ms && delays.tunnel_ms) << "round " << i;
            direct.push_back(*delays.direct_ms);
            tunnel.push_back(*delays.tunnel_ms);
        }
        std::printf("direct: given %d ms, measured %u ms (median of %zu); tunnel: given %d ms, measured %u ms\n",
                    direct_ms, median(direct), direct.size(), tunnel_ms, median(tunnel));
        EXPECT_NEAR(median(direct), direct_ms, 2);
        EXPECT_NEAR(median(tunnel), tunnel_ms, 2);
    }
}

TEST_F(PathDelayTest, TheDirectProbeLeavesThroughTheLocalLineAndTheOtherThroughTheTunnel)
{
    platform::TcpHandshakeTimer timer;
    const struct {
        const char* device;  // bound to, or none
        const char* leaves;
        const char* stays;
    } cases[] = {
        {"lan0", "lan0", "kestrunvpn"},
        {"", "kestrunvpn", "lan0"},
    };
    for (const auto& c : cases) {
        const uint32_t leaving = sent_octets(c.leaves);
        const uint32_t staying = sent_octets(c.stays);
        const platform::TcpHandshakeTimer::Result result = timer.time(game_server.address, kGamePort, c.device, 1000);
        EXPECT_EQ(result.outcome, platform::TcpHandshakeTimer::Outcome::answered) << c.device << result.error;
        EXPECT_GT(sent_octets(c.leaves), leaving) << "bound to \"" << c.device << "\"";
        EXPECT_EQ(sent_octets(c.stays), staying) << "bound to \"" << c.device << "\"";
    }
}

TEST_F(PathDelayTest, AServerTheTunnelDoesNotCarryIsMeasuredOnlyOverTheLocalLine)
{
    Rounds rounds;
    PathDelayWatch watch(
        node, [&](const std::optional<PathDelays>& delays) { rounds.take(delays); },
        std::chrono::milliseconds(300));
    // Nothing listens on the node's port 7000: its reset is an answer all the same.
    watch.setGameEndpoints({{platform::SocketProtocol::tcp, node, kGamePort}});
    const auto taken = rounds.first(3);
    ASSERT_EQ(taken.size(), 3u);
    ASSERT_TRUE(taken[2].has_value());
    EXPECT_FALSE(taken[2]->through_tunnel);
    EXPECT_FALSE(taken[2]->tunnel_ms.has_value());
    ASSERT_TRUE(taken[2]->direct_ms.has_value());
    EXPECT_GE(*taken[2]->direct_ms, static_cast<uint32_t>(direct_ms));
}

TEST_F(PathDelayTest, WithoutAGameServerNothingIsMeasured)
{
    Rounds rounds;
    PathDelayWatch watch(
        node, [&](const std::optional<PathDelays>& delays) { rounds.take(delays); },
        std::chrono::milliseconds(100));
    watch.setGameEndpoints({{platform::SocketProtocol::tcp, ip("127.0.0.1"), kGamePort}});
    const auto taken = rounds.first(2);
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_FALSE(taken[1].has_value());
}

TEST_F(PathDelayTest, AWatchStoppedWhileAServerIsSilentHandsNothingOfThatRound)
{
    // The far side drops whatever goes to 198.51.100.9 without a word. Both
    // waits are a minute long: a stop that did not cut them short would hold
    // the suite past its time limit.
    Rounds rounds;
    auto watch = std::make_unique<PathDelayWatch>(
        node, [&](const std::optional<PathDelays>& delays) { rounds.take(delays); },
        std::chrono::seconds(60), std::chrono::seconds(60));
    const uint32_t before = sent_octets("lan0");
    watch->setGameEndpoints({{platform::SocketProtocol::tcp, ip("198.51.100.9"), kGamePort}});
    // The direct probe's SYN has left: the round waits for its answer.
    for (int tenth = 0; tenth < 100 && sent_octets("lan0") == before; ++tenth)
        usleep(100000);
    ASSERT_GT(sent_octets("lan0"), before);
    watch.reset();
    for (const std::optional<PathDelays>& round : rounds.all())
        EXPECT_FALSE(round.has_value()) << "a round of the silent server";
}

}  // namespace
