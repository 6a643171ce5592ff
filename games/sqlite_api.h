// The entry points of the SQLite library (SQLCipher, which adds sqlite3_key),
// bound by name from the library loaded at run time. Nothing here links
// against SQLite.
#pragma once

#include <cstdint>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

struct SqliteApi {
    int (*open_v2)(const char* file_name, sqlite3** db, int flags, const char* vfs);
    int (*close)(sqlite3* db);
    int (*key)(sqlite3* db, const void* key, int length);
    int (*exec)(sqlite3* db, const char* sql, int (*callback)(void*, int, char**, char**), void* argument,
                char** error);
    int (*prepare_v2)(sqlite3* db, const char* sql, int length, sqlite3_stmt** statement, const char** tail);
    int (*bind_text)(sqlite3_stmt* statement, int index, const char* text, int length, void (*destructor)(void*));
    int (*bind_int64)(sqlite3_stmt* statement, int index, int64_t value);
    int (*step)(sqlite3_stmt* statement);
    int (*column_count)(sqlite3_stmt* statement);
    const unsigned char* (*column_text)(sqlite3_stmt* statement, int column);
    int (*column_bytes)(sqlite3_stmt* statement, int column);
    int (*finalize)(sqlite3_stmt* statement);
    const char* (*errmsg)(sqlite3* db);
    void (*free)(void* memory);
    int (*busy_timeout)(sqlite3* db, int milliseconds);
};

inline constexpr int kSqliteOk = 0;
inline constexpr int kSqliteRow = 100;
inline constexpr int kSqliteDone = 101;
inline constexpr int kSqliteOpenReadWrite = 0x00000002;
inline constexpr int kSqliteOpenCreate = 0x00000004;

// The entry points of the loaded library; nullopt when it is not loaded or
// lacks one of them, so no caller ever reaches an unbound entry point.
std::optional<SqliteApi> bound_sqlite_api();

// The database library unit. Returns true when the library and every entry
// point the game database uses were found.
bool ks_kzr_library_load();
void ks_kzr_library_free();
