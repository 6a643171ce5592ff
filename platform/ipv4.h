// IPv4 address texts: the one place where dotted text becomes a value and back.
// Values are 32-bit in network byte order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// The value of a dotted-quad text: four decimal parts from 0 to 255, nothing
// around them. Anything else ("", "1.2.3", "0x7f.0.0.1", " 1.2.3.4") has no
// value, so it can never stand for 255.255.255.255 by mistake. The whole
// text counts, a NUL byte and whatever follows it included.
std::optional<uint32_t> parse_ipv4(const std::string& text);

// True when `text` is a dotted-quad text that parse_ipv4 takes: the check for
// an address that goes into a configuration or a command.
bool is_dotted_ipv4(const std::string& text);

// Dotted text of an address.
std::string dotted(uint32_t address);

// The prefix length of a contiguous mask ("255.255.255.0" is 24); nullopt for
// a mask with holes.
std::optional<int> prefix_length(uint32_t mask);

// The mask of a prefix length from 0 to 32.
uint32_t mask_of_prefix(int length);

}  // namespace platform
