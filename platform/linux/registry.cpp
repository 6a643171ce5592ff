/*
 * Stores registry-style values in INI files, one file per hive, inside a root folder named by the
 * `root` entry of the `registry` section of settings.ini. A RegistryKey must be opened before use:
 * open picks the hive file and keeps `path` as the section that every later set, get and delete
 * works on. Numbers are stored as text, "dword:" followed by eight hex digits. close saves the
 * hive and drops it either way, so the key must be opened again afterwards.
 */
#include "platform/registry.h"

#include "platform/program_folder.h"

#include <charconv>
#include <cstdio>
#include <filesystem>

namespace platform {
namespace {

constexpr std::string_view kDwordPrefix = "dword:";

const char* hive_file(RegistryHive hive)
{
    return hive == RegistryHive::local_machine ? "HKEY_LOCAL_MACHINE.ini" : "HKEY_CURRENT_USER.ini";
}

}  // namespace

std::string registry_root()
{
    // The entry is read from settings.ini in the program folder; an absent or empty entry gives
    // "registry".
    std::string root = IniFile(program_path("settings.ini")).read_string("registry", "root", "");
    if (root.empty())
        root = "registry";
    // A relative root is placed by user_file_path: in the program folder when that is writable,
    // else below the base folder of UserFileKind::settings.
    if (root.front() != '/')
        root = user_file_path(UserFileKind::settings, root);
    if (root.back() != '/')
        root += '/';
    return root;
}

bool RegistryKey::open(RegistryHive hive, std::string_view path)
{
    // Resetting first means a failed open leaves the key closed, so later calls return false or
    // nullopt instead of using an earlier hive.
    m_hive.reset();
    const std::string root = registry_root();
    std::error_code error;
    std::filesystem::create_directories(root, error);
    if (error || !std::filesystem::is_directory(root))
        return false;
    m_hive.emplace(root + hive_file(hive));
    m_path = path;
    return true;
}

bool RegistryKey::set_string(std::string_view name, std::string_view value)
{
    return m_hive && m_hive->write_string(m_path, name, value);
}

std::optional<std::string> RegistryKey::get_string(std::string_view name) const
{
    return m_hive ? m_hive->value(m_path, name) : std::nullopt;
}

bool RegistryKey::set_dword(std::string_view name, uint32_t value)
{
    char text[16];
    // Zero padded, lowercase, eight digits: 255 is stored as "dword:000000ff".
    std::snprintf(text, sizeof text, "%08x", value);
    return set_string(name, std::string(kDwordPrefix) + text);
}

std::optional<uint32_t> RegistryKey::get_dword(std::string_view name) const
{
    const std::optional<std::string> text = get_string(name);
    // Only the exact form is accepted: six prefix characters plus eight digits, fourteen in all.
    if (!text || text->size() != kDwordPrefix.size() + 8 || !text->starts_with(kDwordPrefix))
        return std::nullopt;
    uint32_t value = 0;
    const char* digits = text->data() + kDwordPrefix.size();
    const auto [end, error] = std::from_chars(digits, text->data() + text->size(), value, 16);
    // The end check rejects any non-hex character among the eight; eight hex digits always fit in
    // 32 bits.
    if (error != std::errc() || end != text->data() + text->size())
        return std::nullopt;
    return value;
}

bool RegistryKey::delete_value(std::string_view name)
{
    // This check also returns false on a closed key, so m_hive is known to be set below.
    if (!get_string(name))
        return false;
    m_hive->erase_key(m_path, name);
    return true;
}

bool RegistryKey::close()
{
    // A closed key returns false; the hive is dropped whether or not the save worked.
    const bool saved = m_hive && m_hive->save();
    m_hive.reset();
    return saved;
}

}  // namespace platform
