// Interface byte counters: the traffic module's totals and the library's
// throughput sampler, with traffic sent to the gateway namespace only.
#include "libs/kzr_netkit/kzr_netkit.h"
#include "netns/routes_support.h"
#include "routes/route_module.h"
#include "support/wait.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Sends `count` datagrams of 1000 bytes to the discard port of the gateway.
void send_to_gateway(int count)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in gateway{};
    gateway.sin_family = AF_INET;
    gateway.sin_port = htons(9);
    gateway.sin_addr.s_addr = inet_addr("10.66.1.1");
    const std::string payload(1000, 'q');
    for (int i = 0; i < count; ++i)
        sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<const sockaddr*>(&gateway), sizeof gateway);
    close(fd);
}

using Traffic = RouteSuite;

TEST_F(Traffic, GetTrafficGivesTheCountersOfTheAdapterWithThatAddress)
{
    Tmodule_traffic& traffic = g_context->modules.traffic;
    uint32_t received = 0;
    uint32_t sent = 0;
    ASSERT_EQ(traffic.getTraffic("10.66.1.2", received, sent), 1);
    const uint32_t sent_before = sent;
    send_to_gateway(20);
    ASSERT_EQ(traffic.getTraffic("10.66.1.2", received, sent), 1);
    EXPECT_GE(static_cast<uint32_t>(sent - sent_before), 20u * 1000u);

    // Only an adapter's first address counts.
    EXPECT_EQ(traffic.getTraffic("10.66.1.3", received, sent), 0);
    EXPECT_EQ(traffic.getTraffic("192.0.2.1", received, sent), 0);
}

TEST_F(Traffic, TheSamplerMeasuresTheTrafficAndStopsCleanly)
{
    uint32_t sent = 99;
    uint32_t received = 99;
    EXPECT_EQ(get_net_speed(&sent, &received), KZR_NETKIT_SAMPLER);

    ASSERT_EQ(init_net_speed(interface_index("lan0")), 1);
    EXPECT_EQ(get_net_speed(&sent, &received), KZR_NETKIT_SPEED_COPIED);
    EXPECT_TRUE(wait_until([&] {
        send_to_gateway(5);
        return get_net_speed(&sent, &received) == KZR_NETKIT_SPEED_COPIED && sent >= 1000;
    },
                           10));

    // A second start replaces the running sampler.
    EXPECT_EQ(init_net_speed(interface_index("lan1")), 1);
    EXPECT_EQ(un_init_net_speed(), 1);
    EXPECT_EQ(get_net_speed(&sent, &received), KZR_NETKIT_SAMPLER);
    EXPECT_EQ(sent, 0u);
    EXPECT_EQ(un_init_net_speed(), 0);
}

}  // namespace
