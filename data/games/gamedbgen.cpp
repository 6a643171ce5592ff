// gamedbgen writes game.db, the encrypted game database, from its readable
// source files: the games, and the server networks of their operators.
//
//   gamedbgen <games.tsv> <networks.tsv> <settings.ini> <game.db>
//
// The key is settings.ini's [game] database_key (the program's default when
// empty or absent), so the shipped file and the shipped setting always agree. Texts are
// stored as GBK. A game gets one route row per network of each of its
// operators; every network is the dotted address ending in .0 of a /24. The
// file is written beside the target and renamed over it only when complete.
// Exit codes: 0 written, 1 bad source or write failure, 2 wrong usage.

#include "data/games/game_db_schema.h"
#include "games/game_database.h"
#include "platform/gbk.h"
#include "platform/ini_file.h"

#include <sqlcipher/sqlite3.h>

#include <arpa/inet.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The time stamp of every row: 2024-01-01 00:00:00 UTC.
constexpr double kDataTime = 1704067200;

struct GameLine {
    int id = 0;
    std::string name;
    std::string alias;
    std::string classid;
    std::string type;
    std::vector<std::string> servers;
};

// Operator name -> its networks, in the order networks.tsv lists them.
using Networks = std::map<std::string, std::vector<std::string>>;

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::stringstream stream(text);
    for (std::string part; std::getline(stream, part, separator);)
        parts.push_back(part);
    if (!text.empty() && text.back() == separator)
        parts.emplace_back();
    return parts;
}

// Four decimal numbers 0-255 without leading zeros, the last one 0: the
// route table opens each game address as its /24, so one row per /24.
bool is_network_address(const std::string& dotted)
{
    in_addr address{};
    if (inet_pton(AF_INET, dotted.c_str(), &address) != 1)
        return false;
    char canonical[INET_ADDRSTRLEN] = {};
    return inet_ntop(AF_INET, &address, canonical, sizeof canonical) != nullptr && dotted == canonical
        && (ntohl(address.s_addr) & 0xFFu) == 0;
}

// Reads every line of a source file but comments and blank lines; `use`
// returns an error text for a line it refuses, which stops the reading.
template <typename Use>
bool read_lines(const std::string& path, Use use)
{
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "gamedbgen: cannot read %s\n", path.c_str());
        return false;
    }
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (line.empty() || line.front() == '#')
            continue;
        const std::string error = use(line);
        if (!error.empty()) {
            std::fprintf(stderr, "%s:%d: %s\n", path.c_str(), number, error.c_str());
            return false;
        }
    }
    return true;
}

bool read_networks(const std::string& path, Networks& networks)
{
    return read_lines(path, [&networks](const std::string& line) -> std::string {
        const std::vector<std::string> fields = split(line, '\t');
        if (fields.size() != 2 || fields[0].empty())
            return "expected an operator and a network, tab-separated";
        if (!is_network_address(fields[1]))
            return "network " + fields[1] + " is not the address ending in .0 of a /24";
        networks[fields[0]].push_back(fields[1]);
        return {};
    });
}

// The networks of the game's operators, each once.
std::string add_servers(const std::string& operators, const Networks& networks, std::vector<std::string>& servers)
{
    std::set<std::string> seen;
    for (const std::string& name : split(operators, ',')) {
        const auto found = networks.find(name);
        if (found == networks.end())
            return "operator \"" + name + "\" has no networks";
        for (const std::string& network : found->second)
            if (seen.insert(network).second)
                servers.push_back(network);
    }
    return {};
}

bool well_formed_tags(const std::string& type)
{
    return !type.empty() && type.back() == '|' && type.find("||") == std::string::npos && type.front() != '|';
}

// The game of one line, or an error text.
std::optional<GameLine> parse_line(const std::string& line, const Networks& networks, std::set<int>& ids, std::string& error)
{
    const std::vector<std::string> fields = split(line, '\t');
    if (fields.size() != 6) {
        error = "expected 6 tab-separated fields, found " + std::to_string(fields.size());
        return std::nullopt;
    }
    GameLine game{0, fields[1], fields[2], fields[3], fields[4], {}};
    const auto [end, result] = std::from_chars(fields[0].data(), fields[0].data() + fields[0].size(), game.id);
    if (result != std::errc() || end != fields[0].data() + fields[0].size() || game.id <= 0 || !ids.insert(game.id).second)
        error = "the id must be a positive number used once";
    else if (game.name.empty() || game.alias.empty())
        error = "name and alias must not be empty";
    else if (!well_formed_tags(game.type) || !well_formed_tags(game.classid) || game.type.find(game.classid) == std::string::npos)
        error = "type must be tags ending in '|', and hold the classid";
    else if (!fields[5].empty())
        error = add_servers(fields[5], networks, game.servers);
    if (!error.empty())
        return std::nullopt;
    return game;
}

bool read_games(const std::string& path, const Networks& networks, std::vector<GameLine>& games)
{
    std::set<int> ids;
    return read_lines(path, [&](const std::string& line) {
        std::string error;
        if (auto game = parse_line(line, networks, ids, error))
            games.push_back(std::move(*game));
        return error;
    });
}

class Writer {
public:
    explicit Writer(sqlite3* db)
        : m_db(db)
    {
    }

    ~Writer()
    {
        for (const auto& [sql, statement] : m_statements)
            sqlite3_finalize(statement);
    }

    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    bool exec(const char* sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

    bool insert_game(const GameLine& game)
    {
        const auto name = platform::utf8_to_gbk(game.name);
        const auto alias = platform::utf8_to_gbk(game.alias);
        if (!name || !alias)
            return false;
        return insert("insert into kzr_c_game (id, name, alias, classid, utime, type) values (?1, ?2, ?3, ?4, ?5, ?6)",
                      {std::to_string(game.id), *name, *alias, game.classid, std::to_string(kDataTime), game.type});
    }

    bool insert_route(int route_id, const std::string& ip, int game_id)
    {
        return insert("insert into kzr_c_gameroute (id, ip, count, utime, gameid) values (?1, ?2, 0, ?3, ?4)",
                      {std::to_string(route_id), ip, std::to_string(kDataTime), std::to_string(game_id)});
    }

private:
    // Each statement is prepared once: the route table has tens of thousands
    // of rows. Values are bound as text; the columns' types store the numbers
    // as numbers.
    bool insert(const char* sql, const std::vector<std::string>& values)
    {
        sqlite3_stmt*& statement = m_statements[sql];
        if (!statement && sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) != SQLITE_OK)
            return false;
        bool done = sqlite3_reset(statement) == SQLITE_OK;
        for (size_t i = 0; done && i < values.size(); ++i)
            done = sqlite3_bind_text(statement, static_cast<int>(i + 1), values[i].data(),
                                     static_cast<int>(values[i].size()), SQLITE_TRANSIENT)
                == SQLITE_OK;
        return done && sqlite3_step(statement) == SQLITE_DONE;
    }

    sqlite3* m_db;
    std::map<const char*, sqlite3_stmt*> m_statements;
};

bool write_database(const std::string& path, const std::string& key, const std::vector<GameLine>& games)
{
    std::filesystem::remove(path);
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK || sqlite3_key(db, key.data(), static_cast<int>(key.size())) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    bool written = false;
    {
        Writer writer(db);  // finalises its statements before the close below
        written = writer.exec(kGameDbSchema) && writer.exec("begin transaction;");
        int route_id = 0;
        for (const GameLine& game : games) {
            written = written && writer.insert_game(game);
            for (const std::string& server : game.servers)
                written = written && writer.insert_route(++route_id, server, game.id);
        }
        written = written && writer.exec("commit transaction;");
    }
    if (!written)
        std::fprintf(stderr, "gamedbgen: %s\n", sqlite3_errmsg(db));
    sqlite3_close(db);
    return written;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: gamedbgen <games.tsv> <networks.tsv> <settings.ini> <game.db>\n");
        return 2;
    }
    const std::string target = argv[4];
    std::string key = platform::IniFile(argv[3]).read_string("game", "database_key", "");
    if (key.empty())
        key = kDefaultGameDatabaseKey;
    Networks networks;
    std::vector<GameLine> games;
    if (!read_networks(argv[2], networks) || !read_games(argv[1], networks, games))
        return 1;
    const std::string partial = target + ".partial";
    if (!write_database(partial, key, games)) {
        std::filesystem::remove(partial);
        std::fprintf(stderr, "gamedbgen: cannot write %s\n", target.c_str());
        return 1;
    }
    std::error_code error;
    std::filesystem::rename(partial, target, error);
    if (error) {
        std::fprintf(stderr, "gamedbgen: cannot write %s: %s\n", target.c_str(), error.message().c_str());
        return 1;
    }
    return 0;
}
