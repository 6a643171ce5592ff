// One run of the openvpn client: its private folder with the configuration
// and the management socket, the child process, and the two channels it is
// watched on (its output, its management interface). Removes what it made
// when it ends.
#pragma once

#include "openvpn_texts.h"

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace kzr_ovpn {

class ClientSession;

class ClientRun {
public:
    explicit ClientRun(ClientSession& session)
        : m_session(session) {}
    ~ClientRun();
    ClientRun(const ClientRun&) = delete;
    ClientRun& operator=(const ClientRun&) = delete;

    int execute(char** arguments);

private:
    bool prepare();
    bool spawn(const std::vector<std::string>& arguments);
    void watch();
    void read_output();
    void take_output_line(const std::string& line);
    bool assign_adapter();
    void release_held_lines();
    int poll_timeout_ms() const;
    void read_management();
    void try_connect_management();
    void on_management_line(const std::string& line);
    bool credentials_fit();
    void answer_credentials();
    void report(const std::string& problem);
    void send_management(const std::string& text);
    int reap();
    void release_adapter();
    void remove_private_files();

    ClientSession& m_session;
    std::string m_folder;
    std::string m_config_path;
    std::string m_socket_path;
    pid_t m_child = -1;
    int m_output = -1;
    int m_management = -1;
    bool m_management_closed = false;  // openvpn closed it: it is ending
    bool m_output_open = false;
    std::string m_output_pending;
    bool m_holding = false;
    std::vector<std::string> m_held_lines;
    std::chrono::steady_clock::time_point m_held_since;
    std::string m_management_pending;
    std::string m_adapter;
    InterfaceOptions m_interface;
    bool m_adapter_assigned = false;
};

}  // namespace kzr_ovpn
