// The kzr_system suites run against a throw-away program folder, a temporary
// home folder and a stand-in systemctl first on the PATH, so neither the
// user's autostart entries nor the machine's services are ever touched.
#pragma once

#include "support/scoped_environment.h"
#include "support/temp_program_folder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

class SystemTest : public ::testing::Test {
protected:
    SystemTest();

    std::string home() const { return folder.file("home/"); }
    std::string autostart_entry() const { return home() + ".config/autostart/quillon.desktop"; }
    std::string units() const { return folder.file("units/"); }

    // The stand-in's record of one unit ("active=active", "enabled=masked"...).
    void add_unit(const std::string& unit, const std::vector<std::string>& lines = {}) const;
    // The last value the stand-in holds for `key` of `unit`; empty when none.
    std::string unit_value(const std::string& unit, const std::string& key) const;
    bool unit_known(const std::string& unit) const;
    // Makes one command of the stand-in fail ("start-demo.service", "show-ActiveState-demo.service").
    void fail(const std::string& command_and_unit) const;
    // Makes the stand-in answer like a machine without a service manager.
    void take_manager_down() const;
    // The stand-in's calls, one argument list a line, in order.
    std::vector<std::string> calls() const;
    // The calls other than the queries (show, is-enabled).
    std::vector<std::string> changes() const;

    TempProgramFolder folder;

private:
    std::string state() const { return folder.file("bin/state/"); }

    ScopedEnvironment m_home;
    ScopedEnvironment m_config_home;
    ScopedEnvironment m_path;
};
