// Adapters: the index of an address and the address behind a gateway.
#include "kzr_netkit.h"
#include "netkit_internal.h"

#include "platform/adapters.h"

#include <cstring>

// Compares only each adapter's first address, as an exact text, and gives the index of the first
// adapter whose first address equals `address`; `*index` is written only on a match.
int get_adapter_index(const char* address, uint32_t* index)
{
    if (!address || !index) {
        netkit_say("Error: PARAM, in get_adapter_index()");
        return KZR_NETKIT_PARAM;
    }
    // Any allocation failure while the adapters are read or walked ends the call with
    // KZR_NETKIT_NO_MEMORY instead of escaping it.
    return netkit_guard(KZR_NETKIT_NO_MEMORY, "Error: Failed to alloc the memory in get_adapter_index()", [&]() -> int {
        std::vector<platform::Adapter> adapters;
        if (platform::adapters_read(adapters) != 0) {
            netkit_say("Error: Failed to call GetAdaptersInfo in get_adapter_index()");
            return KZR_NETKIT_ADAPTER_LIST;
        }
        for (const platform::Adapter& adapter : adapters) {
            if (!adapter.addresses.empty() && adapter.addresses.front() == address) {
                *index = adapter.index;
                return KZR_NETKIT_OK;
            }
        }
        netkit_say("Error: No such index!");
        return KZR_NETKIT_NO_SUCH_INDEX;
    });
}

int get_local_ip(const char* gateway, char* address)
{
    if (!gateway || !address) {
        netkit_say("Error: PARAM, in get_local_ip()");
        return KZR_NETKIT_PARAM;
    }
    // Cleared before anything else, so a failed read or a gateway that no adapter has leaves an
    // empty text.
    address[0] = '\0';
    return netkit_guard(KZR_NETKIT_NO_MEMORY, "Error:Failed to malloc memory, in get_local_ip()", [&]() -> int {
        std::vector<platform::Adapter> adapters;
        if (platform::adapters_read(adapters) != 0) {
            netkit_say("Error: Failed to call GetAdaptersinfo, in get_local_ip");
            return KZR_NETKIT_READ_TABLE;
        }
        // Every match overwrites the one before: the last adapter wins.
        for (const platform::Adapter& adapter : adapters)
            if (!adapter.gateways.empty() && adapter.gateways.front() == gateway)
                netkit_copy_address(address, adapter.addresses.empty() ? std::string() : adapter.addresses.front());
        // Success is returned with or without a match; an empty text means no adapter had
        // `gateway` as its first gateway, or the matching adapter had no address.
        return KZR_NETKIT_OK;
    });
}
