// The receive path of the server window's short probes, fed directly: which
// replies count for which entry, and the tick arithmetic.
#include "servers/short_probe.h"
#include "servers/speed_probe.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One node with one probe entry whose statistics still point elsewhere.
struct ProbedNode {
    // The entry's serv points at this node's own server but its stat at `elsewhere`, so a test can
    // see whether a counted reply moved stat over to server.stat.
    explicit ProbedNode(uint32_t serverid)
    {
        server.serverid = serverid;
        entry.serv = &server;
        entry.stat = &elsewhere;
    }
    Tserver_v1 server;
    Tserv_stat elsewhere;
    TSpeeding entry;
};

// A short-probe reply as a node sends it: the probe with `online` filled in.
std::vector<uint8_t> reply(uint32_t id, uint32_t online, uint32_t tick, size_t size = kShortProbeSize)
{
    const ShortProbe probe = encode_short_probe(Tserv_stat{id, 45366.5, online, tick});
    std::vector<uint8_t> bytes(probe.begin(), probe.end());
    // Truncates or zero-pads the encoded probe to `size` bytes, so one helper makes both short and
    // overlong datagrams.
    bytes.resize(size);
    return bytes;
}

TEST(ShortProberReplies, CountOnlyForAnEnteredSlot)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> datagram;
        uint32_t now_tick;
        bool counts;
        uint32_t expected_time;
    };
    // Each expected time is now minus the reply's tick, modulo 2^32. In the wrapped case,
    // 0xfffffff0 needs 16 ticks to reach the wrap and 20 more after it, so 20 - 0xfffffff0 gives
    // 36.
    const Case cases[] = {
        {"a reply for the entered node", reply(5, 17, 1000), 1500, true, 500},
        {"the tick count wrapped between probe and reply", reply(5, 17, 0xfffffff0u), 20, true, 36},
        {"a longer datagram is read at the same offsets", reply(5, 17, 1000, 64), 1001, true, 1},
        {"a reply within the millisecond of its probe counts 1 ms, not 0 (no answer)", reply(5, 17, 1000), 1000, true, 1},
        {"one byte short", reply(5, 17, 1000, 30), 1500, false, 0},
        {"id 1001, past the table", reply(1001, 17, 1000), 1500, false, 0},
        {"the largest id", reply(0xffffffffu, 17, 1000), 1500, false, 0},
        {"an id whose slot is empty", reply(6, 17, 1000), 1500, false, 0},
    };
    for (const Case& c : cases) {
        // A fresh prober and node for each case keep one case's entered slot from answering the
        // next.
        ShortProber prober;
        ProbedNode node(5);
        // Online and time start at 1000, so a reply that does not count shows up as both values
        // left untouched.
        node.server.stat = Tserv_stat{5, 0, 1000, 1000};
        prober.send(node.entry, "");  // enters the slot; an empty address sends nothing
        prober.take_reply(c.datagram.data(), c.datagram.size(), c.now_tick);

        // A counted reply adds one to effectTime and leaves totalTime at zero.
        EXPECT_EQ(node.entry.totalTime, 0u) << c.name;
        EXPECT_EQ(node.entry.effectTime, c.counts ? 1u : 0u) << c.name;
        EXPECT_EQ(node.server.stat.time, c.counts ? c.expected_time : 1000u) << c.name;
        EXPECT_EQ(node.server.stat.online, c.counts ? 17u : 1000u) << c.name;
        EXPECT_EQ(node.entry.stat, c.counts ? &node.server.stat : &node.elsewhere) << c.name;
    }
}

TEST(ShortProberReplies, TheLastSlotWorksUntilTheTableIsCleared)
{
    ShortProber prober;
    ProbedNode last(1000);
    prober.send(last.entry, "");
    const std::vector<uint8_t> for_last = reply(1000, 3, 10);
    // Sent at tick 10 and taken at 12, so the round trip is 12 - 10 = 2 ms.
    prober.take_reply(for_last.data(), for_last.size(), 12);
    EXPECT_EQ(last.entry.effectTime, 1u);
    EXPECT_EQ(last.server.stat.time, 2u);

    prober.clear_slots();
    // The same datagram again after clear_slots leaves effectTime at the 1 from the first reply.
    prober.take_reply(for_last.data(), for_last.size(), 12);
    EXPECT_EQ(last.entry.effectTime, 1u) << "a cleared slot takes no reply";
}

}  // namespace
