// The PPTP and L2TP dial modules' entries of the module table.
#pragma once

#include "core/module_table.h"

void fill_pptp_module(Tmodule_pptp& entry);
void fill_l2tp_module(Tmodule_l2tp& entry);
