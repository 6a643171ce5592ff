/*
 * Loads the JSON reader and zlib with dlopen when this shared object is loaded, binds the needed
 * functions into g_json and g_zlib, and unloads them when the object unloads. portal_json and
 * portal_zlib return a table only when its binding finished, so callers test for null instead of
 * calling through unbound pointers.
 */
#include "portal_libraries.h"

#include <dlfcn.h>

#include <cstdio>

namespace {

// These codes appear only in the printed failure line.
constexpr int kLoadFailed = 116;
constexpr int kMissingFunction = 117;

struct Binding {
    const char* file;
    const char* label;  // the name the diagnostics use
    void* handle = nullptr;
    // Set only when every function was bound, so a partly bound table is never handed out.
    bool ready = false;
};

Binding g_json_binding{"libjson-c.so.5", "kzr_json.dll"};
Binding g_zlib_binding{"libz.so.1", "zlib1.dll"};
PortalJson g_json{};
PortalZlib g_zlib{};

template <class Function>
bool bind(void* handle, const char* name, Function*& slot)
{
    slot = reinterpret_cast<Function*>(dlsym(handle, name));
    return slot != nullptr;
}

// Loads `binding`'s library unless it is loaded already, and binds its
// functions through `bind_all`. Reports the outcome on the standard output.
template <class BindAll>
void attach(Binding& binding, BindAll bind_all)
{
    // RTLD_NOLOAD takes an already loaded copy and its handle first; only otherwise is the library
    // loaded with local symbols.
    binding.handle = dlopen(binding.file, RTLD_NOW | RTLD_NOLOAD);
    if (!binding.handle)
        binding.handle = dlopen(binding.file, RTLD_NOW | RTLD_LOCAL);
    int result = 0;
    if (!binding.handle)
        result = kLoadFailed;
    else if (!bind_all(binding.handle))
        result = kMissingFunction;
    if (result != 0) {
        std::printf("Failed：Load %s\nret = %d\n", binding.label, result);
        return;
    }
    binding.ready = true;
    std::printf("Success: Load %s\n", binding.label);
}

bool bind_json(void* handle)
{
    // The chain stops at the first missing symbol and the binding fails.
    return bind(handle, "json_tokener_parse", g_json.tokener_parse) && bind(handle, "json_object_object_get", g_json.object_get)
        && bind(handle, "json_object_get_string", g_json.get_string) && bind(handle, "json_object_get_int", g_json.get_int)
        && bind(handle, "json_object_array_length", g_json.array_length)
        && bind(handle, "json_object_get_array", g_json.get_array) && bind(handle, "json_object_get_double", g_json.get_double)
        && bind(handle, "json_object_get_boolean", g_json.get_boolean)
        && bind(handle, "json_object_array_get_idx", g_json.array_get_idx) && bind(handle, "json_object_put", g_json.put);
}

bool bind_zlib(void* handle)
{
    return bind(handle, "compress", g_zlib.compress) && bind(handle, "uncompress", g_zlib.uncompress);
}

void detach(Binding& binding)
{
    if (binding.handle)
        dlclose(binding.handle);
    // Clears the handle and the ready flag but keeps the file names, so the bindings can be
    // attached again.
    binding = Binding{binding.file, binding.label};
}

// Attaching never fails: a library that is missing leaves its requests failing.
__attribute__((constructor)) void portal_attach()
{
    attach(g_json_binding, bind_json);
    attach(g_zlib_binding, bind_zlib);
}

__attribute__((destructor)) void portal_detach()
{
    detach(g_json_binding);
    detach(g_zlib_binding);
}

}  // namespace

const PortalJson* portal_json()
{
    return g_json_binding.ready ? &g_json : nullptr;
}

const PortalZlib* portal_zlib()
{
    return g_zlib_binding.ready ? &g_zlib : nullptr;
}
