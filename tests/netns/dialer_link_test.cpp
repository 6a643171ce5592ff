// kzr_dialer as the program loads it, dialling through the stand-in pppd in
// this suite's private network namespace: the events of a good dial with
// rates that match the traffic sent through the link, refused and failed
// dials, a link that drops, a second dial without a reset, a reset under a
// running monitor, dials that cannot start, where the password goes, and
// what a program killed while connected leaves behind.
#include "libs/kzr_dialer/kzr_dialer.h"

#include "platform/library.h"
#include "platform/process.h"
#include "platform/program_folder.h"
#include "support/child_process.h"
#include "support/wait.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kServer = "192.0.2.10";
constexpr const char* kOtherServer = "192.0.2.20";
// A distinctive text searched for in every process's arguments and environment and in recently
// written files, so finding it anywhere means the password leaked.
constexpr const char* kPassword = "pw-7f3c9a1e-only-in-the-pipe";

// values holds the two words copied for KZR_UPDATE_SPEED (sent, received) and KZR_ERROR (error
// code, exit status). text holds the KZR_GATEWAY address. at is the steady-clock arrival time used
// to measure gaps between updates.
struct Event {
    uint32_t code = 0;
    uint32_t values[2] = {};
    std::string text;
    Clock::time_point at;
};

// The events one registration received, in order.
class EventLog {
public:
    void add(Event event)
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(event));
        // Waiters are notified after the push while the lock is held, so each wakeup re-checks its
        // predicate against the new event.
        m_changed.notify_all();
    }

    // Returns a copy, so callers can inspect it while the library's callback keeps appending.
    std::vector<Event> events()
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

    bool wait_until(const std::function<bool(const std::vector<Event>&)>& done, std::chrono::milliseconds limit)
    {
        std::unique_lock lock(m_mutex);
        // The predicate runs under the lock on entry and after each notify; false means the limit
        // passed with it still unmet.
        return m_changed.wait_for(lock, limit, [&] { return done(m_events); });
    }

    // Waits for the `n`th event of `code` (counting from 1).
    bool wait_for(uint32_t code, size_t n = 1, std::chrono::milliseconds limit = 8s)
    {
        // n counts every event of that code since the last clear, so callers pass a count already
        // seen plus the number wanted.
        return wait_until([&](const auto& events) { return count(events, code) >= n; }, limit);
    }

    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_events.clear();
    }

    static size_t count(const std::vector<Event>& events, uint32_t code)
    {
        return static_cast<size_t>(std::count_if(events.begin(), events.end(), [&](const Event& e) { return e.code == code; }));
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Event> m_events;
};

// record indexes this array by the registration's context, so only contexts 0 and 1 can be
// registered.
EventLog g_logs[2];
// Set: the callback itself hangs up as soon as the link is reported up.
std::atomic<int32_t (*)()> g_hang_up_on_connected = nullptr;

void record(uint32_t context, uint32_t code, void* data)
{
    // The hang-up runs inside the callback before the event is logged, which lets a test call
    // dial_down while the library is still delivering KZR_CONNECTED.
    if (code == KZR_CONNECTED && g_hang_up_on_connected)
        g_hang_up_on_connected.load()();
    Event event;
    event.code = code;
    event.at = Clock::now();
    // The data is copied at once; the log keeps no pointer into the library's data.
    if ((code == KZR_UPDATE_SPEED || code == KZR_ERROR) && data)
        std::memcpy(event.values, data, sizeof event.values);
    if (code == KZR_GATEWAY && data)
        event.text = static_cast<const char*>(data);
    g_logs[context].add(std::move(event));
}

std::vector<uint32_t> codes_of(const std::vector<Event>& events)
{
    std::vector<uint32_t> codes;
    for (const Event& event : events)
        codes.push_back(event.code);
    return codes;
}

std::string read_whole(const std::string& path)
{
    // Binary mode keeps the NULs of /proc cmdline and environ. A file that cannot be opened gives
    // an empty string, which contains no password.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> split_nul(const std::string& text)
{
    std::vector<std::string> parts;
    std::istringstream in(text);
    // /proc cmdline ends every argument with a NUL; getline on '\0' yields one part per argument
    // and no empty part after the last NUL.
    for (std::string part; std::getline(in, part, '\0');)
        parts.push_back(part);
    return parts;
}

// Sends `per_second` UDP packets of `payload` bytes to `address` until stopped,
// counting the IP bytes that left.
class Sender {
public:
    Sender(const char* address, int per_second, size_t payload)
        : m_payload(payload)
    {
        // The thread starts at construction. address is captured as a pointer, so the text it
        // points to must outlive the sender; the string literals used here do.
        m_thread = std::thread([=, this] { run(address, per_second); });
    }
    ~Sender() { stop(); }

    void stop()
    {
        // run checks the flag once per period, so stopping waits at most one sending interval.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    // 28 is the 20-byte IPv4 header plus the 8-byte UDP header; a 1000-byte payload makes 1028
    // bytes per packet.
    uint64_t ip_bytes() const { return m_packets * (m_payload + 28); }
    // Time from just before the first send to the last wakeup, the span in which ip_bytes were
    // sent.
    double seconds() const { return std::chrono::duration<double>(m_end.load() - m_start).count(); }

private:
    void run(const char* address, int per_second)
    {
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        // Port 9 is the discard service; the bytes only need to cross the link.
        to.sin_port = htons(9);
        inet_pton(AF_INET, address, &to.sin_addr);
        const std::string payload(m_payload, 'x');
        m_start = Clock::now();
        auto next = m_start;
        while (!m_stop) {
            // Only packets the kernel took in full are counted, so ip_bytes counts only packets
            // sent whole.
            if (sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) == static_cast<ssize_t>(payload.size()))
                ++m_packets;
            // Deadlines advance from the start rather than from each wakeup, so late wakeups do
            // not add up; 100 per second gives 10000 µs steps.
            next += std::chrono::microseconds(1'000'000 / per_second);
            std::this_thread::sleep_until(next);
            m_end = Clock::now();
        }
        close(fd);
    }

    size_t m_payload;
    std::atomic<bool> m_stop = false;
    std::atomic<uint64_t> m_packets = 0;
    Clock::time_point m_start;
    std::atomic<Clock::time_point> m_end;
    std::thread m_thread;
};

class DialerLink : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        char scratch[] = "/tmp/dialer-link-XXXXXX";
        ASSERT_NE(mkdtemp(scratch), nullptr);
        s_folder = std::string(scratch) + "/";
        namespace fs = std::filesystem;
        fs::copy_file(std::string(QUILLON_BUILT_PROGRAM_DIR) + "libkzr_dialer.so", s_folder + "libkzr_dialer.so");
        fs::copy_file(std::string(QUILLON_BUILT_PROGRAM_DIR) + "rasphone.pbk", s_folder + "rasphone.pbk");
        fs::copy_file(std::string(QUILLON_TEST_BIN_DIR) + "stand_in_pppd", s_folder + "stand_in_pppd");
        write(s_folder + "settings.ini", "[dial]\npppd=stand_in_pppd\n");
        platform::set_program_folder(s_folder);
        s_library = new platform::Library("libkzr_dialer.so", platform::Library::Search::program_folder_only);
        ASSERT_TRUE(s_library->load());
        s_set_dial_callback = BOUND_EXPORT(*s_library, set_dial_callback);
        s_dial_up = BOUND_EXPORT(*s_library, dial_up);
        s_dial_down = BOUND_EXPORT(*s_library, dial_down);
        // Tests call only these three exports, so a missing one stops the suite here.
        ASSERT_TRUE(s_set_dial_callback && s_dial_up && s_dial_down);
    }

    static void TearDownTestSuite()
    {
        // Unloading ends the library's monitors and links.
        delete s_library;
        s_library = nullptr;
        EXPECT_TRUE(stand_ins().empty());
        std::filesystem::remove_all(s_folder);
    }

    void SetUp() override
    {
        ASSERT_NE(s_library, nullptr);
        for (EventLog& log : g_logs)
            log.clear();
        write(s_folder + "settings.ini", "[dial]\npppd=stand_in_pppd\n");
        plan("[default]\noutcome=up\nlocal=10.77.0.2\nremote=10.77.0.1\n");
        // Registers record under context 0, so g_logs[0] receives this test's events.
        EXPECT_EQ(s_set_dial_callback(0, record), 0);
    }

    void TearDown() override
    {
        // Hangs up whatever is left, then unregisters so no late event reaches record from a later
        // test.
        s_dial_down();
        s_set_dial_callback(0, nullptr);
        // A link the library forgot on purpose is ended here.
        for (const platform::ProcessEntry& process : stand_ins())
            kill(process.pid, SIGTERM);
        EXPECT_TRUE(wait_for_no_stand_in(8s));
    }

    static void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
    static void plan(const std::string& text) { write(s_folder + "stand_in_pppd.ini", text); }

    static std::vector<platform::ProcessEntry> stand_ins()
    {
        std::vector<platform::ProcessEntry> found;
        for (const platform::ProcessEntry& process : platform::list_processes())
            if (process.executable == s_folder + "stand_in_pppd")
                found.push_back(process);
        return found;
    }

    // The xl2tpd processes of L2TP dials, known by their private folders.
    static std::vector<platform::ProcessEntry> l2tp_daemons()
    {
        std::vector<platform::ProcessEntry> found;
        for (const platform::ProcessEntry& process : platform::list_processes())
            if (process.file_name == "xl2tpd"
                && read_whole("/proc/" + std::to_string(process.pid) + "/cmdline").find("/tmp/kzr-l2tp-") != std::string::npos)
                found.push_back(process);
        return found;
    }

    static std::vector<std::string> l2tp_folders()
    {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator("/tmp"))
            if (entry.path().filename().string().starts_with("kzr-l2tp-"))
                found.push_back(entry.path());
        return found;
    }

    static void expect_a_private_xl2tpd_without_the_password();

    static bool wait_for_no_stand_in(std::chrono::milliseconds limit)
    {
        const auto end = Clock::now() + limit;
        // Polls every 50 ms; the last check after the limit gives the answer.
        while (!stand_ins().empty() && Clock::now() < end)
            std::this_thread::sleep_for(50ms);
        return stand_ins().empty();
    }

    static std::vector<std::string> stand_in_arguments()
    {
        const auto processes = stand_ins();
        return processes.size() == 1 ? split_nul(read_whole("/proc/" + std::to_string(processes[0].pid) + "/cmdline"))
                                     : std::vector<std::string>{};
    }

    static std::string s_folder;
    static platform::Library* s_library;
    static decltype(&set_dial_callback) s_set_dial_callback;
    static decltype(&dial_up) s_dial_up;
    static decltype(&dial_down) s_dial_down;
};

std::string DialerLink::s_folder;
platform::Library* DialerLink::s_library = nullptr;
decltype(&set_dial_callback) DialerLink::s_set_dial_callback = nullptr;
decltype(&dial_up) DialerLink::s_dial_up = nullptr;
decltype(&dial_down) DialerLink::s_dial_down = nullptr;

double median(std::vector<uint32_t> values)
{
    std::sort(values.begin(), values.end());
    // Takes the upper of the two middle values for an even count, e.g. {4,1,3,2} sorts to 1,2,3,4
    // and gives 3; an empty list gives 0.
    return values.empty() ? 0 : values[values.size() / 2];
}

TEST_F(DialerLink, AGoodDialReportsTheLinkItsAddressAndRatesOfItsTraffic)
{
    EventLog& log = g_logs[0];
    ASSERT_EQ(s_dial_up(1, "alice", kPassword, kServer), 0);
    // Traffic starts only after the gateway event, when the link has its addresses.
    ASSERT_TRUE(log.wait_for(KZR_GATEWAY));

    // About 100 KB/s through the link; the stand-in echoes each packet back.
    Sender sender("10.77.0.1", 100, 1000);
    // The speed events already logged; waiting for before + 5 asks for five more measurements
    // taken during the sending.
    const size_t before = EventLog::count(log.events(), KZR_UPDATE_SPEED);
    ASSERT_TRUE(log.wait_for(KZR_UPDATE_SPEED, before + 5, 10s));
    sender.stop();
    // The expected rate comes from the sender's own count and timing, not from the library.
    const double expected = static_cast<double>(sender.ip_bytes()) / sender.seconds();

    s_dial_down();
    ASSERT_TRUE(log.wait_for(KZR_DISCONNECTED, 1, 4s));
    EXPECT_TRUE(wait_for_no_stand_in(4s));
    // The pause after the disconnect gives any late event time to arrive, where it would break the
    // check that KZR_DISCONNECTED comes last.
    std::this_thread::sleep_for(1500ms);

    const std::vector<Event> events = log.events();
    const std::vector<uint32_t> codes = codes_of(events);
    ASSERT_GE(codes.size(), 3u);
    EXPECT_EQ(codes[0], KZR_CONNECTED);
    EXPECT_EQ(codes[1], KZR_GATEWAY);
    EXPECT_EQ(events[1].text, "10.77.0.2");
    EXPECT_EQ(codes.back(), KZR_DISCONNECTED);
    EXPECT_TRUE(std::all_of(codes.begin() + 2, codes.end() - 1, [](uint32_t code) { return code == KZR_UPDATE_SPEED; }));

    std::vector<uint32_t> sent;
    std::vector<uint32_t> received;
    for (size_t i = 2; i + 1 < events.size(); ++i) {
        if (i > 2) {
            const auto gap = events[i].at - events[i - 1].at;
            // Updates must come about once a second: each gap between successive ones lies between
            // 900 and 1600 ms.
            EXPECT_GT(gap, 900ms);
            EXPECT_LT(gap, 1600ms);
        }
        // The measurements wholly inside the sending: the second to the fifth
        // after it began (measurement k is at index k + 1).
        if (i >= before + 3 && i <= before + 6) {
            sent.push_back(events[i].values[0]);
            received.push_back(events[i].values[1]);
        }
    }
    ASSERT_FALSE(sent.empty());
    EXPECT_NEAR(median(sent), expected, expected * 0.25);
    EXPECT_NEAR(median(received), expected, expected * 0.25);
}

TEST_F(DialerLink, ThePasswordReachesPppdOnlyThroughItsPipe)
{
    // File times are taken on the filesystem clock, so files written before the dial can be
    // skipped later.
    const auto started = std::filesystem::file_time_type::clock::now();
    // The stand-in refuses any other password, so a link that comes up got it.
    plan(std::string("[default]\noutcome=up\nlocal=10.77.0.2\nremote=10.77.0.1\npassword=") + kPassword + "\n");
    ASSERT_EQ(s_dial_up(1, "alice", kPassword, kServer), 0);
    ASSERT_TRUE(g_logs[0].wait_for(KZR_GATEWAY));

    const std::vector<std::string> arguments = stand_in_arguments();
    ASSERT_FALSE(arguments.empty());
    const auto after = [&](const char* option) {
        const auto found = std::find(arguments.begin(), arguments.end(), option);
        // Gives the argument after the option, or "(missing)" when the option is absent or is the
        // last argument.
        return found == arguments.end() || found + 1 == arguments.end() ? std::string("(missing)") : *(found + 1);
    };
    EXPECT_EQ(after("user"), "alice");
    EXPECT_EQ(after("pty"), std::string("/usr/sbin/pptp ") + kServer + " --nolaunchpppd");
    EXPECT_EQ(after("remotename"), "KESTRUN_PPTP");

    // Every process visible in /proc is checked; unreadable entries read as empty and pass.
    for (const platform::ProcessEntry& process : platform::list_processes()) {
        for (const char* part : {"cmdline", "environ"}) {
            const std::string text = read_whole("/proc/" + std::to_string(process.pid) + "/" + part);
            EXPECT_EQ(text.find(kPassword), std::string::npos) << process.file_name << " " << part;
        }
    }
    s_dial_down();
    ASSERT_TRUE(g_logs[0].wait_for(KZR_DISCONNECTED, 1, 4s));

    // No file written since the dial began holds it, apart from the test's own plan.
    namespace fs = std::filesystem;
    for (const char* root : {"/tmp", "/dev/shm", "/run"}) {
        std::error_code error;
        // The error_code overloads keep a permission error from throwing; the first error ends the
        // walk of that root.
        for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error), end; it != end; it.increment(error)) {
            if (error)
                break;
            // Skipped: non-regular files, the plan that holds the password by design, and files
            // over 1 MiB.
            if (!it->is_regular_file(error) || it->path() == s_folder + "stand_in_pppd.ini" || it->file_size(error) > (1u << 20))
                continue;
            if (it->last_write_time(error) < started)
                continue;
            EXPECT_EQ(read_whole(it->path()).find(kPassword), std::string::npos) << it->path();
        }
    }
}

TEST_F(DialerLink, EachProtocolDialsItsEntryAndAnEmptyUserIsLeftToPppd)
{
    struct Case {
        int32_t protocol;
        const char* user;
        const char* entry;
    };
    // Protocols 0 and 3 both dial the OPENVPN entry and 1 dials KESTRUN_PPTP; the empty user still
    // reaches pppd as an empty argument after "user".
    const Case cases[] = {
        {0, "alice", "OPENVPN"},
        {1, "", "KESTRUN_PPTP"},
        {3, "alice", "OPENVPN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.protocol);
        g_logs[0].clear();
        ASSERT_EQ(s_dial_up(c.protocol, c.user, kPassword, kServer), 0);
        ASSERT_TRUE(g_logs[0].wait_for(KZR_CONNECTED));
        const std::vector<std::string> arguments = stand_in_arguments();
        const auto remotename = std::find(arguments.begin(), arguments.end(), "remotename");
        ASSERT_NE(remotename, arguments.end());
        EXPECT_EQ(*(remotename + 1), c.entry);
        const auto user = std::find(arguments.begin(), arguments.end(), "user");
        ASSERT_NE(user, arguments.end());
        EXPECT_EQ(*(user + 1), c.user);
        s_dial_down();
        ASSERT_TRUE(g_logs[0].wait_for(KZR_DISCONNECTED, 1, 4s));
        ASSERT_TRUE(wait_for_no_stand_in(4s));
    }
}

TEST_F(DialerLink, AFailedDialReportsItsErrorAndNothingElse)
{
    struct Case {
        const char* name;
        const char* plan;
        uint32_t error;
        uint32_t exit_status;
    };
    const Case cases[] = {
        {"login refused", "outcome=refuse\n", 691, 19},
        {"wrong password", "password=another\n", 691, 19},
        {"no answer", "outcome=no-answer\n", 678, 16},
        {"no PPP in the kernel", "outcome=exit\nexit_status=4\n", 633, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_logs[0].clear();
        plan(std::string("[default]\nlocal=10.77.0.2\nremote=10.77.0.1\n") + c.plan);
        ASSERT_EQ(s_dial_up(1, "alice", kPassword, kServer), 0);
        ASSERT_TRUE(g_logs[0].wait_for(KZR_ERROR));
        // The pause lets any late event arrive, so the log must hold the one KZR_ERROR and nothing
        // else.
        std::this_thread::sleep_for(1200ms);
        const std::vector<Event> events = g_logs[0].events();
        ASSERT_EQ(codes_of(events), std::vector<uint32_t>{KZR_ERROR});
        EXPECT_EQ(events[0].values[0], c.error);
        EXPECT_EQ(events[0].values[1], c.exit_status);
        EXPECT_TRUE(stand_ins().empty());
    }
}

TEST_F(DialerLink, ALinkHungUpBeforeItsAddressIsKnownIsStillReportedGone)
{
    // The result is kept and checked only after the hook is cleared, so a failed assertion cannot
    // leave the hook set for later tests.
    g_hang_up_on_connected = s_dial_down;
    const int32_t result = s_dial_up(1, "alice", kPassword, kServer);
    const bool disconnected = g_logs[0].wait_for(KZR_DISCONNECTED, 1, 8s);
    g_hang_up_on_connected = nullptr;
    ASSERT_EQ(result, 0);
    ASSERT_TRUE(disconnected);
    std::this_thread::sleep_for(1200ms);
    // KZR_GATEWAY must not appear: the link was hung up before its address was reported.
    EXPECT_EQ(codes_of(g_logs[0].events()), (std::vector<uint32_t>{KZR_CONNECTED, KZR_DISCONNECTED}));
}

TEST_F(DialerLink, ALinkThatDropsIsReportedDisconnected)
{
    plan("[default]\nlocal=10.77.0.2\nremote=10.77.0.1\ndrop_after_ms=2500\n");
    ASSERT_EQ(s_dial_up(1, "alice", kPassword, kServer), 0);
    ASSERT_TRUE(g_logs[0].wait_for(KZR_DISCONNECTED, 1, 10s));
    const std::vector<uint32_t> codes = codes_of(g_logs[0].events());
    EXPECT_EQ(codes.front(), KZR_CONNECTED);
    EXPECT_EQ(EventLog::count(g_logs[0].events(), KZR_GATEWAY), 1u);
    EXPECT_GE(EventLog::count(g_logs[0].events(), KZR_UPDATE_SPEED), 1u);
    EXPECT_EQ(codes.back(), KZR_DISCONNECTED);
    EXPECT_EQ(EventLog::count(g_logs[0].events(), KZR_ERROR), 0u);
}

TEST_F(DialerLink, DiallingAgainHangsUpTheFirstLinkAndReportsItGoneFirst)
{
    // Each server gets its own plan section with its own local address, so the two gateway events
    // can be told apart.
    plan("[192.0.2.10]\nlocal=10.77.0.2\nremote=10.77.0.1\n[192.0.2.20]\nlocal=10.78.0.2\nremote=10.78.0.1\n");
    EventLog& log = g_logs[0];
    ASSERT_EQ(s_dial_up(1, "alice", kPassword, kServer), 0);
    // Waiting for a speed update makes sure the first link is fully up before the second dial.
    ASSERT_TRUE(log.wait_for(KZR_UPDATE_SPEED));
    const auto first = stand_ins();
    ASSERT_EQ(first.size(), 1u);

    ASSERT_EQ(s_dial_up(1, "alice", kPassword, kOtherServer), 0);
    ASSERT_TRUE(log.wait_for(KZR_GATEWAY, 2));
    const auto still_running = [&] {
        const auto now = stand_ins();
        return std::any_of(now.begin(), now.end(), [&](const auto& p) { return p.pid == first[0].pid; });
    };
    const auto end = Clock::now() + 6s;
    while (still_running() && Clock::now() < end)
        std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(still_running());

    const std::vector<Event> events = log.events();
    const std::vector<uint32_t> codes = codes_of(events);
    const auto disconnected = std::find(codes.begin(), codes.end(), KZR_DISCONNECTED);
    // Searching on from just after the first KZR_CONNECTED finds the second link's one.
    const auto second_connected = std::find(std::find(codes.begin(), codes.end(), KZR_CONNECTED) + 1, codes.end(), KZR_CONNECTED);
    ASSERT_NE(disconnected, codes.end());
    ASSERT_NE(second_connected, codes.end());
    // The first link must be reported gone before the second is reported up.
    EXPECT_LT(disconnected, second_connected);
    const auto gateways = [&] {
        std::vector<std::string> texts;
        for (const Event& e : events)
            if (e.code == KZR_GATEWAY)
                texts.push_back(e.text);
        return texts;
    }();
    EXPECT_EQ(gateways, (std::vector<std::string>{"10.77.0.2", "10.78.0.2"}));
}

TEST_F(DialerLink, AResetSilencesTheRunningMonitorAndForgetsTheLink)
{
    ASSERT_EQ(s_dial_up(1, "alice", kPassword, kServer), 0);
    ASSERT_TRUE(g_logs[0].wait_for(KZR_UPDATE_SPEED));
    // Registering context 1 while the link runs is the reset; later events, if any, would go to
    // g_logs[1].
    EXPECT_EQ(s_set_dial_callback(1, record), 0);
    const size_t old_count = g_logs[0].events().size();
    // 2.5 s spans more than two update periods, so a monitor still reporting would add events.
    std::this_thread::sleep_for(2500ms);
    // Hanging up now concerns no connection: the link stays up.
    s_dial_down();
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(g_logs[0].events().size(), old_count);
    EXPECT_TRUE(g_logs[1].events().empty());
    EXPECT_EQ(stand_ins().size(), 1u);
}

TEST_F(DialerLink, DialsThatCannotStartReturnTheirErrorAndRaiseNoEvent)
{
    struct Case {
        const char* name;
        int32_t protocol;
        const char* user;
        const char* server;
        const char* settings;
        // An empty text means no phonebook file at all.
        const char* phonebook;  // nullptr: the shipped one
        int32_t result;
    };
    const char* const ours = "[dial]\npppd=stand_in_pppd\n";
    const Case cases[] = {
        {"server is not an address", 1, "alice", "node.example; reboot", ours, nullptr, 868},
        {"L2TP server is not an address", 2, "alice", "10.0.0.1\nlns = 10.6.6.6", ours, nullptr, 868},
        {"no pppd", 1, "alice", kServer, "[dial]\npppd=no_such_pppd\n", nullptr, 633},
        {"no xl2tpd", 2, "alice", kServer, "[dial]\nxl2tpd=no_such_xl2tpd\n", nullptr, 633},
        {"no phonebook", 1, "alice", kServer, ours, "", 621},
        {"no such entry", 3, "alice", kServer, ours, "[KESTRUN_PPTP]\nLink=pptp\nPty=pptp %s\n", 623},
        {"an entry of an unknown kind", 1, "alice", kServer, ours, "[KESTRUN_PPTP]\nLink=pppoe\n", 633},
        {"L2TP name with a blank", 2, "alice bob", kServer, ours, nullptr, 691},
    };
    const std::string shipped = read_whole(s_folder + "rasphone.pbk");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(s_folder + "settings.ini", c.settings);
        std::filesystem::remove(s_folder + "rasphone.pbk");
        // The file is removed every time and written back unless the case wants none.
        if (!c.phonebook || *c.phonebook)
            write(s_folder + "rasphone.pbk", c.phonebook ? c.phonebook : shipped);
        testing::internal::CaptureStdout();
        EXPECT_EQ(s_dial_up(c.protocol, c.user, kPassword, c.server), c.result);
        // Every refused dial prints a line containing this text.
        EXPECT_NE(testing::internal::GetCapturedStdout().find("Error: Failed to call RasDialA in dial_up()"), std::string::npos);
    }
    write(s_folder + "rasphone.pbk", shipped);
    // The pause gives stray events or processes time to show, so none may appear for any case.
    std::this_thread::sleep_for(1000ms);
    EXPECT_TRUE(g_logs[0].events().empty());
    EXPECT_TRUE(stand_ins().empty());
    EXPECT_TRUE(l2tp_daemons().empty());
    EXPECT_TRUE(l2tp_folders().empty());
}

TEST_F(DialerLink, AnL2tpDialThatFailsEndsWithItsErrorAndLeavesNothingBehind)
{
    struct Case {
        const char* name;
        const char* server;
        std::chrono::seconds limit;
        bool lasts;  // long enough to look at while it runs
    };
    const Case cases[] = {
        // The dial's own xl2tpd answers the call itself and refuses it at
        // once: the call reached it through the control pipe.
        {"refused by the peer", "127.0.0.1", 10s, false},
        // No route leads there, so the call is given up after its time.
        {"no answer", kServer, 45s, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_logs[0].clear();
        // Both cases return 0 from dial_up; the failure arrives later as KZR_ERROR 678.
        ASSERT_EQ(s_dial_up(2, "alice", kPassword, c.server), 0);
        if (c.lasts)
            expect_a_private_xl2tpd_without_the_password();
        ASSERT_TRUE(g_logs[0].wait_for(KZR_ERROR, 1, c.limit));
        std::this_thread::sleep_for(1200ms);
        const std::vector<Event> events = g_logs[0].events();
        ASSERT_EQ(codes_of(events), std::vector<uint32_t>{KZR_ERROR});
        EXPECT_EQ(events[0].values[0], 678u);
        EXPECT_TRUE(l2tp_daemons().empty());
        EXPECT_TRUE(l2tp_folders().empty());
    }
}

// Looks at a running L2TP dial: one xl2tpd of its own, a folder only its
// owner can enter, and the password in no process's arguments or environment
// and in none of the private files.
void DialerLink::expect_a_private_xl2tpd_without_the_password()
{
    const auto started = Clock::now();
    // Polls up to 5 s for the dial's xl2tpd to appear.
    while (l2tp_daemons().empty() && Clock::now() - started < 5s)
        std::this_thread::sleep_for(20ms);
    ASSERT_EQ(l2tp_daemons().size(), 1u);
    const auto folders = l2tp_folders();
    ASSERT_EQ(folders.size(), 1u);
    // The folder's permissions must be exactly owner read, write and execute (0700).
    EXPECT_EQ(std::filesystem::status(folders[0]).permissions(), std::filesystem::perms::owner_all);
    for (const platform::ProcessEntry& process : platform::list_processes()) {
        for (const char* part : {"cmdline", "environ"}) {
            EXPECT_EQ(read_whole("/proc/" + std::to_string(process.pid) + "/" + part).find(kPassword), std::string::npos)
                << process.file_name << " " << part;
        }
    }
    std::error_code gone;
    // The error_code overload keeps a folder that has vanished from throwing.
    for (const auto& file : std::filesystem::directory_iterator(folders[0], gone)) {
        if (file.is_regular_file()) {
            EXPECT_EQ(read_whole(file.path()).find(kPassword), std::string::npos) << file.path();
        }
    }
}

// The processes of the process group `group`, its leader apart.
std::vector<int> group_members(int group)
{
    std::vector<int> members;
    for (const platform::ProcessEntry& process : platform::list_processes())
        if (process.pid != group && platform::process_group_of(process.pid) == group)
            members.push_back(process.pid);
    return members;
}

// A program connected over PPTP is killed with SIGKILL. Its pppd, with the
// pptp that pppd started, ends with it; a pppd that does not listen is
// ended, pptp and all, by the program's next start, which finds it in the
// journal.
TEST_F(DialerLink, APptpLinkOfAKilledProgramDiesWithItOrAtTheNextStart)
{
    struct Case {
        const char* name;
        bool deaf;
    };
    const Case cases[] = {{"pppd ends with the program", false}, {"a pppd deaf to SIGTERM ends at the next start", true}};
    const std::string run = std::string(QUILLON_TEST_BIN_DIR) + "tunnel_run";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plan(std::string("[default]\noutcome=up\nlocal=10.77.0.2\nremote=10.77.0.1\npty_child=1\ndeaf=") + (c.deaf ? "1" : "0") + "\n");
        ChildProcess program(run, {s_folder, "dial", "1", kServer});
        ASSERT_TRUE(program.wait_for_output("connected", 10)) << program.output();
        // The stand-in's pty program is a copy of the stand-in in its group.
        auto pppd = stand_ins();
        // Only the process that leads its own group is kept; that is pppd, while its pty copy
        // shares pppd's group.
        std::erase_if(pppd, [](const platform::ProcessEntry& process) { return platform::process_group_of(process.pid) != process.pid; });
        ASSERT_EQ(pppd.size(), 1u);
        const std::vector<int> pptp = group_members(pppd[0].pid);
        ASSERT_EQ(pptp.size(), 1u) << "pppd runs its pty program in its own process group";

        // The program must end with status 137, that is 128 + 9, the status of a SIGKILL death.
        EXPECT_EQ(program.wait_for_exit(5, SIGKILL), 128 + SIGKILL);
        const auto all_gone = [&] { return !process_running(pppd[0].pid) && !process_running(pptp[0]); };
        if (c.deaf) {
            std::this_thread::sleep_for(1s);
            // A deaf pppd survives the program, so only the next start can end it.
            ASSERT_TRUE(process_running(pppd[0].pid)) << "the parent-death signal should not have ended a deaf pppd";
        } else {
            EXPECT_TRUE(wait_until(all_gone, 5)) << "the tunnel processes outlived the program";
        }

        ChildProcess next_start(run, {s_folder, "start"});
        EXPECT_EQ(next_start.wait_for_exit(10), 0) << next_start.output();
        // Both cases must be clean after the next start, which also removes the route journal.
        EXPECT_TRUE(wait_until(all_gone, 5)) << "the next start left the tunnel processes running";
        EXPECT_FALSE(std::filesystem::exists(s_folder + "user/route.journal"));
    }
}

// A program killed while its L2TP dial runs: its xl2tpd ends with it, and its
// private folder, which stays behind, goes at the next start.
TEST_F(DialerLink, AnL2tpDialOfAKilledProgramLeavesNothingAfterTheNextStart)
{
    const std::string run = std::string(QUILLON_TEST_BIN_DIR) + "tunnel_run";
    // No route leads to the server: the dial goes on until it is given up.
    ChildProcess program(run, {s_folder, "dial", "2", kServer});
    // "dialled" means the dial has started; no route leads to kServer, so the call keeps running.
    ASSERT_TRUE(program.wait_for_output("dialled", 10)) << program.output();
    ASSERT_TRUE(wait_until([] { return l2tp_daemons().size() == 1 && l2tp_folders().size() == 1; }, 5));

    EXPECT_EQ(program.wait_for_exit(5, SIGKILL), 128 + SIGKILL);
    // The program's xl2tpd must end on its own within 5 s of the kill.
    EXPECT_TRUE(wait_until([] { return l2tp_daemons().empty(); }, 5)) << "xl2tpd outlived the program";

    ChildProcess next_start(run, {s_folder, "start"});
    EXPECT_EQ(next_start.wait_for_exit(10), 0) << next_start.output();
    // The private folder left behind by the kill must be gone once the next start has finished.
    EXPECT_TRUE(l2tp_folders().empty());
}

}  // namespace
