// The main of the delay-comparison suite, which path_delay.sh runs inside the
// namespaces it made (--netns=/run/netns/NAME first); run in the machine's
// own namespace, or by hand, it refuses.
#include "support/netns.h"

int main(int argc, char** argv)
{
    return run_suite_inside_named_network_namespace(argc, argv, "the delay-comparison suite runs only inside the namespaces that path_delay.sh makes");
}
