#pragma once

#include "app/module_table.h"

void fill_core_module(Tmodule_core& entry);
