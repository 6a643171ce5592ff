// Small helpers of the OpenVPN suite: running the adapter installer, asking
// the kernel about adapters and routes, and sending datagrams to the node.
#pragma once

#include <optional>
#include <string>
#include <vector>

// Runs `program` with `arguments` and waits: its exit code, or -1.
int run_program(const std::string& program, const std::vector<std::string>& arguments);

// The command lines of this process's children, each as its arguments.
std::vector<std::vector<std::string>> child_command_lines();

// True when a TUN device of that name exists in this namespace.
bool tun_adapter_exists(const std::string& name);

// True when the routing table has a route towards `address`.
bool routable(const std::string& address);

// Sends `datagram` to address:port over UDP and waits up to a second for the
// answer, trying three times; nullopt when none came.
std::optional<std::string> udp_exchange(const std::string& address, int port, const std::string& datagram);
