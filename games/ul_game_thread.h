// The background thread that reports the game-address cache once, on its
// own copy of the shared request object, so a slow server never holds up a
// window. It is created idle at start-up; the program does not start it.
#pragma once

#include "core/one_pass_thread.h"

using TULGameThread = OnePassThread;

// One pass on the calling thread: clone, upload, log, free.
void run_ul_game_pass();

TULGameThread& ul_game_thread();
