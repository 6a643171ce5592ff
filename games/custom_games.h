// Games the user defines: a name and up to four server addresses, kept per
// account in user/<account>/game.ini, one section per game. The route
// covers each address's /24 network, so addresses are stored as a.b.c.0.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct Tgame_define {
    std::string name;
    std::string serverips;  // dotted addresses separated by commas
};

inline constexpr size_t kCustomAddressFields = 4;
using CustomAddressFields = std::array<uint32_t, kCustomAddressFields>;

enum : int { kAddressValid = 1,
             kAddressEmpty = 2 };

// `address` in host byte order. Empty when all four numbers are 0; otherwise
// valid, and `text` is its first three numbers and 0.
int kzr_game_define_validateIP(uint32_t address, std::string& text);

// The valid addresses of the fields, in field order, joined with commas.
std::string join_custom_addresses(const CustomAddressFields& fields);

// The fields an address list fills: its non-empty items in order, at most
// four; fields after the last item stay empty (0). An item that is not a
// dotted address leaves its field empty.
CustomAddressFields custom_address_fields(std::string_view list);

// user/<account>/game.ini; empty for a refused account name.
std::string custom_games_path(std::string_view account);

// Every section in file order; a missing file reads as no games.
std::vector<Tgame_define> read_custom_games(std::string_view account);

// Writes `game` under its trimmed name, replacing a game of that name, after
// erasing the section `replaced` (empty: none). Both happen in one save, so a
// failure leaves the file as it was. Creates the account's folder.
bool write_custom_game(std::string_view account, const Tgame_define& game, std::string_view replaced = {});

bool erase_custom_game(std::string_view account, std::string_view name);
