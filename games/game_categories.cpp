/*
 * Gives the game tree its fixed categories and maps a tag to the page that shows it. The page is
 * chosen by whether the tag contains a net, web or platform prefix.
 */
#include "games/game_categories.h"

const std::vector<Tgame_category>& game_categories()
{
    // Built once, on the first call; the returned reference stays valid for the rest of the
    // program.
    static const std::vector<Tgame_category> categories{
        {"net|", "网络游戏", "", 0},
        {"web|", "网页游戏", "", 0},
        {"pf|", "平台游戏", "", 0},
        {kCustomCategory, "自定义游戏", "", 0},
        {"pf|hf|", "浩方对战平台", "pf|", 1},
        {"pf|qq|", "QQ对战平台", "pf|", 1},
        {"pf|vs|", "VS对战平台", "pf|", 1},
        {"pf|zmr|", "掌门人平台", "pf|", 1},
        {"pf|gg|", "竞舞台(GG平台)", "pf|", 1},
        {"pf|xcd|", "星城电竞平台", "pf|", 1},
        {"pf|mq|", "盟区对战平台", "pf|", 1},
    };
    return categories;
}

GamePage page_of_category(std::string_view tag)
{
    // Matches substrings, not whole tags, so "pf|zmr|" is a platform tag and kCustomCategory falls
    // through to the custom page.
    if (tag.find("net|") != std::string_view::npos || tag.find("web|") != std::string_view::npos)
        return GamePage::letters;
    // Every tag that is not a platform's is the user's own category.
    if (tag.find("pf|") == std::string_view::npos)
        return GamePage::custom;
    return GamePage::platform;
}
