/*
 * Tests LearnedNetworks, which gives each address a connection meets a verdict and records the /24
 * network of each address it learns. Every verdict other than learned leaves the recorded list
 * unchanged. Later addresses in a recorded network come back as routed. A connection stops
 * learning new networks once it holds kLearnedNetworksPerConnection of them.
 */
#include "games/learned_networks.h"

#include "platform/ipv4.h"

#include <gtest/gtest.h>

#include <string>

namespace {

uint32_t ip(const char* text)
{
    // The result is dereferenced without a check, so every text passed here must be a valid dotted
    // address.
    return *platform::parse_ipv4(text);
}

// A connection to the node 61.152.10.20, with the validation server
// 122.224.5.6 and the game's routes 101.226.0.0/16 and 58.1.2.3/32.
LearnedNetworks connection()
{
    // The node and the validation server are single addresses, yet the cases treat their whole /24
    // as theirs. Each route is a network and mask pair.
    return LearnedNetworks(ip("61.152.10.20"), {ip("122.224.5.6")},
                           {{ip("101.226.0.0"), ip("255.255.0.0")}, {ip("58.1.2.3"), ip("255.255.255.255")}});
}

struct Case {
    const char* address;
    LearnVerdict verdict;
};

TEST(LearnedNetworks, EachAddressGetsItsVerdict)
{
    const Case cases[] = {
        {"0.0.0.0", LearnVerdict::special_use},
        {"0.1.2.3", LearnVerdict::special_use},
        {"10.1.2.3", LearnVerdict::special_use},
        {"100.64.0.1", LearnVerdict::special_use},
        {"100.127.255.255", LearnVerdict::special_use},
        {"100.63.255.255", LearnVerdict::learned},
        {"100.128.0.1", LearnVerdict::learned},
        {"127.0.0.1", LearnVerdict::special_use},
        {"127.255.1.1", LearnVerdict::special_use},
        {"169.254.7.7", LearnVerdict::special_use},
        {"172.16.0.1", LearnVerdict::special_use},
        {"172.31.255.255", LearnVerdict::special_use},
        {"172.15.255.255", LearnVerdict::learned},
        {"172.32.0.1", LearnVerdict::learned},
        {"192.168.1.1", LearnVerdict::special_use},
        {"192.169.0.1", LearnVerdict::learned},
        {"224.0.0.1", LearnVerdict::special_use},
        {"239.255.255.250", LearnVerdict::special_use},
        {"240.0.0.1", LearnVerdict::special_use},
        {"255.255.255.255", LearnVerdict::special_use},
        {"223.255.255.1", LearnVerdict::learned},
        {"61.152.10.20", LearnVerdict::node},
        {"61.152.10.99", LearnVerdict::node},
        {"61.152.11.20", LearnVerdict::learned},
        {"122.224.5.6", LearnVerdict::validation_server},
        {"122.224.5.200", LearnVerdict::validation_server},
        {"101.226.3.4", LearnVerdict::routed},
        {"101.227.3.4", LearnVerdict::learned},
        {"58.1.2.3", LearnVerdict::routed},
        {"58.1.2.4", LearnVerdict::learned},
    };
    for (const Case& c : cases) {
        // A fresh connection for each case, so nothing learned earlier affects the verdict.
        LearnedNetworks networks = connection();
        EXPECT_EQ(networks.learn(ip(c.address)), c.verdict) << c.address;
        const std::vector<uint32_t> expected = c.verdict == LearnVerdict::learned ? std::vector{network_of(ip(c.address))} : std::vector<uint32_t>{};
        EXPECT_EQ(networks.networks(), expected) << c.address;
    }
}

TEST(LearnedNetworks, AddressesOfOneNetworkLearnItOnce)
{
    LearnedNetworks networks = connection();
    EXPECT_EQ(networks.learn(ip("1.2.3.4")), LearnVerdict::learned);
    // A network that has been learned counts as routed from then on.
    EXPECT_EQ(networks.learn(ip("1.2.3.200")), LearnVerdict::routed);
    EXPECT_EQ(networks.learn(ip("1.2.3.4")), LearnVerdict::routed);
    EXPECT_EQ(networks.learn(ip("1.2.4.4")), LearnVerdict::learned);
    EXPECT_EQ(networks.networks(), (std::vector{ip("1.2.3.0"), ip("1.2.4.0")}));
    EXPECT_EQ(platform::dotted(networks.networks().front()), "1.2.3.0");
}

TEST(LearnedNetworks, AConnectionLearnsAtMostItsBound)
{
    LearnedNetworks networks = connection();
    for (size_t i = 0; i < kLearnedNetworksPerConnection; ++i)
        ASSERT_EQ(networks.learn(ip(("45.1." + std::to_string(i) + ".9").c_str())), LearnVerdict::learned) << i;
    EXPECT_EQ(networks.learn(ip("45.2.0.9")), LearnVerdict::bound_reached);
    // What is routed already stays routed, and what is refused stays refused.
    EXPECT_EQ(networks.learn(ip("45.1.0.200")), LearnVerdict::routed);
    EXPECT_EQ(networks.learn(ip("10.0.0.1")), LearnVerdict::special_use);
    EXPECT_EQ(networks.networks().size(), kLearnedNetworksPerConnection);
    // The list keeps insertion order, so the last entry is the final network learned.
    EXPECT_EQ(networks.networks().back(), ip(("45.1." + std::to_string(kLearnedNetworksPerConnection - 1) + ".0").c_str()));

    // A new connection starts afresh.
    EXPECT_EQ(connection().learn(ip("45.2.0.9")), LearnVerdict::learned);
}

}  // namespace
