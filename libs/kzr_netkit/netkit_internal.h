// What the exports of kzr_netkit share inside the library.
#pragma once

#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <vector>

// Prints one diagnostic line to the standard output.
void netkit_say(std::string_view line);

// Runs an export's body; memory that cannot be had ends it with `code` and
// `line`, so nothing is ever thrown across the library's edge.
template <class Body>
int netkit_guard(int code, std::string_view line, Body body) noexcept
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        netkit_say(line);
        return code;
    }
}

// Copies a dotted address into a caller's buffer of KZR_NETKIT_ADDRESS_SIZE bytes.
void netkit_copy_address(char* out, const std::string& address);

// The index of the first adapter that carries `if_address` in any entry of
// its address list; 0 when none does or the adapters cannot be read.
uint32_t netkit_interface_of(const char* if_address);

// Bytes per second from two readings of a 32-bit counter taken `elapsed_ms`
// apart. The counter may have wrapped once in between; a rate above the
// 32-bit range is given as its largest value.
uint32_t netkit_rate(uint32_t before, uint32_t after, uint32_t elapsed_ms);
