// The program's debug-log call: a module label and a message, handed to the
// level writer at level "debug". The delivered configuration discards it.
#pragma once

#include <string_view>

void log(std::string_view label, std::string_view message);
