/*
 * Translates between the context's dial fields and DialChoice, builds and runs the adapter
 * driver's installer command, and reads the OpenVPN module's status. stored_dial_choice and
 * store_dial_choice are inverses only for the three base modes: storing writes dial 1 to 3, while
 * reading also folds the repair values 4 to 11 back into PPTP or L2TP. run_driver_installer builds
 * its command with driver_installer_command, choosing pkexec unless the effective user is root.
 */
#include "connection/dial_choice.h"

#include "core/kzr_global_context.h"
#include "core/kzr_log.h"
#include "platform/process.h"
#include "platform/program_folder.h"

#include <unistd.h>

namespace {

constexpr const char* kAdapterName = "kestrunvpn";

struct ModeRow {
    DialChoice choice;
    int32_t dial;
    const char* name;
};

// store_dial_choice looks a choice up in this table; none has no row, so storing it changes
// nothing.
constexpr ModeRow kModes[] = {
    {DialChoice::pptp, 1, "模式一"},
    {DialChoice::l2tp, 2, "模式二"},
    {DialChoice::openvpn, 3, "模式三"},
};

}  // namespace

DialChoice stored_dial_choice(const Tglobal_context& context)
{
    if (context.dialAuto)
        return DialChoice::automatic;
    const int32_t dial = context.dial;
    // For example, dial 6 is a PPTP repair attempt, so the choice reads as PPTP.
    if (dial == 1 || (dial >= 4 && dial <= 7))
        return DialChoice::pptp;
    if (dial == 2 || (dial >= 8 && dial <= 11))
        return DialChoice::l2tp;
    if (dial == 3)
        return DialChoice::openvpn;
    return DialChoice::none;
}

void store_dial_choice(Tglobal_context& context, DialChoice choice)
{
    if (choice == DialChoice::automatic) {
        context.dialAuto = true;
        context.dial = 0;
        return;
    }
    for (const ModeRow& mode : kModes) {
        if (mode.choice == choice) {
            context.dialAuto = false;
            context.dial = mode.dial;
            context.dialname = mode.name;
        }
    }
}

DriverInstallerCommand driver_installer_command(DriverAction action, const std::string& program_folder, bool as_root)
{
    const std::string installer = program_folder + "driver/ksvpninstall";
    std::vector<std::string> arguments;
    if (action == DriverAction::install)
        arguments = {"install", program_folder + "driver/kestrunvpn.inf", kAdapterName};
    else
        arguments = {"remove", kAdapterName};
    if (as_root)
        return {installer, arguments};
    // Without root, pkexec becomes the program and the installer its first argument: "pkexec
    // <folder>driver/ksvpninstall remove kestrunvpn".
    arguments.insert(arguments.begin(), installer);
    return {"pkexec", arguments};
}

bool run_driver_installer(DriverAction action, int timeout_ms)
{
    const DriverInstallerCommand command = driver_installer_command(action, platform::program_folder(), geteuid() == 0);
    const platform::ProgramRun run = platform::run_program(command.program, command.arguments, timeout_ms);
    if (run.outcome == platform::ProgramRun::Outcome::not_started) {
        log("quillon.ui_dial", "the driver installer could not be started: " + command.program);
        return false;
    }
    // A timeout still counts as started and returns true; only the OpenVPN module's init later
    // shows whether the adapter exists.
    if (run.outcome == platform::ProgramRun::Outcome::timed_out)
        log("quillon.ui_dial", "the driver installer is still running; going on without it");
    return true;
}

int openvpn_status(const Tmodule_ovpn& module)
{
    return module.init ? module.init() : 0;
}

int refresh_openvpn_status(Tglobal_context& context)
{
    Tmodule_ovpn& module = context.modules.ovpn;
    // The answer overwrites the module's handle, so later readers of handle see this status.
    module.handle = openvpn_status(module);
    return module.handle;
}
