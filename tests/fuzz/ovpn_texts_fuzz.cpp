// The readers of what openvpn says to the OpenVPN client library: its state
// notifications, the options the server pushes (which come from the node)
// with the adapter's address they give,
// and the quoting of values for its management interface.
#include "outside/kzr_ovpn_lib/openvpn_texts.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    size_t read_back = 0;
    if (const auto state = kzr_ovpn::parse_state(line))
        read_back += state->name.size() + state->local_address.size();
    if (const auto gateway = kzr_ovpn::pushed_gateway(line))
        read_back += gateway->size();
    // The pushed options, and what they make of the adapter's address.
    kzr_ovpn::InterfaceOptions interface;
    if (const auto options = kzr_ovpn::pushed_options(line))
        for (const std::string& option : *options)
            kzr_ovpn::take_interface_option(option, interface);
    kzr_ovpn::take_interface_option(line, interface);
    if (const auto address = kzr_ovpn::tunnel_address(interface))
        read_back += address->prefix_length + address->mtu;
    if (const auto quoted = kzr_ovpn::management_quote(line))
        read_back += quoted->size();
    read_back += kzr_ovpn::management_argument_fault(line).size();
    read_back += kzr_ovpn::is_management_error(line) ? 1 : 0;
    volatile size_t sink = read_back;
    (void)sink;
    return 0;
}
