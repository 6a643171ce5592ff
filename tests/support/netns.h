// Puts the calling process into a private network namespace of its own, with
// its loopback up, so a network suite can use port 80 and change routes
// without touching the machine's network. Call it before any thread starts.
#pragma once

#include <string>

// False with `error` set when the namespace cannot be made.
bool enter_private_network_namespace(std::string& error);
