#include "connection/dial_modules.h"

namespace {

// L2TP needs the dial layer's IPsec setting, which this build does not carry
// yet; until it does, the mode reports itself unavailable.
int l2tp_init()
{
    return 0;
}

}  // namespace

void fill_pptp_module(Tmodule_pptp& entry)
{
    fill_common_members(entry, module_init_ready);
}

void fill_l2tp_module(Tmodule_l2tp& entry)
{
    fill_common_members(entry, l2tp_init);
}
