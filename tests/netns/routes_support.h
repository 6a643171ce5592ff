// Helpers of the route suite: the kernel's table as `ip` shows it, a fixture
// that puts the table back to the topology of routes.sh, and one that adds a
// route policy with a stand-in for the rest of the program.
#pragma once

#include "core/kzr_global_context.h"
#include "routes/route_policy.h"
#include "support/temp_program_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// What a program printed, run with `arguments` and without a shell.
std::string run_program(const std::vector<std::string>& arguments);

// The routes `ip -4 route show ARGS...` lists, one line each, without trailing blanks.
std::vector<std::string> ip_routes(const std::vector<std::string>& selector = {});

// Runs `ip ARGS...`; fails the test when it fails.
void ip(const std::vector<std::string>& arguments);

uint32_t interface_index(const char* name);

class RouteSuite : public ::testing::Test {
protected:
    // Static routes and default routes go; the one default route of the
    // topology comes back. The TUN device is held open so it has a carrier.
    void SetUp() override;
    void TearDown() override;

    TempProgramFolder folder;
};

constexpr int32_t kDialPptp = 1;
constexpr int32_t kDialOpenvpn = 3;

// The OpenVPN tunnel's gateway and the tunnel's own address, as routes.sh set them up.
constexpr const char* kTunnelGateway = "10.66.8.1";
constexpr const char* kTunnelIp = "10.66.8.2";
// The routing-protocol number that marks the program's routes, as ip shows it.
constexpr const char* kOurProtocol = "74";

struct FakeHost : Troute_policy_host {
    std::string tunnelGateway;
    std::string tunnel = kTunnelIp;
    bool queryWorks = true;
    std::vector<std::string> gameAddresses;
    int32_t askedGame = -1;

    std::string getTunnelIp() override { return kTunnelIp; }
    std::string getTunnelGateway() override { return tunnelGateway; }
    std::string tunnelAddress() override { return tunnel; }
    bool selectGameRoutes(int32_t gameId, std::vector<std::string>& addresses) override
    {
        askedGame = gameId;
        addresses = gameAddresses;
        return queryWorks;
    }
};

// The route suite with kzr_netkit loaded from the test's program folder.
class RoutePolicy : public RouteSuite {
protected:
    void SetUp() override;
    void TearDown() override;

    void useDialMode(int32_t dial);

    // The destinations of the program's routes in the table.
    std::vector<std::string> tunnelRoutes() const;

    FakeHost host;
    Troute_policy policy{host};
};
