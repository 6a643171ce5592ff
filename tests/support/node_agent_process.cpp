#include "support/node_agent_process.h"

#include "support/wait.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Reads the child's standard output until it says it listens, it ends or time is up.
bool read_listening_line(int fd)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::string output;
    while (output.find("listening") == std::string::npos) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd watched{fd, POLLIN, 0};
        if (left <= 0 || poll(&watched, 1, static_cast<int>(left)) <= 0)
            return false;
        char chunk[256];
        const ssize_t size = read(fd, chunk, sizeof chunk);
        if (size <= 0)
            return false;
        output.append(chunk, static_cast<size_t>(size));
    }
    return true;
}

}  // namespace

NodeAgentProcess::NodeAgentProcess(const std::vector<std::string>& arguments)
{
    static int started = 0;
    m_errors_path = (std::filesystem::temp_directory_path()
        / ("node-agent-" + std::to_string(getpid()) + "-" + std::to_string(++started) + ".err"))
                        .string();
    const std::string program = QUILLON_TEST_BIN_DIR "node-agent";
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0)
        return;
    m_pid = fork();
    if (m_pid == 0) {
        const int errors = open(m_errors_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(output[1], STDOUT_FILENO);
        dup2(errors, STDERR_FILENO);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(output[1]);
    m_listening = m_pid > 0 && read_listening_line(output[0]);
    close(output[0]);
}

NodeAgentProcess::~NodeAgentProcess()
{
    if (m_pid > 0 && running()) {
        kill(m_pid, SIGTERM);
        if (!wait_until([&] { return reap(WNOHANG); }, 5)) {
            kill(m_pid, SIGKILL);
            reap(0);
        }
    }
    std::filesystem::remove(m_errors_path);
}

bool NodeAgentProcess::reap(int options)
{
    if (m_ended)
        return true;
    int status = 0;
    if (waitpid(m_pid, &status, options) != m_pid)
        return false;
    m_ended = true;
    m_exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
}

bool NodeAgentProcess::running()
{
    return m_pid > 0 && !reap(WNOHANG);
}

std::string NodeAgentProcess::errors() const
{
    std::ifstream in(m_errors_path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int NodeAgentProcess::wait_for_exit()
{
    return m_pid > 0 && wait_until([&] { return reap(WNOHANG); }, 5) ? m_exit_code : -1;
}
