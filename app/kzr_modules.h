// Filling and initialising the module table at start-up, and releasing it.
#pragma once

#include "core/startup_view.h"

// Returns 1 when every module is ready, 0 when the line-query library could
// not be loaded. Each step's text goes to the splash and to the log.
int kzr_modules_init(StartupProgress& progress);

void kzr_modules_free();
