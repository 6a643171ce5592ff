// Processes: listing, ending, starting programs without a shell, and handing
// URLs to the desktop.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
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

// Ends every process of the process group `group` at once.
bool terminate_process_group(int group);

// The process group of `pid`; -1 when no process has this id.
int process_group_of(int pid);

// Ends the calling process at once with exit code 0, running no clean-up.
[[noreturn]] void terminate_self();

// Records a tunnel process once it runs: its id and the token in its
// environment, which proves later that a process is this very one.
using SpawnRecord = std::function<void(int pid, const std::string& token)>;

struct SpawnOptions {
    // The child is sent SIGTERM when this program ends, however it ends (a
    // crash or SIGKILL included): for helpers such as tunnel processes, which
    // must not outlive the program that started them. The calling thread may
    // end before the child does.
    bool end_with_program = false;
    // The child leads a process group of its own, which then holds whatever it
    // starts itself (pppd's pseudo-terminal program, for one).
    bool own_process_group = false;
    // The child's standard input reads /dev/null rather than this program's.
    bool null_input = false;
    // Descriptors handed to the child: {this program's descriptor, the number
    // it has in the child}. The others the child gets are only those without
    // close-on-exec, standard input, output and error among them.
    std::vector<std::pair<int, int>> descriptors = {};
    // Set: the child carries a random token in its environment
    // (QUILLON_TUNNEL_TOKEN), and this is called with its id and the token
    // once it runs, before the spawn returns.
    SpawnRecord record = {};
};

// Starts `program` with `arguments` (argv[1..]) directly, never through a shell
// (`program` is a path), and does not wait for it: the caller reaps it.
// Returns the child's process id, or nullopt when it could not be started.
std::optional<int> spawn_process(const std::string& program, const std::vector<std::string>& arguments, const SpawnOptions& options);

// As spawn_process, and the child is reaped in the background.
std::optional<int> spawn_detached(const std::string& program, const std::vector<std::string>& arguments, const SpawnOptions& options = {});

// The name of the environment entry that carries a tunnel process's token.
inline constexpr const char* kTunnelTokenVariable = "QUILLON_TUNNEL_TOKEN";

// Whether the process `pid` carries `token` in its environment: readable
// only for processes of the same user (or by root), and a token is drawn at
// random for each process, so no other process can be made to carry it.
bool process_carries_token(int pid, const std::string& token);

// The record of the program hosting this code, for its tunnel processes: the
// program's route journal. Every copy of this layer (the program's own and
// each shared library's) reaches the same one, because it is found by name
// among the program's exports (kTunnelRecorderSymbol); empty when the program
// exports none.
SpawnRecord tunnel_process_record();

// The C function the program exports for tunnel_process_record:
// void quillon_record_tunnel_process(int pid, const char* token).
inline constexpr const char* kTunnelRecorderSymbol = "quillon_record_tunnel_process";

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
