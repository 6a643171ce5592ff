#include "system/system_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string path_with_stand_ins_first(const std::string& bin)
{
    const char* path = std::getenv("PATH");
    return bin + ":" + (path ? path : "/usr/bin:/bin");
}

}  // namespace

SystemTest::SystemTest()
    : m_home("HOME", folder.file("home"))
    , m_config_home("XDG_CONFIG_HOME", std::nullopt)
    , m_path("PATH", path_with_stand_ins_first(folder.file("bin")))
{
    fs::create_directories(home());
    fs::create_directories(units());
    fs::create_directories(state());
    fs::copy_file(QUILLON_SOURCE_DIR "tests/system/systemctl-standin", folder.file("bin/systemctl"));
    folder.write_file("bin/state/units-folder", units());
    folder.write_file("settings.ini", "[services]\nunits=units\n");
}

void SystemTest::add_unit(const std::string& unit, const std::vector<std::string>& lines) const
{
    // Appending lets several calls add to one record. unit_value reads the last line for a key.
    std::ofstream out(state() + unit, std::ios::app);
    for (const std::string& line : lines)
        out << line << '\n';
}

std::string SystemTest::unit_value(const std::string& unit, const std::string& key) const
{
    std::ifstream in(state() + unit);
    std::string line;
    std::string value;
    // Later lines overwrite earlier ones, so a key set twice reads as its last value. A missing
    // unit reads as empty.
    while (std::getline(in, line))
        if (line.starts_with(key + "="))
            value = line.substr(key.size() + 1);
    return value;
}

bool SystemTest::unit_known(const std::string& unit) const
{
    return fs::exists(state() + unit);
}

void SystemTest::fail(const std::string& command_and_unit) const
{
    folder.write_file("bin/state/fail-" + command_and_unit, "");
}

void SystemTest::take_manager_down() const
{
    folder.write_file("bin/state/down", "");
}

std::vector<std::string> SystemTest::calls() const
{
    std::ifstream in(state() + "calls");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> SystemTest::changes() const
{
    std::vector<std::string> lines;
    for (const std::string& line : calls())
        if (!line.starts_with("show ") && !line.starts_with("is-enabled "))
            lines.push_back(line);
    return lines;
}
