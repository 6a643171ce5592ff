// The dial mode the user picks in the dial-mode window, and the virtual
// adapter's driver that the OpenVPN mode needs, installed and removed by the
// program driver/ksvpninstall of the program folder.
#pragma once

#include <string>
#include <vector>

struct Tglobal_context;
struct Tmodule_ovpn;

enum class DialChoice { none,
                        automatic,
                        pptp,
                        l2tp,
                        openvpn };

// The choice the context holds: automatic when dialAuto is set; otherwise by
// `dial`, where the PPTP repair attempts 4 to 7 count as PPTP and the L2TP
// ones 8 to 11 as L2TP; any other value is no choice.
DialChoice stored_dial_choice(const Tglobal_context& context);

// Automatic sets dialAuto and dial 0 and keeps dialname, which the main window
// does not show then; a mode clears dialAuto and sets dial and its name
// ("模式一", "模式二", "模式三"). No choice stores nothing.
void store_dial_choice(Tglobal_context& context, DialChoice choice);

enum class DriverAction { install,
                          remove };

inline constexpr int kDriverInstallerTimeoutMs = 30000;

// How the installer is started: "<program folder>driver/ksvpninstall install
// <program folder>driver/kestrunvpn.inf kestrunvpn" or "… remove kestrunvpn".
// Root starts it directly; a user's client asks for the right through pkexec,
// the desktop's elevation prompt, which the package's polkit action allows
// for exactly that program.
struct DriverInstallerCommand {
    std::string program;
    std::vector<std::string> arguments;
};
DriverInstallerCommand driver_installer_command(DriverAction action, const std::string& program_folder, bool as_root);

// Starts the installer and waits at most `timeout_ms` for it; one still
// running then is left to finish on its own. Neither its exit status nor its
// output tells anything: only the OpenVPN module's init says afterwards
// whether the adapter is there. False when it could not be started.
bool run_driver_installer(DriverAction action, int timeout_ms = kDriverInstallerTimeoutMs);

// Runs the OpenVPN module's init again and keeps its answer as the module's
// status (0 when the module has no init); returns it.
int refresh_openvpn_status(Tglobal_context& context);
// What the OpenVPN module's init says now (0 when it has none), stored nowhere.
int openvpn_status(const Tmodule_ovpn& module);
