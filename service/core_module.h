/*
 * Declares the function that fills the core module's table entry.
 */
#pragma once

#include "core/module_table.h"

void fill_core_module(Tmodule_core& entry);
