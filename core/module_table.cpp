/*
 * Supplies the default common members; fill_common_members sets version and free to these defaults
 * and keeps the caller's init.
 */
#include "core/module_table.h"

int module_version()
{
    return 1;
}

int module_init_ready()
{
    return 1;
}

void module_free_nothing()
{
}

void fill_common_members(Tmodule_common& entry, int (*init)())
{
    entry.version = module_version;
    entry.init = init;
    entry.free = module_free_nothing;
}
