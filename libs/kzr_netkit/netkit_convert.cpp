// Address texts and values.
#include "kzr_netkit.h"
#include "netkit_internal.h"

#include "platform/ipv4.h"

#include <cstring>

int ip_digit_to_string(uint32_t address, char* text, uint32_t size)
{
    const std::string dotted = platform::dotted(address);
    // A text cut short would be another address, so it is refused.
    if (!text || size <= dotted.size()) {
        netkit_say("Error: PARAM, in ip_digit_to_string()");
        if (text && size > 0)
            text[0] = '\0';
        return KZR_NETKIT_PARAM;
    }
    std::memcpy(text, dotted.c_str(), dotted.size() + 1);
    return KZR_NETKIT_OK;
}

int ip_string_to_digit(const char* text, uint32_t* address)
{
    if (!text || !address) {
        netkit_say("Error: PARAM in ip_string_to_digit()");
        return KZR_NETKIT_PARAM;
    }
    // A text that is not a dotted address has no value; it must not read as
    // 255.255.255.255, which only its own text gives.
    const auto value = platform::parse_ipv4(text);
    if (!value) {
        netkit_say("Error: PARAM in ip_string_to_digit()");
        return KZR_NETKIT_PARAM;
    }
    *address = *value;
    return KZR_NETKIT_OK;
}
