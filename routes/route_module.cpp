#include "routes/route_module.h"

void fill_route_module(Tmodule_route& entry)
{
    fill_common_members(entry, module_init_ready);
}

void fill_traffic_module(Tmodule_traffic& entry)
{
    fill_common_members(entry, module_init_ready);
}
