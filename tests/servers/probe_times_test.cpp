// The delays of a probe run: matched to their probe by index and stamp, timed
// on the steady clock and rounded to whole milliseconds where stored.
#include "servers/probe_times.h"
#include "servers/speed_probe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <optional>

namespace {

using namespace std::chrono_literals;
using Moment = ProbeTimes::Moment;

const Moment kStart = Moment{} + 1h;
constexpr double kFirstStamp = 45366.5;
constexpr double kSecondStamp = 45366.5 + 1.0 / 86400;  // one second later
// An arrival time on the local clock, for replies whose stamp no probe carried.
constexpr double kOleArrival = 45366.5 + 0.25 / 86400;  // 250 ms after the first stamp
// A stamp that no probe carried: 100 ms after the first one.
constexpr double kForeignStamp = 45366.5 + 0.1 / 86400;

TEST(WholeMilliseconds, RoundsToTheNearestAndStaysInRange)
{
    struct Case {
        std::chrono::nanoseconds span;
        uint32_t expected;
    };
    const Case cases[] = {
        {0ns, 0},
        {-5ms, 0},
        {499'999ns, 0},
        {500'000ns, 1},
        {20'499'999ns, 20},
        {20'500'000ns, 21},
        {100'012'345ns, 100},
        {std::chrono::nanoseconds(std::numeric_limits<int64_t>::max()), std::numeric_limits<uint32_t>::max()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(whole_milliseconds(c.span), c.expected) << c.span.count() << " ns";
}

TEST(ProbeTimes, TimesEachReplyFromItsOwnProbe)
{
    struct Reply {
        uint32_t index;
        double stamp;
        std::chrono::microseconds after_start;
        std::optional<uint32_t> expected;  // nullopt: the entry keeps its figure
    };
    struct Case {
        const char* name;
        std::vector<Reply> replies;
    };
    // Entry 0 probed at the start and again one second later; entry 1 probed 3 ms after the start.
    const Case cases[] = {
        {"a reply is timed from its probe to its arrival, to the microsecond",
         {{0, kFirstStamp, 20'400us, 20}, {1, kFirstStamp, 53'600us, 51}}},
        {"a duplicate leaves the figure of the first reply",
         {{1, kFirstStamp, 23'000us, 20}, {1, kFirstStamp, 1'300'000us, std::nullopt}}},
        {"a late reply to the first probe, read in the second window, counts while nothing newer was answered",
         {{0, kFirstStamp, 1'300'000us, 1300}, {0, kSecondStamp, 1'020'000us, 20}}},
        {"a late reply to the first probe read after the second probe's reply leaves the newer figure",
         {{0, kSecondStamp, 1'020'000us, 20}, {0, kFirstStamp, 1'300'000us, std::nullopt}}},
        {"a stamp no probe carried is timed on the local clock while the entry has no figure",
         {{0, kForeignStamp, 5'000us, 150}, {0, kFirstStamp, 30'000us, 30}}},
        {"a stamp no probe carried leaves a figure of this run",
         {{0, kFirstStamp, 30'000us, 30}, {0, kForeignStamp, 35'000us, std::nullopt}}},
        {"an index never probed is timed on the local clock", {{7, kFirstStamp, 5'000us, 250}}},
        // 0 is the figure of no answer: a reply that arrived never shows as one.
        {"a reply within the millisecond of its probe counts 1 ms", {{0, kFirstStamp, 300us, 1}}},
        {"a reply stamped with its own arrival time counts 1 ms", {{7, kOleArrival, 0us, 1}}},
    };
    for (const Case& c : cases) {
        ProbeTimes times;
        times.sent(0, kFirstStamp, kStart);
        times.sent(1, kFirstStamp, kStart + 3ms);
        times.sent(0, kSecondStamp, kStart + 1000ms);
        for (const Reply& reply : c.replies) {
            EXPECT_EQ(times.delay_of_reply(reply.index, reply.stamp, kStart + reply.after_start, kOleArrival),
                      reply.expected)
                << c.name << ": reply at " << reply.after_start.count() << " us";
        }
    }
}

}  // namespace
