// The speed module's operations against node agents and scripted hosts on the
// suite's own loopback (127.0.0.x, port 53 and 1011). Durations are checked
// only against generous bounds.
#include "platform/udp_socket.h"
#include "servers/server_list.h"
#include "servers/speed_module.h"
#include "servers/speed_probe.h"
#include "support/log_capture.h"
#include "support/node_agent_process.h"
#include "support/udp_answerer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Seconds = std::chrono::duration<double>;

constexpr const char* kAgentA = "127.0.0.2";  // 11 users
constexpr const char* kAgentB = "127.0.0.3";  // 12 users
// No process binds this address, so probes to it go unanswered; the tests expect such entries to
// end with a time and an online count of 1000 and an effectTime of 0.
constexpr const char* kSilent = "127.0.0.9";  // nothing listens
// Each test that needs it binds its own UdpAnswerer here, on port 53 for status probes or 1011 for
// echoes, so a script decides exactly what the module receives.
constexpr const char* kScripted = "127.0.0.5";

// The operations as callers reach them: through the module's table entry.
const Tmodule_speed& speed()
{
    // The immediately invoked lambda runs only once, on the first call, because a function-local
    // static is initialised once; every test then reads the same filled table.
    static const Tmodule_speed entry = [] {
        Tmodule_speed filled;
        fill_speed_module(filled);
        return filled;
    }();
    return entry;
}

// Nodes with one probe entry each, as the server list makes them.
class ProbeList {
public:
    // Appends a node and its entry, points the entry's stat and serv at that node, and lists the
    // entry; list() keeps insertion order, so position i in the list is the entry added i-th.
    TSpeeding& add(const std::string& host, bool listed = false)
    {
        Tserver_v1& node = m_nodes.emplace_back();
        TSpeeding& entry = m_entries.emplace_back();
        entry.host = host;
        entry.lsSpeed = listed;
        entry.stat = &node.stat;
        entry.serv = &node;
        m_list.push_back(&entry);
        return entry;
    }
    std::vector<TSpeeding*>& list() { return m_list; }

private:
    // Deques keep the addresses of existing elements when emplace_back adds more, so the stat and
    // serv pointers of earlier entries stay valid; a vector could reallocate and leave them
    // dangling.
    std::deque<Tserver_v1> m_nodes;
    std::deque<TSpeeding> m_entries;
    std::vector<TSpeeding*> m_list;
};

// Times the operation on the monotonic steady clock, so a wall-clock adjustment during a run
// cannot move it across a bound; the result is in seconds as a double.
template <class Operation>
double seconds_of(Operation operation)
{
    const auto start = std::chrono::steady_clock::now();
    operation();
    return Seconds(std::chrono::steady_clock::now() - start).count();
}

// A status reply made from the probe: stat 1, `online` 42, optionally another
// id, cut or padded to `size` bytes.
std::vector<uint8_t> status_reply(std::vector<uint8_t> probe, size_t size = kLongProbeSize,
                                  std::optional<uint32_t> id = std::nullopt)
{
    // A probe too short to hold a full record has nothing to decode, so the reply is empty.
    if (probe.size() < kLongProbeSize)
        return {};
    // The record follows the header; decoding it keeps the probe's own id unless one is given, so
    // by default the reply names the entry that was probed.
    Tserv_stat stat = decode_stat(probe.data() + kProbeHeaderSize);
    stat.online = 42;
    stat.id = id.value_or(stat.id);
    const LongProbe encoded = encode_long_probe(stat);
    std::vector<uint8_t> reply(encoded.begin(), encoded.end());
    // Byte 2 carries the stat value; the Getstat1 test overwrites it with 5 and expects getstat1
    // to return that value.
    reply[2] = 1;
    // Resizing after encoding either cuts the record or pads it with zero bytes, e.g.
    // kLongProbeSize - 1 drops the last byte and kLongProbeSize + 1 adds one zero.
    reply.resize(size);
    return reply;
}

// Both agents are started once for the whole suite and shared by every test; SetUp only checks
// that they still listen, and fails the test with the agent's error output otherwise.
class SpeedModuleTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        agent_a = std::make_unique<NodeAgentProcess>(std::vector<std::string>{"--listen", kAgentA, "--online", "11"});
        agent_b = std::make_unique<NodeAgentProcess>(std::vector<std::string>{"--listen", kAgentB, "--online", "12"});
    }
    static void TearDownTestSuite()
    {
        agent_a.reset();
        agent_b.reset();
    }
    void SetUp() override
    {
        ASSERT_TRUE(agent_a->listening()) << agent_a->errors();
        ASSERT_TRUE(agent_b->listening()) << agent_b->errors();
    }

    static std::unique_ptr<NodeAgentProcess> agent_a;
    static std::unique_ptr<NodeAgentProcess> agent_b;
};
// Static members need one definition outside the class; they stay null until SetUpTestSuite fills
// them.
std::unique_ptr<NodeAgentProcess> SpeedModuleTest::agent_a;
std::unique_ptr<NodeAgentProcess> SpeedModuleTest::agent_b;

// Each case builds a fresh list and times one speeding call; the bounds show how many receive
// windows it waited.
TEST_F(SpeedModuleTest, SpeedingWaitsOneWindowOrTwoForSilentEntries)
{
    struct Target {
        const char* host;
        bool listed;
        uint32_t expected_probes;  // totalTime afterwards
    };
    struct Case {
        const char* name;
        std::vector<Target> targets;
        double at_least, below;  // seconds
    };
    const Case cases[] = {
        {"every entry answers: no full window", {{kAgentA, true, 1}, {kAgentB, false, 1}}, 0.0, 0.9},
        {"a silent entry, none listed: one window", {{kAgentA, false, 1}, {kSilent, false, 1}, {kAgentB, false, 1}}, 0.9, 1.8},
        {"a silent listed entry: probed again, two windows", {{kAgentA, true, 1}, {kSilent, true, 2}, {kAgentB, false, 1}}, 1.8, 2.7},
        {"an empty list: nothing to wait for", {}, 0.0, 0.5},
    };
    for (const Case& c : cases) {
        ProbeList probes;
        for (const Target& target : c.targets)
            probes.add(target.host, target.listed);
        int result = 0;
        const double seconds = seconds_of([&] { result = speed().speeding(probes.list()); });
        EXPECT_EQ(result, 1) << c.name;
        EXPECT_GE(seconds, c.at_least) << c.name;
        EXPECT_LT(seconds, c.below) << c.name;
        for (size_t i = 0; i < c.targets.size(); ++i) {
            const TSpeeding& entry = *probes.list()[i];
            // Entries are matched by host: a silent one must keep 1000 for both time and online,
            // and an answering one reports its agent's count (11 for A, otherwise 12) and a time
            // under 1000.
            const bool silent = std::string(c.targets[i].host) == kSilent;
            const uint32_t users = std::string(c.targets[i].host) == kAgentA ? 11 : 12;
            EXPECT_EQ(entry.totalTime, c.targets[i].expected_probes) << c.name << ", entry " << i;
            EXPECT_EQ(entry.effectTime, silent ? 0u : 1u) << c.name << ", entry " << i;
            // stat->id must equal the entry's position, e.g. the silent entry in the second case
            // ends with id 1.
            EXPECT_EQ(entry.stat->id, i) << c.name << ", entry " << i;
            EXPECT_EQ(entry.stat->online, silent ? 1000u : users) << c.name << ", entry " << i;
            if (silent) {
                EXPECT_EQ(entry.stat->time, 1000u) << c.name << ", entry " << i;
            } else {
                EXPECT_LT(entry.stat->time, 1000u) << c.name << ", entry " << i;
            }
        }
    }
}

// Each case pairs a scripted host on port 53 with a silent entry. In the first case, the scripted
// host's two copies equal the two probes sent, so the window closes early even though the silent
// entry never answers.
TEST_F(SpeedModuleTest, SpeedingCopesWithStrayReplies)
{
    using Answers = std::vector<ScriptedAnswer>;
    using Bytes = std::vector<uint8_t>;
    struct Case {
        const char* name;
        UdpAnswerer::Script script;
        bool scripted_listed, silent_listed;
        double at_least, below;     // seconds
        uint32_t scripted_replies;  // effectTime of the scripted host's entry
        uint32_t silent_probes;     // totalTime of the silent entry
        const char* logged_label;   // nullptr: nothing expected
        const char* logged_message;
    };
    const Case cases[] = {
        {"every reply counts, a duplicate too: two replies for two probes end the window",
         [](const Bytes& probe) { return Answers{{status_reply(probe)}, {status_reply(probe)}}; }, false, true, 0.0, 0.9,
         2, 1, nullptr, nullptr},
        {"a reply after its only window is not counted",
         [](const Bytes& probe) { return Answers{{status_reply(probe), 1300ms}}; }, false, false, 0.9, 1.8, 0, 1,
         nullptr, nullptr},
        {"a reply late for the first window counts in the second, timed from its probe",
         [](const Bytes& probe) { return Answers{{status_reply(probe), 1300ms}}; }, true, true, 1.8, 2.7, 1, 2, nullptr,
         nullptr},
        {"an id just past the list ends the run at once, with no second pass",
         [](const Bytes& probe) { return Answers{{status_reply(probe, kLongProbeSize, 2)}}; }, false, true, 0.0, 0.9, 0,
         1, "ks_kzr_speed_speeding_error", "List index out of bounds (2)"},
        {"the largest id ends the run too",
         [](const Bytes& probe) { return Answers{{status_reply(probe, kLongProbeSize, 0xffffffffu)}}; }, false, true,
         0.0, 0.9, 0, 1, "ks_kzr_speed_speeding_error", "List index out of bounds (4294967295)"},
        {"a reply one byte short is skipped",
         [](const Bytes& probe) { return Answers{{status_reply(probe, kLongProbeSize - 1)}}; }, false, false, 0.9, 1.8,
         0, 1, nullptr, nullptr},
        {"a reply too long for the buffer is a receive error, skipped",
         [](const Bytes& probe) { return Answers{{status_reply(probe, kLongProbeSize + 1)}}; }, false, false, 0.9, 1.8,
         0, 1, "ks_kzr_speed_test_(udp_recvfrom)", "recv: a datagram of 52 bytes is longer than the buffer"},
    };
    for (const Case& c : cases) {
        UdpAnswerer scripted(kScripted, 53, c.script);
        ASSERT_TRUE(scripted.ok()) << c.name;
        LogCapture log;
        ProbeList probes;
        TSpeeding& from_script = probes.add(kScripted, c.scripted_listed);
        TSpeeding& silent = probes.add(kSilent, c.silent_listed);
        // The result is not checked here; the timing, the counters and the log carry each case.
        const double seconds = seconds_of([&] { speed().speeding(probes.list()); });

        EXPECT_GE(seconds, c.at_least) << c.name;
        EXPECT_LT(seconds, c.below) << c.name;
        EXPECT_EQ(from_script.effectTime, c.scripted_replies) << c.name;
        EXPECT_EQ(from_script.stat->online, c.scripted_replies ? 42u : 1000u) << c.name;
        // The figure depends on which reply counted: with none it stays 1000; a listed host whose
        // reply came 1300 ms late shows at least 1200; otherwise it is under 1000.
        if (c.scripted_replies == 0) {
            EXPECT_EQ(from_script.stat->time, 1000u) << c.name;
        } else if (c.scripted_listed) {
            EXPECT_GE(from_script.stat->time, 1200u) << c.name;
        } else {
            EXPECT_LT(from_script.stat->time, 1000u) << c.name;
        }
        EXPECT_EQ(silent.totalTime, c.silent_probes) << c.name;
        EXPECT_EQ(silent.effectTime, 0u) << c.name;
        EXPECT_EQ(silent.stat->time, 1000u) << c.name;
        // Only cases that name a label check the log, and each expects that label and message pair
        // among the captured lines.
        if (c.logged_label) {
            EXPECT_TRUE(contains_in_order(log.lines(), {{c.logged_label, c.logged_message}})) << c.name;
        }
    }
}

// Runs each host twice, first unlisted and then listed, beside a silent entry with the same
// listing. The listed run makes a second pass, yet the answering entry must keep totalTime 1 and
// nearly the same time figure.
TEST_F(SpeedModuleTest, SpeedingGivesAnAnsweringNodeTheSameFigureWithOrWithoutASecondPass)
{
    using Answers = std::vector<ScriptedAnswer>;
    using Bytes = std::vector<uint8_t>;
    struct Case {
        const char* name;
        const char* host;
        UdpAnswerer::Script script;  // for kScripted
        uint32_t at_least;           // ms: the figure is at least the host's own delay
    };
    const Case cases[] = {
        {"a node agent", kAgentA, nullptr, 0},
        {"a host that answers after 30 ms and once more in the second window", kScripted,
         [](const Bytes& probe) { return Answers{{status_reply(probe), 30ms}, {status_reply(probe), 1300ms}}; }, 30},
    };
    for (const Case& c : cases) {
        std::unique_ptr<UdpAnswerer> scripted;
        if (c.script)
            scripted = std::make_unique<UdpAnswerer>(kScripted, 53, c.script);
        // Indexed by the bool: figures[0] holds the unlisted run and figures[1] the listed one.
        uint32_t figures[2] = {};
        for (const bool listed : {false, true}) {
            ProbeList probes;
            TSpeeding& answering = probes.add(c.host, listed);
            probes.add(kSilent, listed);
            speed().speeding(probes.list());
            EXPECT_EQ(answering.totalTime, 1u) << c.name << (listed ? ", listed" : "");
            figures[listed] = answering.stat->time;
        }
        // The unlisted figure must lie from at_least up to at_least + 100 ms, e.g. 30 to 129 for
        // the scripted host.
        EXPECT_GE(figures[false], c.at_least) << c.name;
        EXPECT_LT(figures[false], c.at_least + 100) << c.name;
        // Both runs measure the same round trip: only the machine's jitter separates them.
        EXPECT_NEAR(figures[true], figures[false], 10) << c.name;
    }
}

TEST_F(SpeedModuleTest, Getstat1TakesTheReplyItCanRead)
{
    using Answers = std::vector<ScriptedAnswer>;
    using Bytes = std::vector<uint8_t>;
    // A reply of `size` bytes whose header says stat 5 and whose record says 42 users.
    auto sized_reply = [](size_t size) {
        // Builds a full reply first, so that header and record exist even for a small size, sets
        // the stat byte to 5, then cuts or pads the reply to size; for 30, the max keeps 51 bytes
        // until the final resize.
        return [size](const Bytes& probe) {
            Bytes reply = status_reply(probe, std::max(size, kLongProbeSize));
            reply[2] = 5;
            reply.resize(size);
            return Answers{{reply}};
        };
    };
    struct Case {
        const char* name;
        const char* host;
        UdpAnswerer::Script script;  // for kScripted
        int expected_result;
        uint32_t expected_online;
        const char* logged_length;
    };
    const Case cases[] = {
        {"a node agent", kAgentA, nullptr, 1, 11, "recvfrom : len=51"},
        {"a full reply with stat 5", kScripted, sized_reply(51), 5, 42, "recvfrom : len=51"},
        {"a header without record: the stat byte, the probe's own record", kScripted, sized_reply(31), 5, 1,
         "recvfrom : len=31"},
        {"a record cut short: not taken", kScripted, sized_reply(45), 5, 1, "recvfrom : len=45"},
        {"a record with bytes to spare: not taken", kScripted, sized_reply(60), 5, 1, "recvfrom : len=60"},
        {"shorter than a header: no reply", kScripted, sized_reply(30), 0, 1, "recvfrom : len=30"},
        {"nobody answers", kSilent, nullptr, 0, 1, "recvfrom : len=0"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<UdpAnswerer> scripted;
        if (c.script)
            scripted = std::make_unique<UdpAnswerer>(kScripted, 53, c.script);
        LogCapture log;
        // Nonzero starting values show which fields getstat1 overwrites: id must come back 0 in
        // every case.
        Tserv_stat stat{77, 0, 77, 77};
        const double seconds = seconds_of([&] { EXPECT_EQ(speed().getstat1(c.host, 53, &stat), c.expected_result) << c.name; });
        EXPECT_EQ(stat.online, c.expected_online) << c.name;
        EXPECT_EQ(stat.id, 0u) << c.name;
        // Without a reply the record keeps the probe's time of 1.
        if (c.expected_result == 0) {
            EXPECT_EQ(stat.time, 1u) << c.name;
        } else {
            EXPECT_LT(stat.time, 1000u) << c.name;
        }
        // Only a silent host may cost a full receive wait, so it alone gets the longer 1.8 s
        // bound.
        EXPECT_LT(seconds, std::string(c.host) == kSilent ? 1.8 : 0.9) << c.name;
        // The common.udp log must report the length received, 0 when nothing came.
        EXPECT_TRUE(contains_in_order(log.lines(), {{"common.udp", c.logged_length}})) << c.name;
    }
    // Even against an answering agent, a null record makes getstat1 return 0.
    EXPECT_EQ(speed().getstat1(kAgentA, 53, nullptr), 0) << "no record to fill";
}

TEST_F(SpeedModuleTest, EchoTestTimesTheHostsThatEcho)
{
    // Every time starts at 0; afterwards the answering hosts must be under 100 and the silent one
    // at 1000.
    std::vector<TEchoEntry> entries{{kAgentA, 0}, {kSilent, 0}, {kAgentB, 0}};
    EXPECT_EQ(speed().test(entries), 1);
    // The stamps lie up to three milliseconds ahead of the sending time.
    EXPECT_LT(entries[0].time, 100u);
    EXPECT_EQ(entries[1].time, 1000u);
    EXPECT_LT(entries[2].time, 100u);

    // An echo that names no entry ends the test as failed.
    UdpAnswerer scripted(kScripted, 1011, [](const std::vector<uint8_t>& probe) {
        std::vector<uint8_t> echo = probe;
        // The first byte is read as the entry's index, so 9 on a one-entry list is out of bounds,
        // as the log then shows.
        echo[0] = 9;
        return std::vector<ScriptedAnswer>{{echo}};
    });
    LogCapture log;
    std::vector<TEchoEntry> wrong{{kScripted, 0}};
    EXPECT_EQ(speed().test(wrong), 0);
    EXPECT_TRUE(contains_in_order(log.lines(), {{"ks_kzr_speed_test", "List index out of bounds (9)"}}));
}

// Echoes one datagram from this thread, so the moment the reply left is known
// exactly, whatever else the machine is busy with.
class SameThreadEcho {
public:
    // m_bound is true only when the socket opened, the address parsed and bind succeeded; an open
    // descriptor is closed by the destructor either way.
    SameThreadEcho(const char* address, uint16_t port)
    {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(port);
        m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        m_bound = m_fd >= 0 && inet_pton(AF_INET, address, &local.sin_addr) == 1
            && bind(m_fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
    }
    ~SameThreadEcho()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    bool bound() const { return m_bound; }
    // Waits up to 2 s for one datagram and sends the same bytes back to its sender; it returns
    // false on timeout, a failed receive or a short send.
    bool echo_one()
    {
        pollfd watched{m_fd, POLLIN, 0};
        if (poll(&watched, 1, 2000) != 1)
            return false;
        uint8_t datagram[64];
        sockaddr_in sender{};
        socklen_t length = sizeof sender;
        const ssize_t size = recvfrom(m_fd, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&sender), &length);
        return size > 0
            && sendto(m_fd, datagram, static_cast<size_t>(size), 0, reinterpret_cast<const sockaddr*>(&sender), length) == size;
    }

private:
    int m_fd = -1;
    bool m_bound = false;
};

// done is set only when a datagram of exactly the probe's four bytes came back; the time points
// let the test place the arrival against sending, echoing and reading.
struct Exchange {
    bool done = false;
    platform::UdpSocket::Moment sent_at{};
    std::chrono::steady_clock::time_point echoed_at{};
    std::chrono::steady_clock::time_point read_at{};
    platform::UdpSocket::Reception reception;
};

// One probe echoed at once and read only after `read_after`, while the reply
// waits in the socket as it does when the reader is busy elsewhere.
Exchange exchange_read_late(platform::UdpSocket& socket, SameThreadEcho& echo, std::chrono::milliseconds read_after)
{
    Exchange result;
    const uint8_t probe[4] = {1, 2, 3, 4};
    std::string error;
    // If sending or echoing fails, the result returns with done still false.
    if (!socket.send_to(kScripted, 53, probe, sizeof probe, error, &result.sent_at) || !echo.echo_one())
        return result;
    // Taken right after echo_one returns, so the reply is already queued in the socket at this
    // moment.
    result.echoed_at = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(read_after);
    uint8_t reply[16];
    result.reception = socket.receive(reply, sizeof reply, 1000);
    result.read_at = std::chrono::steady_clock::now();
    // An error, a timeout or a reply of another size leaves done false, and the test's assertion
    // stops there.
    result.done = result.reception.outcome == platform::UdpSocket::Received::datagram && result.reception.size == sizeof probe;
    return result;
}

TEST(ProbeSocket, AReplyReadLateKeepsTheMomentItArrived)
{
    SameThreadEcho echo(kScripted, 53);
    ASSERT_TRUE(echo.bound());
    platform::UdpSocket socket;
    // The kernel turns arrival stamps on a moment after the first socket asks
    // for them (deferred work); until then a datagram is stamped when read.
    bool stamped = false;
    // Up to 100 warm-up exchanges read 20 ms late; a reply counts as stamped once its arrival lies
    // more than 10 ms before the read, which a stamp taken at read time could not show.
    for (int attempt = 0; attempt < 100 && !stamped; ++attempt) {
        const Exchange warm_up = exchange_read_late(socket, echo, 20ms);
        ASSERT_TRUE(warm_up.done);
        stamped = warm_up.read_at - warm_up.reception.arrival > 10ms;
    }
    ASSERT_TRUE(stamped) << "no reply kept its arrival moment in 100 tries";

    // Read 300 ms late: the arrival must be no earlier than the send, within 50 ms of the echo,
    // and more than 250 ms before the read.
    const Exchange late = exchange_read_late(socket, echo, 300ms);
    ASSERT_TRUE(late.done);
    EXPECT_GE(late.reception.arrival, late.sent_at);
    // On loopback the reply is queued while the echo's send runs, long before it is read.
    EXPECT_LT(late.reception.arrival, late.echoed_at + 50ms);
    EXPECT_GT(late.read_at - late.reception.arrival, 250ms);
}

}  // namespace
