// The OpenVPN module against a real openvpn server on the node of ovpn.sh,
// through the client library and the adapter that the installer makes.
#include "netns/ovpn_process.h"
#include "netns/ovpn_support.h"

#include "connection/ovpn_module.h"
#include "connection/ovpn_template.h"
#include "outside/kzr_ovpn_lib/kzr_ovpn_lib.h"
#include "support/log_capture.h"
#include "support/temp_program_folder.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kNodePort = 8000;
// The second server of the node, whose accounts the validation service checks.
constexpr int kServiceNodePort = 8001;
constexpr const char* kServiceNodeGateway = "10.67.9.1";

// A status probe of the speed test (51 bytes); the answer carries the
// node's user count at byte 43.
std::string status_probe()
{
    std::string probe(51, '\0');
    probe[1] = 1;
    probe[3] = 20;
    return probe;
}

// An echo probe of the speed test (16 bytes, the last four reserved and
// zero) and the node agent's answer to it, marked in its first reserved byte.
const std::string kEchoProbe = std::string("0123456789ab") + std::string(4, '\0');
const std::string kEchoAnswer = std::string("0123456789ab\1") + std::string(3, '\0');

std::optional<uint32_t> node_users()
{
    const std::optional<std::string> answer = udp_exchange(kOvpnNodeAddress, 53, status_probe());
    if (!answer || answer->size() != 51)
        return std::nullopt;
    uint32_t users = 0;
    std::memcpy(&users, answer->data() + 43, sizeof users);
    return users;
}

// The pid in the file that ovpn.sh keeps for the restarting server, or 0.
pid_t restarting_node_pid()
{
    std::ifstream in(ovpn_restarting_node_pid_file());
    pid_t pid = 0;
    return in >> pid ? pid : 0;
}

// True when the process `pid` has a UDP socket bound to `port` in its network
// namespace.
bool listens_on_udp(pid_t pid, int port)
{
    std::ifstream table("/proc/" + std::to_string(pid) + "/net/udp");
    char local[16];
    std::snprintf(local, sizeof local, ":%04X ", port);
    for (std::string row; std::getline(table, row);)
        if (row.find(local) != std::string::npos)
            return true;
    return false;
}

std::atomic<int> g_completion_lines{0};

void count_completion_lines(const char* line)
{
    if (std::strstr(line, "Initialization Sequence Completed"))
        ++g_completion_lines;
}

std::string command_output(const std::string& command)
{
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[1024];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            output.append(buffer, n);
        pclose(pipe);
    }
    return output;
}

// The adapter's IPv4 addresses as `ip` shows them ("10.67.8.2/24 "), one after another.
std::string adapter_addresses()
{
    return command_output("ip -o -4 addr show dev kestrunvpn | awk '{ printf \"%s \", $4 }'");
}

bool logged_under(const LogCapture& capture, const std::string& label)
{
    for (const LogLine& line : capture.lines())
        if (line.first == label)
            return true;
    return false;
}

class OvpnDialTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // One folder for the whole suite: the client library stays loaded
        // from it and finds the node's CA certificate there.
        s_folder = std::make_unique<TempProgramFolder>();
        for (const char* file : {"libkzr_ovpn_lib.so", "ovpn.vpn", "driver"})
            s_folder->copy_from_build(file);
        std::filesystem::copy_file(ovpn_node_ca(), s_folder->file("ovpn-ca.crt"));
        fill_ovpn_module(s_entry);
    }

    static void TearDownTestSuite()
    {
        s_entry.hangup();
        remove_adapter();
        s_folder.reset();
    }

    void SetUp() override
    {
        ASSERT_EQ(install_adapter(), 0);
        ASSERT_EQ(s_entry.init(), 1);
    }

    void TearDown() override
    {
        s_entry.hangup();
        s_folder->copy_from_build("ovpn.vpn");
    }

    static int install_adapter()
    {
        return run_program(s_folder->file("driver/ksvpninstall"), {"install", s_folder->file("driver/kestrunvpn.inf"), "kestrunvpn"});
    }

    static int remove_adapter() { return run_program(s_folder->file("driver/ksvpninstall"), {"remove", "kestrunvpn"}); }

    static std::string dial_ip()
    {
        std::string address = "stale";
        s_entry.getDialIp(address);
        return address;
    }

    static std::string gateway()
    {
        std::string address = "stale";
        s_entry.getGateway(address);
        return address;
    }

    static std::unique_ptr<TempProgramFolder> s_folder;
    static Tmodule_ovpn s_entry;
};

std::unique_ptr<TempProgramFolder> OvpnDialTest::s_folder;
Tmodule_ovpn OvpnDialTest::s_entry;

TEST_F(OvpnDialTest, InitRunsAgainAndAgainAndFollowsTheAdapter)
{
    for (int round = 0; round < 3; ++round)
        EXPECT_EQ(s_entry.init(), 1) << "round " << round;
    ASSERT_EQ(remove_adapter(), 0);
    EXPECT_EQ(s_entry.init(), 0);
    EXPECT_EQ(s_entry.init(), 0);
    ASSERT_EQ(install_adapter(), 0);
    EXPECT_EQ(s_entry.init(), 1);
}

TEST_F(OvpnDialTest, DialBringsTheTunnelUpAndHangUpTakesItDown)
{
    const auto started = Clock::now();
    ASSERT_EQ(s_entry.dial(kOvpnUser, kOvpnPassword, kOvpnNodeAddress, kNodePort), 0);
    EXPECT_LT(Clock::now() - started, 30s);

    const std::string address = dial_ip();
    EXPECT_EQ(address.rfind(kOvpnTunnelPrefix, 0), 0u) << address;
    EXPECT_NE(address, kOvpnNodeGateway);
    EXPECT_EQ(gateway(), kOvpnNodeGateway);
    EXPECT_FALSE(s_entry.lastLine().empty());

    // The node's echo probe answers on its tunnel address, which only the
    // tunnel reaches.
    EXPECT_EQ(udp_exchange(kOvpnNodeGateway, 1011, kEchoProbe), kEchoAnswer);
    EXPECT_TRUE(wait_until([] { return node_users() == 1u; }));

    // The pushed route and default gateway were left alone.
    EXPECT_FALSE(routable("10.67.50.1"));
    EXPECT_FALSE(routable("192.0.2.1"));

    const auto hanging_up = Clock::now();
    s_entry.hangup();
    EXPECT_LT(Clock::now() - hanging_up, 10s);
    EXPECT_EQ(dial_ip(), "");
    EXPECT_EQ(gateway(), "");
    EXPECT_TRUE(wait_until([] { return node_users() == 0u; }));

    // The adapter stays for the next dial.
    EXPECT_TRUE(tun_adapter_exists("kestrunvpn"));
    ASSERT_EQ(s_entry.dial(kOvpnUser, kOvpnPassword, kOvpnNodeAddress, kNodePort), 0);
    EXPECT_EQ(gateway(), kOvpnNodeGateway);
}

// openvpn leaves the adapter alone (it needs no privilege that way): the
// library gives it the address, netmask and MTU the node assigned, brings it
// up, and takes the address off again when the tunnel ends.
TEST_F(OvpnDialTest, TheAdapterCarriesTheAssignedAddressWhileTheTunnelIsUp)
{
    ASSERT_EQ(run_program("/usr/sbin/ip", {"link", "set", "kestrunvpn", "down", "mtu", "1280"}), 0);
    ASSERT_EQ(run_program("/usr/sbin/ip", {"addr", "add", "192.0.2.7/24", "dev", "kestrunvpn"}), 0);
    ASSERT_EQ(s_entry.dial(kOvpnUser, kOvpnPassword, kOvpnNodeAddress, kNodePort), 0);
    // The node's subnet topology: the address with the node's netmask, and
    // nothing else; the address a crashed run might have left is gone.
    EXPECT_EQ(adapter_addresses(), dial_ip() + "/24 ");
    const std::string link = command_output("ip -o link show dev kestrunvpn");
    EXPECT_NE(link.find(" mtu 1500 "), std::string::npos) << link;
    EXPECT_NE(link.find(",UP"), std::string::npos) << link;
    EXPECT_EQ(udp_exchange(kOvpnNodeGateway, 1011, kEchoProbe), kEchoAnswer);

    s_entry.hangup();
    EXPECT_EQ(adapter_addresses(), "");
}

// The credentials go over the management interface only; the configuration
// lives in a private folder only until openvpn has read it, so a program
// that dies while connected leaves nothing of it behind.
TEST_F(OvpnDialTest, SecretsStayOffTheDiskAndOutOfTheArguments)
{
    const std::string password = "month123";
    ASSERT_EQ(s_entry.dial(kOvpnUser, password, kOvpnNodeAddress, kNodePort), 0);
    const std::vector<std::vector<std::string>> children = child_command_lines();
    ASSERT_EQ(children.size(), 1u);
    const std::vector<std::string>& arguments = children[0];
    std::string config;
    for (size_t i = 0; i < arguments.size(); ++i) {
        EXPECT_EQ(arguments[i].find(password), std::string::npos) << arguments[i];
        EXPECT_NE(arguments[i], "--pause-exit");
        if (arguments[i] == "--config" && i + 1 < arguments.size())
            config = arguments[i + 1];
    }
    ASSERT_FALSE(config.empty());
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(config).parent_path();
    EXPECT_EQ(folder.filename().string().rfind(std::string("kzr_ovpn-") + std::to_string(getpid()) + "-", 0), 0u) << folder;
    EXPECT_FALSE(fs::exists(folder)) << "the private folder stays while connected";

    s_entry.hangup();
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(child_command_lines().empty());
}

TEST_F(OvpnDialTest, CredentialsReachTheNodeAsTheyAre)
{
    struct Case {
        const char* user;
        const char* password;
    };
    for (const Case& c : {Case{"quote_user", "a \"b\" \\c d"}, Case{"张三", "zhangsan123"}}) {
        EXPECT_EQ(s_entry.dial(c.user, c.password, kOvpnNodeAddress, kNodePort), 0) << c.user;
        EXPECT_EQ(gateway(), kOvpnNodeGateway) << c.user;
        s_entry.hangup();
    }
}

TEST_F(OvpnDialTest, NodeCheckedByTheValidationServiceAdmitsItsAccountsOnly)
{
    struct Case {
        const char* user;
        const char* password;
        int result;
    };
    const Case cases[] = {
        {"demo_year", "year123", 0},
        {"张三", "zhangsan123", 0},
        {"demo_year", "year124", -1},
        {"demo_expired", "expired123", -1},
        {"no_such_account", "year123", -1},
    };
    for (const Case& c : cases) {
        const auto started = Clock::now();
        EXPECT_EQ(s_entry.dial(c.user, c.password, kOvpnNodeAddress, kServiceNodePort), c.result) << c.user;
        EXPECT_LT(Clock::now() - started, 20s) << c.user;
        if (c.result == 0) {
            EXPECT_EQ(gateway(), kServiceNodeGateway) << c.user;
        }
        s_entry.hangup();
    }
}

TEST_F(OvpnDialTest, WrongCredentialsFailWellBeforeTheTimeOut)
{
    struct Case {
        const char* user;
        const char* password;
    };
    for (const Case& c : {Case{kOvpnUser, "month124"}, Case{"nobody", kOvpnPassword}, Case{kOvpnUser, "a\"b\\c d"}}) {
        const auto started = Clock::now();
        EXPECT_EQ(s_entry.dial(c.user, c.password, kOvpnNodeAddress, kNodePort), -1) << c.user << " / " << c.password;
        EXPECT_LT(Clock::now() - started, 20s) << c.user << " / " << c.password;
        EXPECT_EQ(dial_ip(), "");
    }
}

TEST_F(OvpnDialTest, MissingTemplateFailsAtOnce)
{
    std::filesystem::remove(s_folder->file("ovpn.vpn"));
    const LogCapture capture;
    const auto started = Clock::now();
    EXPECT_EQ(s_entry.dial(kOvpnUser, kOvpnPassword, kOvpnNodeAddress, kNodePort), -1);
    EXPECT_LT(Clock::now() - started, 2s);
    EXPECT_TRUE(logged_under(capture, "kzr_ovpn_main(TThreadOpenvpn.Execute)"));
}

TEST_F(OvpnDialTest, NodeAddressMustBeADottedIpv4Address)
{
    using namespace std::string_literals;
    for (const std::string& host : {"node1.example.com"s, ""s, "10.67.1"s, "10.67.1.1 "s, "10.67.1.1\nup /bin/sh"s, "10.67.1.1 8000\nremote 10.0.0.1"s,
                                    "::1"s, "010.067.001.001x"s, "10.67.1.1\0\nscript-security 2"s}) {
        const LogCapture capture;
        const auto started = Clock::now();
        EXPECT_EQ(s_entry.dial(kOvpnUser, kOvpnPassword, host, kNodePort), -1) << host;
        EXPECT_LT(Clock::now() - started, 1s) << host;
        EXPECT_TRUE(logged_under(capture, "kzr_ovpn_main(ks_kzr_ovpn_dial)")) << host;
    }
}

TEST_F(OvpnDialTest, TemplateBeyondTheLimitsIsRefused)
{
    std::string many_lines;
    for (int i = 0; i < 51; ++i)
        many_lines += "verb 3\n";
    const std::string long_line = "client\nsetenv NOTE " + std::string(188, 'x') + "\nremote @host @port\n";
    // The placeholders grow by the values and their spaces: a line of 194
    // characters in the template has 203 once filled.
    const std::string grows_too_long = "client\nremote @host @port " + std::string(175, 'x') + "\n";
    for (const std::string& text : {many_lines, long_line, grows_too_long}) {
        s_folder->write_file("ovpn.vpn", text);
        const LogCapture capture;
        const auto started = Clock::now();
        EXPECT_EQ(s_entry.dial(kOvpnUser, kOvpnPassword, kOvpnNodeAddress, kNodePort), -1);
        EXPECT_LT(Clock::now() - started, 2s);
        EXPECT_TRUE(logged_under(capture, "kzr_ovpn_main(TThreadOpenvpn.Execute)"));
    }
}

TEST_F(OvpnDialTest, ClientEndsWhenItsNodeStopsAndTheNodeIsDialledAgainOnceBack)
{
    ASSERT_EQ(s_entry.dial(kOvpnUser, kOvpnPassword, kOvpnNodeAddress, kOvpnRestartingNodePort), 0);
    EXPECT_EQ(gateway(), kOvpnRestartingNodeGateway);
    const pid_t server = restarting_node_pid();
    ASSERT_GT(server, 0);
    ASSERT_EQ(kill(server, SIGTERM), 0);

    // The client does not try again: it ends, and with it the tunnel.
    EXPECT_TRUE(wait_until([] { return child_command_lines().empty(); }, 10));
    EXPECT_EQ(dial_ip(), "");
    EXPECT_EQ(gateway(), "");

    // Nothing comes back with the node; a new dial does.
    ASSERT_TRUE(wait_until(
        [server] {
            const pid_t back = restarting_node_pid();
            return back > 0 && back != server && listens_on_udp(back, kOvpnRestartingNodePort);
        },
        20));
    EXPECT_TRUE(child_command_lines().empty());
    EXPECT_EQ(dial_ip(), "");
    EXPECT_EQ(s_entry.dial(kOvpnUser, kOvpnPassword, kOvpnNodeAddress, kOvpnRestartingNodePort), 0);
    EXPECT_EQ(gateway(), kOvpnRestartingNodeGateway);
}

// The caller took the link for gone and never hung up: the client it left
// must not keep the next dial from working.
TEST_F(OvpnDialTest, DialWithoutAHangUpAfterTheLastOneWorks)
{
    ASSERT_EQ(s_entry.dial(kOvpnUser, kOvpnPassword, kOvpnNodeAddress, kNodePort), 0);
    EXPECT_EQ(s_entry.dial(kOvpnUser, kOvpnPassword, kOvpnNodeAddress, kNodePort), 0);
    EXPECT_EQ(gateway(), kOvpnNodeGateway);
    EXPECT_EQ(child_command_lines().size(), 1u);
}

// The library on its own: a second run while the first still runs ends the
// first and brings its own tunnel up.
TEST_F(OvpnDialTest, LibraryEndsARunLeftRunningBeforeTheNextRun)
{
    void* library = dlopen(s_folder->file("libkzr_ovpn_lib.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    const auto bind = [library](const char* name) { return dlsym(library, name); };
    const auto run = reinterpret_cast<decltype(&ksfun1)>(bind("ksfun1"));
    const auto set_lines = reinterpret_cast<decltype(&ksfun2)>(bind("ksfun2"));
    const auto set_credentials = reinterpret_cast<decltype(&ksfun3)>(bind("ksfun3"));
    const auto stop = reinterpret_cast<decltype(&ksfun5)>(bind("ksfun5"));
    const auto set_handler = reinterpret_cast<decltype(&ksfun9)>(bind("ksfun9"));
    dlclose(library);
    ASSERT_TRUE(run && set_lines && set_credentials && stop && set_handler);

    const std::string text = s_folder->read_file("ovpn.vpn");
    const auto start_run = [&] {
        set_credentials(kOvpnUser, kOvpnPassword);
        auto buffer = std::make_unique<OvpnLineBuffer>();
        std::string error;
        EXPECT_TRUE(buffer->fill(ovpn_lines(fill_ovpn_template(text, kOvpnNodeAddress, kNodePort)), error)) << error;
        set_lines(buffer->last_index(), buffer->lines());
        return std::async(std::launch::async, [run] {
            char config[] = "--config";
            char name[] = "ovpn.vpn";
            char* arguments[] = {config, name, nullptr};
            return run(2, arguments, arguments);
        });
    };
    g_completion_lines = 0;
    set_handler(count_completion_lines);
    std::future<int> first = start_run();
    EXPECT_TRUE(wait_until([] { return g_completion_lines == 1; }, 20));
    std::future<int> second = start_run();
    EXPECT_EQ(first.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(wait_until([] { return g_completion_lines == 2; }, 20));
    EXPECT_EQ(gateway(), kOvpnNodeGateway);
    EXPECT_EQ(child_command_lines().size(), 1u);
    stop();
    EXPECT_EQ(second.wait_for(10s), std::future_status::ready);
    set_handler(nullptr);
}

TEST_F(OvpnDialTest, CredentialsThatOpenvpnCannotTakeFailTheDialAtOnce)
{
    struct Case {
        const char* name;
        std::string user;
        std::string password;
        bool refused;
    };
    std::string long_chinese;
    for (int i = 0; i < 130; ++i)
        long_chinese += "密";
    const Case cases[] = {
        {"a user name of 257 bytes", std::string(257, 'u'), kOvpnPassword, true},
        {"a password of 257 bytes", kOvpnUser, std::string(257, 'p'), true},
        {"a password of 130 Chinese characters, 260 bytes as sent", kOvpnUser, long_chinese, true},
        {"a password of 256 bytes reaches the node", kOvpnUser, std::string(256, '\\'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto started = Clock::now();
        EXPECT_EQ(s_entry.dial(c.user, c.password, kOvpnNodeAddress, kNodePort), -1);
        EXPECT_LT(Clock::now() - started, 10s);
        EXPECT_EQ(s_entry.lastLine().find("longer than 256 bytes") != std::string::npos, c.refused) << s_entry.lastLine();
        EXPECT_EQ(s_entry.lastLine().find(c.password), std::string::npos);
        EXPECT_TRUE(child_command_lines().empty());
    }
}

TEST_F(OvpnDialTest, HangUpWhenIdleReturnsAtOnce)
{
    const auto started = Clock::now();
    s_entry.hangup();
    s_entry.hangup();
    EXPECT_LT(Clock::now() - started, 100ms);
    EXPECT_EQ(dial_ip(), "");
}

TEST_F(OvpnDialTest, DialThatTimesOutIsStoppedAndTheNextOneWorks)
{
    // No one answers at this address: the client keeps trying until stopped.
    const auto started = Clock::now();
    EXPECT_EQ(s_entry.dial(kOvpnUser, kOvpnPassword, "10.67.1.99", kNodePort), -1);
    const auto took = Clock::now() - started;
    EXPECT_GE(took, 30s);
    EXPECT_LT(took, 60s);
    EXPECT_EQ(dial_ip(), "");
    EXPECT_EQ(s_entry.dial(kOvpnUser, kOvpnPassword, kOvpnNodeAddress, kNodePort), 0);
}

}  // namespace
