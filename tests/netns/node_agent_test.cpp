// The node agent as the client meets it: its answers byte for byte, its
// silence on anything that is not a probe, the user count from an OpenVPN
// management interface, and its command line.
#include "support/node_agent_process.h"
#include "support/wait.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr const char* kAgent = "127.0.0.2";
constexpr uint16_t kStatusPort = 53;
constexpr uint16_t kEchoPort = 1011;

// Joins the parts in the order given, so the probe builders below read left to right as the bytes
// go on the wire.
Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Sends `request` from a fresh socket (bound to `from_port` when given) and
// waits up to `wait_ms` for the answer.
std::optional<Bytes> ask_agent(uint16_t port, const Bytes& request, int wait_ms = 1000, uint16_t from_port = 0)
{
    // A fresh socket per call gives each request its own ephemeral source port, so an answer meant
    // for an earlier request can never be read here.
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (from_port != 0) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(from_port);
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local), 0) << "source port " << from_port;
    }
    sockaddr_in agent{};
    agent.sin_family = AF_INET;
    agent.sin_port = htons(port);
    inet_pton(AF_INET, kAgent, &agent.sin_addr);
    sendto(fd, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&agent), sizeof agent);
    pollfd watched{fd, POLLIN, 0};
    std::optional<Bytes> answer;
    // A timeout gives nullopt; a datagram that arrives gives an engaged vector, even when it is
    // empty, so "no answer" and "an empty answer" stay apart.
    if (poll(&watched, 1, wait_ms) == 1) {
        Bytes received(4096);
        const ssize_t size = recv(fd, received.data(), received.size(), 0);
        // A failed recv is turned into an empty answer rather than a negative resize.
        received.resize(size > 0 ? static_cast<size_t>(size) : 0);
        answer = received;
    }
    close(fd);
    return answer;
}

const Bytes kHeaderTail = {0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};  // len 20, data 0
const Bytes kDate = {0x00, 0x00, 0x00, 0x00, 0xd0, 0x26, 0xe6, 0x40};        // 2024-03-15 12:00
const Bytes k1000 = {0xe8, 0x03, 0x00, 0x00};
const Bytes kTick = {0xef, 0xbe, 0xad, 0xde};
const Bytes kId = {0x01, 0x02, 0x03, 0x04};
const Bytes k23 = {0x17, 0x00, 0x00, 0x00};

// Layout: 3 header bytes, kHeaderTail (8), 20 zero bytes, then the record (id 4, date 8, two
// 4-byte words), 51 bytes in all; the id starts at 3+8+20 = 31 and the first word, which the
// answer fills with the count, at 31+4+8 = 43.
Bytes long_probe(uint8_t flag = 0, uint8_t cmd = 1, uint8_t stat = 0)
{
    return concat({{flag, cmd, stat}, kHeaderTail, Bytes(20, 0x00), kId, kDate, k1000, k1000});
}

// Same header but no 20-byte gap and a tick word last: 3+8+4+8+4+4 = 31 bytes, with the count word
// at 3+8+4+8 = 23.
Bytes short_probe(uint8_t flag = 1, uint8_t cmd = 1, uint8_t stat = 0)
{
    return concat({{flag, cmd, stat}, kHeaderTail, kId, kDate, k1000, kTick});
}

// 4 + 8 + 4 = 16 bytes; the tests below send 15 and 17 bytes to show that only this exact size is
// taken.
const Bytes kEcho = concat({{0x07, 0x00, 0x00, 0x00}, kDate, {0x00, 0x00, 0x00, 0x00}});
// The answer to kEcho: index and timestamp echoed, the reserved word marked as an answer.
const Bytes kEchoAnswer = concat({{0x07, 0x00, 0x00, 0x00}, kDate, {0x01, 0x00, 0x00, 0x00}});

// The user count in a long-probe answer.
std::optional<uint32_t> users_reported()
{
    const std::optional<Bytes> answer = ask_agent(kStatusPort, long_probe());
    // Only a full long answer counts; an empty or short datagram gives nullopt, so a wait on the
    // value keeps polling.
    if (!answer || answer->size() != 51)
        return std::nullopt;
    // Reads bytes 43..46 as a little-endian word: k23 puts 0x17,0,0,0 there, which gives 23.
    return uint32_t{(*answer)[43]} | uint32_t{(*answer)[44]} << 8 | uint32_t{(*answer)[45]} << 16
        | uint32_t{(*answer)[46]} << 24;
}

TEST(NodeAgent, AnswersBothStatusProbesAndTheEcho)
{
    NodeAgentProcess agent({"--listen", kAgent, "--online", "23"});
    ASSERT_TRUE(agent.listening()) << agent.errors();
    const Bytes& echo = kEcho;
    struct Case {
        const char* name;
        uint16_t port;
        Bytes probe, expected;
    };
    const Case cases[] = {
        {"long probe: stat 1, the count in the record at 31", kStatusPort, long_probe(),
         concat({{0x00, 0x01, 0x01}, kHeaderTail, Bytes(20, 0x00), kId, kDate, k23, k1000})},
        {"short probe: stat 1, the count at 23, id and tick echoed", kStatusPort, short_probe(),
         concat({{0x01, 0x01, 0x01}, kHeaderTail, kId, kDate, k23, kTick})},
        {"echo probe: index and timestamp echoed, marked as an answer", kEchoPort, echo, kEchoAnswer},
    };
    // Every case uses a fresh socket and the same agent, so one case failing does not hide the
    // others.
    for (const Case& c : cases)
        EXPECT_EQ(ask_agent(c.port, c.probe), c.expected) << c.name;
}

TEST(NodeAgent, IgnoresWhatIsNotAProbe)
{
    NodeAgentProcess agent({"--listen", kAgent, "--online", "23"});
    ASSERT_TRUE(agent.listening()) << agent.errors();
    // The cut and padded copies differ from a valid probe by a single byte, which shows the agent
    // checks the exact length and not a minimum.
    Bytes long_cut = long_probe();
    long_cut.pop_back();
    Bytes long_padded = long_probe();
    long_padded.push_back(0);
    Bytes short_cut = short_probe();
    short_cut.pop_back();
    struct Case {
        const char* name;
        uint16_t port;
        Bytes datagram;
        uint16_t from_port = 0;
    };
    const Case cases[] = {
        {"empty", kStatusPort, {}},
        {"one byte", kStatusPort, {0x01}},
        {"a long probe one byte short", kStatusPort, long_cut},
        {"a long probe one byte long", kStatusPort, long_padded},
        {"a short probe one byte short", kStatusPort, short_cut},
        {"a long probe flagged short", kStatusPort, long_probe(1)},
        {"a short probe flagged long", kStatusPort, short_probe(0)},
        {"an unknown flag", kStatusPort, long_probe(7)},
        {"an unknown command", kStatusPort, long_probe(0, 2)},
        {"far too long", kStatusPort, Bytes(3000, 0x01)},
        {"an echo one byte short", kEchoPort, Bytes(15, 0x01)},
        {"an echo one byte long", kEchoPort, Bytes(17, 0x01)},
        {"a status probe on the echo port", kEchoPort, long_probe()},
        {"a long reply (status already set)", kStatusPort, long_probe(0, 1, 1)},
        {"a short reply (status already set)", kStatusPort, short_probe(1, 1, 1)},
        {"a long probe with an odd status", kStatusPort, long_probe(0, 1, 0x80)},
        {"an echo from a well-known port", kEchoPort, kEcho, 7},
        {"an echo from the highest privileged port", kEchoPort, kEcho, 1023},
        {"an echo answer", kEchoPort, kEchoAnswer},
        {"an echo with other reserved bytes", kEchoPort, concat({{0x07, 0x00, 0x00, 0x00}, kDate, {0x00, 0x00, 0x00, 0x80}})},
    };
    // 200 ms is enough on loopback; the agent's answers in the other tests arrive far sooner than
    // the 1000 ms default.
    for (const Case& c : cases)
        EXPECT_FALSE(ask_agent(c.port, c.datagram, 200, c.from_port)) << c.name;
    // Paired with the cases for ports 7 and 1023, this puts the cut-off exactly between 1023 and
    // 1024.
    EXPECT_EQ(ask_agent(kEchoPort, kEcho, 1000, 1024), kEchoAnswer) << "the lowest unprivileged port is answered";
    // The malformed datagrams must not have ended the process; the count query that follows shows
    // it still serves.
    EXPECT_TRUE(agent.running());
    EXPECT_EQ(users_reported(), 23u) << "still answering";
}

// Sends `payload` in a UDP datagram whose source is `from`:`from_port`, as a
// forger would, through a raw socket.
bool send_forged(const char* from, uint16_t from_port, uint16_t to_port, const Bytes& payload, const char* to = kAgent)
{
    // With IPPROTO_RAW the caller writes the IP header itself, which is what lets the source
    // address be any value; creating the socket needs raw-socket privilege, and without it the
    // function returns false.
    const int fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW);
    if (fd < 0)
        return false;
    // 20 bytes of IPv4 header plus 8 of UDP header, then the payload; fields not set here stay
    // zero, and Linux fills in the IP header checksum for raw packets.
    Bytes packet(28 + payload.size(), 0);
    const size_t total = packet.size();
    packet[0] = 0x45;  // IPv4, five-word header
    // Total and UDP lengths are written big-endian by hand, high byte first.
    packet[2] = static_cast<uint8_t>(total >> 8);
    packet[3] = static_cast<uint8_t>(total);
    packet[8] = 64;  // TTL
    packet[9] = IPPROTO_UDP;
    inet_pton(AF_INET, from, &packet[12]);
    inet_pton(AF_INET, to, &packet[16]);
    const size_t udp_length = 8 + payload.size();
    const uint8_t udp[6] = {static_cast<uint8_t>(from_port >> 8), static_cast<uint8_t>(from_port),
                            static_cast<uint8_t>(to_port >> 8), static_cast<uint8_t>(to_port), static_cast<uint8_t>(udp_length >> 8),
                            static_cast<uint8_t>(udp_length)};
    std::copy(std::begin(udp), std::end(udp), packet.begin() + 20);  // UDP checksum 0: none
    std::copy(payload.begin(), payload.end(), packet.begin() + 28);
    sockaddr_in agent{};
    agent.sin_family = AF_INET;
    inet_pton(AF_INET, to, &agent.sin_addr);
    const bool sent = sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&agent), sizeof agent)
        == static_cast<ssize_t>(packet.size());
    close(fd);
    return sent;
}

// CPU time (user and system, in clock ticks) that process `pid` has used.
long cpu_ticks(int pid)
{
    // The command name in /proc/pid/stat sits in parentheses and may itself contain spaces or ')',
    // so parsing starts after the last ')'.
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));  // after "pid (name) "
    std::string field;
    long user = 0;
    long system = 0;
    // The first field after the name is field 3 (state); fields 14 and 15 are user and system
    // time, and the loop stops once both are read.
    for (int index = 3; fields >> field; ++index) {
        if (index == 14)
            user = std::stol(field);
        if (index == 15) {
            system = std::stol(field);
            break;
        }
    }
    return user + system;
}

TEST(NodeAgent, StaysIdleAfterADatagramForgedFromItself)
{
    NodeAgentProcess agent({"--listen", kAgent, "--online", "23"});
    ASSERT_TRUE(agent.listening()) << agent.errors();

    // The forging works: a probe forged from another host is answered to that host.
    const int witness = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in other{};
    other.sin_family = AF_INET;
    other.sin_port = htons(40000);
    inet_pton(AF_INET, "127.0.0.3", &other.sin_addr);
    ASSERT_EQ(bind(witness, reinterpret_cast<const sockaddr*>(&other), sizeof other), 0);
    ASSERT_TRUE(send_forged("127.0.0.3", 40000, kStatusPort, long_probe()));
    pollfd watched{witness, POLLIN, 0};
    EXPECT_EQ(poll(&watched, 1, 1000), 1) << "no answer to a forged probe: forging does not reach the agent";
    close(witness);

    struct Case {
        const char* name;
        uint16_t from_port, to_port;
        Bytes payload;
    };
    // Each case forges the agent's own address and one of its own ports as the source, so any
    // answer would go back to the agent itself.
    const Case cases[] = {
        {"an echo from its own echo port", kEchoPort, kEchoPort, kEcho},
        {"a long probe from its own status port", kStatusPort, kStatusPort, long_probe()},
        {"a long probe from its own echo port", kEchoPort, kStatusPort, long_probe()},
        {"an echo from its own status port", kStatusPort, kEchoPort, kEcho},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(send_forged(kAgent, c.from_port, c.to_port, c.payload)) << c.name;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a loop, if any, is running by now
        const long before = cpu_ticks(agent.pid());
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const long used = cpu_ticks(agent.pid()) - before;
        // The limit is a tenth of a second of CPU time per second of waiting: with 100 ticks per
        // second, 10 or more ticks fail the case.
        EXPECT_LT(used, sysconf(_SC_CLK_TCK) / 10) << c.name << ": the agent kept busy for " << used << " ticks of a second";
    }
    EXPECT_EQ(users_reported(), 23u) << "still answering";
}

// Two agents whose echo ports are unprivileged: an echo forged from one to
// the other is answered once, and the answer is not answered again.
TEST(NodeAgent, TwoAgentsDoNotAnswerEachOthersAnswers)
{
    constexpr const char* kOther = "127.0.0.4";
    constexpr uint16_t kHighEchoPort = 5000;
    // Echo port 5000 is above 1023, so the source-port rule shown earlier does not stop the agents
    // from answering each other; only the answer marking can.
    NodeAgentProcess first({"--listen", kAgent, "--online", "23", "--echo-port", "5000"});
    NodeAgentProcess second({"--listen", kOther, "--online", "23", "--echo-port", "5000"});
    ASSERT_TRUE(first.listening()) << first.errors();
    ASSERT_TRUE(second.listening()) << second.errors();
    // The forged echo seems to come from the second agent's echo port, so the first agent's answer
    // goes to the second agent.
    ASSERT_TRUE(send_forged(kOther, kHighEchoPort, kHighEchoPort, kEcho));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a loop, if any, is running by now
    // Both processes are summed, so a loop that bounced between them would show up in the total.
    const long before = cpu_ticks(first.pid()) + cpu_ticks(second.pid());
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long used = cpu_ticks(first.pid()) + cpu_ticks(second.pid()) - before;
    EXPECT_LT(used, sysconf(_SC_CLK_TCK) / 10) << "the agents kept busy for " << used << " ticks of a second";
    EXPECT_EQ(ask_agent(kHighEchoPort, kEcho), kEchoAnswer) << "still answering";
}

// A stand-in for an OpenVPN server's management interface on 127.0.0.1:port:
// greets, reads one command, and answers "status 2" with the current text.
class FakeManagement {
public:
    explicit FakeManagement(uint16_t port)
    {
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int reuse = 1;
        // SO_REUSEADDR lets the fixed port be bound again right after an earlier test's
        // connections were closed.
        setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(port);
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // When bind or listen fails, no thread starts and ok() is false; the destructor still runs
        // safely, because the thread is not joinable.
        m_ok = bind(m_listener, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0 && listen(m_listener, 4) == 0;
        if (m_ok)
            m_thread = std::thread(&FakeManagement::serve, this);
    }
    ~FakeManagement()
    {
        // m_stopping is set before the shutdown so that the loop, woken by the failing accept4,
        // leaves instead of calling accept again.
        m_stopping = true;
        shutdown(m_listener, SHUT_RDWR);
        // The join comes before close so the thread never uses the listener's descriptor after it
        // is closed.
        if (m_thread.joinable())
            m_thread.join();
        close(m_listener);
    }
    bool ok() const { return m_ok; }
    int connections() const { return m_connections; }
    void answer_with(const std::string& text)
    {
        std::lock_guard lock(m_mutex);
        m_answer = text;
    }

private:
    // Connections are served one at a time, and each is counted only after it is closed, so a
    // count of n means n exchanges have fully finished.
    void serve()
    {
        while (!m_stopping) {
            const int connection = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            converse(connection);
            close(connection);
            ++m_connections;
        }
    }
    void converse(int connection)
    {
        const std::string greeting = ">INFO:OpenVPN Management Interface Version 5 -- type 'help' for more info\r\n";
        send(connection, greeting.data(), greeting.size(), MSG_NOSIGNAL);
        std::string command;
        char byte = 0;
        pollfd watched{connection, POLLIN, 0};
        // Reads one byte at a time up to the first newline; it also stops after 2 s of silence or
        // when the peer closes, so a stalled client cannot hold the thread forever.
        while (command.find('\n') == std::string::npos && poll(&watched, 1, 2000) == 1 && recv(connection, &byte, 1, 0) == 1)
            command += byte;
        std::string answer;
        {
            std::lock_guard lock(m_mutex);
            // Only the exact text "status 2\n" gets m_answer; "status 2\r\n" or any other command
            // gets the error line.
            answer = command == "status 2\n" ? m_answer : "ERROR: unknown command, enter 'help' for more options\r\n";
        }
        send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
    }

    int m_listener = -1;
    bool m_ok = false;
    std::atomic<bool> m_stopping = false;
    // Atomic because the test thread reads it while serve() increments it.
    std::atomic<int> m_connections = 0;
    std::mutex m_mutex;
    std::string m_answer;
    std::thread m_thread;
};

// A "status 2" (commas) or "status 3" (tabs) answer with `clients` connected.
std::string status_answer(int clients, char separator = ',')
{
    // Joins fields with the separator and ends the row with CRLF: row({"A","B"}) with ',' gives
    // "A,B\r\n".
    auto row = [separator](std::initializer_list<std::string> fields) {
        std::string line;
        for (const std::string& field : fields)
            line += (line.empty() ? "" : std::string(1, separator)) + field;
        return line + "\r\n";
    };
    std::string text = row({"TITLE", "OpenVPN 2.6.3 x86_64-pc-linux-gnu"}) + row({"TIME", "2024-03-15 12:00:00", "1710475200"})
        + row({"HEADER", "CLIENT_LIST", "Common Name", "Real Address", "Virtual Address", "Bytes Received", "Bytes Sent"});
    // Each client adds one CLIENT_LIST row and one ROUTING_TABLE row; with clients = 0 only the
    // header, stats and END rows remain.
    for (int i = 0; i < clients; ++i)
        text += row({"CLIENT_LIST", "user" + std::to_string(i), "10.0.0." + std::to_string(i + 10) + ":50000",
                     "10.8.0." + std::to_string(i + 2), "1000", "2000"});
    text += row({"HEADER", "ROUTING_TABLE", "Virtual Address", "Common Name"});
    for (int i = 0; i < clients; ++i)
        text += row({"ROUTING_TABLE", "10.8.0." + std::to_string(i + 2), "user" + std::to_string(i)});
    return text + row({"GLOBAL_STATS", "Max bcast/mcast queue length", "0"}) + "END\r\n";
}

TEST(NodeAgent, CountsTheUsersOfAnOpenvpnServer)
{
    FakeManagement management(7505);
    ASSERT_TRUE(management.ok());
    management.answer_with(status_answer(3));
    // A refresh of 1 makes the agent query the management interface often enough for the waits
    // below to finish quickly.
    NodeAgentProcess agent({"--listen", kAgent, "--openvpn-management", "127.0.0.1:7505", "--refresh", "1"});
    ASSERT_TRUE(agent.listening()) << agent.errors();
    EXPECT_TRUE(wait_until([] { return users_reported() == 3u; }));

    // A failed query keeps the last count; a good one replaces it.
    struct Step {
        const char* name;
        std::string answer;
        uint32_t expected;
    };
    const Step steps[] = {
        {"an error answer", "ERROR: status command failed\r\n", 3},
        {"status 3 with tabs, five clients", status_answer(5, '\t'), 5},
        {"an answer cut before END", status_answer(2).substr(0, 200), 5},
        {"no clients", status_answer(0), 0},
    };
    for (const Step& step : steps) {
        management.answer_with(step.answer);
        // A query that was already running when the answer changed may still carry the old text;
        // waiting for two more finished connections makes sure at least one whole query used the
        // new one.
        const int seen = management.connections();
        // Two more queries make sure the agent has asked since the change.
        ASSERT_TRUE(wait_until([&] { return management.connections() >= seen + 2; })) << step.name;
        EXPECT_EQ(users_reported(), step.expected) << step.name;
    }
    // The agent's stderr is expected to name the management address it reads from.
    EXPECT_NE(agent.errors().find("OpenVPN management 127.0.0.1:7505"), std::string::npos) << agent.errors();
    EXPECT_TRUE(agent.running());
}

TEST(NodeAgent, RefusesAWrongCommandLine)
{
    struct Case {
        std::vector<std::string> arguments;
        int exit_code;
        const char* message;
    };
    const Case cases[] = {
        {{"--listen", "300.1.1.1"}, 2, "invalid value \"300.1.1.1\" for --listen"},
        {{"--online", "-1"}, 2, "invalid value \"-1\" for --online"},
        {{"--online", "12x"}, 2, "invalid value \"12x\" for --online"},
        {{"--status-port", "70000"}, 2, "invalid value \"70000\" for --status-port"},
        {{"--openvpn-management", "127.0.0.1"}, 2, "invalid value \"127.0.0.1\" for --openvpn-management"},
        {{"--online", "3", "--openvpn-management", "127.0.0.1:7505"}, 2, "exclude each other"},
        {{"--listen"}, 2, "missing value for --listen"},
        {{"--loud", "yes"}, 2, "unknown option --loud"},
        {{"--listen", "192.0.2.1"}, 1, "cannot bind 192.0.2.1:53"},
    };
    for (const Case& c : cases) {
        NodeAgentProcess agent(c.arguments);
        // None of these command lines may reach the listening state; each must end with its own
        // exit code and message.
        EXPECT_FALSE(agent.listening()) << c.message;
        EXPECT_EQ(agent.wait_for_exit(), c.exit_code) << c.message;
        EXPECT_NE(agent.errors().find(c.message), std::string::npos) << agent.errors();
    }
}

}  // namespace
