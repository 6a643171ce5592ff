#include "platform/process.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string_view>
#include <thread>

extern char** environ;

namespace platform {
namespace {

constexpr std::string_view kDeletedSuffix = " (deleted)";
// A helper that talks without end cannot fill the memory.
constexpr size_t kMaxOutput = 1 << 20;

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

std::vector<char*> argument_vector(const std::string& program, const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    return argv;
}

void reap_in_background(pid_t child)
{
    std::thread([child] { waitpid(child, nullptr, 0); }).detach();
}

int exit_code_of(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

using Deadline = std::chrono::steady_clock::time_point;

int milliseconds_left(Deadline deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

enum class PipeState { read,
                       idle,
                       closed };

// Reads what is waiting in `pipe`, waiting at most `timeout_ms` for something.
PipeState read_available(int pipe, int timeout_ms, std::string& output)
{
    char buffer[4096];
    pollfd waiting{pipe, POLLIN, 0};
    const int ready = poll(&waiting, 1, timeout_ms);
    if (ready <= 0)
        return ready == 0 || errno == EINTR ? PipeState::idle : PipeState::closed;
    const ssize_t length = read(pipe, buffer, sizeof buffer);
    if (length < 0)
        return errno == EINTR ? PipeState::idle : PipeState::closed;
    if (length == 0)
        return PipeState::closed;
    if (output.size() < kMaxOutput)
        output.append(buffer, std::min<size_t>(static_cast<size_t>(length), kMaxOutput - output.size()));
    return PipeState::read;
}

// Collects the child's output until it ends or the deadline passes; its exit
// status, or nullopt when it is still running then. A child that leaves its
// output open to a process of its own is not waited for beyond its end.
std::optional<int> collect_until_end(pid_t child, int pipe, Deadline deadline, std::string& output)
{
    constexpr int kPollIntervalMs = 10;
    PipeState pipe_state = PipeState::idle;
    for (;;) {
        if (pipe_state != PipeState::closed)
            pipe_state = read_available(pipe, std::min(kPollIntervalMs, milliseconds_left(deadline)), output);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollIntervalMs));
        int status = 0;
        const pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child || (ended < 0 && errno != EINTR)) {
            // What it wrote just before it ended may still be in the pipe.
            while (pipe_state != PipeState::closed && read_available(pipe, 0, output) == PipeState::read) {}
            return ended == child ? exit_code_of(status) : -1;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
    }
}

// Everything the child needs, made before the fork: between fork and exec
// the child calls only async-signal-safe functions and allocates nothing.
struct ChildPlan {
    const char* program = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    const SpawnOptions* options = nullptr;
    pid_t parent = 0;
    int report = -1;  // write end of the pipe that carries exec's errno
};

[[noreturn]] void fail_in_child(int report)
{
    const int error = errno;
    [[maybe_unused]] const ssize_t written = write(report, &error, sizeof error);
    _exit(127);
}

// Puts the handed descriptors in their places: first all above every place,
// so that one handed descriptor never overwrites another still to be placed.
void place_descriptors(const ChildPlan& plan)
{
    const auto& descriptors = plan.options->descriptors;
    int above = STDERR_FILENO + 1;
    for (const auto& [from, to] : descriptors)
        above = std::max(above, to + 1);
    int moved[16];
    if (descriptors.size() > std::size(moved)) {
        errno = EMFILE;
        fail_in_child(plan.report);
    }
    for (size_t i = 0; i < descriptors.size(); ++i)
        if ((moved[i] = fcntl(descriptors[i].first, F_DUPFD_CLOEXEC, above)) < 0)
            fail_in_child(plan.report);
    for (size_t i = 0; i < descriptors.size(); ++i)
        if (dup2(moved[i], descriptors[i].second) < 0)
            fail_in_child(plan.report);
    if (plan.options->null_input) {
        const int null_input = open("/dev/null", O_RDONLY);
        if (null_input < 0 || dup2(null_input, STDIN_FILENO) < 0)
            fail_in_child(plan.report);
    }
}

// The child's side of the fork: its group, its signals, its parent's death,
// its descriptors, then the program.
[[noreturn]] void become_child(const ChildPlan& plan)
{
    if (plan.options->own_process_group && setpgid(0, 0) != 0)
        fail_in_child(plan.report);
    // A helper starts with the signals a fresh program has, whatever this
    // thread blocked or ignored.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGCHLD})
        std::signal(signal, SIG_DFL);
    if (plan.options->end_with_program) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The parent may have ended before the signal was asked for.
        if (getppid() != plan.parent)
            _exit(127);
    }
    place_descriptors(plan);
    execve(plan.program, plan.argv, plan.envp);
    fail_in_child(plan.report);
}

// Forks and runs the program; nullopt when it could not be started.
std::optional<int> fork_child(ChildPlan plan)
{
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return std::nullopt;
    plan.report = report[1];
    plan.parent = getpid();
    const pid_t child = fork();
    if (child == 0)
        become_child(plan);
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

// 128 random bits as hexadecimal text.
std::string random_token()
{
    unsigned char bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno != EINTR)
            return {};
        got += n > 0 ? static_cast<size_t>(n) : 0;
    }
    static const char digits[] = "0123456789abcdef";
    std::string token;
    for (unsigned char byte : bytes) {
        token += digits[byte >> 4];
        token += digits[byte & 15];
    }
    return token;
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

bool terminate_process(int pid)
{
    return pid > 0 && kill(pid, SIGKILL) == 0;
}

bool terminate_process_group(int group)
{
    return group > 0 && kill(-group, SIGKILL) == 0;
}

int process_group_of(int pid)
{
    return pid > 0 ? static_cast<int>(getpgid(pid)) : -1;
}

void terminate_self()
{
    std::_Exit(0);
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

std::optional<int> spawn_process(const std::string& program, const std::vector<std::string>& arguments, const SpawnOptions& options)
{
    std::string token;
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
        if (!std::string_view(*entry).starts_with(std::string(kTunnelTokenVariable) + "="))
            environment.emplace_back(*entry);
    if (options.record) {
        token = random_token();
        if (token.empty())
            return std::nullopt;
        environment.push_back(std::string(kTunnelTokenVariable) + "=" + token);
    }
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<char*> argv = argument_vector(program, arguments);
    const ChildPlan plan{program.c_str(), argv.data(), envp.data(), &options, 0, -1};
    const std::optional<int> child = options.end_with_program ? LifelongStarter::instance().run([&] { return fork_child(plan); })
                                                              : fork_child(plan);
    if (child && options.record)
        options.record(*child, token);
    return child;
}

std::optional<int> spawn_detached(const std::string& program, const std::vector<std::string>& arguments, const SpawnOptions& options)
{
    const std::optional<int> child = spawn_process(program, arguments, options);
    if (child)
        reap_in_background(*child);
    return child;
}

bool process_carries_token(int pid, const std::string& token)
{
    if (pid <= 0 || token.empty())
        return false;
    std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    const std::string wanted = std::string(kTunnelTokenVariable) + "=" + token;
    for (std::string entry; std::getline(in, entry, '\0');)
        if (entry == wanted)
            return true;
    return false;
}

SpawnRecord tunnel_process_record()
{
    using Recorder = void (*)(int, const char*);
    const auto recorder = reinterpret_cast<Recorder>(dlsym(RTLD_DEFAULT, kTunnelRecorderSymbol));
    if (!recorder)
        return {};
    return [recorder](int pid, const std::string& token) { recorder(pid, token.c_str()); };
}

ProgramRun run_program(const std::string& program, const std::vector<std::string>& arguments, int timeout_ms)
{
    ProgramRun run;
    int output_pipe[2];
    if (program.empty() || pipe2(output_pipe, O_CLOEXEC) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output_pipe[1], STDOUT_FILENO);

    std::vector<char*> argv = argument_vector(program, arguments);
    pid_t child = 0;
    const bool search_path = program.find('/') == std::string::npos;
    const int spawned = search_path ? posix_spawnp(&child, program.c_str(), &actions, nullptr, argv.data(), environ)
                                    : posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(output_pipe[1]);
    if (spawned != 0) {
        close(output_pipe[0]);
        return run;
    }

    const Deadline deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
    if (const std::optional<int> status = collect_until_end(child, output_pipe[0], deadline, run.output)) {
        close(output_pipe[0]);
        run.outcome = ProgramRun::Outcome::finished;
        run.exit_code = *status;
        return run;
    }
    // Still running: its output is drained so that it never stops on a full pipe.
    run.outcome = ProgramRun::Outcome::timed_out;
    std::thread([child, pipe = output_pipe[0]] {
        char buffer[4096];
        for (;;) {
            const ssize_t length = read(pipe, buffer, sizeof buffer);
            if (length == 0 || (length < 0 && errno != EINTR))
                break;
        }
        close(pipe);
        waitpid(child, nullptr, 0);
    }).detach();
    return run;
}

bool open_with_desktop(const std::string& target)
{
    // A leading '-' would be read as an option of the handler.
    if (target.empty() || target.front() == '-')
        return false;
    return spawn_detached("/usr/bin/xdg-open", {target}).has_value();
}

}  // namespace platform
