/*
 * Converts a custom game's four address fields to and from its comma-separated list, and reads,
 * writes and erases the games in the account's game.ini. Addresses are held in host byte order;
 * joining turns each non-zero field into its a.b.c.0 text, and splitting parses each non-empty
 * item back into a field. Every file function starts from custom_games_path, whose empty result
 * for a refused account name makes the caller stop before touching any file.
 */
#include "games/custom_games.h"

#include "core/kzr_log.h"
#include "core/settings_files.h"
#include "platform/ini_file.h"
#include "platform/ipv4.h"
#include "platform/program_folder.h"
#include "platform/text.h"

#include <netinet/in.h>

#include <filesystem>
#include <system_error>

namespace {

constexpr const char* kLabel = "kzr_game_define";

std::string without_blanks(std::string_view text)
{
    std::string kept;
    for (const char c : text)
        if (c != ' ' && c != '\t')
            kept += c;
    return kept;
}

// ntohl puts the parsed address in the host order whose octets kzr_game_define_validateIP reads;
// text that does not parse gives 0, which counts as an empty field.
uint32_t host_order_address(const std::string& dotted)
{
    const std::optional<uint32_t> address = platform::parse_ipv4(dotted);
    return address ? ntohl(*address) : 0;
}

}  // namespace

int kzr_game_define_validateIP(uint32_t address, std::string& text)
{
    if (address == 0)
        return kAddressEmpty;
    text = std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "."
        + std::to_string((address >> 8) & 0xFF) + ".0";
    return kAddressValid;
}

std::string join_custom_addresses(const CustomAddressFields& fields)
{
    std::string list;
    for (const uint32_t address : fields) {
        std::string text;
        // Zero fields are skipped, so gaps leave no empty items: {a, 0, b, 0} joins to "a,b" in
        // their text forms.
        if (kzr_game_define_validateIP(address, text) != kAddressValid)
            continue;
        if (!list.empty())
            list += ',';
        list += text;
    }
    return list;
}

CustomAddressFields custom_address_fields(std::string_view list)
{
    CustomAddressFields fields{};
    size_t filled = 0;
    size_t start = 0;
    while (start <= list.size() && filled < fields.size()) {
        // With no comma left, find returns npos; the min clamps it to the end, so the rest is the
        // last item and start passes size(), ending the loop. An empty list gives four zeros.
        const size_t comma = std::min(list.find(',', start), list.size());
        const std::string item = without_blanks(list.substr(start, comma - start));
        if (!item.empty())
            fields[filled++] = host_order_address(item);
        start = comma + 1;
    }
    return fields;
}

std::string custom_games_path(std::string_view account)
{
    if (!is_valid_account_name(account))
        return {};
    return platform::user_file_path(platform::UserFileKind::settings, "user/" + std::string(account) + "/game.ini");
}

std::vector<Tgame_define> read_custom_games(std::string_view account)
{
    const std::string path = custom_games_path(account);
    if (path.empty())
        return {};
    const platform::IniFile file(path);
    std::vector<Tgame_define> games;
    for (const std::string& section : file.section_names())
        games.push_back({section, file.read_string(section, "serverips", "")});
    return games;
}

bool write_custom_game(std::string_view account, const Tgame_define& game, std::string_view replaced)
{
    const std::string path = custom_games_path(account);
    // The account folder is created before the file is opened, so save() has a folder to write
    // game.ini into.
    if (path.empty() || !create_account_folder(account)) {
        log(kLabel, "game.ini of the account cannot be written");
        return false;
    }
    platform::IniFile file(path);
    // The old section is erased only in memory; nothing reaches disk until save(). Renaming passes
    // the old name here. Keeping the same name just rewrites the keys of that section.
    if (!replaced.empty())
        file.erase_section(replaced);
    // The trimmed name is both the section and its gameName value.
    const std::string name = platform::trimmed(game.name);
    const bool written = file.write_string(name, "gameName", name) && file.write_string(name, "serverips", game.serverips);
    if (!written || !file.save()) {
        log(kLabel, "the custom game was not written: " + name);
        return false;
    }
    return true;
}

bool erase_custom_game(std::string_view account, std::string_view name)
{
    const std::string path = custom_games_path(account);
    if (path.empty())
        return false;
    platform::IniFile file(path);
    file.erase_section(name);
    // The result is only whether the save worked.
    return file.save();
}
