/*
 * Keeps a game's program path in the account's user.ini under the key game.program, in a section
 * built by game_program_section or custom_game_program_section. Reading, saving, erasing and
 * moving each check the account name and the section before touching the file. Each call opens the
 * file anew and writes it back in a single save, so a refused step leaves the file untouched.
 */
#include "games/game_program.h"

#include "core/settings_files.h"
#include "platform/ini_file.h"
#include "platform/program_folder.h"
#include "platform/text.h"

#include <filesystem>
#include <system_error>

namespace {

constexpr const char* kProgramKey = "game.program";

bool is_absolute_path(std::string_view path)
{
    // The path must start with '/' and hold no NUL, CR or LF; the explicit length 3 keeps the NUL
    // among the bytes searched.
    return !path.empty() && path.front() == '/' && path.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos;
}

bool is_section_name(std::string_view section)
{
    // A ']' or a line break would end the section header early; a name that is blank after
    // trimming is refused too.
    return section.find_first_of("]\r\n") == std::string_view::npos && !platform::trim(section).empty();
}

// A value is read back trimmed and with one pair of enclosing quotes removed,
// so a path that ends in blanks is written between quotes.
std::string stored_value(std::string_view path)
{
    // Callers pass only paths that passed is_absolute_path, so path is never empty here.
    const bool ends_in_blank = path.back() == ' ' || path.back() == '\t';
    return ends_in_blank ? "\"" + std::string(path) + "\"" : std::string(path);
}

}  // namespace

std::string game_program_section(int32_t game_id)
{
    return "game/" + std::to_string(game_id);
}

std::string custom_game_program_section(std::string_view name)
{
    const std::string_view trimmed = platform::trim(name);
    // An all-blank name gives an empty section, which is_section_name refuses, so saving under it
    // returns refused_game.
    return trimmed.empty() ? std::string() : "game/custom/" + std::string(trimmed);
}

std::string read_game_program(std::string_view account, std::string_view section)
{
    if (!is_valid_account_name(account) || !is_section_name(section))
        return {};
    const platform::IniFile file(user_ini_path(account));
    std::string path = file.read_string(section, kProgramKey, "");
    // A stored value that is not absolute reads as no program.
    return is_absolute_path(path) ? path : std::string();
}

GameProgramResult save_game_program(std::string_view account, std::string_view section, std::string_view path)
{
    if (!is_valid_account_name(account))
        return GameProgramResult::refused_account;
    if (!is_section_name(section))
        return GameProgramResult::refused_game;
    if (!is_absolute_path(path))
        return GameProgramResult::refused_path;
    if (!create_account_folder(account))
        return GameProgramResult::not_written;
    platform::IniFile file(user_ini_path(account));
    if (!file.write_string(section, kProgramKey, stored_value(path)) || !file.save())
        return GameProgramResult::not_written;
    return GameProgramResult::saved;
}

bool erase_game_program(std::string_view account, std::string_view section)
{
    if (!is_valid_account_name(account) || !is_section_name(section))
        return false;
    platform::IniFile file(user_ini_path(account));
    // With no key there is nothing to erase, and the file is not rewritten.
    if (!file.value(section, kProgramKey))
        return true;
    file.erase_key(section, kProgramKey);
    return file.save();
}

// The key leaves `from` before it is written to `to`, so a section renamed to
// itself (names match without regard to case) keeps its program.
bool move_game_program(std::string_view account, std::string_view from, std::string_view to)
{
    // This read also checks the account and `from`; if either is refused the path is empty, so the
    // move reports success with nothing done.
    const std::string path = read_game_program(account, from);
    if (path.empty())
        return true;
    if (!is_section_name(to))
        return false;
    platform::IniFile file(user_ini_path(account));
    file.erase_key(from, kProgramKey);
    return file.write_string(to, kProgramKey, stored_value(path)) && file.save();
}
