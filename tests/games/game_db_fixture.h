// Game databases for the tests, written and read with SQLCipher linked
// directly, so the program's run-time binding is what the tests exercise.
#pragma once

#include <string>
#include <vector>

// Writes a new database at `path` with the program's tables, keyed with
// `key`, and runs `sql` (UTF-8, stored as GBK like the shipped file).
bool write_game_db(const std::string& path, const std::string& key, const std::string& sql);

// Runs `sql` (UTF-8, stored as GBK) on an existing database.
bool run_game_sql(const std::string& path, const std::string& key, const std::string& sql);

// The rows of a query, every column as text (GBK read back as UTF-8). An
// empty key opens an unencrypted database.
std::vector<std::vector<std::string>> query_rows(const std::string& path, const std::string& key, const std::string& sql);
