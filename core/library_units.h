// The shared libraries the program binds at run time, each loaded by file name
// when its unit initialises. A library that is missing stays unbound, and every
// caller of one of its operations reports that operation as failed.
#pragma once

#include "platform/library.h"

platform::Library& kzr_system_library();
platform::Library& kzr_dialer_library();
platform::Library& kzr_portal_library();
platform::Library& dns_to_ip_library();
// kzr_netkit is loaded from the program folder only.
platform::Library& kzr_netkit_library();

// The unit that binds kzr_system and kzr_dialer.
void library_unit_init();
void library_unit_free();

// The server-list unit that binds kzr_portal.
void server_list_unit_init();
void server_list_unit_free();

// The login unit that binds the name resolver.
void login_unit_init();
void login_unit_free();

// The main window's unit, which binds kzr_portal (when not yet bound) and kzr_netkit.
void ui_main_unit_init();
void ui_main_unit_free();
