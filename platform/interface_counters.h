// The byte counters of one interface. They are kept 32 bits wide, so they
// wrap at 2^32 like the counters of the adapter table they stand in for.
#pragma once

#include <cstdint>

namespace platform {

// 0 with the counters of interface `index`, or the kernel's errno value
// (ENODEV when there is no such interface).
int interface_octets(uint32_t index, uint32_t& received, uint32_t& sent);

}  // namespace platform
