// The main of the OpenVPN suite, which ovpn.sh runs inside the namespaces it
// made. The suite makes adapters and tunnels, so it runs only when its first
// argument names the network namespace it is in (--netns=/run/netns/NAME);
// the second names the node's CA certificate (--ca=PATH).
#include "netns/ovpn_support.h"
#include "support/netns.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace {

std::string g_ca;

}  // namespace

const std::string& ovpn_node_ca()
{
    return g_ca;
}

int main(int argc, char** argv)
{
    constexpr const char* ca_prefix = "--ca=";
    if (argc < 3 || !inside_named_network_namespace(argv[1]) || std::strncmp(argv[2], ca_prefix, std::strlen(ca_prefix)) != 0) {
        std::fprintf(stderr, "the OpenVPN suite runs only inside the namespaces that ovpn.sh makes\n");
        return 1;
    }
    g_ca = argv[2] + std::strlen(ca_prefix);
    argv[2] = argv[0];
    argc -= 2;
    argv += 2;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
