/*
 * Fills the module table in g_context at start-up, one module after another, with each step's text
 * sent to the splash and the log, and releases the line-query module at the end. Each entry gets
 * its function pointers first, then its init result as its handle. The route module's init runs on
 * the route queue instead. g_context must exist before kzr_modules_init runs.
 */
#include "app/kzr_modules.h"

#include "connection/dial_modules.h"
#include "connection/ovpn_module.h"
#include "connection/route_queue.h"
#include "core/kzr_global_context.h"
#include "core/kzr_log.h"
#include "platform/program_folder.h"
#include "routes/route_module.h"
#include "servers/line_query.h"
#include "servers/speed_module.h"
#include "service/core_module.h"

#include <cstdio>

namespace {

void step(StartupProgress& progress, const std::string& text)
{
    progress.show_progress(text);
    log("kzr_modules_init", text);
}

template <class Entry>
void fill_and_init(StartupProgress& progress, const char* text, Entry& entry, void (*fill)(Entry&))
{
    step(progress, text);
    fill(entry);
    // init's return becomes the handle; for the line-query entry, kzr_modules_free later calls
    // free only when it is 1.
    entry.handle = entry.init();
}

// The route module's start changes routes (the DNS host routes, the raised
// default-route metrics): it runs on the route thread, and the start-up
// waits for it.
void fill_and_init_route_module(StartupProgress& progress, Tmodule_route& entry)
{
    step(progress, "Initializing module route.dll ...");
    fill_route_module(entry);
    int handle = 0;
    // The lambda writes the local handle by reference, and the copy into entry.handle right after
    // relies on run having waited for it.
    program_route_queue().run([&entry, &handle] { handle = entry.init(); });
    entry.handle = handle;
}

}  // namespace

int kzr_modules_init(StartupProgress& progress)
{
    Tmodules& modules = g_context->modules;
    step(progress, "Initializing global config ...");
    // Deletes any leftover quillonLog.ini in the user state folder; a missing file is ignored.
    std::remove(platform::user_file_path(platform::UserFileKind::state, "quillonLog.ini").c_str());

    fill_and_init(progress, "Initializing module core.dll ...", modules.core, fill_core_module);
    fill_and_init(progress, "Initializing module pptp.dll ...", modules.pptp, fill_pptp_module);
    fill_and_init(progress, "Initializing module l2tp.dll ...", modules.l2tp, fill_l2tp_module);
    fill_and_init(progress, "Initializing module ovpn.dll ...", modules.ovpn, fill_ovpn_module);
    fill_and_init_route_module(progress, modules.route);
    fill_and_init(progress, "Initializing module speed.dll ...", modules.speed, fill_speed_module);
    fill_and_init(progress, "Initializing module traffic.dll ...", modules.traffic, fill_traffic_module);

    step(progress, "Initializing module icp.dll ...");
    // A failed bind ends start-up with 0 before the line-query init runs; the modules filled so
    // far keep their handles.
    if (!bind_icp_module(modules.icp))
        return 0;
    modules.icp.handle = modules.icp.init();
    // The heart step only shows its text; no entry is filled for it.
    step(progress, "Initializing module heart.dll ...");
    return 1;
}

void kzr_modules_free()
{
    Tmodule_icp& icp = g_context->modules.icp;
    // The query may still run on its thread; the library stays until it returns.
    icp_thread().wait();
    // free runs only for an entry whose init reported ready; the library is unloaded either way.
    if (icp.handle == 1)
        icp.free();
    unload_icp_module(icp);
    log("kzr_icp_load_library", "free");
}
