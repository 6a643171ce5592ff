/*
 * The speed-test module: it sends UDP probes, matches each reply to its probe by the index carried
 * in it, and writes the delays into the entries. A speeding run sends a long probe to every entry
 * and collects replies for one second. If some went unanswered, it sends once more to the listed
 * entries that are still silent and collects again. Each probe's send time is recorded in
 * ProbeTimes so a reply's delay can be worked out. getstat1 probes a single host and waits up to a
 * second; the echo test stamps each echo probe and measures the delay from the stamp the reply
 * carries.
 */
#include "servers/speed_module.h"

#include "core/kzr_log.h"
#include "platform/clock.h"
#include "platform/udp_socket.h"
#include "servers/probe_times.h"
#include "servers/speed_probe.h"

#include <chrono>
#include <optional>

namespace {

using platform::UdpSocket;
using Clock = std::chrono::steady_clock;

constexpr auto kWindow = std::chrono::milliseconds(1000);
// Each receive waits at most 10 ms, so the window's end is checked at least that often.
constexpr int kPollMs = 10;
constexpr int kSingleProbeWaitMs = 1000;
// A `time` (and the probes' `online`) of 1000 means that no answer came.
constexpr uint32_t kNoAnswer = 1000;
// Port the echo probes go to.
constexpr int32_t kEchoPort = 1011;
constexpr size_t kSingleProbeBuffer = 512;

bool window_open(Clock::time_point start)
{
    return Clock::now() - start < kWindow;
}

// One run of ks_kzr_speed_speeding: its endpoint and when each probe left.
struct SpeedingRun {
    UdpSocket socket;
    ProbeTimes times;
};

// Marks the entry as probed under `index` and sends it a long probe.
void send_long_probe(SpeedingRun& run, TSpeeding& entry, uint32_t index)
{
    *entry.stat = Tserv_stat{index, platform::ole_now(), kNoAnswer, kNoAnswer};
    // Counted whether or not the send succeeds, and the send time is recorded either way.
    ++entry.totalTime;
    const LongProbe probe = encode_long_probe(*entry.stat);
    std::string error;
    UdpSocket::Moment sent_at = Clock::now();
    if (!run.socket.send_to(entry.host, entry.port, probe.data(), probe.size(), error, &sent_at))
        log("ks_kzr_speed_test_(udp_sendto)", error);
    // The index sent is the entry's position in the list, and collect_replies uses it to find the
    // entry.
    run.times.sent(index, entry.stat->datetime, sent_at);
}

// Takes replies until every probe sent is answered or the window closes.
// nullopt when a reply names no entry of the list: that ends the whole run.
std::optional<size_t> collect_replies(SpeedingRun& run, std::vector<TSpeeding*>& list, size_t sent)
{
    UdpSocket& socket = run.socket;
    uint8_t reply[kLongProbeSize];
    size_t replies = 0;
    const Clock::time_point start = Clock::now();
    // Stops when all `sent` replies are counted or one second has passed; a `sent` of 0 takes
    // nothing.
    while (window_open(start) && replies < sent) {
        const UdpSocket::Reception reception = socket.receive(reply, sizeof reply, kPollMs);
        if (reception.outcome == UdpSocket::Received::error)
            log("ks_kzr_speed_test_(udp_recvfrom)", reception.error);
        // Timeouts, errors and datagrams shorter than a long probe are skipped.
        if (reception.outcome != UdpSocket::Received::datagram || reception.size < kLongProbeSize)
            continue;
        const Tserv_stat answer = decode_stat(reply + kProbeHeaderSize);
        // An id past the list's end aborts the run at once, and the second pass is skipped.
        if (answer.id >= list.size()) {
            log("ks_kzr_speed_speeding_error", "List index out of bounds (" + std::to_string(answer.id) + ")");
            return std::nullopt;
        }
        TSpeeding& entry = *list[answer.id];
        ++entry.effectTime;
        // When no delay can be matched to the reply, the answer still counts, but the entry's time
        // and online keep their values.
        const std::optional<uint32_t> delay = run.times.delay_of_reply(answer.id, answer.datetime, reception.arrival, platform::ole_now());
        if (delay) {
            entry.stat->time = *delay;
            entry.stat->online = answer.online;
        }
        // Each datagram counts, even a repeated answer from one entry.
        ++replies;
    }
    return replies;
}

// The second pass: the listed entries that have not answered yet, once more.
size_t send_again_to_silent_listed(SpeedingRun& run, std::vector<TSpeeding*>& list)
{
    size_t sent = 0;
    for (size_t index = 0; index < list.size(); ++index) {
        TSpeeding& entry = *list[index];
        // The first pass left time at 1000 for each entry that gave no delay, so only those are
        // probed again.
        if (entry.lsSpeed && entry.stat->time >= kNoAnswer) {
            send_long_probe(run, entry, static_cast<uint32_t>(index));
            ++sent;
        }
    }
    return sent;
}

// Collects echo replies for one second; false on an error, which it logged.
bool collect_echoes(UdpSocket& socket, std::vector<TEchoEntry>& entries)
{
    uint8_t reply[kEchoProbeSize];
    size_t taken = 0;
    const Clock::time_point start = Clock::now();
    while (window_open(start) && taken < entries.size()) {
        const UdpSocket::Reception reception = socket.receive(reply, sizeof reply, kPollMs);
        if (reception.outcome == UdpSocket::Received::error) {
            log("ks_kzr_speed_test", reception.error);
            return false;
        }
        const std::optional<EchoReply> echo = reception.outcome == UdpSocket::Received::datagram
            ? decode_echo_reply(reply, reception.size)
            : std::nullopt;
        if (!echo)
            continue;
        if (echo->index >= entries.size()) {
            log("ks_kzr_speed_test", "List index out of bounds (" + std::to_string(echo->index) + ")");
            return false;
        }
        entries[echo->index].time = arrived_delay(milliseconds_between(echo->timestamp, platform::ole_now()));
        ++taken;
    }
    return true;
}

}  // namespace

void fill_speed_module(Tmodule_speed& entry)
{
    // Sets up the members shared by every module, then plugs in the three probe functions.
    fill_common_members(entry, module_init_ready);
    entry.test = ks_kzr_speed_test;
    entry.speeding = ks_kzr_speed_speeding;
    entry.getstat1 = ks_kzr_common_getstat1;
}

int ks_kzr_speed_speeding(std::vector<TSpeeding*>& list)
{
    SpeedingRun run;
    if (!run.socket.is_open()) {
        log("ks_kzr_speed_speeding_error", run.socket.open_error());
        // The run's result is 1 even when the socket cannot be opened.
        return 1;
    }
    for (size_t index = 0; index < list.size(); ++index)
        send_long_probe(run, *list[index], static_cast<uint32_t>(index));
    const std::optional<size_t> replies = collect_replies(run, list, list.size());
    // The second pass runs only when the first pass was not aborted and came up short; its own
    // result is ignored.
    if (replies && *replies < list.size())
        collect_replies(run, list, send_again_to_silent_listed(run, list));
    return 1;
}

int ks_kzr_common_getstat1(const std::string& host, int32_t port, Tserv_stat* stat)
{
    if (stat == nullptr)
        return 0;
    UdpSocket socket;
    *stat = Tserv_stat{0, platform::ole_now(), 1, 1};
    const LongProbe probe = encode_long_probe(*stat);
    ProbeTimes times;
    std::string error;
    UdpSocket::Moment sent_at = Clock::now();
    const bool sent = socket.send_to(host, port, probe.data(), probe.size(), error, &sent_at);
    // The send time is recorded before the send result is checked.
    times.sent(0, stat->datetime, sent_at);
    if (!sent) {
        log("kzr_common_main(ks_kzr_common_getstat1)", socket.is_open() ? error : socket.open_error());
        return 0;
    }
    uint8_t reply[kSingleProbeBuffer];
    const UdpSocket::Reception reception = socket.receive(reply, sizeof reply, kSingleProbeWaitMs);
    if (reception.outcome == UdpSocket::Received::error) {
        log("kzr_common_main(udp_recvfrom)", reception.error);
        return 0;
    }
    log("common.udp", "recvfrom : len=" + std::to_string(reception.size));
    // A reply shorter than the header gives 0.
    if (reception.size < kProbeHeaderSize)
        return 0;
    const ReplyHeader header = decode_reply_header(reply);
    log("common.udp", "recvfrom: cmd=" + std::to_string(header.cmd) + ", stat=" + std::to_string(header.stat));
    // Only a reply exactly the size of a long probe replaces the stat; otherwise the preset stat
    // stays.
    if (reception.size == kLongProbeSize)
        *stat = decode_stat(reply + kProbeHeaderSize);
    stat->time = times.delay_of_reply(0, stat->datetime, reception.arrival, platform::ole_now()).value_or(stat->time);
    // The result is the reply header's stat field, not a success flag.
    return header.stat;
}

int ks_kzr_speed_test(std::vector<TEchoEntry>& entries)
{
    log("ks_kzr_speed_test", "ks_kzr_speed_test");
    UdpSocket socket;
    if (!socket.is_open()) {
        log("ks_kzr_speed_test", socket.open_error());
        return 0;
    }
    const size_t count = entries.size();
    for (size_t index = 0; index < count; ++index) {
        // Entries that never answer keep 1000, the no-answer value.
        entries[index].time = kNoAnswer;
        // The stamps lie ahead of the sending time, the first entry's furthest.
        const double stamp = ole_add_milliseconds(platform::ole_now(), static_cast<int64_t>(count - index));
        const EchoProbe probe = encode_echo_probe(static_cast<uint32_t>(index), stamp);
        std::string ignored;
        // Send errors are ignored; the entry simply stays at 1000.
        socket.send_to(entries[index].host, kEchoPort, probe.data(), probe.size(), ignored);
    }
    // collect_echoes stops at the first receive error or out-of-range index, and the result is
    // then 0.
    return collect_echoes(socket, entries) ? 1 : 0;
}
