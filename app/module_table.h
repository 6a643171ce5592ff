// The module table: one function table per internal module, filled at start-up.
// Callers reach a module only through its entry.
#pragma once

#include <cstdint>

// The four members every entry begins with.
struct Tmodule_common {
    int32_t handle = 0;         // what init returned; 1 = ready
    int (*version)() = nullptr;  // returns 1
    int (*init)() = nullptr;     // returns the new handle
    void (*free)() = nullptr;
};

struct Tmodule_pptp : Tmodule_common {};
struct Tmodule_l2tp : Tmodule_common {};
struct Tmodule_ovpn : Tmodule_common {};
struct Tmodule_speed : Tmodule_common {};
struct Tmodule_route : Tmodule_common {};
struct Tmodule_traffic : Tmodule_common {};

// The line-query module is the only one bound from an outside library.
struct Tmodule_icp : Tmodule_common {
    int (*query)() = nullptr;
};

struct Tmodule_core : Tmodule_common {};

struct Tmodules {
    Tmodule_pptp pptp;
    Tmodule_l2tp l2tp;
    Tmodule_ovpn ovpn;
    Tmodule_speed speed;
    Tmodule_route route;
    Tmodule_traffic traffic;
    Tmodule_icp icp;
    Tmodule_core core;
};

// The common members most modules share: version 1, init ready, free nothing.
int module_version();
int module_init_ready();
void module_free_nothing();

// Sets the common members of `entry`, with the module's own init.
void fill_common_members(Tmodule_common& entry, int (*init)());
