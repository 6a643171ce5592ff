// The socket lister inside the suite's private network namespace: a helper
// program holds a UDP socket connected to 203.0.113.9:3724 (routed to the
// namespace's loopback; a UDP connect sends nothing) and a TCP connection to
// a listener of this suite on a second loopback address.
#include "platform/ipv4.h"
#include "platform/socket_diag.h"
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>

namespace {

using platform::RemoteEndpoint;
using platform::SocketProtocol;

const std::string kHolder = std::string(QUILLON_TEST_BIN_DIR) + "socket_holder";
constexpr const char* kListenAddress = "192.0.2.7";

// Runs `ip` with `arguments` in this namespace: true when it succeeded.
bool ip(const std::vector<std::string>& arguments)
{
    ChildProcess command("/usr/sbin/ip", arguments);
    return command.wait_for_exit(10) == 0;
}

uint32_t address_of(const char* text)
{
    return *platform::parse_ipv4(text);
}

class SocketDiag : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(ip({"addr", "add", std::string(kListenAddress) + "/32", "dev", "lo"}));
        ASSERT_TRUE(ip({"route", "add", "203.0.113.0/24", "dev", "lo"}));
        ASSERT_TRUE(ip({"route", "add", "198.51.100.0/24", "dev", "lo"}));
    }

    void SetUp() override
    {
        // Not handed down: the holder must hold only its own two sockets.
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(listener, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = address_of(kListenAddress);
        ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&local), sizeof local), 0);
        ASSERT_EQ(listen(listener, 4), 0);
        socklen_t size = sizeof local;
        ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&local), &size), 0);
        port = ntohs(local.sin_port);
    }

    void TearDown() override
    {
        if (listener >= 0)
            close(listener);
    }

    // The holder connected to this suite's listener, once it says so.
    std::unique_ptr<ChildProcess> start_holder(const std::string& program, const std::vector<std::string>& more = {})
    {
        std::vector<std::string> arguments{kListenAddress, std::to_string(port)};
        arguments.insert(arguments.end(), more.begin(), more.end());
        auto holder = std::make_unique<ChildProcess>(program, arguments);
        EXPECT_TRUE(holder->wait_for_output("ready", 10)) << holder->output();
        return holder;
    }

    std::vector<RemoteEndpoint> holder_endpoints() const
    {
        return {{SocketProtocol::tcp, address_of(kListenAddress), port}, {SocketProtocol::udp, address_of("203.0.113.9"), 3724}};
    }

    int listener = -1;
    uint16_t port = 0;
};

std::vector<RemoteEndpoint> endpoints_of(const std::string& program)
{
    std::vector<RemoteEndpoint> endpoints{{SocketProtocol::udp, 1, 1}};  // must be replaced
    EXPECT_EQ(platform::program_remote_endpoints(program, endpoints), 0);
    return endpoints;
}

TEST_F(SocketDiag, TheProgramsConnectionsAreExactlyWhatItHolds)
{
    const auto holder = start_holder(kHolder);
    EXPECT_EQ(endpoints_of(kHolder), holder_endpoints());

    // The same program named through a symbolic link, as /proc names it by its target.
    const std::string link = testing::TempDir() + "socket_holder_link";
    std::filesystem::remove(link);
    std::filesystem::create_symlink(kHolder, link);
    EXPECT_EQ(endpoints_of(link), holder_endpoints());
    std::filesystem::remove(link);
}

TEST_F(SocketDiag, ADualStackSocketTalkingIpv4Counts)
{
    const auto holder = start_holder(kHolder, {"dual-stack"});
    std::vector<RemoteEndpoint> expected = holder_endpoints();
    expected.insert(expected.begin() + 1, {SocketProtocol::udp, address_of("198.51.100.4"), 27015});
    EXPECT_EQ(endpoints_of(kHolder), expected);
}

TEST_F(SocketDiag, EveryProcessOfTheProgramCounts)
{
    const auto first = start_holder(kHolder);
    const auto second = start_holder(kHolder);
    std::set<uint64_t> inodes;
    ASSERT_EQ(platform::program_socket_inodes(kHolder, inodes), 0);
    EXPECT_EQ(inodes.size(), 4u);
    // Both hold the same remote ends from sockets of their own: each end is
    // listed once per socket, which tells the busiest server.
    std::vector<RemoteEndpoint> expected;
    for (const RemoteEndpoint& end : holder_endpoints())
        expected.insert(expected.end(), 2, end);
    EXPECT_EQ(endpoints_of(kHolder), expected);
}

TEST_F(SocketDiag, AnotherProgramOrNoneHasNothing)
{
    const auto holder = start_holder(kHolder);
    ChildProcess sleeper("/bin/sleep", {"30"});
    ASSERT_TRUE(sleeper.started());
    EXPECT_EQ(endpoints_of("/bin/sleep"), std::vector<RemoteEndpoint>{});
    EXPECT_EQ(endpoints_of("/nonexistent/game.exe"), std::vector<RemoteEndpoint>{});
    EXPECT_EQ(endpoints_of(""), std::vector<RemoteEndpoint>{});
}

TEST_F(SocketDiag, AListenerIsHeldButHasNoRemoteEnd)
{
    struct stat listening {};
    ASSERT_EQ(fstat(listener, &listening), 0);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    std::set<uint64_t> inodes;
    ASSERT_EQ(platform::program_socket_inodes(self, inodes), 0);
    EXPECT_TRUE(inodes.contains(listening.st_ino));

    std::vector<platform::InetSocket> sockets;
    ASSERT_EQ(platform::inet_sockets_read(sockets), 0);
    const auto listed = std::find_if(sockets.begin(), sockets.end(), [&](const auto& s) { return s.inode == listening.st_ino; });
    ASSERT_NE(listed, sockets.end());
    EXPECT_EQ(listed->protocol, SocketProtocol::tcp);
    EXPECT_EQ(listed->remote_address, 0u);
    EXPECT_EQ(endpoints_of(self), std::vector<RemoteEndpoint>{});
}

TEST_F(SocketDiag, AnEndedProgramHasNothing)
{
    auto holder = start_holder(kHolder);
    ASSERT_EQ(endpoints_of(kHolder).size(), 2u);
    holder->stop();
    EXPECT_EQ(endpoints_of(kHolder), std::vector<RemoteEndpoint>{});
}

}  // namespace
