// The once-a-second probe of the connected node behind the delay graph,
// against a node agent and a scripted host on 127.0.0.x.
#include "servers/node_delay_watch.h"
#include "servers/speed_probe.h"
#include "support/node_agent_process.h"
#include "support/udp_answerer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Figure = std::optional<uint32_t>;

// The figures a watch hands over, for the test's thread to wait for.
class Figures {
public:
    void take(Figure figure)
    {
        std::lock_guard lock(m_mutex);
        m_figures.push_back(figure);
        m_added.notify_all();
    }
    // The first `count` figures, waiting for them up to 20 s.
    std::vector<Figure> first(size_t count)
    {
        std::unique_lock lock(m_mutex);
        m_added.wait_for(lock, 20s, [&] { return m_figures.size() >= count; });
        return {m_figures.begin(), m_figures.begin() + static_cast<long>(std::min(count, m_figures.size()))};
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_added;
    std::vector<Figure> m_figures;
};

// The node's answer to a long probe: the probe with its statistics echoed.
std::vector<uint8_t> echoed(const std::vector<uint8_t>& probe)
{
    Tserv_stat stat = decode_stat(probe.data() + kProbeHeaderSize);
    stat.online = 7;
    const LongProbe reply = encode_long_probe(stat);
    return {reply.begin(), reply.end()};
}

TEST(NodeDelayWatchTest, ANodeAgentAnswersEverySecond)
{
    NodeAgentProcess agent({"--listen", "127.0.0.8", "--online", "3"});
    ASSERT_TRUE(agent.listening()) << agent.errors();
    Figures figures;
    {
        NodeDelayWatch watch("127.0.0.8", [&](Figure figure) { figures.take(figure); });
        const std::vector<Figure> taken = figures.first(2);
        ASSERT_EQ(taken.size(), 2u);
        for (const Figure& figure : taken) {
            ASSERT_TRUE(figure.has_value());
            EXPECT_GE(*figure, 1u);
        }
    }
}

TEST(NodeDelayWatchTest, ASecondCountsOnlyTheReplyToItsOwnProbe)
{
    constexpr auto period = 200ms;
    // Probe 1 is answered after its second has passed, probe 2 not at all,
    // probe 3 after 20 ms, probe 4 with another probe's id, probe 5 with a
    // reply too short to hold the statistics.
    UdpAnswerer node("127.0.0.9", 53, [](const std::vector<uint8_t>& probe) -> std::vector<ScriptedAnswer> {
        if (probe.size() != kLongProbeSize)
            return {};
        std::vector<uint8_t> reply = echoed(probe);
        switch (decode_stat(probe.data() + kProbeHeaderSize).id) {
        case 1:
            return {{reply, 260ms}};
        case 3:
            return {{reply, 20ms}};
        case 4:
            reply[kProbeHeaderSize] = 9;
            return {{reply}};
        case 5:
            reply.resize(kProbeHeaderSize);
            return {{reply}};
        default:
            return {};
        }
    });
    ASSERT_TRUE(node.ok());
    Figures figures;
    {
        NodeDelayWatch watch(
            "127.0.0.9", [&](Figure figure) { figures.take(figure); }, period);
        const std::vector<Figure> taken = figures.first(5);
        ASSERT_EQ(taken.size(), 5u);
        EXPECT_EQ(taken[0], std::nullopt) << "a reply after its second";
        EXPECT_EQ(taken[1], std::nullopt) << "no reply; the late one belongs to the second before";
        ASSERT_TRUE(taken[2].has_value());
        EXPECT_GE(*taken[2], 20u) << "timed from its own probe";
        EXPECT_EQ(taken[3], std::nullopt) << "another probe's id";
        EXPECT_EQ(taken[4], std::nullopt) << "a short reply";
    }
}

TEST(NodeDelayWatchTest, AnAddressThatCannotBeReachedIsLossNotAnError)
{
    Figures figures;
    // No route leads anywhere from this namespace: every send fails.
    NodeDelayWatch watch(
        "192.0.2.1", [&](Figure figure) { figures.take(figure); }, 100ms);
    const std::vector<Figure> taken = figures.first(2);
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0], std::nullopt);
    EXPECT_EQ(taken[1], std::nullopt);
}

}  // namespace
