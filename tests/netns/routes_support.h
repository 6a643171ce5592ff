// Helpers of the route suite: the kernel's table as `ip` shows it, and a
// fixture that puts the table back to the topology of routes.sh.
#pragma once

#include "core/kzr_global_context.h"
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
