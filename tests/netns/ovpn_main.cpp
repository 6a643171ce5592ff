// The main of the OpenVPN suite, which ovpn.sh runs inside the namespaces it
// made. The suite makes adapters and tunnels, so it runs only when its first
// argument names the network namespace it is in (--netns=/run/netns/NAME);
// the second names the node's CA certificate (--ca=PATH).
#include "netns/ovpn_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

namespace {

std::string g_ca;

bool inside(const char* argument)
{
    constexpr const char* prefix = "--netns=";
    if (!argument || std::strncmp(argument, prefix, std::strlen(prefix)) != 0)
        return false;
    struct stat named {};
    struct stat own {};
    return stat(argument + std::strlen(prefix), &named) == 0 && stat("/proc/self/ns/net", &own) == 0 && named.st_dev == own.st_dev
        && named.st_ino == own.st_ino;
}

}  // namespace

const std::string& ovpn_node_ca()
{
    return g_ca;
}

int main(int argc, char** argv)
{
    constexpr const char* ca_prefix = "--ca=";
    if (argc < 3 || !inside(argv[1]) || std::strncmp(argv[2], ca_prefix, std::strlen(ca_prefix)) != 0) {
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
