#include "games/game_program_pick.h"

#include "platform/process.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <tuple>

namespace fs = std::filesystem;

namespace {

// The kernel runs a file with any execute bit set, for root as for the owner.
bool is_executable_file(const fs::path& path)
{
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error || !fs::is_regular_file(status))
        return false;
    constexpr fs::perms kAnyExecute = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    return (status.permissions() & kAnyExecute) != fs::perms::none;
}

// A process runs a file that can be chosen: not one deleted or replaced since
// it started, nor an anonymous memory file ("/memfd:…").
bool runs_a_program_file(const platform::ProcessEntry& process)
{
    return !process.executable.empty() && resolve_program_file(process.executable).path == process.executable;
}

}  // namespace

std::vector<RunningProgram> running_programs()
{
    const int own = platform::own_process_id();
    std::vector<RunningProgram> programs;
    for (const platform::ProcessEntry& process : platform::list_processes()) {
        if (process.pid == own || !runs_a_program_file(process))
            continue;
        programs.push_back({process.pid, process.file_name, process.executable});
    }
    std::sort(programs.begin(), programs.end(), [](const RunningProgram& a, const RunningProgram& b) {
        return std::tie(a.name, a.pid) < std::tie(b.name, b.pid);
    });
    return programs;
}

ProgramFile resolve_program_file(std::string_view path)
{
    if (path.empty() || path.front() != '/')
        return {ProgramFileCheck::not_absolute, {}};
    std::error_code error;
    const fs::path resolved = fs::canonical(fs::path(path), error);
    if (error)
        return {ProgramFileCheck::missing, {}};
    if (!is_executable_file(resolved))
        return {ProgramFileCheck::not_executable, {}};
    return {ProgramFileCheck::usable, resolved.string()};
}
