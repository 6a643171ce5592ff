// The registry: a small file-backed stand-in for the system's. Each hive is
// one INI file below the registry root; a key is a section named by its path
// (backslash-separated, letter case ignored) and a value is one of its lines.
#pragma once

#include "platform/ini_file.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum class RegistryHive { local_machine,
                          current_user };

// The root folder, ending in '/': the key `root` of section [registry] in
// settings.ini beside the program (a relative path is taken from the program
// folder), else the folder "registry" in the program folder.
std::string registry_root();

class RegistryKey {
public:
    // Opens the key at `path`, which comes into being with its first value.
    // False when the registry root cannot be made.
    bool open(RegistryHive hive, std::string_view path);

    // Changes stay in memory until close(). False when the key is not open
    // or the name or value cannot be stored (a line break, for one).
    bool set_string(std::string_view name, std::string_view value);
    // The value as stored, whatever its type; nullopt when there is none.
    std::optional<std::string> get_string(std::string_view name) const;

    // 32-bit numbers are stored as "dword:" and eight hexadecimal digits, the
    // way registry exports write them; a value of any other form reads as nullopt.
    bool set_dword(std::string_view name, uint32_t value);
    std::optional<uint32_t> get_dword(std::string_view name) const;

    // False when the key is not open or holds no such value.
    bool delete_value(std::string_view name);

    // Writes the hive back; false when it cannot be written.
    bool close();

private:
    std::optional<IniFile> m_hive;
    std::string m_path;
};

}  // namespace platform
