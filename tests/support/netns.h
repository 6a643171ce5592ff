// Network namespaces for the suites that change routes, adapters or tunnels.
#pragma once

#include <string>

// Puts the calling process into a private network namespace of its own, with
// its loopback up, so a network suite can use port 80 and change routes
// without touching the machine's network. Call it before any thread starts.
// False with `error` set when the namespace cannot be made.
bool enter_private_network_namespace(std::string& error);

// A suite that a script runs inside the namespaces it made takes the
// namespace as its first argument (--netns=/run/netns/NAME). True when the
// argument names the network namespace this process is in; run in the
// machine's own namespace, or by hand, it is false.
bool inside_named_network_namespace(const char* argument);

// The main of such a suite: refuses with `refusal` unless the first argument
// names the namespace it runs in, then runs the suite on the arguments after it.
int run_suite_inside_named_network_namespace(int argc, char** argv, const char* refusal);
