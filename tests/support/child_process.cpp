/*
 * Forks and execs a test program with its standard output and error sent to a temporary file, then
 * lets tests poll it and end it. reap is the one place waitpid is called, and it caches the exit
 * state so running, wait_for_exit and stop can call it repeatedly. The destructor stops the child
 * and removes its output file.
 */
#include "support/child_process.h"

#include "support/wait.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::function<bool()>& prepare)
{
    // The suite's pid plus a count of children started so far gives each output file a distinct
    // name.
    static int started = 0;
    m_output_path = (std::filesystem::temp_directory_path()
                     / ("child-" + std::to_string(getpid()) + "-" + std::to_string(++started) + ".out"))
                        .string();
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const int output = open(m_output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (output < 0)
        return;
    m_pid = fork();
    if (m_pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the suite
        // The dup2 copies lack O_CLOEXEC, so the file stays open as stdout and stderr across execv
        // while the original descriptor closes.
        dup2(output, STDOUT_FILENO);
        dup2(output, STDERR_FILENO);
        if (!prepare || prepare())
            execv(program.c_str(), argv.data());
        // Reached when prepare fails or execv returns, so both end with exit code 127.
        _exit(127);
    }
    close(output);
}

ChildProcess::~ChildProcess()
{
    stop();
    std::error_code ignored;
    std::filesystem::remove(m_output_path, ignored);
}

bool ChildProcess::reap(bool wait)
{
    if (m_ended)
        return true;
    int status = 0;
    if (m_pid <= 0 || waitpid(m_pid, &status, wait ? 0 : WNOHANG) != m_pid)
        return false;
    m_ended = true;
    // A death by signal maps to 128 plus its number, so SIGKILL gives 137.
    m_exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
}

bool ChildProcess::running()
{
    return m_pid > 0 && !reap(false);
}

bool ChildProcess::wait_until_running_as(const std::string& program, int seconds)
{
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(program, error);
    return !error && wait_until_ready([&] {
        std::error_code unread;
        return std::filesystem::read_symlink("/proc/" + std::to_string(m_pid) + "/exe", unread) == resolved;
    },
                                      seconds);
}

bool ChildProcess::wait_until_ready(const std::function<bool()>& ready, int seconds)
{
    bool is_ready = false;
    // is_ready is set only while the child runs and ready holds. The wait also ends once the child
    // has ended, leaving it false.
    wait_until([&] { return (is_ready = running() && ready()) || !running(); }, seconds);
    return is_ready;
}

bool ChildProcess::wait_for_output(std::string_view text, int seconds)
{
    // What a child wrote before it ended still counts.
    return wait_until([&] { return output().find(text) != std::string::npos; }, seconds);
}

std::string ChildProcess::output() const
{
    std::ifstream in(m_output_path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

int ChildProcess::wait_for_exit(int seconds, int signal)
{
    if (signal && running())
        kill(m_pid, signal);
    return wait_until([&] { return reap(false); }, seconds) ? m_exit_code : -1;
}

void ChildProcess::stop(int grace)
{
    if (!running())
        return;
    // A result of -1 means SIGTERM did not end it within grace seconds, so SIGKILL follows and a
    // blocking reap collects it.
    if (wait_for_exit(grace, SIGTERM) < 0) {
        kill(m_pid, SIGKILL);
        reap(true);
    }
}
