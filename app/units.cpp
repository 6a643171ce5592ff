#include "app/units.h"

#include "core/kzr_global_context.h"
#include "core/kzr_log.h"
#include "core/library_units.h"
#include "games/game_database.h"
#include "games/sqlite_api.h"
#include "games/ul_game_thread.h"
#include "servers/line_query.h"
#include "service/proto_http.h"

#include <QThreadPool>

#include <curl/curl.h>

namespace {

// The shared request object; the HTTP library is set up before any thread uses it.
void request_object_unit_init()
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const bool created = proto_http_new(g_proto_http_obj_login);
    log("initialization", created ? "proto_http_new(g_proto_http_obj_login) = true" : "proto_http_new(g_proto_http_obj_login) = false");
}

void request_object_unit_free()
{
    log("finalization", "proto_http_free(g_proto_http_obj_login)");
    proto_http_free(g_proto_http_obj_login);
    // The pool's threads made requests and hold the TLS library's per-thread
    // state: they end before its clean-up, or both would free that state.
    QThreadPool::globalInstance()->waitForDone();
    curl_global_cleanup();
}

void kzr_sqlite3_unit_init()
{
    const bool loaded = ks_kzr_library_load();
    log("initialization", loaded ? "kzr_sqlite3.ks_kzr_library_load = true" : "kzr_sqlite3.ks_kzr_library_load = false");
}

void kzr_sqlite3_unit_free()
{
    log("finalization", "kzr_sqlite3.ks_kzr_library_free = false");
    ks_kzr_library_free();
}

// Worker threads exist from here on and run only once started.
void kzr_thread_unit_init()
{
    icp_thread();
    ul_game_thread();
}

void kzr_thread_unit_free()
{
    icp_thread().wait();
    ul_game_thread().wait();
}

struct Unit {
    void (*init)();
    void (*free)();
};

constexpr Unit kUnits[] = {
    {request_object_unit_init, request_object_unit_free},
    {kzr_global_context_init, kzr_global_context_free},
    {library_unit_init, library_unit_free},
    {server_list_unit_init, server_list_unit_free},
    {kzr_sqlite3_unit_init, kzr_sqlite3_unit_free},
    {game_database_unit_init, game_database_unit_free},
    {login_unit_init, login_unit_free},
    {ui_main_unit_init, ui_main_unit_free},
    {kzr_thread_unit_init, kzr_thread_unit_free},
};

}  // namespace

void units_init()
{
    for (const Unit& unit : kUnits)
        unit.init();
}

void units_free()
{
    for (auto unit = std::rbegin(kUnits); unit != std::rend(kUnits); ++unit)
        unit->free();
}
