// The dial mode: how the tunnel is dialled. The context field `dial` stores
// these values as plain integers; 4 to 7 and 8 to 11 record which repair
// attempt of PPTP or L2TP set the mode and otherwise behave as PPTP and L2TP.
#pragma once

#include <cstdint>
#include <string>

enum class DialMode : int32_t {
    automatic = 0,
    pptp = 1,
    l2tp = 2,
    openvpn = 3,
    pptp_repair_1 = 4,
    pptp_repair_2 = 5,
    pptp_repair_3 = 6,
    pptp_repair_4 = 7,
    l2tp_repair_1 = 8,
    l2tp_repair_2 = 9,
    l2tp_repair_3 = 10,
    l2tp_repair_4 = 11,
};

inline constexpr int32_t dial_value(DialMode mode)
{
    return static_cast<int32_t>(mode);
}

// The protocol a stored mode dials: pptp, l2tp or openvpn; automatic for 0 and
// for any value outside 0..11.
DialMode dial_protocol(int32_t dial);

// The repair attempt `attempt` (1 to 4) of the protocol of `dial`.
DialMode repair_mode(DialMode protocol, int attempt);

// The display name of a stored mode: "模式一", "模式二", "模式三", else "自动".
std::string dial_mode_name(int32_t dial);
