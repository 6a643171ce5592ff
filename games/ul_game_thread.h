// The background thread that reports the game-address cache once, on its
// own copy of the shared request object, so a slow server never holds up a
// window. It is created idle at start-up; each disconnect of the game
// edition starts a pass (start_ul_game_pass).
#pragma once

#include "core/one_pass_thread.h"

using TULGameThread = OnePassThread;

// One pass on the calling thread: clone, upload, log, free.
void run_ul_game_pass();

TULGameThread& ul_game_thread();

// Starts a pass; safe from any thread, and it never waits for an upload:
// asked while a pass runs, it has that pass followed by one more.
void start_ul_game_pass();
