#include "platform/process.h"

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <thread>

extern char** environ;

namespace platform {
namespace {

constexpr std::string_view kDeletedSuffix = " (deleted)";

std::string executable_of(int pid)
{
    char path[PATH_MAX];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t length = readlink(link.c_str(), path, sizeof path - 1);
    if (length <= 0)
        return {};
    std::string executable(path, static_cast<size_t>(length));
    // A program replaced on disk while it runs still counts under its name.
    if (executable.ends_with(kDeletedSuffix))
        executable.resize(executable.size() - kDeletedSuffix.size());
    return executable;
}

// The kernel's short name, for processes whose executable link cannot be read.
std::string command_name_of(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

}  // namespace

std::vector<ProcessEntry> list_processes()
{
    std::vector<ProcessEntry> processes;
    DIR* proc = opendir("/proc");
    if (!proc)
        return processes;
    while (const dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (*end != '\0' || pid <= 0)
            continue;
        ProcessEntry process;
        process.pid = static_cast<int>(pid);
        process.executable = executable_of(process.pid);
        process.file_name = process.executable.empty() ? command_name_of(process.pid)
                                                       : process.executable.substr(process.executable.rfind('/') + 1);
        if (!process.file_name.empty())
            processes.push_back(std::move(process));
    }
    closedir(proc);
    return processes;
}

int own_process_id()
{
    return static_cast<int>(getpid());
}

bool terminate_process(int pid)
{
    return pid > 0 && kill(pid, SIGKILL) == 0;
}

void terminate_self()
{
    std::_Exit(0);
}

std::optional<int> spawn_detached(const std::string& program, const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t child = 0;
    if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return std::nullopt;
    std::thread([child] { waitpid(child, nullptr, 0); }).detach();
    return static_cast<int>(child);
}

bool open_with_desktop(const std::string& target)
{
    // A leading '-' would be read as an option of the handler.
    if (target.empty() || target.front() == '-')
        return false;
    return spawn_detached("/usr/bin/xdg-open", {target}).has_value();
}

}  // namespace platform
