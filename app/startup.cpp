#include "app/startup.h"

#include "app/kzr_modules.h"
#include "connection/route_queue.h"
#include "core/kzr_global_context.h"
#include "core/kzr_log.h"
#include "core/process_end.h"
#include "core/settings_files.h"
#include "platform/instance_lock.h"
#include "platform/private_folder.h"
#include "platform/process.h"
#include "platform/program_folder.h"
#include "routes/route_journal.h"
#include "servers/line_detection.h"
#include "servers/line_query.h"
#include "servers/server_list.h"
#include "service/login_requests.h"
#include "service/server_hosts.h"

#include <exception>

namespace {

struct WindowStep {
    AppWindow window;
    const char* splash_text;  // nullptr: the window has no text of its own
};

constexpr WindowStep kWindowSteps[] = {
    {AppWindow::main, "Initializing gui main ..."},
    {AppWindow::game_custom, "Initializing gamedefine main ..."},
    {AppWindow::game, "Initializing gui main ..."},
    {AppWindow::login, "Initializing gui login ..."},
    {AppWindow::dial, "Initializing gui dial ..."},
    {AppWindow::local_net, "Initializing gui net ..."},
    {AppWindow::server, "Initializing gui server ..."},
    {AppWindow::about, "Initializing gui about ..."},
    {AppWindow::settings, nullptr},
};

// A running copy was found: the user decides whether it ends or this one does.
bool settle_running_copy(StartupView& view, const ProgramIdentity& identity)
{
    if (!platform::InstanceLock::is_held(identity.lock_name))
        return true;
    if (!view.ask_yes_no(kPromptCaption, kAlreadyRunningText))
        return false;
    const int own_pid = platform::own_process_id();
    for (const std::string& executable : identity.executables)
        kill_process_by_name(executable, own_pid);
    return true;
}

void create_windows(StartupView& view)
{
    for (const WindowStep& step : kWindowSteps) {
        if (step.splash_text)
            view.show_progress(step.splash_text);
        view.create_window(step.window);
    }
}

void run_guarded(const std::function<void()>& hook, const char* label, const char* prefix)
{
    if (!hook)
        return;
    try {
        hook();
    } catch (const std::exception& error) {
        log(label, std::string(prefix) + error.what());
    }
}

void first_service_requests(StartupView& view, const StartupHooks& hooks)
{
    view.show_progress("Initializing network server data ...");
    if (hooks.find_local_ip)
        hooks.find_local_ip();
    if (hooks.find_lan_ip)
        hooks.find_lan_ip();
    run_guarded(hooks.init_net_and_server, "quillon", "init_net, init_server err = ");
    view.show_progress("Initializing game data ...");
    run_guarded([] { icp_thread().start(); }, "marsel", "thread.Start err = ");
}

// Everything this run changed in the routing table put back, on the route thread.
void undo_program_routes()
{
    program_route_queue().run([] { route_journal().undoAll(); });
}

}  // namespace

int run_program(StartupView& view, const ProgramIdentity& identity, const StartupHooks& hooks)
{
    load_version_ini();
    if (!settle_running_copy(view, identity))
        return 0;
    platform::InstanceLock instance;
    instance.acquire(identity.lock_name);
    // Only the copy holding the lock may undo what a crashed run left behind,
    // and before anything else touches routes. Every way out puts back what
    // this run changes. The tunnel processes of a crashed run end with it;
    // its helpers' private folders stay until this start removes them.
    // Routes change on the route thread only; the start and the end wait
    // for their own route work there, which no connection worker holds up.
    program_route_queue().run([] { route_journal().recover(); });
    platform::remove_stale_private_folders();
    set_before_program_end(undo_program_routes);

    view.show_splash();
    view.show_progress("Initializing module update.dll ...");
    platform::spawn_detached(platform::program_path(identity.updater), {});

    if (kzr_modules_init(view) != 1) {
        view.inform(kPromptCaption, kMissingFilesText);
        view.free_splash();
        undo_program_routes();
        return 0;
    }
    view.set_application_title(kApplicationTitle);
    create_windows(view);
    first_service_requests(view, hooks);
    view.free_splash();
    view.run_message_loop();

    undo_program_routes();
    kzr_modules_free();
    instance.release();
    return 0;
}

StartupHooks program_startup_hooks()
{
    StartupHooks hooks;
    hooks.find_local_ip = [] {
        std::string address;
        find_local_ip(kLoginUrlFile, g_context->loginServer, address);
        g_context->localIp = address;
    };
    hooks.find_lan_ip = [] { g_context->lanIp = get_lan_ip(); };
    hooks.init_net_and_server = [] {
        init_net();
        init_server();
    };
    return hooks;
}
