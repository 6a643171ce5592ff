// The program's own units: initialised in order before start-up runs, and
// finalised in reverse order after it.
#pragma once

void units_init();
void units_free();
