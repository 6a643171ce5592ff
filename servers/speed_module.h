// The UDP speed-test module's entry of the module table.
#pragma once

#include "app/module_table.h"

void fill_speed_module(Tmodule_speed& entry);
