// The OpenVPN client library "libkzr_ovpn_lib.so", bound by name at the first
// init of the OpenVPN module and kept loaded for the rest of the run.
#pragma once

#include <cstdint>

struct OvpnLibrary {
    using LineHandler = void (*)(const char* line);

    int (*ksfun1)(int count, char** arguments, char** same_arguments) = nullptr;
    int (*ksfun2)(int last_index, char** lines) = nullptr;
    int (*ksfun3)(const char* user, const char* password) = nullptr;
    int (*ksfun5)() = nullptr;
    int (*ksfun7)(uint32_t* address) = nullptr;
    int (*ksfun9)(LineHandler handler) = nullptr;
    int (*ksfun11)() = nullptr;
    int (*ksfun12)(char* gateway) = nullptr;
    int (*ksserverfun4)(const char* adapter) = nullptr;

    bool bound() const { return ksfun1 != nullptr; }
};

// The bound library; loads and binds it on the first call that finds it.
// Every export the module calls must be there, or none counts as bound.
const OvpnLibrary& bind_ovpn_library();
// The library as bound so far (possibly nothing).
const OvpnLibrary& ovpn_library();
