// The link's address, its adapter and its byte rates.
#include "dialer_internal.h"

#include "platform/adapters.h"
#include "platform/interface_counters.h"

#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr uint32_t kAddressBufferMinimum = 16;

}  // namespace

uint32_t dialer_rate(uint32_t before, uint32_t after, uint32_t elapsed_ms)
{
    // Unsigned subtraction takes the difference modulo 2^32, across a wrap; the
    // product needs 64 bits, as a link above 4 MB/s would overflow 32.
    const uint64_t bytes = static_cast<uint32_t>(after - before);
    // Example: before 4294967000 and after 296 wrap to 592 bytes, and 592 * 1000 / 990 gives 597
    // bytes per second. A zero elapsed time counts as 1 ms, which avoids a division by zero.
    const uint64_t rate = bytes * 1000u / (elapsed_ms == 0 ? 1u : elapsed_ms);
    return rate > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(rate);
}

int get_vpn_net_gateway(char* buffer, uint32_t size, platform::PppHandle connection)
{
    if (!buffer || connection == 0) {
        dialer_say("Error: PARAM, in get_vpn_net_gateway()");
        return 3;
    }
    if (size < kAddressBufferMinimum) {
        dialer_say("Error: Buffer Size, in get_vpn_net_gateway()");
        return 2;
    }
    std::string address;
    // Code 320 covers an address that cannot be read and one whose terminator would not fit in
    // `size`. That size check keeps the memcpy below in bounds.
    if (platform::ppp_local_address(connection, address) != platform::kPppOk || address.size() >= size) {
        dialer_say("Error: Failed to call RasGetProjectionInfoA in get_vpn_net_gateway()");
        return 320;
    }
    std::memcpy(buffer, address.c_str(), address.size() + 1);
    return 0;
}

int get_adapter_index(const char* address, uint32_t* index)
{
    if (!address || !index) {
        dialer_say("Error: PARAM, in get_adapter_index()");
        return 3;
    }
    std::vector<platform::Adapter> adapters;
    if (platform::adapters_read(adapters) != 0) {
        dialer_say("Error: Failed to call GetAdaptersInfo in get_adapter_index()");
        return 415;
    }
    // Adapters with no address at all are skipped rather than read past their list.
    for (const platform::Adapter& adapter : adapters)
        if (!adapter.addresses.empty() && adapter.addresses.front() == address) {
            *index = adapter.index;
            return 0;
        }
    dialer_say("Error: No such index!");
    return 422;
}

int get_net_octets(uint32_t index, uint32_t* sent, uint32_t* received)
{
    if (index == 0 || !sent || !received) {
        dialer_say("Error: PARAM, in get_net_octets()");
        return 3;
    }
    // interface_octets takes received before sent, the reverse of this function's order, so the
    // outputs are passed swapped.
    if (platform::interface_octets(index, *received, *sent) != 0) {
        dialer_say("Error :Failed to Call GetIfEntry in get_net_octets()");
        return 420;
    }
    return 0;
}

int compute_net_speed(uint32_t index, uint32_t rates[2], const SpeedProbe& probe)
{
    uint32_t late_up_octets = 0;
    uint32_t late_down_octets = 0;
    // On a failed first reading the counters' own status comes back at once, before any wait.
    if (const int status = probe.octets(index, &late_up_octets, &late_down_octets); status != 0) {
        dialer_say("Error: Failed to call get_net_octets()  in compute_net_speed()");
        return status;
    }
    // The start tick comes after the first reading, so `elapsed` covers the wait and the second
    // reading.
    const uint32_t started = probe.ticks();
    // When a stop cuts the wait short, `rates` is left untouched.
    if (!probe.wait())
        return kMeasurementStopped;
    uint32_t new_up_octets = 0;
    uint32_t new_down_octets = 0;
    if (const int status = probe.octets(index, &new_up_octets, &new_down_octets); status != 0) {
        dialer_say("Error: Failed to call get_net_octets()  in compute_net_speed()");
        return status;
    }
    // Unsigned subtraction keeps `elapsed` right when the tick counter wraps between the readings.
    const uint32_t elapsed = probe.ticks() - started;
    rates[0] = dialer_rate(late_up_octets, new_up_octets, elapsed);
    rates[1] = dialer_rate(late_down_octets, new_down_octets, elapsed);
    return 0;
}
