// The OpenVPN module against a real openvpn server on the node of ovpn.sh,
// through the client library and the adapter that the installer makes.
#include "netns/ovpn_process.h"
#include "netns/ovpn_support.h"

#include "connection/ovpn_module.h"
#include "support/log_capture.h"
#include "support/temp_program_folder.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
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

std::optional<uint32_t> node_users()
{
    const std::optional<std::string> answer = udp_exchange(kOvpnNodeAddress, 53, status_probe());
    if (!answer || answer->size() != 51)
        return std::nullopt;
    uint32_t users = 0;
    std::memcpy(&users, answer->data() + 43, sizeof users);
    return users;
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
    const std::string echo = "0123456789abcdef";
    EXPECT_EQ(udp_exchange(kOvpnNodeGateway, 1011, echo), echo);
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
    for (const char* host : {"node1.example.com", "", "10.67.1", "10.67.1.1 ", "10.67.1.1\nup /bin/sh", "10.67.1.1 8000\nremote 10.0.0.1",
                             "::1", "010.067.001.001x"}) {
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
