// The node agent of the build's bin/ folder, run by a test with the arguments
// it gives, and ended with SIGTERM when the test is done with it.
#pragma once

#include <string>
#include <vector>

class NodeAgentProcess {
public:
    // Starts it and waits up to five seconds for its line saying it listens.
    explicit NodeAgentProcess(const std::vector<std::string>& arguments);
    ~NodeAgentProcess();
    NodeAgentProcess(const NodeAgentProcess&) = delete;
    NodeAgentProcess& operator=(const NodeAgentProcess&) = delete;

    // Its sockets are bound.
    bool listening() const { return m_listening; }
    // It has not ended.
    bool running();
    int pid() const { return m_pid; }
    // What it wrote to its standard error so far.
    std::string errors() const;
    // Waits up to five seconds for it to end by itself: its exit code, or -1.
    int wait_for_exit();

private:
    bool reap(int options);

    int m_pid = -1;
    int m_exit_code = -1;
    bool m_ended = false;
    bool m_listening = false;
    std::string m_errors_path;
};
