// The forwarding table, the adapters and the DNS settings, through the route
// module and kzr_netkit, checked against the kernel's own table.
#include "libs/kzr_netkit/kzr_netkit.h"
#include "netns/routes_support.h"
#include "platform/ini_file.h"
#include "platform/route_table.h"
#include "routes/route_module.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/rtnetlink.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// Folder of the running executable with its trailing slash, from /proc/self/exe; readlink does not
// terminate the path, so its length builds the string, and a failed readlink gives an empty
// folder.
std::string library_folder()
{
    char path[PATH_MAX] = {};
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    const std::string executable(path, length > 0 ? static_cast<size_t>(length) : 0);
    // Without a slash, npos + 1 wraps to 0 and the result is empty.
    return executable.substr(0, executable.rfind('/') + 1);
}

using RouteTable = RouteSuite;

struct RowCase {
    const char* how;
    std::function<int()> add;
    const char* expected;  // as `ip route` shows it
    const char* device;
};

TEST_F(RouteTable, ARouteRowReadsBackWithItsNextHopInterfaceAndMetric)
{
    const RowCase cases[] = {
        {"route module, interface of the gateway's adapter",
         [] { return ks_kzr_route_addRoute("198.51.100.0", "255.255.255.0", "10.66.1.1", 100); },
         "198.51.100.0/24 via 10.66.1.1 dev lan0 proto 74 metric 100", "lan0"},
        {"route module, interface given",
         [] { return ks_kzr_route_addRoute1("198.51.100.0", "255.255.255.0", "10.66.2.1", interface_index("lan1"), 100); },
         "198.51.100.0/24 via 10.66.2.1 dev lan1 proto 74 metric 100", "lan1"},
        {"library, interface of a second address",
         [] { return add_item_route("198.51.100.0", "255.255.255.0", "10.66.1.3", "10.66.1.1", 100); },
         "198.51.100.0/24 via 10.66.1.1 dev lan0 proto 74 metric 100", "lan0"},
        {"library, the tunnel address as interface and next hop",
         [] { return add_item_route("198.51.100.0", "255.255.255.0", "10.66.8.2", "10.66.8.2", 10); },
         "198.51.100.0/24 via 10.66.8.2 dev kestrunvpn proto 74 metric 10", "kestrunvpn"},
    };
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.how);
        // Each adder returns 0 on success.
        ASSERT_EQ(c.add(), 0);
        EXPECT_THAT(ip_routes({"198.51.100.0/24"}), ElementsAre(c.expected));

        std::vector<platform::RouteRow> rows;
        ASSERT_EQ(platform::route_table_read(rows), 0);
        // The row is matched by destination alone, so the flush that ends each case is what keeps
        // a single match.
        const auto row = std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.destination == inet_addr("198.51.100.0"); });
        ASSERT_NE(row, rows.end());
        EXPECT_EQ(row->if_index, interface_index(c.device));
        // Rows read back carry the program's protocol number, the one `ip` shows as proto 74.
        EXPECT_EQ(row->protocol, platform::kProgramRouteProtocol);
        ip({"route", "flush", "proto", kOurProtocol});
    }
}

TEST_F(RouteTable, CreatingTheSameRouteTwiceGivesTheKernelsAlreadyExists)
{
    // Adding the identical route again returns the kernel's EEXIST rather than 0, and the route
    // module's adder passes the same code through.
    EXPECT_EQ(add_item_route("198.51.100.0", "255.255.255.0", "10.66.1.2", "10.66.1.1", 100), 0);
    EXPECT_EQ(add_item_route("198.51.100.0", "255.255.255.0", "10.66.1.2", "10.66.1.1", 100), EEXIST);
    EXPECT_EQ(ks_kzr_route_addRoute("198.51.100.0", "255.255.255.0", "10.66.1.1", 100), EEXIST);
    // Another next hop for the same range and metric is another route.
    EXPECT_EQ(add_item_route("198.51.100.0", "255.255.255.0", "10.66.2.2", "10.66.2.1", 100), 0);
    EXPECT_EQ(ip_routes({"198.51.100.0/24"}).size(), 2u);
}

struct FileCase {
    const char* name;
    std::string content;
    // result is what add_route_by_file returns; added and failed are the counts it writes.
    int result;
    int added;
    int failed;
    std::vector<std::string> routes;  // destinations expected in the table
};

std::string many_routes(int count)
{
    std::string content;
    for (int i = 0; i < count; ++i)
        content += "10.100." + std::to_string(i / 256) + "." + std::to_string(i % 256) + ",255.255.255.255\n";
    return content;
}

TEST_F(RouteTable, AddRouteByFileCountsEveryLine)
{
    const std::string two_lines = "198.51.100.0,255.255.255.0\n203.0.113.0,255.255.255.0\n";
    // The result follows the last line: a bad last line gives KZR_NETKIT_PARAM while a bad middle
    // line leaves 0, a blank or one-text middle line counts as failed, and a final line of one
    // blank counts as neither.
    const FileCase cases[] = {
        {"ends with a line feed", two_lines, 0, 2, 0, {"198.51.100.0/24", "203.0.113.0/24"}},
        {"CR LF lines", "198.51.100.0,255.255.255.0\r\n203.0.113.0,255.255.255.0\r\n", 0, 2, 0, {"198.51.100.0/24", "203.0.113.0/24"}},
        {"no line feed at the end, blanks around the comma", "198.51.100.0 , 255.255.255.0", 0, 1, 0, {"198.51.100.0/24"}},
        {"a blank line and a line with one text", "198.51.100.0,255.255.255.0\n\n192.0.2.0\n203.0.113.0,255.255.255.0\n", 0, 2, 2, {"198.51.100.0/24", "203.0.113.0/24"}},
        {"a bad last line", "198.51.100.0,255.255.255.0\n192.0.2.0\n", KZR_NETKIT_PARAM, 1, 1, {"198.51.100.0/24"}},
        {"a line longer than any route", std::string(300, '1') + "\n198.51.100.0,255.255.255.0\n", 0, 1, 1, {"198.51.100.0/24"}},
        {"the same route twice", "198.51.100.0,255.255.255.0\n198.51.100.0,255.255.255.0\n", EEXIST, 1, 1, {"198.51.100.0/24"}},
        {"host bits in the network", "198.51.100.1,255.255.255.0\n", EINVAL, 0, 1, {}},
        {"a mask with holes", "198.51.100.0,255.0.255.0\n", EINVAL, 0, 1, {}},
        {"a last line of one blank ends the file", "198.51.100.0,255.255.255.0\n ", 0, 1, 0, {"198.51.100.0/24"}},
        {"an empty file", "", 0, 0, 0, {}},
        {"more routes than one batch", many_routes(1000), 0, 1000, 0, {"10.100.0.0", "10.100.3.231"}},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        folder.write_file("test.rut", c.content);
        int added = -1;
        int failed = -1;
        // Starting the counters at -1 shows both are written every time, even for the empty file.
        EXPECT_EQ(add_route_by_file(folder.file("test.rut").c_str(), "10.66.1.2", "10.66.1.1", 100, &added, &failed), c.result);
        EXPECT_EQ(added, c.added);
        EXPECT_EQ(failed, c.failed);
        const std::vector<std::string> table = ip_routes({"proto", kOurProtocol});
        // The table holding exactly `added` program routes shows that failed lines leave nothing
        // behind.
        EXPECT_EQ(table.size(), static_cast<size_t>(c.added));
        for (const std::string& destination : c.routes)
            EXPECT_THAT(ip_routes({destination}), ElementsAre(HasSubstr("via 10.66.1.1 dev lan0")));
        ip({"route", "flush", "proto", kOurProtocol});
    }
}

TEST_F(RouteTable, DeletingFindsTheRowByDestinationMaskAndNextHop)
{
    // With nothing to delete the library returns 0 and the module returns 0, while the module
    // returns 1 once it really deletes a row.
    EXPECT_EQ(delete_route("198.51.100.0", "255.255.255.0", "10.66.1.1"), 0);
    EXPECT_EQ(ks_kzr_route_deleteRoute("198.51.100.0", "255.255.255.0", "10.66.1.1"), 0);

    ASSERT_EQ(add_item_route("198.51.100.0", "255.255.255.0", "10.66.1.2", "10.66.1.1", 100), 0);
    ASSERT_EQ(add_item_route("198.51.100.0", "255.255.255.0", "10.66.2.2", "10.66.2.1", 100), 0);
    EXPECT_EQ(delete_route("198.51.100.0", "255.255.255.0", "10.66.1.1"), 0);
    EXPECT_THAT(ip_routes({"198.51.100.0/24"}), ElementsAre("198.51.100.0/24 via 10.66.2.1 dev lan1 proto 74 metric 100"));
    EXPECT_EQ(ks_kzr_route_deleteRoute("198.51.100.0", "255.255.255.0", "10.66.2.1"), 1);
    EXPECT_THAT(ip_routes({"198.51.100.0/24"}), IsEmpty());
}

TEST_F(RouteTable, TwoDefaultRoutesOfEqualMetric)
{
    ip({"route", "del", "default"});
    // lan1's route is added first and lan0's appended, so the kernel lists lan1 first at the same
    // metric 50.
    ip({"route", "add", "default", "via", "10.66.2.1", "dev", "lan1", "metric", "50"});
    ip({"route", "append", "default", "via", "10.66.1.1", "dev", "lan0", "metric", "50"});
    ASSERT_THAT(ip_routes({"exact", "0/0"}), ElementsAre("default via 10.66.2.1 dev lan1 metric 50", "default via 10.66.1.1 dev lan0 metric 50"));

    // The route module takes the first of the sorted table ...
    std::string gateway;
    uint32_t ifIndex = 0;
    // Returns 1 when a default gateway is found, filling both the address and the interface index.
    EXPECT_EQ(ks_kzr_route_getDefaultGateway(gateway, ifIndex), 1);
    EXPECT_EQ(gateway, "10.66.1.1");
    EXPECT_EQ(ifIndex, interface_index("lan0"));
    // ... and the library the first of the table as the kernel keeps it.
    char local[KZR_NETKIT_ADDRESS_SIZE] = "stale";
    EXPECT_EQ(get_local_gateway(local), 0);
    EXPECT_STREQ(local, "10.66.2.1");
}

TEST_F(RouteTable, TheLocalGatewayIgnoresMetricsOf100000AndAbove)
{
    struct Case {
        std::vector<const char*> metrics;
        int result;
        const char* gateway;
    };
    // Metrics of 100000 and above are skipped, 4000000000 also checking a value past the signed
    // 32-bit range, and with no usable route the library returns KZR_NETKIT_NO_GATEWAY and prints
    // its error; 99999 still counts.
    const Case cases[] = {
        {{}, KZR_NETKIT_NO_GATEWAY, ""},
        {{"100000"}, KZR_NETKIT_NO_GATEWAY, ""},
        {{"100000", "4000000000"}, KZR_NETKIT_NO_GATEWAY, ""},
        {{"99999"}, 0, "10.66.1.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.metrics.empty() ? "none" : c.metrics.front());
        // Each case starts with no default route at all, so the empty list is the plain no-gateway
        // case.
        ip({"route", "flush", "exact", "0/0"});
        for (const char* metric : c.metrics)
            ip({"route", "append", "default", "via", "10.66.1.1", "dev", "lan0", "metric", metric});
        char gateway[KZR_NETKIT_ADDRESS_SIZE] = "";
        testing::internal::CaptureStdout();
        EXPECT_EQ(get_local_gateway(gateway), c.result);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(printed, c.result == 0 ? "" : "Error: Failed to get gateway, in get_local_gateway()\n");
        if (c.result == 0) {
            EXPECT_STREQ(gateway, c.gateway);
        }
    }
    // The route module's own limit is 1000000.
    std::string gateway;
    uint32_t ifIndex = 0;
    ip({"route", "flush", "exact", "0/0"});
    ip({"route", "add", "default", "via", "10.66.1.1", "dev", "lan0", "metric", "1000000"});
    // A route at metric 1000000 alone gives no gateway (0); one at 100000, past the library's
    // limit but below the module's, is found (1).
    EXPECT_EQ(ks_kzr_route_getDefaultGateway(gateway, ifIndex), 0);
    ip({"route", "add", "default", "via", "10.66.1.1", "dev", "lan0", "metric", "100000"});
    EXPECT_EQ(ks_kzr_route_getDefaultGateway(gateway, ifIndex), 1);
}

TEST_F(RouteTable, AdapterIndexComparesTheFirstAddressOnly)
{
    struct Case {
        const char* address;
        int result;
        uint32_t index;
    };
    // The sentinel shows that get_adapter_index leaves the index alone when no adapter matches.
    constexpr uint32_t untouched = 4242;
    const Case cases[] = {
        {"10.66.1.2", 0, interface_index("lan0")},
        {"10.66.2.2", 0, interface_index("lan1")},
        {"10.66.8.2", 0, interface_index("kestrunvpn")},
        {"10.66.1.3", KZR_NETKIT_NO_SUCH_INDEX, untouched},
        {"192.0.2.1", KZR_NETKIT_NO_SUCH_INDEX, untouched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        uint32_t index = untouched;
        testing::internal::CaptureStdout();
        EXPECT_EQ(get_adapter_index(c.address, &index), c.result);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.result == 0 ? "" : "Error: No such index!\n");
        EXPECT_EQ(index, c.index);
        // The module's lookup returns the same index as an int, or 0 when none matches.
        EXPECT_EQ(ks_kzr_route_getIfbyIp(c.address), c.result == 0 ? static_cast<int>(c.index) : 0);
    }
    EXPECT_EQ(ks_kzr_route_getIfGateWay("10.66.1.1"), static_cast<int>(interface_index("lan0")));
    EXPECT_EQ(ks_kzr_route_getIfGateWay("10.66.2.1"), 0);
}

TEST_F(RouteTable, TheLocalAddressOfAGatewayIsTheLastMatchingAdapters)
{
    char address[KZR_NETKIT_ADDRESS_SIZE] = "stale";
    EXPECT_EQ(get_local_ip("10.66.1.1", address), 0);
    EXPECT_STREQ(address, "10.66.1.2");

    ip({"route", "add", "default", "via", "10.66.1.1", "dev", "lan1", "onlink", "metric", "5"});
    EXPECT_EQ(get_local_ip("10.66.1.1", address), 0);
    EXPECT_STREQ(address, "10.66.2.2");

    // A gateway that no adapter matches still returns 0, with an empty address.
    EXPECT_EQ(get_local_ip("192.0.2.1", address), 0);
    EXPECT_STREQ(address, "");
}

TEST_F(RouteTable, RaisingTheDefaultMetrics)
{
    ip({"route", "del", "default"});
    const std::vector<std::string> before = ip_routes();
    // With no default route the raise returns 0 and leaves the table unchanged.
    EXPECT_EQ(incDefaultMetric(100), 0);
    EXPECT_EQ(ip_routes(), before);

    ip({"route", "add", "default", "via", "10.66.1.1", "dev", "lan0"});
    ip({"route", "add", "default", "via", "10.66.2.1", "dev", "lan1", "metric", "20"});
    // Every default route gains 100, 0 becoming 100 and 20 becoming 120, comes back marked with
    // the program's protocol, and the call returns 1.
    EXPECT_EQ(incDefaultMetric(100), 1);
    EXPECT_THAT(ip_routes({"exact", "0/0"}), ElementsAre("default via 10.66.1.1 dev lan0 proto 74 metric 100", "default via 10.66.2.1 dev lan1 proto 74 metric 120"));
}

TEST_F(RouteTable, StartUpPinsTheDnsServersAndRaisesTheDefaultRoute)
{
    Tmodule_route& route = g_context->modules.route;
    // init returns 1 after raising the default route to 100 and adding host routes to both DNS
    // servers via the gateway, all marked with the program's protocol, which is why the proto
    // filter lists the default route.
    EXPECT_EQ(route.init(), 1);
    EXPECT_THAT(ip_routes({"proto", kOurProtocol}), ElementsAre("default via 10.66.1.1 dev lan0 metric 100", "10.66.3.53 via 10.66.1.1 dev lan0 metric 100", "10.66.3.54 via 10.66.1.1 dev lan0 metric 100"));
    EXPECT_THAT(ip_routes({"exact", "0/0"}), ElementsAre("default via 10.66.1.1 dev lan0 proto 74 metric 100"));

    // A second start does not raise what the journal holds as raised; the
    // DNS routes are there already.
    EXPECT_EQ(route.init(), 1);
    EXPECT_THAT(ip_routes({"exact", "0/0"}), ElementsAre("default via 10.66.1.1 dev lan0 proto 74 metric 100"));
    // Three routes still: the DNS host routes are not doubled, and the default route is not raised
    // a second time to 200.
    EXPECT_EQ(ip_routes({"proto", kOurProtocol}).size(), 3u);
}

TEST_F(RouteTable, DnsServersOfTheSystemAndOfAnAdapter)
{
    char primary[KZR_NETKIT_ADDRESS_SIZE] = "stale";
    char secondary[KZR_NETKIT_ADDRESS_SIZE] = "stale";
    // Both "stale" buffers are overwritten with the system's two DNS servers.
    EXPECT_EQ(get_dns_value(primary, secondary), 0);
    EXPECT_STREQ(primary, "10.66.3.53");
    EXPECT_STREQ(secondary, "10.66.3.54");

    std::vector<std::string> servers{"kept"};
    EXPECT_EQ(ks_kzr_route_getDnsbyGateWay("10.66.1.1", servers), 1);
    EXPECT_THAT(servers, ElementsAre("kept", "10.66.3.53", "10.66.3.54"));
    EXPECT_EQ(ks_kzr_route_getDnsbyIp("10.66.8.1", servers), 0);
    EXPECT_EQ(servers.size(), 3u);
}

TEST_F(RouteTable, SetDnsValueWritesEveryAdaptersKeyInTheRegistry)
{
    // The registry is read back from an ini file in the executable's folder, with each key path as
    // a section.
    const std::string hive = library_folder() + "registry/HKEY_LOCAL_MACHINE.ini";
    const std::string key = "System\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\";

    // Each adapter's key gets NameServer set to the primary and secondary joined by a comma.
    EXPECT_EQ(set_dns_value("10.66.3.53", "10.66.3.54"), 0);
    for (const char* adapter : {"lan0", "lan1", "kestrunvpn"})
        EXPECT_EQ(platform::IniFile(hive).read_string(key + adapter, "NameServer", ""), "10.66.3.53,10.66.3.54") << adapter;

    const std::string long_primary(200, '9');
    // A 200-character primary is stored cut to its first 127 characters.
    EXPECT_EQ(set_dns_value(long_primary.c_str(), "10.66.3.54"), 0);
    EXPECT_EQ(platform::IniFile(hive).read_string(key + "lan0", "NameServer", ""), long_primary.substr(0, 127));

    testing::internal::CaptureStdout();
    // A value holding a line feed and section-like text is refused with KZR_NETKIT_REGISTRY_WRITE,
    // and the error line is printed to stdout.
    EXPECT_EQ(set_dns_value("10.66.3.53\n[x]", "10.66.3.54"), KZR_NETKIT_REGISTRY_WRITE);
    EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("Error: Failed to call RegSetValueExA, in set_reg_value()\n"));
}

TEST_F(RouteTable, NameResolution)
{
    char address[KZR_NETKIT_ADDRESS_SIZE] = "stale";
    // localhost resolves to 127.0.0.1.
    EXPECT_EQ(get_host_ip_by_name("localhost", address), 0);
    EXPECT_STREQ(address, "127.0.0.1");

    std::strcpy(address, "stale");
    testing::internal::CaptureStdout();
    // A name under .invalid does not resolve; the call returns KZR_NETKIT_RESOLVE, prints its
    // error and leaves the buffer as it was.
    EXPECT_EQ(get_host_ip_by_name("no-such-host.invalid", address), KZR_NETKIT_RESOLVE);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: Failed to call gethostbyname in get_host_ip_by_name()\n");
    EXPECT_STREQ(address, "stale");
}

}  // namespace
