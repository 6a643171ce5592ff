// The main of the delay-comparison suite, which path_delay.sh runs inside the
// namespaces it made (--netns=/run/netns/NAME first); run in the machine's
// own namespace, or by hand, it refuses.
#include "support/netns.h"

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2 || !inside_named_network_namespace(argv[1])) {
        std::fprintf(stderr, "the delay-comparison suite runs only inside the namespaces that path_delay.sh makes\n");
        return 1;
    }
    argv[1] = argv[0];
    --argc;
    ++argv;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
