/*
 * Starts the program folder's adapter installer with install or remove arguments, then polls the
 * process list until the child is gone or the wait runs out.
 */
#include "connection/driver_installer.h"

#include "platform/process.h"
#include "platform/program_folder.h"

#include <algorithm>
#include <thread>

namespace {

constexpr std::chrono::milliseconds kPollInterval{100};

bool process_exists(int pid)
{
    const auto processes = platform::list_processes();
    return std::any_of(processes.begin(), processes.end(),
                       [pid](const platform::ProcessEntry& entry) { return entry.pid == pid; });
}

}  // namespace

std::string adapter_installer_path()
{
    return platform::program_path("driver/ksvpninstall");
}

std::vector<std::string> install_arguments()
{
    return {"install", platform::program_path("driver/kestrunvpn.inf"), kAdapterName};
}

std::vector<std::string> remove_arguments()
{
    return {"remove", kAdapterName};
}

bool run_adapter_installer(const std::vector<std::string>& arguments, std::chrono::milliseconds wait)
{
    // A failed start is the only false result; an installer that outlasts `wait` is left running
    // and still counts as true.
    const auto pid = platform::spawn_detached(adapter_installer_path(), arguments);
    if (!pid)
        return false;
    // The child is reaped as soon as it ends, so it leaves the process list then.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // Checked every 100 ms, with `wait` bounding the whole poll: 30000 ms allows at most about 300
    // looks.
    while (process_exists(*pid) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(kPollInterval);
    return true;
}

bool install_adapter_driver()
{
    return run_adapter_installer(install_arguments());
}

bool remove_adapter_driver()
{
    return run_adapter_installer(remove_arguments());
}
