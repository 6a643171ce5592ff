// What the game window shows and what its choice sets: the games of the
// chosen category (from the game database, or the user's own games), their
// selection by first letter or by pinyin initials, and the chosen game in
// the global context and login.ini. The window maps these rows to its
// controls and back.
#pragma once

#include "games/custom_games.h"
#include "games/game_categories.h"
#include "games/game_records.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One line of the game list: its caption, its sub-items (the report's other
// columns) and the game it stands for (an index into games() or, while the
// user's own games are shown, into custom_games()).
struct GameListRow {
    std::string caption;
    std::vector<std::string> subitems;
    size_t index = 0;

    bool operator==(const GameListRow&) const = default;
};

inline constexpr const char* kGameSettingsFile = "login.ini";
inline constexpr int kLetterTabs = 27;  // "全部" and A to Z

class GameChooser {
public:
    // Reads the remembered category and game id from login.ini.
    GameChooser();

    const std::string& category() const { return m_category; }
    int32_t remembered_id() const { return m_game_id; }
    const std::vector<Tgame>& games() const { return m_games; }
    const std::vector<Tgame_define>& custom_games() const { return m_custom_games; }
    // The user's own games are shown (the context's gameIsdefine).
    bool custom_shown() const;

    // Shows a category: sets the custom-game flag, refills the lists and
    // returns the page and the rows to show.
    GamePage choose_category(const std::string& tag, std::vector<GameListRow>& rows);

    // Tab 0 keeps every game; tab k (1 to 26) the games whose name or pinyin
    // initials start with the k-th letter.
    std::vector<GameListRow> letter_rows(int tab) const;

    // Games whose name, name in upper case or pinyin initials contain the
    // text; every game, last first, when the text is blank.
    std::vector<GameListRow> search_rows(std::string_view text) const;

    // Rereads the account's game.ini; returns its games, last first.
    std::vector<GameListRow> reload_custom_games();

    // The choice of the row standing for `index`: the context's game (and,
    // for a database game, login.ini). False for an index out of range.
    bool choose(size_t index);

    // The user.ini section that keeps the program of the game the row of
    // `index` stands for; empty for an index out of range.
    std::string program_section(size_t index) const;

private:
    GameListRow database_row(size_t index, bool with_subitems) const;
    GameListRow custom_row(size_t index, const char* address_caption) const;

    std::string m_category;
    int32_t m_game_id = 1;
    std::vector<Tgame> m_games;
    std::vector<std::string> m_initials;  // pinyin initials of m_games, in the same order
    std::vector<Tgame_define> m_custom_games;
};
