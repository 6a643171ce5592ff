// What the parts of kzr_dialer share inside the library.
#pragma once

#include "kzr_dialer.h"
#include "platform/ppp_dial.h"

#include <cstdint>
#include <functional>
#include <string>

// Prints one diagnostic line to the standard output.
void dialer_say(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The helpers' locations, from the settings.ini in `folder` (ending in '/').
struct DialerSettings {
    std::string pppd;
    std::string xl2tpd;
    std::string phonebook;
};
DialerSettings dialer_settings_in(const std::string& folder);
// The folder of the library itself.
std::string dialer_library_folder();

// The phonebook entry of a protocol of dial_up (0 to 3).
const char* dialer_entry_of(uint32_t protocol);

// Bytes per second from two readings of a 32-bit counter taken `elapsed_ms`
// apart; the counter may have wrapped once in between. A rate beyond 32 bits
// is given as the largest value.
uint32_t dialer_rate(uint32_t before, uint32_t after, uint32_t elapsed_ms);

// The link's own address into `buffer` of `size` bytes: 0, 3 (missing
// argument), 2 (buffer too small) or 320 (no address yet).
int get_vpn_net_gateway(char* buffer, uint32_t size, platform::PppHandle connection);
// The index of the first adapter whose first address is `address`: 0, 3,
// 415 (the adapters cannot be read) or 422 (none).
int get_adapter_index(const char* address, uint32_t* index);
// The byte counters of interface `index`: 0, 3 or 420.
int get_net_octets(uint32_t index, uint32_t* sent, uint32_t* received);

// What one measurement needs from the world, so the arithmetic can be tried
// against counters of any value.
struct SpeedProbe {
    std::function<int(uint32_t index, uint32_t* sent, uint32_t* received)> octets;
    // Waits the 990 ms between the readings; false when the wait was cut short.
    std::function<bool()> wait;
    std::function<uint32_t()> ticks;
};
constexpr int kMeasurementStopped = -1;
// rates[0] bytes sent, rates[1] bytes received per second: 0, the counters'
// error, or kMeasurementStopped.
int compute_net_speed(uint32_t index, uint32_t rates[2], const SpeedProbe& probe);
