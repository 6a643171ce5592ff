// The switch that lets the dial-up service dial L2TP without IPsec.
#include "system_internal.h"

#include "platform/registry.h"

#include <cerrno>

namespace {

constexpr const char* kRasmanParameters = "System\\CurrentControlSet\\Services\\Rasman\\Parameters";
constexpr const char* kProhibitIpSec = "ProhibitIpSec";

// The system's error number of the last failure, or EIO when it left none.
int last_error()
{
    // The result is never 0, so a failure that left errno unset still reads as a failure.
    return errno != 0 ? errno : EIO;
}

int write_switch()
{
    platform::RegistryKey key;
    // Cleared so last_error reports only what open left behind.
    errno = 0;
    if (!key.open(platform::RegistryHive::local_machine, kRasmanParameters)) {
        const int failure = last_error();
        system_say("Error: Failed to open the Rasman parameters key, in add_reg_value_l2tp()");
        return failure;
    }
    // A value that already reads back is left untouched, whatever its data, and counts as success.
    if (key.get_string(kProhibitIpSec)) {
        key.close();
        return KZR_SYSTEM_OK;
    }
    // A failed close is reported like a failed write.
    if (!key.set_dword(kProhibitIpSec, 1) || !key.close()) {
        system_say("Error: Failed to write ProhibitIpSec, in add_reg_value_l2tp()");
        return KZR_SYSTEM_REGISTRY_WRITE;
    }
    return KZR_SYSTEM_OK;
}

int delete_switch()
{
    platform::RegistryKey key;
    if (!key.open(platform::RegistryHive::local_machine, kRasmanParameters)) {
        system_say("Error: Failed to open the Rasman parameters key, in delete_reg_value_l2tp()");
        return KZR_SYSTEM_REGISTRY_OPEN;
    }
    // A value that cannot be deleted is taken as already gone, and the call succeeds.
    if (!key.delete_value(kProhibitIpSec)) {
        key.close();
        return KZR_SYSTEM_OK;
    }
    // Cleared so only the close's own error number is returned.
    errno = 0;
    if (!key.close()) {
        const int failure = last_error();
        system_say("Error: Failed to delete ProhibitIpSec, in delete_reg_value_l2tp()");
        return failure;
    }
    return KZR_SYSTEM_OK;
}

}  // namespace

extern "C" int add_reg_value_l2tp(void)
{
    return system_guard("add_reg_value_l2tp", [] { return write_switch(); });
}

extern "C" int delete_reg_value_l2tp(void)
{
    return system_guard("delete_reg_value_l2tp", [] { return delete_switch(); });
}
