#include "platform/ipv4.h"

#include <arpa/inet.h>

#include <algorithm>
#include <bit>

namespace platform {

std::optional<uint32_t> parse_ipv4(const std::string& text)
{
    // inet_pton takes exactly the dotted-quad form: no shorter forms, no hex
    // or octal parts, no blanks, no leading zeros. It reads up to the first
    // NUL, so a text with one inside is refused here.
    in_addr address{};
    if (text.find('\0') != std::string::npos || inet_pton(AF_INET, text.c_str(), &address) != 1)
        return std::nullopt;
    return address.s_addr;
}

bool is_dotted_ipv4(const std::string& text)
{
    return parse_ipv4(text).has_value();
}

std::string dotted(uint32_t address)
{
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

std::optional<int> prefix_length(uint32_t mask)
{
    const uint32_t host_order = ntohl(mask);
    const int length = std::countl_one(host_order);
    if (std::countr_zero(host_order) != 32 - length)
        return std::nullopt;
    return length;
}

uint32_t mask_of_prefix(int length)
{
    return htonl(length <= 0 ? 0 : ~uint32_t{0} << (32 - std::min(length, 32)));
}

}  // namespace platform
