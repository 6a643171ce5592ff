// The route policy without a network: which region file a selection asks
// for, and a network library that is not there.
#include "core/kzr_global_context.h"
#include "core/library_units.h"
#include "routes/route_module.h"
#include "routes/route_policy.h"
#include "support/log_capture.h"
#include "support/temp_program_folder.h"

#include <gtest/gtest.h>

namespace {

TEST(RoutePolicyFile, TheFirstRuleThatHoldsChoosesTheFile)
{
    struct Case {
        const char* servname;
        uint8_t line;
        const char* file;
    };
    // The name and line value choose the file, and the earlier rule wins: the second case's name
    // holds both the first and the third cases' region text, and gets the first case's file. An
    // empty name with line value 7 gets the same file as a name that matches no region.
    const Case cases[] = {
        {"韩国1", lnauto, "hg.rut"},
        {"日本韩国", lncnc, "hg.rut"},
        {"日本东京", lntel, "rb.rut"},
        {"台湾香港", lnauto, "tw.rut"},
        {"香港3", lncnc, "xg.rut"},
        {"上海电信", lncnc, "dx.rut"},
        {"上海网通", lntel, "wt.rut"},
        {"上海", lnauto, "df.rut"},
        {"", 7, "df.rut"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.servname);
        EXPECT_EQ(regionRouteFile(c.servname, c.line), c.file);
    }
}

// A host whose tunnel has an address but no gateway, and whose game-route selection succeeds
// without choosing anything.
struct NoTunnel : Troute_policy_host {
    std::string getTunnelIp() override { return "10.66.8.2"; }
    std::string getTunnelGateway() override { return ""; }
    std::string tunnelAddress() override { return "10.66.8.2"; }
    bool selectGameRoutes(int32_t, std::vector<std::string>&) override { return true; }
};

TEST(RoutePolicyFile, WithoutTheNetworkLibraryTheDialUpRoutesAreSkipped)
{
    TempProgramFolder folder;
    // The global context must exist before fill_route_module writes into it; it is freed at the
    // end of the test.
    kzr_global_context_init();
    fill_route_module(g_context->modules.route);
    // The library is not in this program folder, so no route can be made here.
    ASSERT_FALSE(kzr_netkit_library().load());
    g_context->dial = 1;
    LogCapture log;
    NoTunnel host;
    Troute_policy policy(host);

    // The call still returns 1 with nothing added. Each of the four calls leaves exactly one skip
    // line in the log, in call order: add_route_by_file, add_item_route twice, then delete_route.
    EXPECT_EQ(policy.kzr_addRoute_net("10.66.8.2"), 1);
    policy.addGameRoute({"198.51.100.7"}, "10.66.8.2");
    policy.addGatewayModeRoute();
    policy.deleteGatewayModeRoute();

    EXPECT_EQ(log.lines(), (std::vector<LogLine>{{"ui_main", "kzr_netkit is not loaded; skipped add_route_by_file"}, {"ui_main", "kzr_netkit is not loaded; skipped add_item_route"}, {"ui_main", "kzr_netkit is not loaded; skipped add_item_route"}, {"ui_main", "kzr_netkit is not loaded; skipped delete_route"}}));
    kzr_global_context_free();
}

}  // namespace
