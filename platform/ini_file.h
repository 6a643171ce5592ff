// INI files with the semantics of the private-profile functions the settings
// were first written with: section and key names match without regard to
// letter case, the file's order and every unrelated line are kept, a missing
// file or key gives the caller's default, and writes change one line in place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class IniFile {
public:
    // Reads `path`; a missing or unreadable file reads as an empty document.
    explicit IniFile(std::string path);

    const std::string& path() const { return m_path; }

    // The value of the first `key` in the first `section` of that name,
    // trimmed and with one pair of enclosing quotes removed.
    std::optional<std::string> value(std::string_view section, std::string_view key) const;
    std::string read_string(std::string_view section, std::string_view key, std::string_view fallback) const;
    // A value that is not a whole decimal (or $/0x hexadecimal) 32-bit number gives `fallback`.
    int32_t read_int(std::string_view section, std::string_view key, int32_t fallback) const;
    // Nonzero integers are true; anything that is not an integer gives `fallback`.
    bool read_bool(std::string_view section, std::string_view key, bool fallback) const;

    // Names in file order, as spelt in the file.
    std::vector<std::string> section_names() const;
    std::vector<std::string> key_names(std::string_view section) const;

    // Writes refuse names or values that would break the line structure
    // (line breaks, '=' in a key, ']' in a section name, an empty key).
    bool write_string(std::string_view section, std::string_view key, std::string_view value);
    bool write_int(std::string_view section, std::string_view key, int64_t value);
    bool write_bool(std::string_view section, std::string_view key, bool value);
    void erase_key(std::string_view section, std::string_view key);
    void erase_section(std::string_view section);

    // Replaces the file as a whole, so a failed save leaves the old file intact.
    // The folder must exist.
    bool save() const;

private:
    struct Section {
        size_t header;  // index of the "[name]" line
        size_t end;     // one past the section's last line
    };

    std::optional<Section> find_section(std::string_view section) const;
    std::optional<size_t> find_key(const Section& where, std::string_view key) const;
    void insert_line(size_t index, std::string text);

    std::string m_path;
    std::vector<std::string> m_lines;
    bool m_crlf = false;
    bool m_bom = false;
};

}  // namespace platform
