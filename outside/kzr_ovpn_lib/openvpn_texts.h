// The texts exchanged with `openvpn`: its command line, the configuration
// lines this library adds, the management interface's commands and
// notifications, and the output lines that carry the pushed options.
#pragma once

#include "platform/adapters.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kzr_ovpn {

// The client's command line: `arguments` (null-terminated) without the options
// that only the Windows client knows, with every "--config" pointed at
// `config_path`; openvpn works in `folder`, where the files that the
// configuration names by relative path are found.
std::vector<std::string> client_arguments(char** arguments, const std::string& config_path, const std::string& folder);

// The configuration written for one run: defaults first (so the given lines
// may change them), then the given lines, then what this library relies on
// (so the given lines cannot change it): among that, a client that loses its
// server ends instead of trying again.
std::string client_configuration(const std::vector<std::string>& lines, const std::string& adapter,
                                 const std::string& management_socket);

// The most bytes openvpn takes in one argument of a management command.
constexpr size_t kManagementArgumentMost = 256;

// Why `value` cannot be an argument of a management command ("holds a line
// break or a NUL byte", "is longer than ..."); empty when it can.
std::string management_argument_fault(std::string_view value);

// `value` as a quoted argument of a management command; nullopt when it
// cannot be one (see management_argument_fault).
std::optional<std::string> management_quote(std::string_view value);

// True for the management interface's answer to a command it refused
// ("ERROR: ...").
bool is_management_error(std::string_view line);

// A ">STATE:" notification: the state's name and the tunnel's local address.
struct ClientState {
    std::string name;
    std::string local_address;
};
std::optional<ClientState> parse_state(std::string_view line);

// The options of an output line that carries the server's pushed options
// ("PUSH: Received control message: 'PUSH_REPLY,...'"), one text each;
// nullopt when the line carries none.
std::optional<std::vector<std::string>> pushed_options(std::string_view line);

// What a configuration or the server's push says of the tunnel's own side:
// openvpn leaves the adapter to this library ("ifconfig-noexec"), so that it
// needs no privilege itself.
struct InterfaceOptions {
    std::string local;    // "ifconfig" first value
    std::string second;   // its second value: the netmask on a subnet, else the peer
    bool subnet = false;  // "topology subnet"; openvpn's client default is net30
    uint32_t mtu = 1500;  // "tun-mtu"
};

// Takes one option ("ifconfig 10.8.0.6 10.8.0.5", "topology subnet",
// "tun-mtu 1400") into `options`; other options change nothing.
void take_interface_option(std::string_view option, InterfaceOptions& options);

// The adapter's address that `options` give; nullopt when they give none, or
// one that does not fit (no dotted addresses, a netmask with holes, an MTU
// below IPv4's 68 bytes or above 65535).
std::optional<platform::TunnelAddress> tunnel_address(const InterfaceOptions& options);

// The gateway that an output line carrying the server's pushed options gives:
// its "route-gateway", else the peer of a point-to-point "ifconfig". nullopt
// when the line carries no pushed options or they name no gateway.
std::optional<std::string> pushed_gateway(std::string_view line);

}  // namespace kzr_ovpn
