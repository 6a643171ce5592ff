/*
 * Counts the agent as listening only when it printed "listening" within five seconds and still
 * runs.
 */
#include "support/node_agent_process.h"

NodeAgentProcess::NodeAgentProcess(const std::vector<std::string>& arguments)
    : m_process(QUILLON_TEST_BIN_DIR "node-agent", arguments)
{
    m_listening = m_process.wait_for_output("listening", 5) && m_process.running();
}
