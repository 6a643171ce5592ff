// The OpenVPN adapter's driver: the installer "driver/ksvpninstall" of the
// program folder adds or removes the adapter "kestrunvpn". Whether that
// worked is judged only by the OpenVPN module's init afterwards.
#pragma once

#include <chrono>
#include <string>
#include <vector>

inline constexpr const char* kAdapterName = "kestrunvpn";
inline constexpr std::chrono::milliseconds kInstallerWait{30000};

// The installer's path and its arguments for installing or removing.
std::string adapter_installer_path();
std::vector<std::string> install_arguments();
std::vector<std::string> remove_arguments();

// Starts the installer and waits for it to end, at most `wait`; false when it
// could not be started.
bool run_adapter_installer(const std::vector<std::string>& arguments, std::chrono::milliseconds wait = kInstallerWait);

bool install_adapter_driver();
bool remove_adapter_driver();
