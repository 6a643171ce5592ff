/*
 * Helpers the exports share: one prints diagnostic lines, one copies an address into a caller's
 * buffer with a size limit, one finds an adapter index from any of its addresses, and one turns
 * two counter samples into a byte rate.
 */
#include "netkit_internal.h"

#include "kzr_netkit.h"
#include "platform/adapters.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

void netkit_say(std::string_view line)
{
    std::printf("%.*s\n", static_cast<int>(line.size()), line.data());
    std::fflush(stdout);
}

void netkit_copy_address(char* out, const std::string& address)
{
    std::snprintf(out, KZR_NETKIT_ADDRESS_SIZE, "%s", address.c_str());
}

uint32_t netkit_interface_of(const char* if_address)
{
    std::vector<platform::Adapter> adapters;
    const int status = platform::adapters_read(adapters);
    if (status == EAFNOSUPPORT || status == EPROTONOSUPPORT)
        netkit_say("请更新你的操作系统为Win98/Me/2000/XP/2003");
    else if (status == 0 && adapters.empty())
        netkit_say("请检查您的计算机是否安装了网卡");
    for (const platform::Adapter& adapter : adapters)
        if (std::find(adapter.addresses.begin(), adapter.addresses.end(), if_address) != adapter.addresses.end())
            return adapter.index;
    return 0;
}

uint32_t netkit_rate(uint32_t before, uint32_t after, uint32_t elapsed_ms)
{
    // Subtracting in 32 bits absorbs one wrap: a before of 4294967000 and an after of 200 give 496
    // bytes.
    const uint64_t bytes = static_cast<uint32_t>(after - before);
    // A zero interval counts as 1 ms; 496 bytes over 980 ms give 506.
    const uint64_t rate = bytes * 1000 / std::max<uint32_t>(elapsed_ms, 1);
    return static_cast<uint32_t>(std::min<uint64_t>(rate, UINT32_MAX));
}
