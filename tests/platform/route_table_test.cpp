// The route table's helpers that need no kernel: the route-file line, the
// default route of the lowest metric, and the first matching row. The table
// itself is checked against the kernel in the network suite.
#include "platform/ipv4.h"
#include "platform/route_table.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

platform::RouteRow row_of(const char* destination, const char* mask, const char* next_hop, uint32_t metric, uint32_t if_index = 1)
{
    return platform::program_route(*platform::parse_ipv4(destination), *platform::parse_ipv4(mask), *platform::parse_ipv4(next_hop), if_index,
                                   metric);
}

TEST(RouteTable, RouteFileLinesSplitIntoNetworkAndMask)
{
    struct Case {
        const char* line;
        bool valid;
        const char* destination;
        const char* mask;
    };
    const Case cases[] = {
        {"1.0.1.0,255.255.255.0\n", true, "1.0.1.0", "255.255.255.0"},
        {"1.0.1.0,255.255.255.0\r\n", true, "1.0.1.0", "255.255.255.0"},
        {"1.0.1.0,255.255.255.0", true, "1.0.1.0", "255.255.255.0"},
        {"  1.0.1.0\t255.255.255.0 extra\n", true, "1.0.1.0", "255.255.255.0"},
        {"1.0.1.0,,255.255.255.0\n", true, "1.0.1.0", "255.255.255.0"},
        {"1.0.1.0\n", false, "", ""},
        {"\n", false, "", ""},
        {"\r\n", false, "", ""},
        {"", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::string destination, mask;
        EXPECT_EQ(platform::split_route_line(c.line, destination, mask), c.valid);
        EXPECT_EQ(destination, c.destination);
        EXPECT_EQ(mask, c.mask);
    }
}

TEST(RouteTable, TheLowestDefaultRouteBelowALimit)
{
    const std::vector<platform::RouteRow> rows = {
        row_of("198.51.100.0", "255.255.255.0", "10.0.0.1", 1),  // not a default route, whatever its metric
        row_of("0.0.0.0", "0.0.0.0", "10.0.0.2", 300),
        row_of("0.0.0.0", "0.0.0.0", "10.0.0.3", 200),
        row_of("0.0.0.0", "0.0.0.0", "10.0.0.4", 200),  // a tie keeps the earlier row
        row_of("0.0.0.0", "128.0.0.0", "10.0.0.5", 5),  // half the space is no default route
    };
    struct Case {
        uint32_t limit;
        const char* next_hop;  // nullptr: none below the limit
    };
    const Case cases[] = {
        {1000000, "10.0.0.3"},
        {201, "10.0.0.3"},
        {200, nullptr},
        {0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        const auto best = platform::lowest_default_route(rows, c.limit);
        ASSERT_EQ(best.has_value(), c.next_hop != nullptr);
        if (best) {
            EXPECT_EQ(platform::dotted(best->next_hop), c.next_hop);
        }
    }
    EXPECT_EQ(platform::lowest_default_route({}, 1000000), std::nullopt);
}

TEST(RouteTable, DeletingTheFirstMatchOfNoRowDeletesNothing)
{
    const std::vector<platform::RouteRow> rows = {row_of("198.51.100.0", "255.255.255.0", "10.0.0.1", 100)};
    // Each of destination, mask and next hop must match; none does here, so
    // the kernel is never asked.
    const uint32_t other = *platform::parse_ipv4("10.0.0.9");
    EXPECT_EQ(platform::route_delete_first(rows, other, rows[0].mask, rows[0].next_hop), std::nullopt);
    EXPECT_EQ(platform::route_delete_first(rows, rows[0].destination, other, rows[0].next_hop), std::nullopt);
    EXPECT_EQ(platform::route_delete_first(rows, rows[0].destination, rows[0].mask, other), std::nullopt);
    EXPECT_EQ(platform::route_delete_first({}, rows[0].destination, rows[0].mask, rows[0].next_hop), std::nullopt);
}

}  // namespace
