// The main of the route suite, which routes.sh runs inside the namespaces it
// made. The suite changes routes, so it runs only when its first argument
// names the network namespace it is in (--netns=/run/netns/NAME): run in the
// machine's own namespace, or by hand, it refuses.
#include "support/netns.h"

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2 || !inside_named_network_namespace(argv[1])) {
        std::fprintf(stderr, "the route suite runs only inside the namespaces that routes.sh makes\n");
        return 1;
    }
    argv[1] = argv[0];
    --argc;
    ++argv;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
