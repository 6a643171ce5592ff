/*
 * Loads the OpenVPN client library once and binds its exports into a local copy. The copy is
 * published only when every name was found, so callers see either a complete set or nothing.
 */
#include "connection/ovpn_library.h"

#include "platform/library.h"

namespace {

OvpnLibrary g_bound;

// Never unloaded: a client thread may still be inside the library when the
// program ends.
platform::Library& library_file()
{
    static platform::Library& library = *new platform::Library("libkzr_ovpn_lib.so");
    return library;
}

template <class Function>
bool bind(const platform::Library& library, const char* name, Function*& slot)
{
    // False when the name is not found.
    slot = library.function<Function>(name);
    return slot != nullptr;
}

}  // namespace

const OvpnLibrary& bind_ovpn_library()
{
    // Once bound, later calls return at once; an incomplete binding leaves g_bound empty, and the
    // next call tries again.
    if (g_bound.bound())
        return g_bound;
    platform::Library& library = library_file();
    if (!library.load())
        return g_bound;
    OvpnLibrary found;
    const bool complete = bind(library, "ksfun2", found.ksfun2) && bind(library, "ksfun3", found.ksfun3)
        && bind(library, "ksfun5", found.ksfun5) && bind(library, "ksfun7", found.ksfun7) && bind(library, "ksfun9", found.ksfun9)
        && bind(library, "ksfun11", found.ksfun11) && bind(library, "ksfun12", found.ksfun12)
        && bind(library, "ksserverfun4", found.ksserverfun4) && bind(library, "ksfun1", found.ksfun1);
    if (complete)
        g_bound = found;
    return g_bound;
}

const OvpnLibrary& ovpn_library()
{
    return g_bound;
}
