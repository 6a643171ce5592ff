/*
 * Fills the core module's table entry through fill_common_members, passing module_init_ready.
 */
#include "service/core_module.h"

void fill_core_module(Tmodule_core& entry)
{
    fill_common_members(entry, module_init_ready);
}
