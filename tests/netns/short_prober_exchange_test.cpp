// The server window's short-probe exchange against node agents on the suite's
// own loopback: the socket, the receive thread TSpeed and its suspension, and
// the end of the thread when the prober goes.
#include "servers/short_probe.h"
#include "support/node_agent_process.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

constexpr const char* kAgent = "127.0.0.2";  // 21 users

// Each entry points into its own server record, so a ProbedNode has to stay where it was built
// while a prober can write through those pointers.
struct ProbedNode {
    explicit ProbedNode(uint32_t serverid)
    {
        server.serverid = serverid;
        // Online and time start at 1000, so an untouched node still reads 1000 and a reply shows
        // as a lower time and the agent's count.
        server.stat = Tserv_stat{0, 0, 1000, 1000};
        entry.serv = &server;
        entry.stat = &server.stat;
    }
    Tserver_v1 server;
    TSpeeding entry;
};

class ShortProberExchange : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(agent.listening()) << agent.errors(); }

    // TSpeed writes effectTime from its receive thread, so it is read under the prober's figures
    // lock.
    uint32_t replies(ShortProber& prober, const ProbedNode& node)
    {
        std::lock_guard lock(prober.figures_lock());
        return node.entry.effectTime;
    }

    // The agent is a member, so each test gets a fresh agent reporting 21 users, which the tests
    // expect as online.
    NodeAgentProcess agent{{"--listen", kAgent, "--online", "21"}};
};

TEST_F(ShortProberExchange, RepliesReachTheirNodesThroughTSpeed)
{
    ShortProber prober;
    ASSERT_TRUE(prober.ok());
    // Ids 0 and 1000 are the two ends of the slot table, and both get replies.
    ProbedNode first(0);
    ProbedNode last(1000);
    prober.send(first.entry, kAgent);
    prober.send(last.entry, kAgent);
    ASSERT_TRUE(wait_until([&] { return replies(prober, first) == 1 && replies(prober, last) == 1; }));

    std::lock_guard lock(prober.figures_lock());
    for (const ProbedNode* node : {&first, &last}) {
        EXPECT_EQ(node->entry.totalTime, 1u);
        EXPECT_EQ(node->server.stat.online, 21u);
        EXPECT_LT(node->server.stat.time, 1000u);
    }
}

TEST_F(ShortProberExchange, SendsNothingWithoutAnAddressOrASlot)
{
    ShortProber prober;
    ProbedNode no_address(7);
    // One past the last slot that works, so it has no slot and nothing may be sent for it.
    ProbedNode beyond_the_table(1001);
    prober.send(no_address.entry, "");
    prober.send(beyond_the_table.entry, kAgent);
    // A fixed wait gives any stray reply time to land before the untouched figures are checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::lock_guard lock(prober.figures_lock());
    for (const ProbedNode* node : {&no_address, &beyond_the_table}) {
        EXPECT_EQ(node->entry.totalTime, 0u);
        EXPECT_EQ(node->entry.effectTime, 0u);
        EXPECT_EQ(node->server.stat.online, 1000u);
    }
}

TEST_F(ShortProberExchange, ASuspendedTSpeedTakesRepliesOnlyAfterResume)
{
    ShortProber prober;
    ProbedNode node(3);
    // Suspending before the send makes TSpeed hold the reply, so effectTime stays 0 until resume.
    prober.suspend();
    prober.send(node.entry, kAgent);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(replies(prober, node), 0u);
    prober.resume();
    EXPECT_TRUE(wait_until([&] { return replies(prober, node) == 1; }));
}

TEST_F(ShortProberExchange, DestructionEndsTSpeedsWait)
{
    // TSpeed either blocks on the socket with nothing to receive, or holds a
    // reply while suspended; the destructor must end either wait, not hang.
    for (const bool holding_a_reply : {false, true}) {
        ProbedNode node(4);
        // Timed across the prober's scope, so the two-second bound covers the destructor's join.
        const auto start = std::chrono::steady_clock::now();
        {
            ShortProber prober;
            ASSERT_TRUE(prober.ok());
            if (holding_a_reply) {
                prober.suspend();
                prober.send(node.entry, kAgent);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "holding a reply: " << holding_a_reply;
        // A reply held at destruction is never applied, and the prober is gone, so no lock is
        // needed.
        EXPECT_EQ(node.entry.effectTime, 0u);
    }
}

}  // namespace
