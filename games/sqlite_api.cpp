/*
 * Loads the SQLCipher library through a function-local static and binds its entry points by name
 * into a SqliteApi.
 */
#include "games/sqlite_api.h"

#include "platform/library.h"

namespace {

platform::Library& sqlite_library()
{
    // Built on first use and shared by loading, binding and unloading.
    static platform::Library library("libsqlcipher.so.0");
    return library;
}

template <class Function>
bool bind(Function*& target, const char* name)
{
    target = sqlite_library().function<Function>(name);
    return target != nullptr;
}

}  // namespace

std::optional<SqliteApi> bound_sqlite_api()
{
    if (!sqlite_library().is_loaded())
        return std::nullopt;
    SqliteApi api{};
    // The && chain stops at the first name not found, and the partly filled table is dropped.
    const bool complete = bind(api.open_v2, "sqlite3_open_v2") && bind(api.close, "sqlite3_close")
        && bind(api.key, "sqlite3_key") && bind(api.exec, "sqlite3_exec") && bind(api.prepare_v2, "sqlite3_prepare_v2")
        && bind(api.bind_text, "sqlite3_bind_text") && bind(api.bind_int64, "sqlite3_bind_int64")
        && bind(api.step, "sqlite3_step") && bind(api.column_count, "sqlite3_column_count")
        && bind(api.column_text, "sqlite3_column_text") && bind(api.column_bytes, "sqlite3_column_bytes")
        && bind(api.finalize, "sqlite3_finalize") && bind(api.errmsg, "sqlite3_errmsg")
        && bind(api.free, "sqlite3_free") && bind(api.busy_timeout, "sqlite3_busy_timeout");
    if (!complete)
        return std::nullopt;
    return api;
}

bool ks_kzr_library_load()
{
    // The library is loaded first because bound_sqlite_api() gives nullopt for an unloaded
    // library; a load that lacks an entry point still fails.
    return sqlite_library().load() && bound_sqlite_api().has_value();
}

void ks_kzr_library_free()
{
    sqlite_library().unload();
}
