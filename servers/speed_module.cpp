#include "servers/speed_module.h"

void fill_speed_module(Tmodule_speed& entry)
{
    fill_common_members(entry, module_init_ready);
}
