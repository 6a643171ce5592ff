// The user's line: detected from the address the service reports, by testing
// it against the Telecom ranges of dx.rut, or chosen by the user.
#pragma once

#include <cstdint>
#include <string>

inline constexpr const char* kTelecomRangesFile = "dx.rut";

// Sets localnet_1 and localnet: 电信 when localIp lies in a range of dx.rut,
// 网通 otherwise (also when the file cannot be read, which is logged).
void detect_line();

// The line name of an ordinal: 0 "自动", 1 "网通", 2 "电信"; other values leave `text` unchanged.
void net2str(int ordinal, std::string& text);

// At start-up, after the service has reported localIp: detects the line when it is automatic.
void init_net();
