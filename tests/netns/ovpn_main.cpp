// The main of the OpenVPN suite, which ovpn.sh runs inside the namespaces it
// made. The suite makes adapters and tunnels, so it runs only when its first
// argument names the network namespace it is in (--netns=/run/netns/NAME);
// the second names the node's CA certificate (--ca=PATH), the third the file
// with the pid of the node's restarting server (--restarting-node-pid=PATH).
#include "netns/ovpn_support.h"
#include "support/netns.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace {

std::string g_ca;
std::string g_restarting_pid_file;

// The value of `argument` when it is `prefix` followed by one.
bool take_value(const char* argument, const char* prefix, std::string& value)
{
    if (std::strncmp(argument, prefix, std::strlen(prefix)) != 0)
        return false;
    value = argument + std::strlen(prefix);
    return !value.empty();
}

}  // namespace

const std::string& ovpn_node_ca()
{
    return g_ca;
}

const std::string& ovpn_restarting_node_pid_file()
{
    return g_restarting_pid_file;
}

int main(int argc, char** argv)
{
    if (argc < 4 || !inside_named_network_namespace(argv[1]) || !take_value(argv[2], "--ca=", g_ca)
        || !take_value(argv[3], "--restarting-node-pid=", g_restarting_pid_file)) {
        std::fprintf(stderr, "the OpenVPN suite runs only inside the namespaces that ovpn.sh makes\n");
        return 1;
    }
    argv[3] = argv[0];
    argc -= 3;
    argv += 3;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
