// The main of the network suites: the whole suite runs inside a private
// network namespace that it makes itself, so it may use port 80 and change
// routes without touching the machine's own network.
#include "support/netns.h"

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv)
{
    std::string error;
    if (!enter_private_network_namespace(error)) {
        std::fprintf(stderr, "cannot make a private network namespace: %s\n", error.c_str());
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
