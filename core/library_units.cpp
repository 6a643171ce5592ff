/*
 * Each library is a function-local static built on first use, so every unit naming kzr_portal
 * reaches the same object. Each unit's init loads its libraries, and its free unloads them.
 */
#include "core/library_units.h"

platform::Library& kzr_system_library()
{
    // The static is built once on the first call, with thread-safe initialisation, and lives until
    // the program exits; unload() leaves the object in place.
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
