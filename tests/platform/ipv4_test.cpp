/*
 * Tests strict IPv4 dotted-quad text in both directions, with values in network byte order, and
 * conversion between masks and prefix lengths. parse_ipv4 must accept only four decimal parts from
 * 0 to 255, without leading zeros, signs, blanks or anything around them, and give nullopt
 * otherwise; is_dotted_ipv4 must agree with it. The text counts as a whole, NUL bytes included.
 */
#include "platform/ipv4.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <optional>
#include <string>

namespace {

TEST(Ipv4, DottedQuadTextsAndTheirValues)
{
    struct Case {
        const char* text;
        // Written in host order so the hex reads like the address; htonl turns it into the network
        // order that parse_ipv4 returns and dotted takes.
        uint32_t host_order;
    };
    const Case cases[] = {
        {"0.0.0.0", 0},
        {"1.2.3.4", 0x01020304},
        {"10.66.8.2", 0x0A420802},
        {"255.255.255.0", 0xFFFFFF00},
        {"255.255.255.255", 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(platform::parse_ipv4(c.text), std::optional<uint32_t>(htonl(c.host_order)));
        EXPECT_EQ(platform::dotted(htonl(c.host_order)), c.text);
    }
}

TEST(Ipv4, OtherTextsHaveNoValue)
{
    // The forms the old parser took as some address, and the ones it took as
    // 255.255.255.255 because it could not tell failure from that address.
    for (const char* text : {"", " ", "not an address", "1", "1.2", "1.2.3", "1.2.3.4.5", "0x7f.0.0.1", "01.2.3.4", "1.2.3.04", " 1.2.3.4",
                             "1.2.3.4 ", "1.2.3.4\n", "256.0.0.1", "1.2.3.256", "-1.2.3.4", "1..2.3", "255.255.255.255x",
                             "node.example.com", "::1", "10.1.2.3:8000", "10.1.2.3\nup x"}) {
        SCOPED_TRACE(text);
        // The list includes leading zeros ("01"), parts over 255, a hex part, too few or too many
        // parts, blanks and a newline around the text, a port, a host name and an IPv6 address.
        EXPECT_EQ(platform::parse_ipv4(text), std::nullopt);
        EXPECT_FALSE(platform::is_dotted_ipv4(text));
    }
}

TEST(Ipv4, WholeTextCountsPastANulByte)
{
    // A reader that stops at the NUL would take these for the address in front.
    using namespace std::string_literals;
    // With the s suffix, each std::string keeps its NUL and whatever follows it, so the parsers
    // get the full length and must reject it.
    for (const std::string& text : {"10.67.1.1\0\nscript-security 2"s, "10.67.1.1\0"s, "\0"s + "10.67.1.1"s, "1.2.3.4\0.5"s}) {
        SCOPED_TRACE(testing::PrintToString(text));
        EXPECT_EQ(platform::parse_ipv4(text), std::nullopt);
        EXPECT_FALSE(platform::is_dotted_ipv4(text));
    }
    EXPECT_TRUE(platform::is_dotted_ipv4("10.67.1.1"));
}

TEST(Ipv4, MasksAndPrefixLengths)
{
    struct Case {
        const char* mask;
        std::optional<int> length;
    };
    const Case cases[] = {
        {"0.0.0.0", 0},
        {"128.0.0.0", 1},
        {"255.255.255.0", 24},
        {"255.255.255.254", 31},
        {"255.255.255.255", 32},
        {"255.0.255.0", std::nullopt},
        {"0.0.0.255", std::nullopt},
        {"255.255.255.253", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        // Every mask in the table is itself valid dotted text, so dereferencing is sound.
        const uint32_t mask = *platform::parse_ipv4(c.mask);
        EXPECT_EQ(platform::prefix_length(mask), c.length);
        if (c.length) {
            // For a valid mask, the round trip from prefix length back to mask must give the same
            // network-order value.
            EXPECT_EQ(platform::mask_of_prefix(*c.length), mask);
        }
    }
}

}  // namespace
