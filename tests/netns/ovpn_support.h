// What ovpn.sh tells the OpenVPN suite about the node it started.
#pragma once

#include <string>

// The node's tunnel gateway and its address on the client's network.
inline constexpr const char* kOvpnNodeAddress = "10.67.1.1";
inline constexpr const char* kOvpnNodeGateway = "10.67.8.1";
inline constexpr const char* kOvpnTunnelPrefix = "10.67.8.";
inline constexpr const char* kOvpnUser = "demo_month";
inline constexpr const char* kOvpnPassword = "month123";

// The certificate of the node's certificate authority.
const std::string& ovpn_node_ca();

// The node's server on port 8002 (tunnel 10.67.10.1), which comes back two
// seconds after it ends: the file that holds its pid.
inline constexpr int kOvpnRestartingNodePort = 8002;
inline constexpr const char* kOvpnRestartingNodeGateway = "10.67.10.1";
const std::string& ovpn_restarting_node_pid_file();
