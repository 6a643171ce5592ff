#include "connection/dial_modules.h"

#include "core/kzr_log.h"
#include "platform/registry.h"

namespace {

constexpr const char* kL2tpLogTag = "kzr_l2tp_main(HangUpAll)";
constexpr const char* kRasManParameters = "SYSTEM\\CurrentControlSet\\Services\\RasMan\\Parameters";
constexpr const char* kProhibitIpSec = "ProhibitIpSec";

// The tunnel address of a PPTP or L2TP link comes with the dial library's
// gateway event, so the modules themselves have none to give.
void no_dial_ip(std::string& address)
{
    address.clear();
}

// L2TP is dialled without IPsec, which the dial service reads from the
// registry when it starts: with the value set, L2TP is usable now; without
// it, the value is written for the next start and L2TP waits until then.
int l2tp_init()
{
    platform::RegistryKey key;
    if (!key.open(platform::RegistryHive::local_machine, kRasManParameters)) {
        log(kL2tpLogTag, "cannot open the registry key " + std::string(kRasManParameters));
        return 0;
    }
    if (key.get_dword(kProhibitIpSec).value_or(0) != 0) {
        key.close();
        return 1;
    }
    const bool written = key.set_dword(kProhibitIpSec, 1) && key.close();
    if (!written)
        log(kL2tpLogTag, "cannot write the registry value " + std::string(kProhibitIpSec));
    return 0;
}

}  // namespace

void fill_pptp_module(Tmodule_pptp& entry)
{
    fill_common_members(entry, module_init_ready);
    entry.getDialIp = no_dial_ip;
}

void fill_l2tp_module(Tmodule_l2tp& entry)
{
    fill_common_members(entry, l2tp_init);
    entry.getDialIp = no_dial_ip;
}
