#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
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

// Starts a child that the kernel sends SIGTERM when the starting thread ends.
// Between fork and exec the child calls only async-signal-safe functions.
std::optional<int> fork_ending_with_parent(const char* program, char* const argv[])
{
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return std::nullopt;
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The parent may have ended before the signal was asked for.
        if (getppid() != parent)
            _exit(127);
        execv(program, argv);
        const int error = errno;
        [[maybe_unused]] const ssize_t written = write(report[1], &error, sizeof error);
        _exit(127);
    }
    close(report[1]);
    int exec_error = 0;
    ssize_t got = -1;
    if (child > 0)
        while ((got = read(report[0], &exec_error, sizeof exec_error)) < 0 && errno == EINTR) {}
    close(report[0]);
    if (child < 0)
        return std::nullopt;
    // Bytes on the pipe mean exec failed; a closed pipe means it succeeded.
    if (got > 0) {
        waitpid(child, nullptr, 0);
        return std::nullopt;
    }
    return static_cast<int>(child);
}

// The kernel sends the parent-death signal when the thread that started the
// child ends, not only when the process does; so children that must end with
// the program are all started by this one thread, which lives as long as the
// program.
class LifelongStarter {
public:
    static LifelongStarter& instance()
    {
        // Never destroyed: its thread must outlive every other.
        static auto* starter = new LifelongStarter;
        return *starter;
    }

    std::optional<int> run(std::function<std::optional<int>()> start)
    {
        Job job{std::move(start), std::nullopt, false};
        std::unique_lock lock(m_mutex);
        m_jobs.push_back(&job);
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return job.done; });
        return job.result;
    }

private:
    struct Job {
        std::function<std::optional<int>()> start;
        std::optional<int> result;
        bool done = false;
    };

    LifelongStarter()
    {
        std::thread([this] { serve(); }).detach();
    }

    [[noreturn]] void serve()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [&] { return !m_jobs.empty(); });
            Job* job = m_jobs.front();
            m_jobs.pop_front();
            lock.unlock();
            std::optional<int> result = job->start();
            lock.lock();
            job->result = result;
            job->done = true;
            m_changed.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Job*> m_jobs;
};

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

std::string process_identity(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return {};
    // The fields after the command name, which may hold blanks and
    // parentheses itself; the start time is the twentieth of them.
    const size_t name_end = line.rfind(')');
    if (name_end == std::string::npos)
        return {};
    std::istringstream fields(line.substr(name_end + 1));
    std::string start_time;
    for (int field = 0; field < 20 && fields >> start_time; ++field) {}
    std::ifstream boot("/proc/sys/kernel/random/boot_id");
    std::string boot_id;
    std::getline(boot, boot_id);
    if (!fields || start_time.empty() || boot_id.empty())
        return {};
    return boot_id + "/" + start_time;
}

bool terminate_process(int pid)
{
    return pid > 0 && kill(pid, SIGKILL) == 0;
}

void terminate_self()
{
    std::_Exit(0);
}

std::optional<int> spawn_detached(const std::string& program, const std::vector<std::string>& arguments, SpawnOptions options)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    std::optional<int> child;
    if (options.end_with_program) {
        child = LifelongStarter::instance().run([&] { return fork_ending_with_parent(program.c_str(), argv.data()); });
    } else {
        pid_t started = 0;
        if (posix_spawn(&started, program.c_str(), nullptr, nullptr, argv.data(), environ) == 0)
            child = static_cast<int>(started);
    }
    if (child)
        std::thread([pid = *child] { waitpid(pid, nullptr, 0); }).detach();
    return child;
}

bool open_with_desktop(const std::string& target)
{
    // A leading '-' would be read as an option of the handler.
    if (target.empty() || target.front() == '-')
        return false;
    return spawn_detached("/usr/bin/xdg-open", {target}).has_value();
}

}  // namespace platform
