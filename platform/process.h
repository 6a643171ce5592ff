// Processes: listing, ending, starting programs without a shell, and handing
// URLs to the desktop.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

struct ProcessEntry {
    int pid = 0;
    std::string file_name;   // file-name part of the executable ("quillon")
    std::string executable;  // full path of the executable, when it can be read
};

std::vector<ProcessEntry> list_processes();

int own_process_id();

// What tells a running process from every other, before or after a restart
// of the machine: the machine's boot and the moment the process started.
// Empty when no process has this id.
std::string process_identity(int pid);

// Ends the process at once, without giving it a chance to clean up.
bool terminate_process(int pid);

// Ends the calling process at once with exit code 0, running no clean-up.
[[noreturn]] void terminate_self();

struct SpawnOptions {
    // The child is sent SIGTERM when this program ends, however it ends (a
    // crash or SIGKILL included): for helpers such as tunnel processes, which
    // must not outlive the program that started them. The calling thread may
    // end before the child does.
    bool end_with_program = false;
};

// Starts `program` with `arguments` (argv[1..]) directly, never through a shell,
// and does not wait for it; the child is reaped in the background.
// Returns the child's process id, or nullopt when it could not be started.
std::optional<int> spawn_detached(const std::string& program, const std::vector<std::string>& arguments, SpawnOptions options = {});

// What became of a program that run_program started and waited for.
struct ProgramRun {
    enum class Outcome { not_started,
                         timed_out,
                         finished };
    Outcome outcome = Outcome::not_started;
    int exit_code = -1;  // when finished: the exit status, or 128 + the signal that ended it
    std::string output;  // what it wrote to its standard output before it ended or the time ran out
};

// Starts `program` with `arguments` directly, never through a shell (a name
// without '/' is looked for along the PATH), and waits at most `timeout_ms`
// for it to end. A program still running then is left to run and reaped in
// the background.
ProgramRun run_program(const std::string& program, const std::vector<std::string>& arguments, int timeout_ms);

// Opens a URL or document with the desktop's default handler.
bool open_with_desktop(const std::string& target);

}  // namespace platform
