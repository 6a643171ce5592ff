/*
 * Ends processes by name using the platform process list. The program's own end runs the
 * registered routine, ends the other copies, then terminates itself.
 */
#include "core/process_end.h"

#include "platform/process.h"

#include <strings.h>

#include <atomic>

namespace {

// Atomic, so the routine may be set on one thread and read on another.
std::atomic<void (*)()> g_before_program_end{nullptr};

bool same_name(const std::string& a, const std::string& b)
{
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

}  // namespace

bool kill_process_by_name(const std::string& name, int own_pid)
{
    bool result = false;
    for (const platform::ProcessEntry& process : platform::list_processes()) {
        // Skipping own_pid keeps the caller alive; end_every_process_named ends itself separately
        // afterwards.
        if (process.pid == own_pid)
            continue;
        if (same_name(process.file_name, name) || same_name(process.executable, name))
            result = platform::terminate_process(process.pid);
    }
    return result;
}

void set_before_program_end(void (*work)())
{
    g_before_program_end = work;
}

void end_every_process_named(const std::string& name)
{
    if (auto* work = g_before_program_end.load())
        work();
    kill_process_by_name(name, platform::own_process_id());
    platform::terminate_self();
}
