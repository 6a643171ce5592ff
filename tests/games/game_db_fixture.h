// Game databases for the tests, written and read with SQLCipher linked
// directly, so the program's run-time binding is what the tests exercise.
#pragma once

#include <string>
#include <vector>

// A small catalogue: games of the network, platform and web categories, one
// of them in two platform subcategories.
inline constexpr const char* kSampleGames = R"sql(
insert into kzr_c_game values (1, '魔兽世界', 'WOW', 'net|', 1, 'net|');
insert into kzr_c_game values (2, 'mario kart', 'MK', 'net|', 1, 'net|');
insert into kzr_c_game values (3, '梦幻西游', 'MHXY', 'net|', 1, 'net|');
insert into kzr_c_game values (4, 'DotA', 'DotA', 'pf|zmr|', 1, 'pf|zmr|pf|xcd|');
insert into kzr_c_game values (5, '红色警戒2', 'RA2', 'pf|hf|', 1, 'pf|hf|');
insert into kzr_c_game values (6, '摩尔庄园', 'Mole', 'web|', 1, 'web|');
)sql";

// Writes a new database at `path` with the program's tables, keyed with
// `key`, and runs `sql` (UTF-8, stored as GBK like the shipped file).
bool write_game_db(const std::string& path, const std::string& key, const std::string& sql);

// Runs `sql` (UTF-8, stored as GBK) on an existing database.
bool run_game_sql(const std::string& path, const std::string& key, const std::string& sql);

// The rows of a query, every column as text (GBK read back as UTF-8). An
// empty key opens an unencrypted database.
std::vector<std::vector<std::string>> query_rows(const std::string& path, const std::string& key, const std::string& sql);
