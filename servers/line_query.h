// The line-query library and the thread that runs its query once at start.
#pragma once

#include "core/module_table.h"
#include "core/one_pass_thread.h"

// Loads the library and binds its four exports into `entry`. False when the
// library does not load or lacks an export; the entry is then left unbound.
bool bind_icp_module(Tmodule_icp& entry);
void unload_icp_module(Tmodule_icp& entry);

// Runs the query once, when the module is ready. The library is unloaded
// only after the query has returned (wait()).
using TIcpThread = OnePassThread;
TIcpThread& icp_thread();
