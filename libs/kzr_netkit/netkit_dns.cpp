// DNS servers, their registry values, and name resolution.
#include "kzr_netkit.h"
#include "netkit_internal.h"

#include "platform/adapters.h"
#include "platform/dns_servers.h"
#include "platform/registry.h"

#include <netdb.h>
#include <netinet/in.h>

#include <memory>

namespace {

// The adapter's name is appended to this prefix to form that adapter's key under the local-machine
// hive.
constexpr const char* kInterfacesKey = "System\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\";
// The joined NameServer text is cut to this many characters before it is written.
constexpr size_t kNameServerLength = 127;

// Writes the value of one adapter's key; the result of its last failing step.
int write_name_server(const platform::Adapter& adapter, const std::string& value)
{
    platform::RegistryKey key;
    if (!key.open(platform::RegistryHive::local_machine, kInterfacesKey + adapter.name)) {
        netkit_say("Error: Failed to call RegOpenKeyExA in open_reg_key()");
        return KZR_NETKIT_REGISTRY_OPEN;
    }
    int result = KZR_NETKIT_OK;
    if (!key.set_string("NameServer", value)) {
        netkit_say("Error: Failed to call RegSetValueExA, in set_reg_value()");
        result = KZR_NETKIT_REGISTRY_WRITE;
    }
    // The key is closed even after a failed write; a close failure then replaces the write's code
    // in the result.
    if (!key.close()) {
        netkit_say("Error: Failed to call RegCloseKey()");
        result = KZR_NETKIT_REGISTRY_CLOSE;
    }
    return result;
}

// Lets the list from getaddrinfo be freed on each return once the lookup has succeeded.
struct AddressListFree {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

}  // namespace

int get_dns_value(char* primary, char* secondary)
{
    if (!primary || !secondary) {
        netkit_say("Error: PARAM, in get_dns_value()");
        return KZR_NETKIT_PARAM;
    }
    return netkit_guard(KZR_NETKIT_NO_MEMORY, "Error: Failed to alloc memory, in get_dns_value()", [&]() -> int {
        std::vector<std::string> servers;
        if (platform::dns_servers_read(servers) != 0) {
            netkit_say("Error: Failed to call GetNetworkParams in get_dns_value()");
            return KZR_NETKIT_NETWORK_PARAMS;
        }
        // The first two servers, in the order read, fill the two buffers; a missing one becomes an
        // empty text, so a single server leaves `secondary` empty.
        netkit_copy_address(primary, servers.size() > 0 ? servers[0] : std::string());
        netkit_copy_address(secondary, servers.size() > 1 ? servers[1] : std::string());
        return KZR_NETKIT_OK;
    });
}

int set_dns_value(const char* primary, const char* secondary)
{
    if (!primary || !secondary) {
        netkit_say("Error: PARAM, in set_dns_value()");
        return KZR_NETKIT_PARAM;
    }
    return netkit_guard(KZR_NETKIT_NO_MEMORY, "Error: Failed to alloc the memory in set_dns_value()", [&]() -> int {
        std::vector<platform::Adapter> adapters;
        if (platform::adapters_read(adapters) != 0) {
            netkit_say("Error: Failed to call GetAdaptersAddresses, in set_dns_value()");
            return KZR_NETKIT_ADAPTER_ADDRESSES;
        }
        const std::string value = (std::string(primary) + "," + secondary).substr(0, kNameServerLength);
        int result = KZR_NETKIT_OK;
        // Every adapter is written and only the last one's result survives, so a later success
        // hides an earlier failure; with no adapters the result is KZR_NETKIT_OK.
        for (const platform::Adapter& adapter : adapters)
            result = write_name_server(adapter, value);
        return result;
    });
}

int get_host_ip_by_name(const char* name, char* address)
{
    if (!name || !address) {
        netkit_say("Error: PARAM, in get_host_ip_by_name()");
        return KZR_NETKIT_PARAM;
    }
    addrinfo hints{};
    // Only IPv4 answers are asked for, which is what lets the first entry's address be read as a
    // sockaddr_in.
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0 || !found) {
        netkit_say("Error: Failed to call gethostbyname in get_host_ip_by_name()");
        return KZR_NETKIT_RESOLVE;
    }
    const std::unique_ptr<addrinfo, AddressListFree> owner(found);
    const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    netkit_copy_address(address, platform::dotted(ipv4->sin_addr.s_addr));
    return KZR_NETKIT_OK;
}
