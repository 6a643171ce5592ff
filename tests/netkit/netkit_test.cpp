// kzr_netkit without a network: argument checks and their lines, the
// conversions, the rate arithmetic and the sampler's life. Everything
// that touches routes is in the network suite.
#include "kzr_netkit.h"
#include "netkit_internal.h"

#include <arpa/inet.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The whole captured line is compared, trailing newline included, and each function has its own
// text, so a case fails if the call prints anything else or prints nothing.
struct ParamCase {
    const char* line;
    std::function<int()> call;
    int result;
};

TEST(Netkit, MissingArgumentsAreRefusedWithTheirLine)
{
    char text[KZR_NETKIT_ADDRESS_SIZE];
    uint32_t value = 0;
    int count = 0;
    // Each case but the last passes nullptr for one pointer the call needs and expects 3. The last
    // passes valid pointers but a path that cannot be opened, and expects 4.
    const ParamCase cases[] = {
        {"Error: PARAM, in add_item_route()\n", [] { return add_item_route(nullptr, "255.255.255.0", "10.0.0.1", "10.0.0.1", 100); }, 3},
        {"Error: PARAM, in add_route_by_file()\n", [&] { return add_route_by_file("x.rut", "10.0.0.1", nullptr, 100, &count, &count); }, 3},
        {"Error: PARAM, in add_route_by_file()\n", [&] { return add_route_by_file("x.rut", "10.0.0.1", "10.0.0.1", 100, &count, nullptr); }, 3},
        {"Error: PARAM, in delete_route()\n", [] { return delete_route("0.0.0.0", nullptr, "10.0.0.1"); }, 3},
        {"Error: PARAM, in get_local_gateway()\n", [] { return get_local_gateway(nullptr); }, 3},
        {"Error: PARAM, in get_adapter_index()\n", [] { return get_adapter_index("10.0.0.1", nullptr); }, 3},
        {"Error: PARAM, in get_local_ip()\n", [] { return get_local_ip(nullptr, nullptr); }, 3},
        {"Error: PARAM, in get_dns_value()\n", [&] { return get_dns_value(text, nullptr); }, 3},
        {"Error: PARAM, in set_dns_value()\n", [] { return set_dns_value("10.0.0.1", nullptr); }, 3},
        {"Error: PARAM, in get_host_ip_by_name()\n", [] { return get_host_ip_by_name(nullptr, nullptr); }, 3},
        {"Error: PARAM, in ip_digit_to_string()\n", [] { return ip_digit_to_string(0, nullptr, 16); }, 3},
        {"Error: PARAM in ip_string_to_digit()\n", [&] { return ip_string_to_digit(nullptr, &value); }, 3},
        {"Error: PARAM, in get_net_speed()\n", [&] { return get_net_speed(&value, nullptr); }, 3},
        {"Error: Failed to open the file, in add_route_by_file()\n",
         [&] { return add_route_by_file("/nonexistent/quillon/x.rut", "10.0.0.1", "10.0.0.1", 100, &count, &count); }, 4},
    };
    for (const ParamCase& c : cases) {
        SCOPED_TRACE(c.line);
        // Resetting to 7 before every call means the check after the loop sees only the last case,
        // the failed open, which passes &count for both counts; 0 there shows that this path wrote
        // both.
        count = 7;
        // Capture begins right before the call and ends right after, so the printed line must come
        // from this call alone.
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.call(), c.result);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
    }
    EXPECT_EQ(count, 0) << "the counts that are there are set to 0";
}

TEST(Netkit, AddressTextsAndValues)
{
    struct Case {
        const char* text;
        uint32_t value;  // network byte order
    };
    // Expected values go through htonl, so they are network byte order on any host; all-ones and
    // zero read the same in either order.
    const Case cases[] = {
        {"255.255.255.255", 0xFFFFFFFFu},
        {"0.0.0.0", 0},
        {"1.2.3.4", htonl(0x01020304)},
        {"10.66.8.2", htonl(0x0A420802)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        uint32_t value = 1;
        EXPECT_EQ(ip_string_to_digit(c.text, &value), 0);
        EXPECT_EQ(value, c.value);
        // The "stale" prefill shows the conversion overwrote the whole buffer rather than
        // appending to it.
        char text[KZR_NETKIT_ADDRESS_SIZE] = "stale";
        EXPECT_EQ(ip_digit_to_string(c.value, text, sizeof text), 0);
        EXPECT_STREQ(text, c.text);
    }
}

TEST(Netkit, TextsThatAreNotDottedAddressesHaveNoValue)
{
    // The standard parser reads most of these as some address, and "" and
    // "not an address" as 255.255.255.255.
    for (const char* text : {"", "not an address", "1.2.3", "1", "0x7f.0.0.1", "01.2.3.4", " 1.2.3.4", "1.2.3.4 ", "256.1.1.1",
                             "1.2.3.4.5", "255.255.255.255x"}) {
        SCOPED_TRACE(text);
        // The 42 sentinel shows a refused text leaves the output untouched.
        uint32_t value = 42;
        testing::internal::CaptureStdout();
        EXPECT_EQ(ip_string_to_digit(text, &value), KZR_NETKIT_PARAM);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: PARAM in ip_string_to_digit()\n");
        EXPECT_EQ(value, 42u);
    }
}

TEST(Netkit, AnAddressTextThatDoesNotFitIsRefused)
{
    char text[8] = "stale";
    testing::internal::CaptureStdout();
    EXPECT_EQ(ip_digit_to_string(htonl(0xC0A80101), text, sizeof text), 3);  // "192.168.1.1" needs 12 bytes
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: PARAM, in ip_digit_to_string()\n");
    // On refusal the buffer is emptied rather than left holding "stale".
    EXPECT_STREQ(text, "");
    EXPECT_EQ(ip_digit_to_string(htonl(0x01020304), text, sizeof text), 0);
    EXPECT_STREQ(text, "1.2.3.4");
}

TEST(Netkit, RatesAreBytesPerSecondAcrossACounterWrap)
{
    struct Case {
        const char* name;
        uint32_t before;
        uint32_t after;
        uint32_t elapsed_ms;
        uint32_t rate;
    };
    // Expected rate is (after - before) * 1000 / elapsed_ms in bytes per second, e.g. 9800 * 1000
    // / 1960 = 5000. Across the wrap, 0x100 - 0xFFFFFF00 modulo 2^32 is 512 bytes over one second.
    // 5000000 * 1000 exceeds 32 bits, so the result shows the product is not cut to 32 bits.
    // 0xFFFFFFFF * 1000 / 100 is ten times the 32-bit maximum, and the expected value caps it at
    // 0xFFFFFFFF.
    const Case cases[] = {
        {"one second", 1000, 3000, 1000, 2000},
        {"a longer interval", 0, 9800, 1960, 5000},
        {"no traffic", 77, 77, 990, 0},
        {"the 32-bit counter wrapped", 0xFFFFFF00u, 0x00000100u, 1000, 512},
        {"more than 4294967 bytes in one interval", 0, 5000000, 1000, 5000000},
        {"beyond the 32-bit range", 0, 0xFFFFFFFFu, 100, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(netkit_rate(c.before, c.after, c.elapsed_ms), c.rate);
    }
}

TEST(Netkit, ASamplerWithoutAnInterfaceEndsItsThreadAndStops)
{
    uint32_t sent = 5;
    uint32_t received = 5;
    testing::internal::CaptureStdout();
    // Before init_net_speed there is no sampler, so the call fails with KZR_NETKIT_SAMPLER and
    // still zeroes sent.
    EXPECT_EQ(get_net_speed(&sent, &received), KZR_NETKIT_SAMPLER);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: Failed to take the lock, in get_net_speed()\n");
    EXPECT_EQ(sent, 0u);

    // One capture spans init, get and un_init, so the single get_net_octets PARAM line, printed
    // for interface 0, must be everything those three calls print.
    testing::internal::CaptureStdout();
    ASSERT_EQ(init_net_speed(0), 1);
    EXPECT_EQ(get_net_speed(&sent, &received), KZR_NETKIT_SPEED_COPIED);
    EXPECT_EQ(un_init_net_speed(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: PARAM, in get_net_octets()\n");
    // A second un_init has nothing left to stop and returns 0.
    EXPECT_EQ(un_init_net_speed(), 0);
}

}  // namespace
