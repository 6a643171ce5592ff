// The user's line: detected from the address the service reports, by testing
// it against the Telecom ranges of dx.rut, or chosen by the user.
#pragma once

#include <cstdint>
#include <string>

inline constexpr const char* kTelecomRangesFile = "dx.rut";

// The line of `localIp`: 电信 when it lies in a range of dx.rut, 网通
// otherwise (also when the file cannot be read, which is logged). Reads no
// shared state, so any thread may ask.
uint8_t line_of_address(const std::string& localIp);
// Makes `line` the user's line: localnet_1 and its name localnet. On the window's thread.
void store_line(uint8_t line);
// store_line(line_of_address(localIp)), on the window's thread.
void detect_line();

// The line name of an ordinal: 0 "自动", 1 "网通", 2 "电信"; other values leave `text` unchanged.
void net2str(int ordinal, std::string& text);

// At start-up, after the service has reported localIp: detects the line when it is automatic.
void init_net();
