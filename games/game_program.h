// The program of a game: the executable whose connections are the game's,
// kept per account and per game in the account's user.ini. The account's
// own keys live in the section named after the account; each game has a
// section of its own, whose name holds a '/' and so can never be an
// account's name:
//
//   [game/7]                   a game of the game database, by its id
//   game.program=/opt/games/wow/Wow.exe
//   [game/custom/我的游戏]     a custom game, by its trimmed name
//   game.program=/home/alice/Games/My Game/game.bin
//
// Section names match without regard to letter case, like the custom games'
// own sections in game.ini.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum class GameProgramResult {
    saved,
    refused_account,  // not an account name (see is_valid_account_name)
    refused_game,     // a custom game name that cannot name a section (empty, or holding ']' or a line break)
    refused_path,     // not an absolute path, or holding a NUL byte or a line break
    not_written,      // the folder or the file could not be written; the old file is kept
};

// The section of a game of the game database.
std::string game_program_section(int32_t game_id);

// The section of a custom game: "game/custom/" and its trimmed name.
std::string custom_game_program_section(std::string_view name);

// The game's program: an absolute path, or empty when none is set (no file,
// no key, a refused account, or a value that is not an absolute path).
std::string read_game_program(std::string_view account, std::string_view section);

// Stores `path` as the game's program, leaving every other line of the file
// as it was. Creates the account's folder when missing.
GameProgramResult save_game_program(std::string_view account, std::string_view section, std::string_view path);

// Forgets the game's program; true when the file holds none afterwards.
bool erase_game_program(std::string_view account, std::string_view section);

// Moves the game's program to the section `to` (a custom game renamed), in one
// save; true also when there is none to move. On failure the file is as it was.
bool move_game_program(std::string_view account, std::string_view from, std::string_view to);
