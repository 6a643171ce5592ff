// The main of the route suite, which routes.sh runs inside the namespaces it
// made. The suite changes routes, so it runs only when its first argument
// names the network namespace it is in (--netns=/run/netns/NAME): run in the
// machine's own namespace, or by hand, it refuses.
#include "support/netns.h"

int main(int argc, char** argv)
{
    return run_suite_inside_named_network_namespace(argc, argv, "the route suite runs only inside the namespaces that routes.sh makes");
}
