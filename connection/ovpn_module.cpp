#include "connection/ovpn_module.h"

namespace {

// The OpenVPN mode is ready only with its client library and adapter, which
// this build does not carry yet.
int ks_kzr_ovpn_init()
{
    return 0;
}

}  // namespace

void fill_ovpn_module(Tmodule_ovpn& entry)
{
    fill_common_members(entry, ks_kzr_ovpn_init);
}
