// The node agent of the build's bin/ folder, run by a test with the arguments
// it gives, and ended with SIGTERM when the test is done with it.
#pragma once

#include "support/child_process.h"

#include <string>
#include <vector>

class NodeAgentProcess {
public:
    // Starts it and waits up to five seconds for its line saying it listens.
    explicit NodeAgentProcess(const std::vector<std::string>& arguments);

    // Its sockets are bound.
    bool listening() const { return m_listening; }
    // It has not ended.
    bool running() { return m_process.running(); }
    int pid() const { return m_process.pid(); }
    // What it wrote so far.
    std::string errors() const { return m_process.output(); }
    // Waits up to five seconds for it to end by itself: its exit code, or -1.
    int wait_for_exit() { return m_process.wait_for_exit(5); }

private:
    ChildProcess m_process;
    bool m_listening = false;
};
