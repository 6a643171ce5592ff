/*
 * Gives each shared library one static Library object, built on first use, so every unit that
 * loads or unloads a name works on the same instance, and groups the loads into init and free
 * functions per unit. The portal library is loaded by both the server-list and UI units; only the
 * netkit library is searched for in the program folder alone.
 */
#include "app/library_units.h"

#include "games/sqlite_api.h"

platform::Library& kzr_system_library()
{
    static platform::Library library("libkzr_system.so");
    return library;
}

platform::Library& kzr_dialer_library()
{
    static platform::Library library("libkzr_dialer.so");
    return library;
}

platform::Library& kzr_portal_library()
{
    static platform::Library library("libkzr_portal.so");
    return library;
}

platform::Library& sqlite_library()
{
    static platform::Library library("libsqlcipher.so.0");
    return library;
}

platform::Library& dns_to_ip_library()
{
    static platform::Library library("libdns_to_ip.so");
    return library;
}

platform::Library& kzr_netkit_library()
{
    static platform::Library library("libkzr_netkit.so", platform::Library::Search::program_folder_only);
    return library;
}

void library_unit_init()
{
    kzr_system_library().load();
    kzr_dialer_library().load();
}

void library_unit_free()
{
    kzr_system_library().unload();
    kzr_dialer_library().unload();
}

void server_list_unit_init()
{
    kzr_portal_library().load();
}

void server_list_unit_free()
{
    kzr_portal_library().unload();
}

bool ks_kzr_library_load()
{
    // Fails when the library does not load; because && stops early, the bound API is checked only
    // after a successful load.
    return sqlite_library().load() && bound_sqlite_api().has_value();
}

void ks_kzr_library_free()
{
    sqlite_library().unload();
}

void login_unit_init()
{
    dns_to_ip_library().load();
}

void login_unit_free()
{
    dns_to_ip_library().unload();
}

void ui_main_unit_init()
{
    kzr_portal_library().load();
    kzr_netkit_library().load();
}

void ui_main_unit_free()
{
    kzr_portal_library().unload();
    kzr_netkit_library().unload();
}
