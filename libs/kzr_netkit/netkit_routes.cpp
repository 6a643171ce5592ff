// Routes: one route, a route file, deletion and the local gateway.
#include "kzr_netkit.h"
#include "netkit_internal.h"

#include "platform/ipv4.h"
#include "platform/route_table.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace {

// Default routes at or above this metric do not count as the local gateway.
constexpr uint32_t kGatewayMetricLimit = 100000;

// The row of three dotted texts; nullopt when any of them is not one, so an
// empty or broken text never becomes the broadcast address.
std::optional<platform::RouteRow> route_row(const std::string& destination, const std::string& mask, const std::string& next_hop,
                                            uint32_t if_index, uint32_t metric)
{
    const auto destination_value = platform::parse_ipv4(destination);
    const auto mask_value = platform::parse_ipv4(mask);
    const auto next_hop_value = platform::parse_ipv4(next_hop);
    if (!destination_value || !mask_value || !next_hop_value)
        return std::nullopt;
    return platform::program_route(*destination_value, *mask_value, *next_hop_value, if_index, metric);
}

// Closes the route file on every return from add_route_by_file, including the one after a caught
// allocation failure.
struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Valid rows go to the platform in one batch, and line_rows maps each input line back to its
// answer, so every line is counted once.
struct RouteFile {
    std::vector<platform::RouteRow> rows;
    // Per line, the index of its row in `rows`, or -1 for a line without two dotted texts.
    std::vector<long> line_rows;
};

// getline's buffer, which it grows as lines need.
struct LineBuffer {
    char* text = nullptr;
    size_t capacity = 0;
    // getline may have grown or replaced the buffer, so whatever it last held is freed here, also
    // when read_route_file throws.
    ~LineBuffer() { std::free(text); }
};

// Reads lines of any length until the end of the file, or a last line that
// is one blank.
RouteFile read_route_file(FILE* file, uint32_t if_index, const char* next_hop, uint32_t metric)
{
    RouteFile routes;
    LineBuffer buffer;
    ssize_t length = 0;
    // errno is cleared before each call, so once getline returns -1 it tells a failed allocation
    // apart from the end of the file.
    while ((errno = 0, length = getline(&buffer.text, &buffer.capacity, file)) > 0) {
        // The length from getline is used, so the text keeps its newline and any zero bytes; only
        // a final blank with no newline equals " ".
        const std::string line(buffer.text, static_cast<size_t>(length));
        if (line == " ")
            break;
        std::string destination, mask;
        std::optional<platform::RouteRow> row;
        if (platform::split_route_line(line, destination, mask))
            row = route_row(destination, mask, next_hop, if_index, metric);
        if (!row) {
            // A line that cannot be split or parsed is recorded as -1 and later counts as a
            // failure with KZR_NETKIT_PARAM.
            routes.line_rows.push_back(-1);
            continue;
        }
        routes.line_rows.push_back(static_cast<long>(routes.rows.size()));
        routes.rows.push_back(std::move(*row));
    }
    // Out of memory in getline is rethrown as bad_alloc so the export reports
    // KZR_NETKIT_NO_MEMORY; any other read error ends the file as if at its end.
    if (length < 0 && errno == ENOMEM)
        throw std::bad_alloc();
    return routes;
}

int apply_route_file(FILE* file, const char* if_address, const char* next_hop, uint32_t metric, int& added, int& failed)
{
    // The interface index is looked up once for the whole file; if no adapter has if_address, it
    // is 0 for each row.
    const RouteFile routes = read_route_file(file, netkit_interface_of(if_address), next_hop, metric);
    std::vector<int> answers;
    platform::route_create_all(routes.rows, answers);
    int last = KZR_NETKIT_OK;
    for (const long row : routes.line_rows) {
        // answers is read by row position. Lines that are created, broken, then created give added
        // 2 and failed 1 and return 0, the last line's result; an empty file returns
        // KZR_NETKIT_OK.
        last = row < 0 ? KZR_NETKIT_PARAM : answers[static_cast<size_t>(row)];
        ++(last == 0 ? added : failed);
    }
    return last;
}

}  // namespace

int add_item_route(const char* destination, const char* mask, const char* if_address, const char* next_hop, uint32_t metric)
{
    if (!destination || !mask || !if_address || !next_hop) {
        netkit_say("Error: PARAM, in add_item_route()");
        return KZR_NETKIT_PARAM;
    }
    return netkit_guard(ENOMEM, "Error: Failed to alloc memory, in add_item_route()", [&]() -> int {
        // if_address is turned into an interface index first; an address on no adapter gives index
        // 0, and route_create's code is returned as it is.
        const auto row = route_row(destination, mask, next_hop, netkit_interface_of(if_address), metric);
        if (!row) {
            netkit_say("Error: PARAM, in add_item_route()");
            return KZR_NETKIT_PARAM;
        }
        return platform::route_create(*row);
    });
}

int add_route_by_file(const char* path, const char* if_address, const char* next_hop, uint32_t metric, int* added, int* failed)
{
    // Both counts are zeroed before the check, so any counter that is given reads 0 even when
    // another parameter is refused.
    if (added)
        *added = 0;
    if (failed)
        *failed = 0;
    if (!path || !if_address || !next_hop || !added || !failed) {
        netkit_say("Error: PARAM, in add_route_by_file()");
        return KZR_NETKIT_PARAM;
    }
    const File file(std::fopen(path, "re"));
    if (!file) {
        netkit_say("Error: Failed to open the file, in add_route_by_file()");
        return KZR_NETKIT_FILE_OPEN;
    }
    return netkit_guard(KZR_NETKIT_NO_MEMORY, "Error: Failed to alloc memory, in add_route_by_file()", [&]() -> int {
        return apply_route_file(file.get(), if_address, next_hop, metric, *added, *failed);
    });
}

int delete_route(const char* destination, const char* mask, const char* next_hop)
{
    if (!destination || !mask || !next_hop) {
        netkit_say("Error: PARAM, in delete_route()");
        return KZR_NETKIT_PARAM;
    }
    // Parsing before the table is read refuses a broken text early; interface and metric are 0
    // because only the row's destination, mask and next hop are used.
    const auto wanted = route_row(destination, mask, next_hop, 0, 0);
    if (!wanted) {
        netkit_say("Error: PARAM, in delete_route()");
        return KZR_NETKIT_PARAM;
    }
    return netkit_guard(KZR_NETKIT_NO_MEMORY, "Error: Failed to malloc memory, in delete_route()", [&]() -> int {
        std::vector<platform::RouteRow> rows;
        if (platform::route_table_read(rows) != 0) {
            netkit_say("Error: Failed to call GetIpForwardTable in delete_route()");
            return KZR_NETKIT_DELETE_ROUTE;
        }
        const auto deleted = platform::route_delete_first(rows, wanted->destination, wanted->mask, wanted->next_hop);
        // When no route matches, there is nothing to delete and the call still succeeds; only a
        // failed deletion of a route that was found is an error.
        if (deleted && *deleted != 0) {
            netkit_say("Error: Failed to call DeleteIpForwardEntry, in delete_route2()");
            return KZR_NETKIT_DELETE_ROUTE;
        }
        return KZR_NETKIT_OK;
    });
}

int get_local_gateway(char* gateway)
{
    if (!gateway) {
        netkit_say("Error: PARAM, in get_local_gateway()");
        return KZR_NETKIT_PARAM;
    }
    return netkit_guard(KZR_NETKIT_NO_MEMORY, "Error: Failed to malloc memory,in get_local_gateway()", [&]() -> int {
        std::vector<platform::RouteRow> rows;
        if (platform::route_table_read(rows) != 0) {
            netkit_say("Error: Failed to call GetIpForwardTable, in get_local_gateway()");
            return KZR_NETKIT_READ_TABLE;
        }
        const auto best = platform::lowest_default_route(rows, kGatewayMetricLimit);
        if (!best) {
            netkit_say("Error: Failed to get gateway, in get_local_gateway()");
            return KZR_NETKIT_NO_GATEWAY;
        }
        // The chosen default route's next hop is written; on any failure the buffer is left
        // untouched.
        netkit_copy_address(gateway, platform::dotted(best->next_hop));
        return KZR_NETKIT_OK;
    });
}
