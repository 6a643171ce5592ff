// The route and traffic modules' entries of the module table.
#pragma once

#include "app/module_table.h"

void fill_route_module(Tmodule_route& entry);
void fill_traffic_module(Tmodule_traffic& entry);
