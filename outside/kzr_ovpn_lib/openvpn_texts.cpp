#include "openvpn_texts.h"
#include "platform/ipv4.h"

#include <charconv>
#include <cstring>

namespace kzr_ovpn {

namespace {

// Options of the Windows client that take no value and that `openvpn` here
// refuses; they concern the console window and adapter listing only.
constexpr const char* kWindowsOnlyOptions[] = {"--pause-exit", "--show-adapters", "--show-net", "--show-valid-subnets",
                                               "--allow-nonadmin"};

bool is_windows_only(const char* option)
{
    for (const char* known : kWindowsOnlyOptions)
        if (std::strcmp(option, known) == 0)
            return true;
    return false;
}

std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    for (;;) {
        const size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos)
            return parts;
        text.remove_prefix(at + 1);
    }
}

// The words of one pushed option ("route-gateway 10.8.0.1").
std::vector<std::string_view> words(std::string_view option)
{
    std::vector<std::string_view> found;
    for (std::string_view word : split(option, ' '))
        if (!word.empty())
            found.push_back(word);
    return found;
}

}  // namespace

std::vector<std::string> client_arguments(char** arguments, const std::string& config_path, const std::string& folder)
{
    // "--cd" first, so that files the configuration names by relative path
    // are found in `folder`, the way the client finds them beside itself.
    std::vector<std::string> result = {"openvpn", "--cd", folder};
    bool config_given = false;
    for (char** argument = arguments; argument && *argument; ++argument) {
        if (is_windows_only(*argument))
            continue;
        if (std::strcmp(*argument, "--config") == 0) {
            result.push_back("--config");
            result.push_back(config_path);
            config_given = true;
            if (argument[1])
                ++argument;
            continue;
        }
        result.emplace_back(*argument);
    }
    if (!config_given) {
        result.push_back("--config");
        result.push_back(config_path);
    }
    return result;
}

std::string client_configuration(const std::vector<std::string>& lines, const std::string& adapter,
                                 const std::string& management_socket)
{
    // The pushed options, which name the gateway, are printed from level 3 on.
    std::string text = "verb 3\n";
    for (const std::string& line : lines)
        text += line + "\n";
    text += "dev " + adapter + "\n"
                               "dev-type tun\n"
                               "disable-dco\n"
                               "ifconfig-noexec\n"
                               "route-noexec\n"
                               "pull-filter ignore \"redirect-gateway\"\n"
                               "management "
        + management_socket + " unix\n"
                              "management-hold\n"
                              "management-query-passwords\n"
                              "auth-user-pass\n"
                              "auth-retry none\n";
    // Every restart (the server gone quiet, the server asking for a
    // reconnection as it shuts down, a failed handshake) ends the client
    // instead: a client that lost its server ends, so that it never comes back
    // by itself after its caller took the tunnel for gone.
    text += "remap-usr1 SIGTERM\n";
    return text;
}

std::string management_argument_fault(std::string_view value)
{
    if (value.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos)
        return "holds a line break or a NUL byte";
    // openvpn refuses a longer argument with an error reply and goes on
    // waiting for the answer.
    if (value.size() > kManagementArgumentMost)
        return "is longer than " + std::to_string(kManagementArgumentMost) + " bytes, the most openvpn takes";
    return {};
}

std::optional<std::string> management_quote(std::string_view value)
{
    if (!management_argument_fault(value).empty())
        return std::nullopt;
    std::string quoted = "\"";
    for (char c : value) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

bool is_management_error(std::string_view line)
{
    return line.starts_with("ERROR:");
}

std::optional<ClientState> parse_state(std::string_view line)
{
    constexpr std::string_view prefix = ">STATE:";
    if (!line.starts_with(prefix))
        return std::nullopt;
    line.remove_prefix(prefix.size());
    // time,state,description,local address,remote address,...
    const std::vector<std::string_view> fields = split(line, ',');
    if (fields.size() < 2)
        return std::nullopt;
    ClientState state{std::string(fields[1]), fields.size() > 3 ? std::string(fields[3]) : std::string()};
    if (!state.local_address.empty() && !platform::is_dotted_ipv4(state.local_address))
        state.local_address.clear();
    return state;
}

std::optional<std::vector<std::string>> pushed_options(std::string_view line)
{
    constexpr std::string_view marker = "PUSH_REPLY,";
    const size_t at = line.find(marker);
    if (at == std::string_view::npos)
        return std::nullopt;
    std::string_view options = line.substr(at + marker.size());
    options = options.substr(0, options.find('\''));
    std::vector<std::string> found;
    for (std::string_view option : split(options, ','))
        found.emplace_back(option);
    return found;
}

void take_interface_option(std::string_view option, InterfaceOptions& options)
{
    const std::vector<std::string_view> parts = words(option);
    if (parts.size() >= 3 && parts[0] == "ifconfig") {
        options.local = std::string(parts[1]);
        options.second = std::string(parts[2]);
    } else if (parts.size() >= 2 && parts[0] == "topology") {
        options.subnet = parts[1] == "subnet";
    } else if (parts.size() >= 2 && parts[0] == "tun-mtu") {
        uint32_t mtu = 0;
        const auto [end, error] = std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), mtu);
        options.mtu = error == std::errc() && end == parts[1].data() + parts[1].size() ? mtu : 0;
    }
}

std::optional<platform::TunnelAddress> tunnel_address(const InterfaceOptions& options)
{
    constexpr uint32_t kLeastMtu = 68;
    constexpr uint32_t kMostMtu = 65535;
    const std::optional<uint32_t> local = platform::parse_ipv4(options.local);
    const std::optional<uint32_t> second = platform::parse_ipv4(options.second);
    if (!local || !second || options.mtu < kLeastMtu || options.mtu > kMostMtu)
        return std::nullopt;
    platform::TunnelAddress address;
    address.local = *local;
    address.mtu = options.mtu;
    if (!options.subnet) {
        address.peer = *second;
        return address;
    }
    const std::optional<int> length = platform::prefix_length(*second);
    if (!length)
        return std::nullopt;
    address.prefix_length = static_cast<uint8_t>(*length);
    return address;
}

std::optional<std::string> pushed_gateway(std::string_view line)
{
    const std::optional<std::vector<std::string>> options = pushed_options(line);
    if (!options)
        return std::nullopt;
    std::optional<std::string> gateway;
    InterfaceOptions pushed;
    for (const std::string& option : *options) {
        const std::vector<std::string_view> parts = words(option);
        if (parts.size() >= 2 && parts[0] == "route-gateway")
            gateway = std::string(parts[1]);
        else
            take_interface_option(option, pushed);
    }
    // In a subnet topology the second "ifconfig" value is the netmask.
    if (!gateway && !pushed.second.empty() && !pushed.subnet)
        gateway = pushed.second;
    if (gateway && !platform::is_dotted_ipv4(*gateway))
        return std::nullopt;
    return gateway;
}

}  // namespace kzr_ovpn
