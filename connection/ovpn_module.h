// The OpenVPN dial module's entry of the module table.
#pragma once

#include "core/module_table.h"

void fill_ovpn_module(Tmodule_ovpn& entry);
