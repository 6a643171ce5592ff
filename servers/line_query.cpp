/*
 * Loads the query library on demand, binds its four exports into a module entry, and runs the
 * library's query once on a one-pass thread. Binding and unloading share one function-local
 * library object, and unloading clears the entry before it releases the library.
 */
#include "servers/line_query.h"

#include "core/kzr_global_context.h"
#include "core/kzr_log.h"
#include "platform/library.h"

#include <exception>

namespace {

platform::Library& icp_library()
{
    static platform::Library library("libkzr_icp.so");
    return library;
}

void run_query()
{
    try {
        const Tmodule_icp& icp = g_context->modules.icp;
        // Only a handle of exactly 1 runs the query; any other value returns without logging.
        if (icp.handle != 1)
            return;
        log("icp start:", "query");
        icp.query();
    } catch (const std::exception& error) {
        log("kzr_thread", std::string("TIcpThread err=") + error.what());
    }
}

}  // namespace

bool bind_icp_module(Tmodule_icp& entry)
{
    platform::Library& library = icp_library();
    if (!library.load())
        return false;
    entry.version = library.function<int()>("ks_kzr_icp_version");
    entry.init = library.function<int()>("ks_kzr_icp_init");
    entry.free = library.function<void()>("ks_kzr_icp_free");
    entry.query = library.function<int()>("ks_kzr_icp_query");
    if (entry.version && entry.init && entry.free && entry.query)
        return true;
    // Clears every function already bound and unloads the library, so a partly bound entry never
    // stays behind.
    unload_icp_module(entry);
    return false;
}

void unload_icp_module(Tmodule_icp& entry)
{
    entry = Tmodule_icp{};
    icp_library().unload();
}

TIcpThread& icp_thread()
{
    static TIcpThread thread(run_query);
    return thread;
}
