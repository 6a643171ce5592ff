/*
 * Holds the game list behind the game window. choose_category must run first: it sets the
 * context's gameIsdefine flag and refills either m_custom_games, or m_games together with
 * m_initials, which holds one entry per game. From then on, every row index that letter_rows,
 * search_rows, choose and program_section take or return points into whichever list that flag
 * selects. Choosing a database game also stores its classid and id in login.ini, and the
 * constructor reads them back.
 */
#include "games/game_chooser.h"

#include "core/kzr_global_context.h"
#include "core/kzr_log.h"
#include "games/game_database.h"
#include "games/game_program.h"
#include "games/pinyin.h"
#include "platform/ini_file.h"
#include "platform/program_folder.h"

#include <QString>

namespace {

constexpr const char* kSection = "game";

std::string upper_case(std::string_view text)
{
    // Goes through QString so the upper casing covers letters beyond ASCII.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUpper().toStdString();
}

std::string settings_path()
{
    return platform::user_file_path(platform::UserFileKind::settings, kGameSettingsFile);
}

// The search rule: the name contains the text as typed, or in upper case, or
// the name's pinyin initials contain the text in upper case.
bool matches(const std::string& name, const std::string& initials, std::string_view text)
{
    // The text "wow" finds a name containing "WoW" through the upper-case comparison, which the
    // plain find would miss.
    const std::string upper_text = upper_case(text);
    return name.find(text) != std::string::npos || upper_case(name).find(upper_text) != std::string::npos
        || initials.find(upper_text) != std::string::npos;
}

}  // namespace

GameChooser::GameChooser()
{
    const platform::IniFile settings(settings_path());
    // A missing login.ini or key gives the default category and game id 1.
    m_category = settings.read_string(kSection, "gameType", kDefaultCategory);
    m_game_id = settings.read_int(kSection, "gameId", 1);
}

bool GameChooser::custom_shown() const
{
    return g_context->gameIsdefine;
}

GamePage GameChooser::choose_category(const std::string& tag, std::vector<GameListRow>& rows)
{
    const GamePage page = page_of_category(tag);
    // The flag changes before the lists are cleared, so later index lookups follow the new page.
    g_context->gameIsdefine = page == GamePage::custom;
    m_games.clear();
    m_initials.clear();
    m_custom_games.clear();
    rows.clear();
    // Only the exact custom tag reads game.ini; every other tag goes to the game database.
    if (tag == kCustomCategory) {
        rows = reload_custom_games();
        return page;
    }
    // With no database record or a failed query, the page is returned with no rows.
    if (!g_db_query_game || !db_game_select_game_by_type(*g_db_query_game, tag, m_games)) {
        log("kzr_game", "no server data, db_game_select_game_by_type = false!, servertype=" + tag);
        return page;
    }
    for (size_t index = 0; index < m_games.size(); ++index) {
        m_initials.push_back(pinyin_initials_of(m_games[index].name));
        rows.push_back(database_row(index, false));
    }
    return page;
}

std::vector<GameListRow> GameChooser::letter_rows(int tab) const
{
    std::vector<GameListRow> rows;
    // Tab 1 gives 'A' and tab 26 gives 'Z'; tab 0 gives '@', but the tab == 0 test keeps every
    // game anyway.
    const char letter = static_cast<char>('@' + tab);
    for (size_t index = 0; index < m_games.size(); ++index) {
        const std::string name = upper_case(m_games[index].name);
        // The name is compared in upper case, so "warcraft" stays under tab 23 ('W').
        const bool kept = tab == 0 || name.starts_with(letter) || m_initials[index].starts_with(letter);
        if (kept)
            rows.push_back(database_row(index, false));
    }
    return rows;
}

std::vector<GameListRow> GameChooser::search_rows(std::string_view text) const
{
    const bool blank = text.find_first_not_of(' ') == std::string_view::npos;
    const bool custom = custom_shown();
    const size_t count = custom ? m_custom_games.size() : m_games.size();
    std::vector<GameListRow> rows;
    for (size_t position = 0; position < count; ++position) {
        // A blank text brings back the list as it was shown: the database's
        // games in their order, the user's own last first (as they were read).
        const size_t index = blank && custom ? count - 1 - position : position;
        const bool kept = blank
            || (custom ? matches(m_custom_games[index].name, pinyin_initials_of(m_custom_games[index].name), text)
                       : matches(m_games[index].name, m_initials[index], text));
        if (kept)
            rows.push_back(custom ? custom_row(index, "IP地址") : database_row(index, true));
    }
    return rows;
}

std::vector<GameListRow> GameChooser::reload_custom_games()
{
    m_custom_games = read_custom_games(g_context->account);
    std::vector<GameListRow> rows;
    // Rows list the file's games from last to first, but each row's index is the game's position
    // in the file.
    for (size_t position = m_custom_games.size(); position > 0; --position)
        rows.push_back(custom_row(position - 1, "IP 地址"));
    return rows;
}

bool GameChooser::choose(size_t index)
{
    Tglobal_context& c = *g_context;
    if (custom_shown()) {
        if (index >= m_custom_games.size())
            return false;
        // A custom choice sets only the name and addresses; gameId and login.ini keep the last
        // database game.
        c.gameName = m_custom_games[index].name;
        c.gameServIPs = m_custom_games[index].serverips;
        return true;
    }
    if (index >= m_games.size())
        return false;
    const Tgame& game = m_games[index];
    m_game_id = game.id;
    c.gameId = game.id;
    // The category that is remembered is the game's own classid, not the tag that was shown.
    m_category = game.classid;
    platform::IniFile settings(settings_path());
    const bool saved = settings.write_string(kSection, "gameType", m_category)
        && settings.write_int(kSection, "gameId", m_game_id) && settings.save();
    // A failed save is only logged; the choice still counts and returns true.
    if (!saved)
        log("kzr_game", "login.ini not written");
    c.gameName = game.name;
    return true;
}

GameListRow GameChooser::database_row(size_t index, bool with_subitems) const
{
    const Tgame& game = m_games[index];
    GameListRow row{game.name, {}, index};
    if (with_subitems)
        row.subitems = {std::to_string(game.id), game.classid};
    return row;
}

GameListRow GameChooser::custom_row(size_t index, const char* address_caption) const
{
    const Tgame_define& game = m_custom_games[index];
    return {game.name, {address_caption, game.serverips}, index};
}

std::string GameChooser::program_section(size_t index) const
{
    if (custom_shown())
        return index < m_custom_games.size() ? custom_game_program_section(m_custom_games[index].name) : std::string();
    return index < m_games.size() ? game_program_section(m_games[index].id) : std::string();
}
