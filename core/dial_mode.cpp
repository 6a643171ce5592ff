/*
 * Maps a stored dial value to the protocol it dials, derives repair modes from each protocol's
 * first repair value, and names a stored value for display by its protocol.
 */
#include "core/dial_mode.h"

DialMode dial_protocol(int32_t dial)
{
    if (dial == 1 || (dial >= 4 && dial <= 7))
        return DialMode::pptp;
    if (dial == 2 || (dial >= 8 && dial <= 11))
        return DialMode::l2tp;
    if (dial == 3)
        return DialMode::openvpn;
    return DialMode::automatic;
}

DialMode repair_mode(DialMode protocol, int attempt)
{
    const int32_t first = protocol == DialMode::pptp ? dial_value(DialMode::pptp_repair_1)
                                                     : dial_value(DialMode::l2tp_repair_1);
    // Attempt 1 gives the first repair value itself. For example, L2TP attempt 3 gives 8 + 3 - 1 =
    // 11 (l2tp_repair_4). Any protocol other than pptp counts from the L2TP block.
    return static_cast<DialMode>(first + attempt - 1);
}

std::string dial_mode_name(int32_t dial)
{
    switch (dial_protocol(dial)) {
    case DialMode::pptp:
        return "模式一";
    case DialMode::l2tp:
        return "模式二";
    case DialMode::openvpn:
        return "模式三";
    default:
        return "自动";
    }
}
