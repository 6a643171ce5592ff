// The categories of the game window's tree: the game database's type tags
// and the user's own games.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct Tgame_category {
    std::string tag;     // "net|", "pf|zmr|"
    std::string name;    // shown in the tree
    std::string parent;  // empty for a top-level category
    int level = 0;       // 0 top level, 1 below a parent
};

inline constexpr const char* kCustomCategory = "zdy|";
inline constexpr const char* kDefaultCategory = "net|";

// The fixed list, parents before their children.
const std::vector<Tgame_category>& game_categories();

// Which page of the game window a category shows.
enum class GamePage {
    letters,   // network and web games: the letter tabs, icons
    platform,  // platform games: a caption, icons
    custom,    // the user's games: their commands, a report with columns
};

GamePage page_of_category(std::string_view tag);
